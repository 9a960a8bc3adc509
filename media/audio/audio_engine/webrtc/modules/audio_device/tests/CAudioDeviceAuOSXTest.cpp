#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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
    std::atomic<int> lastChannels{0}, lastPlayChannels{0};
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
        lastPlayChannels = c;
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

// Playout set to mono, then the back end terminated and initialised again
// (as the device manager does): what the device plays is the engine's
// steady level in every sample, since the back end's blocks keep the channel
// count the device buffer gives them.
TEST_F(AuOSXTest, AMonoPlayoutOutlivesAnInitialisation) {
    ASSERT_EQ(module->SetStereoPlayout(false), 0);
    ASSERT_EQ(module->Terminate(), 0);
    ASSERT_EQ(module->Init(), 0);
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return transport.played.load() >= 30; }));
    EXPECT_EQ(transport.lastPlayChannels.load(), 1);
    dev->clearPlayed();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return dev->played().size() >= 9600; }));
    const auto p = dev->played();  // interleaved stereo at 48 kHz
    int off = 0;
    for (size_t i = 0; i < 9600; ++i)
        if (std::fabs(p[i] - 8000.f / 32768) > 0.01f) ++off;
    EXPECT_EQ(off, 0);
}

// Capture stops while the capture worker is inside the engine's call with a
// block: the worker is stopped before the unit and its rings go, so it
// finishes its pass on a ring that still exists and ends.
TEST_F(AuOSXTest, StoppingCaptureWaitsForTheWorkerBeforeTheRingsGo) {
    struct Holding : CountingTransport {
        std::atomic<bool> hold{true};
        std::atomic<int> inside{0};
        int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t b, uint8_t c, uint32_t r, uint32_t d,
                                        int32_t o, uint32_t l, bool k, uint32_t& m) override {
            ++inside;
            while (hold) usleep(1000);
            return CountingTransport::RecordedDataIsAvailable(s, n, b, c, r, d, o, l, k, m);
        }
    } holding;
    module->RegisterAudioCallback(&holding);
    struct Release {
        Holding& h;
        ~Release() { h.hold = false; }
    } release{holding};
    ASSERT_EQ(module->InitRecording(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    // The worker is held with a block while the ring behind it fills.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return holding.inside.load() > 0; }));
    usleep(100 * 1000);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        module->StopRecording();
        stopped = true;
    });
    usleep(100 * 1000);
    holding.hold = false;
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(module->Recording());
    EXPECT_FALSE(module->RecordingIsInitialized());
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

void expectRingOver(const std::shared_ptr<coreaudio::HalDevice>& dev, uint32_t blocks);

// The playout ring holds eight of the engine's 10 ms blocks whatever the
// output device's period, and audio reaches the device through it.
TEST(AuOSXPlayoutRing, HoldsEightBlocksWhateverTheDevicesPeriod) {
    struct Case {
        Float64 rate;
        UInt32 periodFrames;
        uint32_t blocks;
    } cases[] = {
        {48000, 480, 8}, {44100, 441, 8}, {48000, 512, 8}, {48000, 1024, 8}, {16000, 320, 8}, {96000, 4096, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.periodFrames << " frames");
        HalDeviceConfig cfg;
        cfg.name = "Period device";
        cfg.sampleRate = c.rate;
        cfg.bufferFrames = c.periodFrames;
        expectRingOver(VirtualAudioDevice::create(cfg), c.blocks);
    }
    // An ALSA device (the null plugin both ways).
    coreaudio::AlsaDeviceConfig alsa;
    alsa.device.name = "ALSA null card";
    alsa.device.bufferFrames = 1024;
    alsa.capturePcm = alsa.playbackPcm = "silence";
    alsa.configText = "pcm.silence { type null }\n";
    std::string error;
    auto card = coreaudio::AlsaAudioDevice::create(alsa, &error);
    ASSERT_TRUE(card) << error;
    expectRingOver(card, 8);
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
