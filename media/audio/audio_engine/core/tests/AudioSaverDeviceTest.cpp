// The audio saver during a run on the virtual device: a 1 kHz microphone
// tone and a 500 Hz playout tone, recorded in each mode with the WAV
// local-file encoder and compared with what went in.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Relative power of one frequency (Goertzel) in 44.1 kHz mono samples.
double power(const std::vector<int16_t>& s, double hz) {
    const double w = 2 * M_PI * hz / 44100, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t v : s) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(s.size() * s.size());
}

struct Sink : IAudioCaptureNotify {
    void OnCaptureAudioData(const void*, uint32_t, uint8_t, VADResultKind, uint32_t) override {}
};

// Plays a 500 Hz tone at 48 kHz stereo.
struct Tone : IAudioRenderNotify {
    long n = 0;
    bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t) override {
        auto* s = static_cast<int16_t*>(buffer);
        for (unsigned i = 0; i < bytes / 4; ++i, ++n)
            s[2 * i] = s[2 * i + 1] =
                static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * static_cast<double>(n) / 48000));
        return true;
    }
};

TEST(AudioSaverDeviceTest, EachModeRecordsItsSideOfARun) {
    coreaudio::HalDeviceConfig cfg;
    cfg.name = "Saver device";
    cfg.inputChannels = 2;
    cfg.outputChannels = 2;
    cfg.sampleRate = 48000;
    auto dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.2, 48000));
    dev->setPlayedLimitSeconds(30);
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    // The plain device layer: the recording is compared with the tones, not
    // with the voice-processing unit's suppression of a steady tone.
    CAudioCore* core = CAudioCore::Instance();
    auto mgr = std::make_unique<CAudioDeviceMgr>(core, core, zqwebrtc::AudioDeviceModule::kMacosDefaultAudio);
    core->SetAudioDeviceMgr(mgr.get());
    mgr->Init();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return mgr->GetAudioDevice() != nullptr; }, 10s));
    IAudioEngine* engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    engine->SetAudioProfile(kAudioEngineFeatureCommon);
    engine->EnableAudioProcessingModule(false);
    ASSERT_EQ(engine->EnableEngine(), 0);
    engine->SetAudioSaverEncodeType(AudioLocalCodec::kTypeWav);
    Sink sink;
    Tone tone;
    IAudioCapture* capture = engine->CreateAudioCapture();
    capture->Open(48000, 2, 16);
    capture->Start(&sink);
    IAudioRender* render = engine->CreateAudioRender();
    render->Open(48000, 2, 16, 0);
    render->Start(&tone);
    orvane::testing::TempDir dir;
    struct Case {
        int32_t mode;
        bool mic, play;
    } cases[] = {{kAudioSaverCapture, true, false},
                 {kAudioSaverPlayback, false, true},
                 {kAudioSaverMixed, true, true},
                 {kAudioSaverRawCapture, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto path = dir / ("run" + std::to_string(c.mode) + ".pcm");
        ASSERT_TRUE(engine->StartAudioSaver(path.c_str(), static_cast<AudioSaverMode>(c.mode), kAudioSaverOverwrite));
        // Half a second of recording (44.1 kHz mono, 2 bytes a sample).
        ASSERT_TRUE(orvane::testing::waitUntil(
            [&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) >= 44100u; }, 15s));
        EXPECT_TRUE(engine->StopAudioSaver());
        std::ifstream in(path, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> s(b.size() / 2);
        std::memcpy(s.data(), b.data(), s.size() * 2);
        // The last 0.2 s, past any start-up.
        s.erase(s.begin(), s.end() - 8820);
        const double mic = power(s, 1000), play = power(s, 500), floor = power(s, 3000) + 1;
        EXPECT_EQ(mic > 100 * floor, c.mic) << mic << " " << floor;
        EXPECT_EQ(play > 100 * floor, c.play) << play << " " << floor;
    }
    capture->Stop();
    render->Stop();
    capture->Destroy();
    render->Destroy();
    engine->DisableEngine();
    core->SetAudioDeviceMgr(nullptr);
    mgr.reset();
    engine->Destroy();
    dev->unplug();
}

}  // namespace
