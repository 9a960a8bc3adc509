#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceMac.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "platform/coregraphics/CGEventSource.h"
#include "platform/coregraphics/tests/XKeys.h"
#include "testing/WaitUntil.h"

namespace {

using audiotest::EngineLogCapture;
using coreaudio::HalDeviceConfig;
using coreaudio::VirtualAudioDevice;
using orvane::testing::waitUntil;
using zqwebrtc::AudioDeviceModule;
using zqwebrtc::AudioDeviceModuleImpl;

struct HalTransport : zqwebrtc::AudioTransport {
    std::atomic<int> recorded{0}, played{0};
    std::atomic<uint32_t> samples{0}, rate{0};
    std::atomic<int> channels{0}, peak{0};
    std::atomic<uint32_t> delay{0};
    std::atomic<int> typed{0};  // blocks that came with typing
    double phase = 0;
    int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t, uint8_t c, uint32_t r, uint32_t d, int32_t,
                                    uint32_t, bool keyPressed, uint32_t&) override {
        if (keyPressed) ++typed;
        samples = n;
        rate = r;
        channels = c;
        delay = d;
        int pk = 0;
        const int16_t* p = static_cast<const int16_t*>(s);
        for (uint32_t i = 0; i < n * c; ++i) pk = std::max(pk, std::abs(static_cast<int>(p[i])));
        peak = pk;
        ++recorded;
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t r, void* out, uint32_t& produced, int64_t*,
                             int64_t*) override {
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n; ++i) {
            int16_t v = static_cast<int16_t>(9000 * std::sin(phase));
            phase += 2 * M_PI * 500.0 / r;
            for (uint32_t ch = 0; ch < c; ++ch) s[i * c + ch] = v;
        }
        produced = n;
        ++played;
        return 0;
    }
};

class HalBackEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (module) {
            module->StopPlayout();
            module->StopRecording();
            module->Terminate();
            module->RegisterAudioCallback(nullptr);
            module->Release();
        }
        for (auto& d : devices) d->unplug();
    }
    std::shared_ptr<VirtualAudioDevice> add(const HalDeviceConfig& cfg) {
        devices.push_back(VirtualAudioDevice::create(cfg));
        return devices.back();
    }
    void createModule() {
        module = AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kMacosDefaultAudio);
        ASSERT_TRUE(module);
        module->AddRef();
        module->RegisterAudioCallback(&transport);
        ASSERT_EQ(module->Init(), 0);
        backEnd = static_cast<zqwebrtc::AudioDeviceMac*>(static_cast<AudioDeviceModuleImpl*>(module)->backEnd());
    }
    // A new module with the first output and input device chosen and both
    // sides initialised.
    void createModuleWithBothSidesReady() {
        ASSERT_NO_FATAL_FAILURE(createModule());
        ASSERT_EQ(module->SetPlayoutDevice(static_cast<uint16_t>(0)), 0);
        ASSERT_EQ(module->SetRecordingDevice(static_cast<uint16_t>(0)), 0);
        ASSERT_EQ(module->InitPlayout(), 0);
        ASSERT_EQ(module->InitRecording(), 0);
    }
    float playedPeak(VirtualAudioDevice& d) {
        auto p = d.played();
        float pk = 0;
        for (size_t i = p.size() > 4800 ? p.size() - 4800 : 0; i < p.size(); ++i) pk = std::max(pk, std::fabs(p[i]));
        return pk;
    }
    std::vector<std::shared_ptr<VirtualAudioDevice>> devices;
    HalTransport transport;
    AudioDeviceModule* module = nullptr;
    zqwebrtc::AudioDeviceMac* backEnd = nullptr;
};

TEST_F(HalBackEndTest, InitWithoutDevicesSucceedsAndRefusesEveryIndex) {
    auto& log = EngineLogCapture::instance();
    log.clear();
    createModule();
    EXPECT_EQ(log.count("InitDevice(): No devices"), 2);  // output and input side
    EXPECT_EQ(module->SetPlayoutDevice(static_cast<uint16_t>(0)), -1);
    EXPECT_EQ(log.count("device index is out of range"), 1);
    EXPECT_EQ(module->InitPlayout(), -1);  // no device chosen
}

