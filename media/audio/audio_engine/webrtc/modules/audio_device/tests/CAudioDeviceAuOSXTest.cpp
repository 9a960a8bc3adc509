#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceManagerMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/CAudioDeviceAuOSX.h"
#include "platform/coreaudio/AlsaAudioDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"

namespace {

using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;
using zqwebrtc::AudioDeviceModule;
using zqwebrtc::AudioDeviceModuleImpl;

struct CountingTransport : zqwebrtc::AudioTransport {
    std::atomic<int> recorded{0}, played{0};
    std::atomic<uint32_t> lastSamples{0}, lastRate{0};
    std::atomic<int> lastChannels{0};
    std::atomic<int> peak{0};
    std::atomic<bool> silent{false};
    int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t, uint8_t c, uint32_t r, uint32_t, int32_t,
                                    uint32_t, bool, uint32_t&) override {
        lastSamples = n;
        lastRate = r;
        lastChannels = c;
        const int16_t* p = static_cast<const int16_t*>(s);
        int pk = 0;
        for (uint32_t i = 0; i < n * c; ++i) pk = std::max(pk, std::abs(static_cast<int>(p[i])));
        peak = pk;
        ++recorded;
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t, void* out, uint32_t& produced, int64_t*,
                             int64_t*) override {
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n * c; ++i) s[i] = silent ? 0 : 8000;
        produced = n;
        ++played;
        return 0;
    }
};

class AuOSXTest : public ::testing::Test {
protected:
    void SetUp() override {
        HalDeviceConfig cfg;
        cfg.name = "Built-in";
        cfg.inputChannels = 1;
        dev = VirtualAudioDevice::create(cfg);
        dev->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
        coreaudio::setDefaultDevice(true, dev->id());
        coreaudio::setDefaultDevice(false, dev->id());
        module = AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosVOIPAudio);
        module->AddRef();
        module->RegisterAudioCallback(&transport);
        ASSERT_EQ(module->Init(), 0);
        backEnd = static_cast<zqwebrtc::CAudioDeviceAuOSX*>(static_cast<AudioDeviceModuleImpl*>(module)->backEnd());
    }
    void TearDown() override {
        module->StopPlayout();
        module->StopRecording();
        module->Terminate();
        module->RegisterAudioCallback(nullptr);
        module->Release();
        dev->unplug();
    }
    void startBoth() {
        ASSERT_EQ(module->InitRecording(), 0);
        ASSERT_EQ(module->InitPlayout(), 0);
        ASSERT_EQ(module->StartRecording(), 0);
        ASSERT_EQ(module->StartPlayout(), 0);
    }
    std::shared_ptr<VirtualAudioDevice> dev;
    CountingTransport transport;
    AudioDeviceModule* module = nullptr;
    zqwebrtc::CAudioDeviceAuOSX* backEnd = nullptr;
};

TEST_F(AuOSXTest, TenMillisecondBlocksFlowBothWays) {
    startBoth();
    EXPECT_TRUE(module->Recording());
    EXPECT_TRUE(module->Playing());
    EXPECT_TRUE(
        orvane::testing::waitUntil([&] { return transport.recorded.load() >= 30 && transport.played.load() >= 30; }));
    EXPECT_EQ(transport.lastSamples.load(), 441u);
    EXPECT_EQ(transport.lastRate.load(), 44100u);
    EXPECT_EQ(transport.lastChannels.load(), 2);
    // The microphone's tone arrives (the unit's noise suppression lowers a
    // steady tone over time, so only its presence is checked).
    EXPECT_GT(transport.peak.load(), 500);
    // What the engine played reaches the device.
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        auto p = dev->played();
        return !p.empty() && std::fabs(p.back()) > 0.1f;
    }));
    // Stopping playout alone keeps the unit running for capture.
    ASSERT_EQ(module->StopPlayout(), 0);
    int before = transport.recorded.load();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() > before + 10; }));
}

// A capture render that fails while the ring has no room for the whole
// callback logs the discarding form of the failure line, after the discard
// count; with room, the other form.
TEST_F(AuOSXTest, AFailedCaptureRenderNamesWhetherItWasDiscarding) {
    struct Holding : CountingTransport {
        std::atomic<bool> hold{true};
        int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t b, uint8_t c, uint32_t r, uint32_t d,
                                        int32_t o, uint32_t l, bool k, uint32_t& m) override {
            while (hold) usleep(1000);  // the engine stalls: the capture ring fills
            return CountingTransport::RecordedDataIsAvailable(s, n, b, c, r, d, o, l, k, m);
        }
    } holding;
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    module->RegisterAudioCallback(&holding);
    struct Release {
        Holding& h;
        AudioUnit unit = nullptr;
        ~Release() {
            if (unit) coreaudio::failCaptureRenderForTesting(unit, noErr);
            h.hold = false;
        }
    } release{holding};
    const std::string discarding =
        "captureProcess()" + std::string(23, ' ') + "Error getting captured data, error=-10863";
    const std::string plain = "captureProcess()" + std::string(27, ' ') + "Error getting captured data, error=-10863";
    ASSERT_EQ(module->InitRecording(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    release.unit = backEnd->voiceUnit();
    ASSERT_NE(release.unit, nullptr);
    ASSERT_TRUE(
        orvane::testing::waitUntil([&] { return log.count("Capture buffer free size is not big enough") > 0; }));
    coreaudio::failCaptureRenderForTesting(release.unit, -10863);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return log.count(discarding) > 0; }));
    EXPECT_EQ(log.count(plain), 0);
    holding.hold = false;
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return log.count(plain) > 0; }));
    coreaudio::failCaptureRenderForTesting(release.unit, noErr);
    release.unit = nullptr;  // stopping the last direction disposes of the unit
    module->StopRecording();
    module->RegisterAudioCallback(&transport);
}

