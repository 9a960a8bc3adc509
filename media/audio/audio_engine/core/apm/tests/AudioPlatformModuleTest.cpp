#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/tests/AecTestSignals.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/apm/AudioPlatformModule.h"
#include "testing/WaitUntil.h"

namespace {

using namespace orvane::audiotest;
using zqwebrtc::AudioFrame;

AudioFrame speechFrame(int rate, int channels, uint32_t seed) {
    std::vector<bool> on(static_cast<size_t>(rate / 100), true);
    auto mono = toPcm(speechLike(on.size(), rate, seed, 0.1f, &on));
    std::vector<int16_t> inter(mono.size() * channels);
    for (size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c) inter[i * channels + c] = mono[i];
    AudioFrame f;
    f.UpdateFrame(inter.data(), rate / 100, rate, channels);
    return f;
}

class PlatformModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.clear();
        apm.reset(AudioPlatformModule::Create(kPlatformDesktop));
        ASSERT_NE(apm, nullptr);
    }
    audiotest::EngineLogCapture& log = audiotest::EngineLogCapture::instance();
    std::unique_ptr<AudioPlatformModule> apm;
};

TEST_F(PlatformModuleTest, StartsWithTheConfiguredHardwareModule) {
    EXPECT_EQ(AudioPlatformModule::Create(static_cast<PlatFormID>(2)), nullptr);
    EXPECT_EQ(apm->GetPlatFormNumber(), 2);
    EXPECT_FALSE(apm->IsSoftAecEnabled());
    EXPECT_TRUE(apm->IsDenoiseEnabled());
    EXPECT_EQ(log.count("HardwareAec("), 2);  // created, then denoise on
    EXPECT_EQ(log.count("enable denoise 1."), 1);
    EXPECT_EQ(apm->GetKalaokDelay(), -1);
    unsigned rate = 7, ch = 7;
    EXPECT_FALSE(apm->GetFsAndCh(rate, ch, kPlatFormFsChProcessing));
    EXPECT_EQ(rate, 7u);
    // Before the first frame the detector does not exist yet: the mode waits.
    EXPECT_FALSE(apm->SetVadMode(kVdModerate));
    EXPECT_EQ(apm->lockDepth(), 0);
}

// A 48 kHz stereo frame leaves the hardware module as 320 mono samples at
// 32 kHz with its voice activity decided; the detector uses the mode that
// was waiting.
TEST_F(PlatformModuleTest, HardwareModuleConvertsDetectsAndDenoises) {
    apm->SetVadMode(kVdModerate);
    AudioFrame f = speechFrame(48000, 2, 151);
    log.clear();
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(f.sample_rate_hz_, 32000);
    EXPECT_EQ(f.num_channels_, 1);
    EXPECT_EQ(f.samples_per_channel_, 320);
    EXPECT_NE(f.vad_activity_, AudioFrame::kVadUnknown);
    EXPECT_EQ(log.count("SetVoiceDetectionMode 1."), 1);  // mode 2 is the detector's 1
    EXPECT_EQ(log.count("SetDenoiseLevel: 2"), 1);        // no headset: 25 dB
    // Denoise off: level 0 at the next frame; on again: level 2.
    apm->EnableDenoise(false);
    f = speechFrame(48000, 2, 152);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(log.count("SetDenoiseLevel: 0"), 1);
    EXPECT_FALSE(apm->IsDenoiseEnabled());
    apm->EnableDenoise(true);
    f = speechFrame(48000, 2, 153);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(log.count("SetDenoiseLevel: 2"), 2);
    // The render frame is never changed.
    AudioFrame r = speechFrame(48000, 2, 154), copy;
    copy.CopyFrom(r);
    apm->ProcessRenderAudio(r, false);
    EXPECT_EQ(0, std::memcmp(r.data_, copy.data_, 960 * sizeof(int16_t)));
}

// The owner tells the module whether the call is on a headset: from the next
// frame the hardware module denoises less (level 1), back on the loudspeaker
// fully again (level 2), and a hardware module made anew after the software
// one keeps what the owner said last.
TEST_F(PlatformModuleTest, AHeadsetTakesTheDenoiseDownALevelFromTheNextFrame) {
    AudioFrame f = speechFrame(48000, 2, 161);
    apm->ProcessCaptureAudio(f, false, false);
    log.clear();
    apm->SetHeadsetMode(1);
    EXPECT_EQ(log.count("SetDenoiseLevel"), 0);
    f = speechFrame(48000, 2, 162);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(log.count("SetDenoiseLevel: 1"), 1);
    f = speechFrame(48000, 2, 163);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(log.count("SetDenoiseLevel"), 1);  // set once, not every frame
    apm->SetHeadsetMode(0);
    f = speechFrame(48000, 2, 164);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(log.count("SetDenoiseLevel: 2"), 1);

    apm->SetHeadsetMode(1);
    ASSERT_TRUE(apm->EnableSoftAec(true));
    ASSERT_TRUE(apm->EnableSoftAec(false));
    log.clear();
    f = speechFrame(48000, 2, 165);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(log.count("SetDenoiseLevel: 1"), 1);
    EXPECT_EQ(log.count("SetDenoiseLevel: 2"), 0);
}