TEST_F(HalBackEndTest, DefaultDeviceIsListedFirstAndAgain) {
    HalDeviceConfig a, b;
    a.name = "Speakers";
    b.name = "Headphones";
    auto da = add(a);
    auto db = add(b);
    coreaudio::setDefaultDevice(false, db->id());
    createModule();
    AudioDeviceID ids[64];
    int32_t n = backEnd->GetNumberDevices(kAudioDevicePropertyScopeOutput, ids, 64);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ids[0], db->id());
    EXPECT_EQ(ids[1], da->id());
    EXPECT_EQ(ids[2], db->id());
    char name[128], guid[128];
    ASSERT_EQ(module->PlayoutDeviceName(0, name, guid), 0);
    EXPECT_STREQ(name, "default (Headphones)");
    EXPECT_STREQ(guid, "");
    ASSERT_EQ(module->PlayoutDeviceName(1, name, nullptr), 0);
    EXPECT_STREQ(name, "Speakers");
    EXPECT_EQ(module->PlayoutDeviceName(3, name, nullptr), -1);
}

TEST_F(HalBackEndTest, SharedDeviceDeliversFortyEightKilohertzBlocksBothWays) {
    HalDeviceConfig cfg;
    cfg.name = "USB headset";
    cfg.sampleRate = 44100;
    cfg.bufferFrames = 441;
    cfg.outputLatencyFrames = 441;
    auto d = add(cfg);
    d->setCaptureSource(coreaudio::sineSource(300, 0.4, 44100));
    coreaudio::setDefaultDevice(true, d->id());
    coreaudio::setDefaultDevice(false, d->id());
    createModule();
    ASSERT_EQ(module->SetPlayoutDevice(static_cast<uint16_t>(0)), 0);
    ASSERT_EQ(module->SetRecordingDevice(static_cast<uint16_t>(0)), 0);
    ASSERT_EQ(module->InitSpeaker(), 0);
    ASSERT_EQ(module->InitMicrophone(), 0);
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(module->InitRecording(), 0);
    // 20 ms of 44.1 kHz stereo float: 7056 bytes asked of the device.
    AudioObjectPropertyAddress bs{kAudioDevicePropertyBufferSize, kAudioDevicePropertyScopeOutput, 0};
    UInt32 bytes = 0, size = sizeof bytes;
    ASSERT_EQ(AudioObjectGetPropertyData(d->id(), &bs, 0, nullptr, &size, &bytes), noErr);
    EXPECT_EQ(bytes, 7056u);
    ASSERT_EQ(module->StartRecording(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() > 30 && transport.played.load() > 30; }));
    EXPECT_EQ(transport.samples.load(), 480u);
    EXPECT_EQ(transport.rate.load(), 48000u);
    EXPECT_EQ(transport.channels.load(), 1);
    EXPECT_NEAR(transport.peak.load(), 0.4 * 32767, 1500);
    EXPECT_TRUE(waitUntil([&] { return std::fabs(playedPeak(*d) - 9000.0f / 32768) < 0.02f; }));
    uint16_t delay = 0;
    module->PlayoutDelay(&delay);
    EXPECT_GE(delay, 10);  // device latency plus what waits in the ring
    // Stopping recording alone keeps the shared device playing.
    ASSERT_EQ(module->StopRecording(), 0);
    int played = transport.played.load();
    EXPECT_TRUE(waitUntil([&] { return transport.played.load() > played + 10; }));
}