TEST_F(AuOSXTest, PluggedInHeadsetTakesOverBothRunningDirections) {
    startBoth();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() >= 5; }));
    HalDeviceConfig cfg;
    cfg.name = "USB headset";
    auto headset = VirtualAudioDevice::create(cfg);
    headset->setCaptureSource(coreaudio::sineSource(1000, 0.5, 48000));
    EXPECT_TRUE(orvane::testing::waitUntil(
        [&] { return backEnd->inputDeviceId() == headset->id() && backEnd->outputDeviceId() == headset->id(); }));
    EXPECT_TRUE(
        orvane::testing::waitUntil([&] { return headset->cycles() > 20 && module->Playing() && module->Recording(); }));
    int before = transport.recorded.load();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() > before + 10; }));
    // Unplugged again: back to the system default.
    headset->unplug();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return backEnd->inputDeviceId() == dev->id(); }));
    before = transport.recorded.load();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.recorded.load() > before + 10; }));
}

TEST_F(AuOSXTest, ListeningMixesCaptureIntoTheOutput) {
    bool on = true;
    backEnd->GetListeningMicState(on);
    EXPECT_FALSE(on);
    startBoth();
    ASSERT_EQ(backEnd->SetListeningMicState(true), 0);
    backEnd->GetListeningMicState(on);
    EXPECT_TRUE(on);
    transport.silent = true;  // the engine plays silence now
    dev->clearPlayed();
    // The device hears its own microphone: the 440 Hz tone, where silence would
    // be exact zeros. The unit's echo canceller sees that tone in its own
    // reference (the device plays what it captures) and suppresses it by an
    // amount that depends on how the threads happen to run, so the level is not
    // what is checked: any 50 ms stretch of the whole played record that
    // crosses zero at the tone's rate, clearly above the quantisation floor,
    // shows the capture is mixed in, however late this thread gets to look.
    EXPECT_TRUE(orvane::testing::waitUntil(
        [&] {
            auto p = dev->played();  // interleaved stereo at 48 kHz
            const size_t window = 4800;
            for (size_t start = 2; start + window <= p.size(); start += window / 2) {
                float pk = 0;
                int crossings = 0;
                for (size_t i = start; i < start + window; i += 2) {
                    pk = std::max(pk, std::fabs(p[i]));
                    if ((p[i] < 0) != (p[i - 2] < 0)) ++crossings;
                }
                // 440 Hz gives 44 crossings in 50 ms.
                if (pk > 0.001f && crossings >= 36 && crossings <= 52) return true;
            }
            return false;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20)));
}

// A transport whose playout can be held up inside its call, as a loaded
// machine holds up the render worker; it notes each block it gives and each
// stretch of silence it is told the device played instead.
struct HeldPlayout : zqwebrtc::AudioTransport {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    int held = 0;                     // calls waiting in NeedMorePlayData
    std::vector<std::string> events;  // "block" or "silence N" (samples per channel)
    int32_t RecordedDataIsAvailable(const void*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t,
                                    bool, uint32_t&) override {
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t, void* out, uint32_t& produced, int64_t*,
                             int64_t*) override {
        std::unique_lock<std::mutex> g(lock);
        ++held;
        changed.notify_all();
        changed.wait(g, [&] { return !hold; });
        --held;
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n * c; ++i) s[i] = 8000;
        produced = n;
        events.push_back("block");
        changed.notify_all();
        return 0;
    }
    void PlayoutUnderrun(uint32_t n, uint8_t, uint32_t) override {
        std::lock_guard<std::mutex> g(lock);
        events.push_back("silence " + std::to_string(n));
        changed.notify_all();
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return events.size();
    }
};

