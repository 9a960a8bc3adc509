// The effect stage of the capture path: the voice effect processor's chain,
// replaced by the extended chain once that is switched on; the extended
// chain's setters and their failure lines while it is off; settings from
// another thread against processing.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/effects/AudioDspProcessor.h"
#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"
#include "media/audio/audio_engine/karaoke/AudioKaraokeDspProcessor.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

std::vector<int16_t> tone(int block, double amplitude = 12000) {
    std::vector<int16_t> v(480);
    for (int i = 0; i < 480; ++i)
        v[size_t(i)] = int16_t(amplitude * std::sin(2 * M_PI * 1000 * (block * 480 + i) / 48000.0));
    return v;
}

std::string tag(const void* p) { return std::to_string(LogTag(p)); }

TEST(AudioEffectModule, EffectChainRunsUntilTheExtendedChainReplacesIt) {
    engineLog().clear();
    const float gains[11] = {-6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    AudioEffectModule m;
    m.SetEqualizerEnable(true);
    m.SetEqGains(gains, true);
    EXPECT_TRUE(m.IsNeedProcess());
    CAudioDspProcessor direct;
    direct.SetEqualizerEnable(true);
    direct.SetEqGains(gains, true);
    for (int b = 0; b < 10; ++b) {
        auto a = tone(b), d = tone(b);
        const auto in = a;
        m.Process(a.data(), 480, 48000, 1);
        direct.Process(reinterpret_cast<char*>(d.data()), 480, 48000, 1, 16);
        ASSERT_EQ(a, d) << "block " << b;
        ASSERT_NE(a, in);
    }
    m.EnableDspEx(true);
    EXPECT_EQ(engineLog().count("AudioEffectModule(" + tag(&m) + "): enable dsp ex 1."), 1);
    EXPECT_TRUE(m.IsDspExEnabled());
    // The idle extended chain passes the frame; the equaliser no longer runs.
    zqwebrtc::AudioFrame f;
    auto a = tone(10);
    f.UpdateFrame(a.data(), 480, 48000, 1);
    m.Process(f);
    for (int i = 0; i < 480; ++i) ASSERT_EQ(f.data_[i], a[size_t(i)]);
    m.EnableDspEx(false);
    EXPECT_FALSE(m.IsDspExEnabled());
}

TEST(AudioEffectModule, ExtendedChainSettersLogTheirFailureWhileItIsOff) {
    engineLog().clear();
    AudioEffectModule m;
    const float gains[11] = {};
    m.SetDspExReverbFv3Param({});
    m.SetDspExLimiterParameter({});
    m.SetDspExEqEnable(true);
    m.SetDspExEqGains(gains);
    m.SetDspExReverbEnable(true);
    m.SetDspExLimiterEnable(true);
    for (const char* op : {"SetDspExReverbFv3Param", "SetDspExLimiterParameter", "SetDspExEqEnable", "SetDspExEqGains",
                           "SetDspExReverbEnable", "SetDspExLimiterEnable"})
        EXPECT_EQ(engineLog().count("AudioEffectModule(" + tag(&m) + "): " + op + " failed because null."), 1) << op;
    EXPECT_FALSE(m.IsDspExEnabled());
    m.EnableDspEx(true);
    m.EnableDspEx(true);
    EXPECT_EQ(engineLog().count("AudioEffectModule(" + tag(&m) + "): enable dsp ex 1."), 2) << "logged every time";
    EXPECT_FALSE(m.WithProcessors([](CAudioDspProcessor&, CAudioKaraokeDspProcessor* ex) {
        return ex->IsNeedProcess();
    })) << "a fresh chain: nothing set earlier was kept";
}

TEST(AudioEffectModule, ExtendedChainSettersReachTheChain) {
    engineLog().clear();
    AudioEffectModule m;
    m.EnableDspEx(true);
    m.SetDspExEqEnable(true);
    m.SetDspExReverbEnable(true);
    m.SetDspExLimiterEnable(true);
    auto state = [&] {
        return m.WithProcessors([](CAudioDspProcessor&, CAudioKaraokeDspProcessor* ex) {
            return std::vector<bool>{ex->IsEqaulizerEnabled(), ex->IsReverbEnabled(), ex->IsLimiterEnabled()};
        });
    };
    EXPECT_EQ(state(), (std::vector<bool>{true, true, true}));
    m.SetDspExEqEnable(false);
    EXPECT_EQ(state(), (std::vector<bool>{false, true, true}));
    LimiterParam lp{-1, -3, 2, 50, 1, 5, 0.5f, 1, 0.25f};
    m.SetDspExLimiterParameter(lp);
    EXPECT_EQ(engineLog().count(
                  "set fCeiling=-1.000000,fThreshold=-3.000000,fPreGain=2.000000,fRelease=50.000000,fAttack=1.000000,"
                  "fLookahead=0.200000,fLookaheadRatio=0.500000,fRMS=1.000000,fFactor=0.000000,fStLink=0.250000,"
                  "fType=0.000000"),
              1);
    const auto l = AudioEffectModule::ToLimiterParameter(lp);
    EXPECT_EQ(l.fLookahead, 5.0f) << "the chain, not the module, caps the look-ahead";
}

// The programming interface's records are set by field name; each name
// must land on the effect library's field of the same meaning, every field
// given a value of its own so that a swap shows.
TEST(AudioEffectModule, InterfaceRecordsReachTheLibraryFieldOfTheSameName) {
    ZQReverbExParam reverb;
    reverb.roomSize = 1, reverb.preDelay = 2, reverb.reverberance = 3, reverb.hfDamping = 4, reverb.toneLow = 5;
    reverb.toneHigh = 6, reverb.wetGain = 7, reverb.dryGain = 8, reverb.stereoWidth = 9;
    const ReverbExParam r = ToReverbExParam(reverb);
    const std::vector<double> reverbGot{r.roomSize, r.preDelay, r.reverberance, r.hfDamping,  r.toneLow,
                                        r.toneHigh, r.wetGain,  r.dryGain,      r.stereoWidth};
    EXPECT_EQ(reverbGot, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    ZQCprParam cpr;
    cpr.threshold = -20, cpr.makeupGain = 1, cpr.ratio = 3, cpr.knee = 4, cpr.release = 100, cpr.attack = 10;
    const CprParam c = ToCprParam(cpr);
    EXPECT_EQ((std::vector<int>{c.threshold, c.makeupGain, c.ratio, c.knee, c.releaseTime, c.attackTime}),
              (std::vector<int>{-20, 1, 3, 4, 100, 10}));

    LimiterParam lim;
    lim.ceiling = -1, lim.threshold = -3, lim.gain = 2, lim.release = 50, lim.attack = 1, lim.lookahead = 4;
    lim.lookaheadRatio = 0.5f, lim.rms = 7, lim.stereoLink = 0.25f;
    const LimiterParameter l = AudioEffectModule::ToLimiterParameter(lim);
    EXPECT_EQ((std::vector<float>{l.fCeiling, l.fThreshold, l.fPreGain, l.fRelease, l.fAttack, l.fLookahead,
                                  l.fLookaheadRatio, l.fRMS, l.fStLink}),
              (std::vector<float>{-1, -3, 2, 50, 1, 4, 0.5f, 7, 0.25f}));
}

TEST(AudioEffectModule, SettingsFromAnotherThreadNeverMeetAFrameHalfWay) {
    AudioEffectModule m;
    std::atomic<bool> stop{false};
    std::thread control([&] {
        for (int i = 0; !stop.load(); ++i) {
            m.EnableDspEx(i % 2 == 0);
            m.SetEqualizerEnable(i % 3 == 0);
            m.EnableLimiter(i % 5 == 0);
            m.SetVeoMode(static_cast<VoiceEffectOption>(i % 4));
        }
    });
    for (int b = 0; b < 200; ++b) {
        auto a = tone(b);
        m.Process(a.data(), 480, 48000, 1);
    }
    stop.store(true);
    control.join();
    SUCCEED();
}

}  // namespace
