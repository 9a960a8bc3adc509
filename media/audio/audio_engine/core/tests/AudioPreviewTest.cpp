// Preview and device test wizard: the preview's rings from the capture tap to
// the loudspeaker request, the wizard's loopback ring, both taking the shared
// core over, and the wizard's microphone loopback on the virtual device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>
#include <cstdio>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/AudioPreview.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/WaitUntil.h"
#include "testing/TempDir.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"

namespace {

using namespace std::chrono_literals;
auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

zqwebrtc::AudioFrame frame(int rate, int channels, int16_t value) {
    zqwebrtc::AudioFrame f;
    std::vector<int16_t> s(static_cast<size_t>(rate / 100 * channels), value);
    f.UpdateFrame(s.data(), rate / 100, rate, channels);
    return f;
}

TEST(AudioPreviewTest, CapturedFramesComeBackAs44100StereoBlocks) {
    CAudioPreview preview;
    // Not initialised: the thread does not run, so only the capture side is used here.
    for (int i = 0; i < 3; ++i) preview.GetCaptureAudioData(frame(48000, 1, 1000));
    std::vector<int16_t> out(882, -1);
    // Nothing processed yet: the request is refused and leaves the buffer alone.
    EXPECT_FALSE(preview.OnRenderAudioData(out.data(), 1764, 4, 0));
    EXPECT_EQ(out[0], -1);
}

// The changer and the beautifier exclude each other; either one turns the
// stereo block into the same mono content on both channels (or silence
// while it has not produced a whole block yet); with neither the block
// passes unchanged.
TEST(AudioPreviewTest, VoiceChangerAndBeautifierExcludeEachOther) {
    engineLog().clear();
    CAudioPreview preview;
    auto stereoTone = [](int block) {
        std::vector<int16_t> s(882, 0);
        for (int i = 0; i < 441; ++i)
            s[size_t(2 * i)] = int16_t(8000 * std::sin(2 * M_PI * 300 * (block * 441 + i) / 44100.0));
        return s;
    };
    auto runBlocks = [&](int count) {
        int voiced = 0;
        for (int b = 0; b < count; ++b) {
            auto s = stereoTone(b);
            preview.Process(s.data());
            for (size_t i = 0; i < s.size(); i += 2) EXPECT_EQ(s[i], s[i + 1]) << "block " << b << " sample " << i;
            voiced += std::any_of(s.begin(), s.end(), [](int16_t v) { return v != 0; }) ? 1 : 0;
        }
        return voiced;
    };
    preview.SetVoiceBeauifyEnable(false);
    EXPECT_EQ(engineLog().count("CAudioAudioPreview(" + std::to_string(LogTag(&preview)) +
                                "): SetVoiceBeautifyEnable: enable = 0"),
              1)
        << "only logged";
    preview.SetVoiceEffectOption(3);
    EXPECT_TRUE(preview.HasVoiceChanger());
    EXPECT_GT(runBlocks(40), 20);
    preview.SetVoiceBeauifyEnable(true);
    EXPECT_TRUE(preview.IsVoiceBeauifyEnabled());
    EXPECT_FALSE(preview.HasVoiceChanger());
    EXPECT_GT(runBlocks(40), 0);
    preview.SetVoiceEffectOption(2);
    EXPECT_TRUE(preview.HasVoiceChanger());
    EXPECT_FALSE(preview.IsVoiceBeauifyEnabled());
    preview.SetVoiceEffectOption(0);
    EXPECT_FALSE(preview.HasVoiceChanger());
    auto s = stereoTone(0);
    const auto in = s;
    preview.Process(s.data());
    EXPECT_EQ(s, in);
    EXPECT_EQ(engineLog().count("rate converter failed"), 0);
}

// The capture side's converter (48 kHz stereo to the preview's 44.1 kHz
// stereo) and the effect's own pair live apart: capture frames arriving
// between the blocks do not rebuild the effect's up converter, whose output
// would then start every block from an empty filter (a run of zeros at the
// head of each block, a buzz at 100 Hz).
TEST(AudioPreviewTest, CaptureFramesLeaveTheEffectsConvertersAlone) {
    CAudioPreview preview;
    preview.SetVoiceEffectOption(3);
    ASSERT_TRUE(preview.HasVoiceChanger());
    int voiced = 0, zeroHeads = 0;
    for (int b = 0; b < 60; ++b) {
        preview.GetCaptureAudioData(frame(48000, 2, 1000));
        std::vector<int16_t> s(882, 0);
        for (int i = 0; i < 441; ++i)
            s[size_t(2 * i)] = s[size_t(2 * i + 1)] =
                int16_t(8000 * std::sin(2 * M_PI * 300 * (b * 441 + i) / 44100.0));
        preview.Process(s.data());
        if (b < 10) continue;  // the effect's own start
        if (!std::any_of(s.begin() + 441, s.end(), [](int16_t v) { return v != 0; })) continue;
        ++voiced;
        if (std::all_of(s.begin(), s.begin() + 16, [](int16_t v) { return v == 0; })) ++zeroHeads;
    }
    ASSERT_GT(voiced, 20);
    EXPECT_EQ(zeroHeads, 0);
}

TEST(AudioPreviewTest, ThePreviewPlaysTheMicrophoneWhenNothingElseRuns) {
    ASSERT_TRUE(CAudioCore::IsNULL() || !CAudioCore::Instance()->IsEngineEnabled());
    auto* preview = new CAudioPreview;
    ASSERT_TRUE(preview->Init());
    EXPECT_EQ(CAudioCore::Instance()->GetAudioProfile(), kAudioEngineFeatureVOIP);
    for (int i = 0; i < 6; ++i) preview->GetCaptureAudioData(frame(44100, 2, 1000));
    std::vector<int16_t> out(882, -1);
    // The preview thread moves whole blocks while more than one is waiting.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return preview->OnRenderAudioData(out.data(), 1764, 4, 0); }));
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[881], 1000);
    // A request as large as what is held is refused.
    std::vector<int16_t> big(882 * 10);
    EXPECT_FALSE(preview->OnRenderAudioData(big.data(), 1764 * 10, 4, 0));
    preview->Destroy();
}