// The device's cycle finds the playout ring empty while the render worker is
// held up: the device plays silence there, and every block after it comes
// out that much later. The engine is told how much silence was played before
// it gives the block after the late one, so its echo reference can keep in
// step with what the loudspeaker played (the software canceller pairs the
// two by their count of 10 ms frames; one frame off, the echo passed for
// seconds until its filter had learnt the path again). Before, nothing told
// it.
TEST(AuOSXPlayoutUnderrun, TheSilencePlayedForALateBlockIsReported) {
    HalDeviceConfig cfg;
    cfg.name = "Held device";
    cfg.sampleRate = 44100;  // the engine's own rate and a cycle of one block
    cfg.bufferFrames = 441;
    auto dev = VirtualAudioDevice::create(cfg, VirtualAudioDevice::Clock::Manual);
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    HeldPlayout transport;
    AudioDeviceModule* module = AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosVOIPAudio);
    module->AddRef();
    module->RegisterAudioCallback(&transport);
    ASSERT_EQ(module->Init(), 0);
    auto* backEnd = static_cast<zqwebrtc::CAudioDeviceAuOSX*>(static_cast<AudioDeviceModuleImpl*>(module)->backEnd());
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(backEnd->playRingBlocks(), 2u);
    ASSERT_EQ(module->StartPlayout(), 0);
    // The worker fills the ring, then refills each block a cycle takes.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return transport.count() == 2; }));
    for (size_t i = 0; i < 5; ++i) {
        dev->runCycles(1);
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return transport.count() == 3 + i; }));
    }
    {
        std::lock_guard<std::mutex> g(transport.lock);
        transport.hold = true;
    }
    dev->runCycles(1);  // the worker asks for the block after the ring's last and is held there
    {
        std::unique_lock<std::mutex> g(transport.lock);
        ASSERT_TRUE(transport.changed.wait_for(g, std::chrono::seconds(20), [&] { return transport.held == 1; }));
    }
    dev->runCycles(3);  // the last block in the ring, then two cycles of silence
    {
        std::lock_guard<std::mutex> g(transport.lock);
        transport.hold = false;
    }
    transport.changed.notify_all();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return transport.count() >= 10; }));
    module->StopPlayout();
    module->Terminate();
    module->RegisterAudioCallback(nullptr);
    module->Release();
    coreaudio::removeDevice(dev->id());
    // Seven blocks before the hold, the late one, then the two blocks of
    // silence before the next block.
    std::vector<std::string> expected(8, "block");
    expected.push_back("silence 882");
    expected.push_back("block");
    transport.events.resize(std::min<size_t>(transport.events.size(), expected.size()));
    EXPECT_EQ(transport.events, expected);
}

void expectRingOver(const std::shared_ptr<coreaudio::HalDevice>& dev, uint32_t blocks);

// The playout ring holds what one cycle of the output device takes (in the
// engine's 44.1 kHz blocks) and one block more, whatever the device's period;
// audio still reaches the device through the smaller ring.
TEST(AuOSXPlayoutRing, IsSizedFromTheOutputDevicesPeriod) {
    struct Case {
        Float64 rate;
        UInt32 periodFrames;
        uint32_t blocks;
    } cases[] = {
        {48000, 480, 2},   // 441 engine frames: one block a cycle
        {44100, 441, 2},   // exactly one block
        {48000, 512, 3},   // 470.4 frames: a cycle may take two blocks
        {48000, 1024, 4},  // 940.8 frames
        {16000, 320, 3},   // 20 ms periods
        {96000, 4096, 6},  // 1881.6 frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.periodFrames << " frames");
        HalDeviceConfig cfg;
        cfg.name = "Period device";
        cfg.sampleRate = c.rate;
        cfg.bufferFrames = c.periodFrames;
        expectRingOver(VirtualAudioDevice::create(cfg), c.blocks);
    }
    // An ALSA device (the null plugin both ways): its ring follows the period
    // its playback PCM granted.
    coreaudio::AlsaDeviceConfig alsa;
    alsa.device.name = "ALSA null card";
    alsa.device.bufferFrames = 1024;
    alsa.capturePcm = alsa.playbackPcm = "silence";
    alsa.configText = "pcm.silence { type null }\n";
    std::string error;
    auto card = coreaudio::AlsaAudioDevice::create(alsa, &error);
    ASSERT_TRUE(card) << error;
    expectRingOver(card, 4);
}

void expectRingOver(const std::shared_ptr<coreaudio::HalDevice>& dev, uint32_t blocks) {
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    CountingTransport transport;
    AudioDeviceModule* module = AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosVOIPAudio);
    module->AddRef();
    module->RegisterAudioCallback(&transport);
    ASSERT_EQ(module->Init(), 0);
    auto* backEnd = static_cast<zqwebrtc::CAudioDeviceAuOSX*>(static_cast<AudioDeviceModuleImpl*>(module)->backEnd());
    ASSERT_EQ(module->InitPlayout(), 0);
    EXPECT_EQ(backEnd->playRingBlocks(), blocks);
    ASSERT_EQ(module->StartPlayout(), 0);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.played.load() >= 10; }));
    module->StopPlayout();
    module->Terminate();
    module->RegisterAudioCallback(nullptr);
    module->Release();
    coreaudio::removeDevice(dev->id());
}

}  // namespace