// Stopping one side of a shared device asks its procedure even while the
// other side runs on, and waits for the answer: a device that no longer
// cycles is stopped directly after the wait.
TEST_F(HalBackEndTest, StoppingOneSideOfASharedDeviceWaitsForItsProcedure) {
    auto& log = EngineLogCapture::instance();
    HalDeviceConfig cfg;
    cfg.name = "USB headset";
    auto d = add(cfg);
    coreaudio::setDefaultDevice(true, d->id());
    coreaudio::setDefaultDevice(false, d->id());
    ASSERT_NO_FATAL_FAILURE(createModuleWithBothSidesReady());
    ASSERT_EQ(module->StartRecording(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() > 10 && transport.played.load() > 10; }));
    d->stall(true);
    log.clear();
    ASSERT_EQ(module->StopRecording(), 0);
    EXPECT_EQ(log.count(" Timed out stopping the shared IOProc. We may have failed to detect a device removal."), 1);
    EXPECT_EQ(log.count(" Recording stopped (shared)"), 1);
}

// A side stopped before its procedure was ever called back takes the
// procedure down, whether it started or its start was refused: one that
// never started would otherwise stay registered with the device for good,
// one more with every failed start.
TEST_F(HalBackEndTest, ASideStoppedBeforeItsProcedureRanTakesItDown) {
    struct Case {
        const char* name;
        bool refuseStart;
    } cases[] = {{"started, not yet called back", false}, {"start refused", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HalDeviceConfig mic, speaker;
        mic.name = "Microphone";
        mic.outputChannels = 0;
        speaker.name = "Speaker";
        speaker.inputChannels = 0;
        // No cycle runs until the test advances the clock: no procedure is
        // called back.
        auto in = VirtualAudioDevice::create(mic, VirtualAudioDevice::Clock::Manual);
        auto out = VirtualAudioDevice::create(speaker, VirtualAudioDevice::Clock::Manual);
        devices.push_back(in);
        devices.push_back(out);
        coreaudio::setDefaultDevice(true, in->id());
        coreaudio::setDefaultDevice(false, out->id());
        createModule();
        ASSERT_EQ(module->SetPlayoutDevice(static_cast<uint16_t>(0)), 0);
        ASSERT_EQ(module->SetRecordingDevice(static_cast<uint16_t>(0)), 0);
        if (k.refuseStart) {
            in->setHogOwner(::getpid() + 1);
            out->setHogOwner(::getpid() + 1);
        }
        ASSERT_EQ(module->InitRecording(), 0);
        ASSERT_EQ(module->InitPlayout(), 0);
        EXPECT_EQ(module->StartRecording(), k.refuseStart ? -1 : 0);
        EXPECT_EQ(module->StartPlayout(), k.refuseStart ? -1 : 0);
        EXPECT_EQ(in->running(), !k.refuseStart);
        EXPECT_EQ(module->StopRecording(), 0);
        EXPECT_EQ(module->StopPlayout(), 0);
        EXPECT_FALSE(in->running());
        EXPECT_FALSE(out->running());
        EXPECT_EQ(in->registeredProcs(), 0u);
        EXPECT_EQ(out->registeredProcs(), 0u);
        in->setHogOwner(-1);
        out->setHogOwner(-1);
        module->Terminate();
        module->RegisterAudioCallback(nullptr);
        module->Release();
        module = nullptr;
    }
}

// A stream-format change while both sides run replaces each side's format and
// converter in place: audio goes on at the new device rates, and the hardware
// buffer asked for at initialisation is left as it was.
TEST_F(HalBackEndTest, AFormatChangeKeepsBothSidesRunningOnTheirBuffers) {
    HalDeviceConfig mic, speaker;
    mic.name = "Microphone";
    mic.outputChannels = 0;
    mic.inputChannels = 1;
    speaker.name = "Speaker";
    speaker.inputChannels = 0;
    auto dm = add(mic);
    auto ds = add(speaker);
    dm->setCaptureSource(coreaudio::sineSource(300, 0.3, 48000));
    coreaudio::setDefaultDevice(true, dm->id());
    coreaudio::setDefaultDevice(false, ds->id());
    ASSERT_NO_FATAL_FAILURE(createModuleWithBothSidesReady());
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() > 10 && playedPeak(*ds) > 0.2f; }));
    auto bufferBytes = [](AudioDeviceID id, AudioObjectPropertyScope scope) {
        AudioObjectPropertyAddress bs{kAudioDevicePropertyBufferSize, scope, 0};
        UInt32 bytes = 0, size = sizeof bytes;
        EXPECT_EQ(AudioObjectGetPropertyData(id, &bs, 0, nullptr, &size, &bytes), noErr);
        return bytes;
    };
    const UInt32 outBytes = bufferBytes(ds->id(), kAudioDevicePropertyScopeOutput);
    const UInt32 inBytes = bufferBytes(dm->id(), kAudioDevicePropertyScopeInput);
    EXPECT_EQ(outBytes, 7680u);  // 20 ms of 48 kHz stereo float
    ds->changeFormat(false, 44100, 2);
    dm->changeFormat(true, 16000, 1);
    coreaudio::flushNotifications();
    ds->clearPlayed();
    const int recorded = transport.recorded.load();
    EXPECT_TRUE(waitUntil([&] { return transport.recorded.load() > recorded + 20 && playedPeak(*ds) > 0.2f; }));
    EXPECT_EQ(transport.rate.load(), 48000u);
    EXPECT_NEAR(transport.peak.load(), 0.3 * 32767, 1500);
    EXPECT_EQ(bufferBytes(ds->id(), kAudioDevicePropertyScopeOutput), outBytes);
    EXPECT_EQ(bufferBytes(dm->id(), kAudioDevicePropertyScopeInput), inBytes);
    EXPECT_TRUE(module->Playing());
    EXPECT_TRUE(module->Recording());
}