// With software echo cancellation the engine's own canceller runs from the
// module's creation: the loudspeaker signal given on the render path is cut
// from the microphone by at least 20 dB once converged.
TEST_F(PlatformModuleTest, SoftwareModuleCancelsTheEchoFromTheStart) {
    apm->Init(kAudioEngineFeatureVOIP);
    apm->EnableAGC(false);  // the echo's level alone, not the gain's
    ASSERT_TRUE(apm->EnableSoftAec(true));
    const int rate = 16000, L = 160, seconds = 8;
    const aectest::Path p = aectest::MakePath(rate, seconds, 64 * rate / 1000);
    std::vector<int16_t> out(p.near.size());
    for (int f = 0; f < 100 * seconds; ++f) {
        AudioFrame r, c;
        r.UpdateFrame(p.far.data() + f * L, L, rate, 1);
        apm->ProcessRenderAudio(r, false);
        c.UpdateFrame(p.near.data() + f * L, L, rate, 1);
        apm->ProcessCaptureAudio(c, false, false);
        ASSERT_EQ(c.samples_per_channel_, L);
        std::copy(c.data_, c.data_ + L, out.begin() + f * L);
    }
    EXPECT_EQ(log.count("PreProcImpl is off!"), 0);
    double near = 0, left = 0;
    for (size_t i = p.near.size() - 2 * rate; i < p.near.size(); ++i) {
        near += double(p.near[i]) * p.near[i];
        left += double(out[i]) * out[i];
    }
    EXPECT_GT(10 * std::log10(near / (left + 1)), 20.0);
}

TEST_F(PlatformModuleTest, SwitchToSoftwareKeepsSettingsAndHappensOnce) {
    apm->Init(kAudioEngineFeatureHDVOIP);
    apm->EnableAGC(false);
    log.clear();
    EXPECT_TRUE(apm->EnableSoftAec(true));
    EXPECT_TRUE(apm->EnableSoftAec(true));
    EXPECT_EQ(log.count("SoftwareAec: aec is created."), 1);
    EXPECT_EQ(log.count("Change from HardWareAec to SoftWareAec, fs=32000, ch=1"), 1);
    EXPECT_EQ(log.count("SoftwareAec("), 3);  // the stored configuration: new NS, VAD mode, AGC
    EXPECT_EQ(log.count("EnableAGC 0."), 1);
    EXPECT_TRUE(apm->IsSoftAecEnabled());
    unsigned rate = 0, ch = 0;
    ASSERT_TRUE(apm->GetFsAndCh(rate, ch, kPlatFormFsChProcessing));
    EXPECT_EQ(rate, 32000u);
    EXPECT_EQ(ch, 1u);
    EXPECT_TRUE(apm->ResetPreProc(10));
    EXPECT_TRUE(apm->NotifySpeekerRouting());
    // The profile's rate follows Init.
    apm->Init(kAudioEngineFeatureVOIP);
    ASSERT_TRUE(apm->GetFsAndCh(rate, ch, kPlatFormFsChProcessing));
    EXPECT_EQ(rate, 16000u);
    // A 48 kHz stereo frame leaves as 160 mono samples at 16 kHz.
    AudioFrame f = speechFrame(48000, 2, 161);
    apm->ProcessCaptureAudio(f, false, true);
    EXPECT_EQ(f.sample_rate_hz_, 16000);
    EXPECT_EQ(f.num_channels_, 1);
    EXPECT_EQ(f.samples_per_channel_, 160);
    EXPECT_NE(f.vad_activity_, AudioFrame::kVadUnknown);
    // And back to hardware.
    EXPECT_TRUE(apm->EnableSoftAec(false));
    EXPECT_FALSE(apm->IsSoftAecEnabled());
    EXPECT_EQ(log.count("Change from SoftWareAec to HardWareAec"), 1);
}

// The core's device events reach the module it is attached to.
TEST_F(PlatformModuleTest, CoreReachesTheModule) {
    struct Spy : AudioIosProcessing {
        int resets = 0, routings = 0;
        unsigned last = 0;
        bool ResetPreProc(unsigned h) override {
            ++resets, last = h;
            return AudioIosProcessing::ResetPreProc(h);
        }
        bool NotifySpeekerRouting() override {
            ++routings;
            return AudioIosProcessing::NotifySpeekerRouting();
        }
    } spy;
    CAudioCore* core = CAudioCore::Instance();
    core->SetPreProcessingControl(&spy);
    core->ResetPreProc(20);
    core->NotifySpeekerRouting();
    core->SetPreProcessingControl(nullptr);
    core->ResetPreProc(5);
    EXPECT_EQ(spy.resets, 1);
    EXPECT_EQ(spy.last, 20u);
    EXPECT_EQ(spy.routings, 1);
}

