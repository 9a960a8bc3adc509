#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/LimiterFv3.h"

namespace {

std::vector<short> sine(int frames, double amplitude, double hz = 1000, int rate = 48000) {
    std::vector<short> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return x;
}

int peak(const std::vector<short>& x, size_t from) {
    int p = 0;
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::abs(static_cast<int>(x[i])));
    return p;
}

TEST(LimiterFv3, DefaultsHoldFullScaleAndLiftQuietInputByTenDecibels) {
    limiter_fv3 lim;
    lim.SetEnabled(true);
    EXPECT_NEAR(lim.InputGain(), std::pow(10, 0.5), 1e-5);
    auto loud = sine(48000, 32767);
    for (size_t at = 0; at < loud.size(); at += 480) EXPECT_EQ(lim.Process(loud.data() + at, 480, 48000, 1, 16), 480);
    // Threshold -2 dB below the 0 dB ceiling: peaks held near -2 dBFS.
    EXPECT_LE(peak(loud, 4800), static_cast<int>(32768 * std::pow(10, -2.0 / 20)) + 2);
    EXPECT_GE(peak(loud, 4800), static_cast<int>(32768 * std::pow(10, -2.5 / 20)));

    limiter_fv3 quiet;
    quiet.SetEnabled(true);
    auto x = sine(48000, 300);
    quiet.Process(x.data(), 48000, 48000, 1, 16);
    EXPECT_NEAR(20 * std::log10(peak(x, 4800) / 300.0), 10, 0.1);
}

TEST(LimiterFv3, ALoudBurstIsCaughtBeforeItArrives) {
    limiter_fv3 lim;
    LimiterParameter p;
    p.fPreGain = 0;
    p.fLookahead = 2;  // 96 samples at 48 kHz
    lim.SetParameter(p);
    lim.SetEnabled(true);
    std::vector<short> x(4800, 0);
    for (int i = 2000; i < 2400; ++i) x[i] = static_cast<short>(i % 2 ? 32000 : -32000);
    x[100] = 1000;  // a quiet marker shows the delay
    lim.Process(x.data(), 4800, 48000, 1, 16);
    EXPECT_EQ(lim.Model().getLookaheadSamples(), 96);
    EXPECT_EQ(x[196], 1000);
    EXPECT_EQ(x[100], 0);
    EXPECT_LE(peak(x, 0), static_cast<int>(32768 * std::pow(10, -2.0 / 20)) + 2);
}

TEST(LimiterFv3, StereoLinkThreshold) {
    limiter_fv3 lim;
    LimiterParameter p;
    p.fStLink = 0.5f;
    lim.SetParameter(p);
    EXPECT_FALSE(lim.Model().getStereoLink());
    p.fStLink = 0.51f;
    lim.SetParameter(p);
    EXPECT_TRUE(lim.Model().getStereoLink());
}

TEST(LimiterFv3, UnlinkedChannelsKeepTheirOwnGain) {
    for (float link : {0.0f, 1.0f}) {
        limiter_fv3 lim;
        LimiterParameter p;
        p.fPreGain = 0;
        p.fStLink = link;
        lim.SetParameter(p);
        lim.SetEnabled(true);
        std::vector<short> x(9600);
        for (int i = 0; i < 4800; ++i) {
            x[2 * i] = static_cast<short>(std::lround(32000 * std::sin(0.1 * i)));
            x[2 * i + 1] = static_cast<short>(std::lround(3000 * std::sin(0.1 * i)));
        }
        lim.Process(x.data(), 4800, 48000, 2, 16);
        int right = 0;
        for (int i = 2400; i < 4800; ++i) right = std::max(right, std::abs(static_cast<int>(x[2 * i + 1])));
        if (link > 0.5f)
            EXPECT_LT(right, 2900);  // pulled down with the loud left channel
        else
            EXPECT_GE(right, 2990);
    }
}

TEST(LimiterFv3, RateChangeTakesEffectInTheSameCall) {
    limiter_fv3 lim;
    lim.SetEnabled(true);
    auto x = sine(441, 1000, 1000, 44100);
    EXPECT_EQ(lim.Process(x.data(), 441, 44100, 1, 16), 441);
    EXPECT_EQ(lim.SampleRate(), 44100);
    EXPECT_EQ(lim.Model().getSampleRate(), 44100.0f);
}

TEST(LimiterFv3, SixteenBitClampsThirtyTwoBitDoesNot) {
    LimiterParameter p;
    p.fCeiling = 6;  // lets the model put out up to 2.0
    p.fThreshold = 0;
    p.fPreGain = 0;
    p.fLookahead = 0;
    limiter_fv3 a, b;
    a.SetParameter(p);
    b.SetParameter(p);
    a.SetEnabled(true);
    b.SetEnabled(true);
    EXPECT_EQ(limiter_fv3::LimitInt32(40000), 32767);
    EXPECT_EQ(limiter_fv3::LimitInt32(-40000), -32768);
    std::vector<int> wide = {49152, -49152};  // 1.5 and -1.5 at 15 fraction bits
    b.Process(wide.data(), 2, 48000, 1, 32, 15);
    EXPECT_EQ(wide[0], 49152);
    EXPECT_EQ(wide[1], -49152);
    p.fPreGain = 20 * std::log10(1.5f);
    a.SetParameter(p);
    std::vector<short> x = {32767, -32768};
    a.Process(x.data(), 2, 48000, 1, 16);
    EXPECT_EQ(x[0], 32767);
    EXPECT_EQ(x[1], -32768);
}

TEST(LimiterFv3, DisabledOrEmptyChangesNothing) {
    ILimiter* lim = CreateLimiter();
    ASSERT_NE(lim, nullptr);
    short x[2] = {30000, -30000};
    EXPECT_EQ(lim->Process(x, 2, 48000, 1, 16), 0);
    EXPECT_EQ(x[0], 30000);
    lim->SetEnabled(true);
    EXPECT_EQ(lim->Process(x, 0, 48000, 1, 16), 0);
    EXPECT_EQ(x[0], 30000);
    lim->Destroy();
}

}  // namespace