TEST_F(HalBackEndTest, MonoOutputDeviceRunsMonoPlayout) {
    auto& log = EngineLogCapture::instance();
    HalDeviceConfig mic, speaker;
    mic.name = "Microphone";
    mic.outputChannels = 0;
    mic.inputChannels = 1;
    mic.sampleRate = 16000;
    mic.bufferFrames = 160;
    speaker.name = "Mono speaker";
    speaker.inputChannels = 0;
    speaker.outputChannels = 1;
    auto dm = add(mic);
    auto ds = add(speaker);
    dm->setCaptureSource(coreaudio::sineSource(400, 0.3, 16000));
    coreaudio::setDefaultDevice(true, dm->id());
    coreaudio::setDefaultDevice(false, ds->id());
    createModule();
    log.clear();
    ASSERT_EQ(module->SetPlayoutDevice(static_cast<uint16_t>(0)), 0);
    ASSERT_EQ(module->SetRecordingDevice(static_cast<uint16_t>(0)), 0);
    ASSERT_EQ(module->InitPlayout(), 0);
    EXPECT_EQ(log.count("Stereo playout unavailable on this device"), 1);
    EXPECT_EQ(log.count("_renderDelayOffsetSamples=4352"), 1);
    ASSERT_EQ(module->InitRecording(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() > 20 && transport.played.load() > 20; }));
    EXPECT_EQ(transport.channels.load(), 1);
    EXPECT_NEAR(transport.peak.load(), 0.3 * 32767, 1500);
    EXPECT_TRUE(waitUntil([&] { return playedPeak(*ds) > 0.2f; }));
}

TEST_F(HalBackEndTest, UnpluggedOutputFallsBackToTheDefault) {
    HalDeviceConfig a, b;
    a.name = "Built-in";
    b.name = "USB speaker";
    b.inputChannels = 0;
    auto builtIn = add(a);
    auto usb = add(b);
    coreaudio::setDefaultDevice(true, builtIn->id());
    coreaudio::setDefaultDevice(false, usb->id());
    createModule();
    ASSERT_EQ(module->SetPlayoutDevice(static_cast<uint16_t>(0)), 0);
    ASSERT_EQ(module->InitPlayout(), 0);
    ASSERT_EQ(module->StartPlayout(), 0);
    ASSERT_TRUE(waitUntil([&] { return usb->cycles() > 10; }));
    usb->unplug();
    // The render procedure no longer runs: the stop times out, then playout
    // restarts on the system's default output.
    EXPECT_TRUE(waitUntil([&] { return backEnd->outputDeviceId() == builtIn->id() && module->Playing(); },
                          std::chrono::seconds(6)));
    EXPECT_TRUE(waitUntil([&] { return playedPeak(*builtIn) > 0.2f; }));
}