TEST_F(PlatformModuleTest, DisabledModulePassesFramesAndRemembersWishes) {
    log.clear();
    EXPECT_TRUE(apm->EnableAudioProcessingModule(false));
    EXPECT_EQ(log.count("enable apm 0."), 1);
    EXPECT_FALSE(apm->IsDenoiseEnabled());
    EXPECT_EQ(apm->GetKalaokDelay(), 0);
    EXPECT_FALSE(apm->SetVadMode(kVdLow));
    AudioFrame f = speechFrame(48000, 2, 171), copy;
    copy.CopyFrom(f);
    apm->ProcessCaptureAudio(f, false, false);
    EXPECT_EQ(f.sample_rate_hz_, 48000);
    EXPECT_EQ(f.num_channels_, 2);
    EXPECT_EQ(0, std::memcmp(f.data_, copy.data_, 960 * sizeof(int16_t)));
    // Only recorded while disabled; enabling creates the software module.
    EXPECT_TRUE(apm->EnableSoftAec(true));
    EXPECT_EQ(log.count("SoftwareAec: aec is created."), 0);
    EXPECT_TRUE(apm->EnableAudioProcessingModule(true));
    EXPECT_TRUE(apm->IsSoftAecEnabled());
    EXPECT_EQ(log.count("SoftwareAec: aec is created."), 1);
    EXPECT_EQ(log.count("SetVadMode 3."), 1);  // the stored mode reached it
}

}  // namespace

namespace {

// The alternative hardware module: noise loses level through the own
// suppressor once denoise is on, quiet speech gains level once gain control
// is on; each stage appears at the next frame after its switch.
TEST(HardWareAecV1Test, StagesFollowTheirSwitches) {
    HardWareAecV1 m;
    EXPECT_FALSE(m.SetVadMode(kVdModerate));  // no detector before the first frame
    const int rate = 48000;
    const size_t n = static_cast<size_t>(rate) * 4;
    auto noise = toPcm(whiteNoise(n, 0.02f, 191));
    auto run = [&](const std::vector<int16_t>& in) {
        std::vector<int16_t> out;
        for (size_t at = 0; at + 480 <= in.size(); at += 480) {
            AudioFrame f;
            f.UpdateFrame(in.data() + at, 480, rate, 1);
            m.ProcessCaptureAudio(f, false, false);
            EXPECT_EQ(f.samples_per_channel_, 320);
            out.insert(out.end(), f.data_, f.data_ + 320);
        }
        return out;
    };
    auto plain = run(noise);
    EXPECT_TRUE(m.EnableDenoise(true));
    auto denoised = run(noise);
    const size_t half = plain.size() / 2;
    EXPECT_GT(rmsDbfs(plain, half, plain.size(), 32768) - rmsDbfs(denoised, half, denoised.size(), 32768), 6.0);
    EXPECT_TRUE(m.SetVadMode(kVdModerate));
    EXPECT_TRUE(m.EnableDenoise(false));
    EXPECT_TRUE(m.EnableAGC(true));
    auto quiet = toPcm(speechLike(n, rate, 192, 0.01f));
    auto gained = run(quiet);
    EXPECT_TRUE(m.EnableAGC(false));
    auto flat = run(quiet);
    EXPECT_GT(rmsDbfs(gained, half, gained.size(), 32768) - rmsDbfs(flat, half, flat.size(), 32768), 3.0);
}

// Capture and render threads keep running while a third thread switches the
// kind of echo cancellation and the settings: every frame leaves in one
// whole format of one module.
TEST(PlatformModuleThreadsTest, SwitchesBetweenFramesOnly) {
    std::unique_ptr<AudioPlatformModule> apm(AudioPlatformModule::Create(kPlatformDesktop));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, captured{0};
    std::thread capture([&] {
        while (!stop) {
            AudioFrame f = speechFrame(48000, 2, 181);
            apm->ProcessCaptureAudio(f, false, false);
            // 32 kHz mono (hardware, or software under HDVOIP), 16 kHz mono
            // (software), or untouched while the module is disabled.
            const int r = f.sample_rate_hz_, c = f.num_channels_, n = f.samples_per_channel_;
            const bool whole = (r == 32000 && c == 1 && n == 320) || (r == 16000 && c == 1 && n == 160) ||
                               (r == 48000 && c == 2 && n == 480);
            if (!whole) ++bad;
            ++captured;
        }
    });
    std::thread render([&] {
        while (!stop) {
            AudioFrame r = speechFrame(48000, 2, 182);
            apm->ProcessRenderAudio(r, false);
        }
    });
    for (int i = 0; i < 40; ++i) {
        apm->EnableSoftAec(i % 2 == 0);
        apm->SetVadMode(static_cast<VoiceDetectionMode>(i % 4));
        apm->Init(i % 3 ? kAudioEngineFeatureVOIP : kAudioEngineFeatureHDVOIP);
        if (i % 10 == 5) apm->EnableAudioProcessingModule(false);
        if (i % 10 == 6) apm->EnableAudioProcessingModule(true);
        const int seen = captured.load();
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return captured.load() > seen + 2; }));
    }
    stop = true;
    capture.join();
    render.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(apm->lockDepth(), 0);
}

}  // namespace