// The preview and the wizard run on handles of the one shared core: started
// while another engine object has the core enabled, they set the core's
// profile, and their end disables the core for every holder.
TEST(AudioPreviewTest, PreviewAndWizardTakeTheSharedCoreOver) {
    IAudioEngine* meeting = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    meeting->SetAudioProfile(kAudioEngineFeatureHDVOIP);
    ASSERT_EQ(meeting->EnableEngine(), 0);
    auto* preview = new CAudioPreview;
    EXPECT_TRUE(preview->Init());
    EXPECT_EQ(CAudioCore::Instance()->GetAudioProfile(), kAudioEngineFeatureVOIP);
    EXPECT_TRUE(preview->StartPreview());
    preview->StopPreview();
    preview->Destroy();
    EXPECT_FALSE(meeting->IsEngineEnabled());

    meeting->SetAudioProfile(kAudioEngineFeatureHDVOIP);
    ASSERT_EQ(meeting->EnableEngine(), 0);
    auto* wizard = new CAudioWizard;
    EXPECT_TRUE(wizard->Init());
    EXPECT_EQ(CAudioCore::Instance()->GetAudioProfile(), kAudioEngineFeatureLiveBroadcast);
    EXPECT_TRUE(wizard->StartMicrophoneWizard());
    wizard->StopMicrophoneWizard();
    wizard->Uninit();
    wizard->Destroy();
    EXPECT_FALSE(meeting->IsEngineEnabled());

    // The core's own preview starts on an enabled engine.
    ASSERT_EQ(meeting->EnableEngine(), 0);
    engineLog().clear();
    meeting->StartAudioPreview();
    EXPECT_EQ(engineLog().count("): StartPreview."), 1);
    meeting->StopAudioPreview();
    meeting->DisableEngine();
    meeting->Destroy();
}

// The engine objects of the preview and the wizard are made while the
// meeting's engine may have a log folder: the echo-debug recordings and the
// log recorder of that engine keep going to it after a device test.
TEST(AudioPreviewTest, PreviewAndWizardLeaveTheEnginesLogFolderAsItWas) {
    const char* was = GetEngineLogPath();
    const bool hadFolder = was != nullptr;
    const std::string saved = hadFolder ? was : "";
    const std::string folder = "/var/tmp/orvane-meeting-log/";
    SetEngineLogPath(folder.c_str());
    auto* preview = new CAudioPreview;
    ASSERT_TRUE(preview->Init());
    preview->Destroy();
    ASSERT_NE(GetEngineLogPath(), nullptr);
    EXPECT_EQ(std::string(GetEngineLogPath()), folder) << "after the preview";
    CAudioWizard wizard;
    ASSERT_TRUE(wizard.Init());
    wizard.Uninit();
    ASSERT_NE(GetEngineLogPath(), nullptr);
    EXPECT_EQ(std::string(GetEngineLogPath()), folder) << "after the wizard";
    SetEngineLogPath(hadFolder ? saved.c_str() : nullptr);
}

// The speaker test makes its player whether or not Init came first; without
// a path it plays nothing and succeeds.
TEST(AudioWizardTest, ASpeakerTestWithoutAPathSucceedsBeforeInit) {
    CAudioWizard wizard;
    EXPECT_TRUE(wizard.StartSpeakerWizard(nullptr));
    wizard.StopSpeakerWizard();
    wizard.Uninit();
}