// Typing read from the keyboard of a private X server, keys pressed as a
// person's would be (XTest, through xdotool).
class HalTypingTest : public HalBackEndTest {
protected:
    static void SetUpTestSuite() { server_ = new XvfbServer("320x240x24"); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->valid()) GTEST_SKIP() << "Xvfb is not available";
        if (!xkeys::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        platform::setKeyboardStateDisplay(display());
    }
    void TearDown() override {
        for (const char* key : {"a", "Shift_L"}) xkeys::keyUp(display(), key);
        platform::setKeyboardStateDisplay({});
        HalBackEndTest::TearDown();
    }
    static const std::string& display() { return server_->display(); }

    static inline XvfbServer* server_ = nullptr;
};

// A key counts once when it goes down, not again while held, and again when
// pressed anew; a modifier counts like any key.
TEST_F(HalTypingTest, AKeyCountsWhenItGoesDownAndNotWhileHeld) {
    createModule();
    EXPECT_FALSE(backEnd->KeyPressed());  // no key down
    EXPECT_FALSE(backEnd->KeyPressed());
    ASSERT_TRUE(xkeys::keyDown(display(), "a"));
    EXPECT_TRUE(backEnd->KeyPressed());
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(backEnd->KeyPressed()) << pass;
    ASSERT_TRUE(xkeys::keyUp(display(), "a"));
    EXPECT_FALSE(backEnd->KeyPressed());
    ASSERT_TRUE(xkeys::keyDown(display(), "a"));
    EXPECT_TRUE(backEnd->KeyPressed());
    EXPECT_FALSE(backEnd->KeyPressed());
    ASSERT_TRUE(xkeys::keyDown(display(), "Shift_L"));  // beside the held key
    EXPECT_TRUE(backEnd->KeyPressed());
    EXPECT_FALSE(backEnd->KeyPressed());
    ASSERT_TRUE(xkeys::keyUp(display(), "Shift_L"));
    ASSERT_TRUE(xkeys::keyUp(display(), "a"));
    EXPECT_FALSE(backEnd->KeyPressed());
}

// While recording, the block after a key went down carries typing to the
// engine; the blocks after it while the key is held do not, and a new press
// is carried again.
TEST_F(HalTypingTest, RecordedBlocksCarryTypingOncePerPress) {
    HalDeviceConfig mic;
    mic.name = "Microphone";
    mic.outputChannels = 0;
    mic.inputChannels = 1;
    auto d = add(mic);
    d->setCaptureSource(coreaudio::sineSource(400, 0.3, 48000));
    coreaudio::setDefaultDevice(true, d->id());
    createModule();
    ASSERT_EQ(module->SetRecordingDevice(static_cast<uint16_t>(0)), 0);
    ASSERT_EQ(module->InitMicrophone(), 0);
    ASSERT_EQ(module->InitRecording(), 0);
    ASSERT_EQ(module->StartRecording(), 0);
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() > 5; }));
    EXPECT_EQ(transport.typed.load(), 0);
    ASSERT_TRUE(xkeys::keyDown(display(), "a"));
    ASSERT_TRUE(waitUntil([&] { return transport.typed.load() > 0; }));
    const int recorded = transport.recorded.load();
    ASSERT_TRUE(waitUntil([&] { return transport.recorded.load() > recorded + 20; }));
    EXPECT_EQ(transport.typed.load(), 1);
    ASSERT_TRUE(xkeys::keyUp(display(), "a"));
    ASSERT_TRUE(xkeys::keyDown(display(), "a"));
    ASSERT_TRUE(waitUntil([&] { return transport.typed.load() > 1; }));
    EXPECT_EQ(transport.typed.load(), 2);
}

}  // namespace