// A render that stalls while seven blocks are captured finds blocks 6 and 7
// in the slots of blocks 1 and 2 and a count of seven: it drains the ring in
// slot order from the first slot on, then plays silence.
TEST(AudioWizardTest, AStalledRenderDrainsTheRingAsItStands) {
    CAudioWizard wizard;
    ASSERT_TRUE(wizard.Init());
    std::vector<int16_t> block(882);
    for (int n = 1; n <= 7; ++n) {
        std::fill(block.begin(), block.end(), static_cast<int16_t>(n));
        wizard.OnCaptureAudioData(block.data(), 1764, 4, kVadActive, 0);
    }
    EXPECT_EQ(wizard.Pending(), 7);
    std::vector<int16_t> played, pending;
    std::vector<int16_t> out(882);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(wizard.OnRenderAudioData(out.data(), 1764, 4, 0));
        played.push_back(out[100]);
        pending.push_back(static_cast<int16_t>(wizard.Pending()));
    }
    EXPECT_EQ(played, (std::vector<int16_t>{6, 7, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(pending, (std::vector<int16_t>{6, 5, 4, 3, 2, 1, 0, 0}));
    // A block longer than a slot is refused.
    std::vector<int16_t> longer(1000, 9);
    wizard.OnCaptureAudioData(longer.data(), 2000, 4, kVadActive, 0);
    EXPECT_EQ(wizard.Pending(), 0);
    EXPECT_TRUE(wizard.StartSpeakerWizard(nullptr));  // a player, nothing played
    wizard.Uninit();
}

// A 16-bit PCM WAV file of one second of a 44.1 kHz stereo tone.
void writeToneWav(const std::string& path) {
    const uint32_t rate = 44100, channels = 2, frames = rate;
    const uint32_t data = frames * channels * 2;
    std::vector<int16_t> pcm(frames * channels);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

// The speaker test's player goes with the wizard's Uninit: while another
// engine object keeps the core (as the meeting's media engine does between
// calls), no player is left registered to play the test sound the next time
// the engine runs.
TEST(AudioWizardTest, UninitTakesTheSpeakerTestPlayerAway) {
    orvane::testing::TempDir dir("wizard");
    const std::string sound = (dir / "speaker_test.wav").string();
    writeToneWav(sound);
    CAudioCore::AddRef();  // the other holder of the core, its engine disabled
    {
        CAudioWizard wizard;
        ASSERT_TRUE(wizard.Init());
        ASSERT_TRUE(wizard.StartSpeakerWizard(sound.c_str()));
        EXPECT_TRUE(AudioFilePlayerMgr::HasPlayers());
        wizard.Uninit();
        EXPECT_FALSE(AudioFilePlayerMgr::HasPlayers());
    }
    CAudioCore::Release();
}

TEST(AudioWizardTest, MicrophoneLoopbackOnTheVirtualDevice) {
    coreaudio::HalDeviceConfig cfg;
    cfg.name = "Wizard device";
    cfg.inputChannels = 2;
    cfg.outputChannels = 2;
    cfg.sampleRate = 48000;
    auto dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.3, 48000));
    dev->setPlayedLimitSeconds(20);
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    // The plain device layer, so the loop is measured rather than the
    // voice-processing unit's suppression of a steady tone.
    CAudioCore::AddRef();  // the core outlives the wizard's engine object and the device manager
    CAudioCore* core = CAudioCore::Instance();
    auto mgr = std::make_unique<CAudioDeviceMgr>(core, core, zqwebrtc::AudioDeviceModule::kMacosDefaultAudio);
    core->SetAudioDeviceMgr(mgr.get());
    mgr->Init();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return mgr->GetAudioDevice() != nullptr; }, 10s));
    auto* wizard = new CAudioWizard;
    ASSERT_TRUE(wizard->Init());
    EXPECT_EQ(CAudioCore::Instance()->GetAudioProfile(), kAudioEngineFeatureLiveBroadcast);
    // The loop is measured, not the processing module's suppression of a steady tone.
    CAudioCore::Instance()->EnableAudioProcessingModule(false);
    ASSERT_TRUE(wizard->StartMicrophoneWizard());
    // The captured tone comes back on the loudspeaker.
    auto tail = [&] {
        std::vector<float> p = dev->played();
        std::vector<double> left;
        const size_t frames = p.size() / 2;
        for (size_t i = frames > 24000 ? frames - 24000 : frames; i < frames; ++i) left.push_back(p[2 * i]);
        return left;
    };
    // Half a second of loudspeaker output, every 10 ms block carrying the
    // tone at about 20 crossings.
    auto blocksOk = [&] {
        auto t = tail();
        if (t.size() < 24000) return false;
        for (size_t at = 0; at + 480 <= t.size(); at += 480) {
            int crossings = 0;
            double e = 0;
            for (size_t i = at; i < at + 480; ++i) {
                e += t[i] * t[i];
                if (i > at) crossings += (t[i - 1] < 0) != (t[i] < 0);
            }
            if (std::sqrt(e / 480) < 0.05 || std::abs(crossings - 20) > 2) return false;
        }
        return true;
    };
    EXPECT_TRUE(orvane::testing::waitUntil(blocksOk, 15s));
    wizard->StopMicrophoneWizard();
    CAudioCore::Instance()->EnableAudioProcessingModule(true);
    wizard->Uninit();
    wizard->Destroy();
    core->SetAudioDeviceMgr(nullptr);
    mgr.reset();
    CAudioCore::Release();
    dev->unplug();
}

}  // namespace
