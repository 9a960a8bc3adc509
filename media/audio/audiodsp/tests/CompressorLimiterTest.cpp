#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/Compressor.h"
#include "media/audio/audiodsp/src/source/Limiter.h"

namespace {

// Settled gain of the linked compressor for a steady level (linear).
double settledCompressorGain(Compressor& c, float level) {
    std::vector<float> l(100), r(100);
    for (int b = 0; b < 2000; ++b) {
        std::fill(l.begin(), l.end(), level);
        std::fill(r.begin(), r.end(), level);
        c.out(l.data(), r.data());
    }
    return l.back() / level;
}

TEST(Compressor, PresetFourValues) {
    Compressor c(nullptr, nullptr);
    c.Compressor_Change_Preset(0, 4);
    EXPECT_FLOAT_EQ(c.thresholdDb(), -20);
    EXPECT_FLOAT_EQ(c.kneeDb(), 0);
    EXPECT_NEAR(c.makeupDb(), 18.667, 1e-3);
    EXPECT_NEAR(c.outputLevel(), std::pow(10, -3.0 / 20), 1e-5);
    const int row[9] = {-20, 15, -3, 5, 50, 0, 0, 1, 1};
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(c.getpar(n), row[n - 1]) << n;
    EXPECT_EQ(c.getpar(10), 0);
}

TEST(Compressor, StaticCurveOutsideTheKnee) {
    // Threshold t, ratio R, knee k (dB): below t the gain is the output level;
    // above t + k the output rises 1/R dB per dB.
    struct Cfg {
        int preset;
        double t, ratio, kneeDb, outDb;
        bool makeup;
    } cfgs[] = {{0, -30, 2, 0, -6, true}, {2, -24, 8, 0.3 / 1.001 * 24, -12, true}};
    for (const auto& cfg : cfgs) {
        const double kr = std::log(cfg.ratio) / std::log(2.0);
        const double kneeTop = cfg.t + cfg.kneeDb;
        const double makeup = cfg.makeup ? -cfg.t - cfg.kneeDb / kr + kneeTop / cfg.ratio : 0;
        const double outLevelDb = cfg.outDb + makeup;
        for (double x : {-45.0, -35.0, -12.0, -6.0, -1.0}) {
            Compressor c(nullptr, nullptr);
            c.Compressor_Change_Preset(0, cfg.preset);
            const double got = 20 * std::log10(settledCompressorGain(c, static_cast<float>(std::pow(10, x / 20))));
            double want;
            if (x < cfg.t)
                want = outLevelDb;
            else if (x >= kneeTop)
                want = outLevelDb + cfg.t + cfg.kneeDb / kr + (x - kneeTop) / cfg.ratio - x;
            else
                continue;
            EXPECT_NEAR(got, want, 0.05) << cfg.preset << " at " << x;
        }
    }
}

TEST(Compressor, PeakHoldAndDecay) {
    Compressor c(nullptr, nullptr);
    c.Compressor_Change_Preset(0, 3);  // peak mode, independent channels
    std::vector<float> l(100 * 7, 0.0f), r(100 * 7, 0.0f);
    l[0] = 0.5f;
    std::vector<float> peaks;  // the peak at each block end
    for (int b = 0; b < 7; ++b) {
        c.out(l.data() + 100 * b, r.data() + 100 * b);
        peaks.push_back(c.leftPeak());
    }
    // Held for the 552 samples after the peak (blocks end at 99, 199, ... 499).
    for (int b = 0; b < 5; ++b) EXPECT_FLOAT_EQ(peaks[b], 0.5f) << b;
    // Samples 553 .. 599 decay: 47 steps by the end of block 5.
    EXPECT_NEAR(peaks[5], 0.5 * std::pow(0.9998, 47), 1e-6);
    EXPECT_NEAR(peaks[6], 0.5 * std::pow(0.9998, 147), 1e-5);  // single-precision steps
}

TEST(Compressor, PeakModeCapsAndClips) {
    Compressor c(nullptr, nullptr);
    c.Compressor_Change_Preset(0, 6);  // peak mode, threshold -60 with make-up
    std::vector<float> l(100, 0.0f), r(100, 0.0f);
    l[0] = 25.0f;
    c.out(l.data(), r.data());
    EXPECT_FLOAT_EQ(c.leftPeak(), 20.0f);
    for (float v : l) EXPECT_LE(std::fabs(v), 0.999f);
    std::vector<float> loud(100, 0.9f), loudR(100, 0.9f);
    for (int b = 0; b < 5; ++b) c.out(loud.data(), loudR.data());
    EXPECT_TRUE(c.clipping());
    c.cleanup();
    EXPECT_FALSE(c.clipping());
    EXPECT_EQ(c.leftPeak(), 0);
}

TEST(Compressor, UserPresetsReadAsZerosAndStayFinite) {
    Compressor c(nullptr, nullptr);
    c.Compressor_Change_Preset(1, 5);
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(c.getpar(n), 0);
    std::vector<float> l(100, 0.25f), r(100, 0.25f);
    c.out(l.data(), r.data());
    for (float v : l) EXPECT_TRUE(std::isfinite(v));
}

TEST(Limiter, CoefficientsFollowTheRate) {
    Limiter lim;
    lim.LimiterInit(-2, 16000, 1);
    EXPECT_NEAR(lim.attackCoefficient(), std::exp(-0.3125), 1e-6);
    EXPECT_NEAR(lim.releaseCoefficient(), std::exp(-0.00104167), 1e-6);
}

TEST(Limiter, FullScaleFrameEntersTheKnee) {
    Limiter lim;
    lim.LimiterInit(-2, 16000, 2);
    short frame[2] = {32767, 16000};
    lim.process2(frame, 1.0f, 1);
    const double x = std::log10(32767.0) - std::log10(32768.0);
    const double target = (x + 0.35) * (x + 0.35) / 1.0;
    EXPECT_NEAR(lim.peakState(), target, 1e-5);
    const double s = target * (1 - std::exp(-0.3125));
    EXPECT_NEAR(lim.smoothedState(), s, 1e-5);
    const double factor = std::pow(10, -s);
    EXPECT_EQ(frame[0], static_cast<short>(32767 * factor));
    EXPECT_EQ(frame[1], static_cast<short>(16000 * factor));
}

TEST(Limiter, StaticCurveAtSteppedLevels) {
    // Levels in dBFS after the gain; threshold -2 dB, knee 0.5 bels (10 dB).
    for (double levelDb : {-20.0, -8.0, -4.0, 0.0, 6.0, 10.0}) {
        Limiter lim;
        lim.LimiterInit(-2, 48000, 1);
        const float gain = 4.0f;  // +12 dB
        const short in = static_cast<short>(std::lround(32768 * std::pow(10, (levelDb - 12.04) / 20)));
        std::vector<short> x(48000, in);
        lim.process2(x.data(), gain, 48000);
        const double xb = std::log10(std::fabs(in) * gain) - std::log10(32768.0);
        const double d = xb - (-0.1);
        double r = 0;
        if (2 * d > 0.5)
            r = d;
        else if (2 * d >= -0.5)
            r = (xb + 0.35) * (xb + 0.35) / 1.0;
        const double want = std::min(32767.0, in * gain * std::pow(10, -r));
        EXPECT_NEAR(x.back(), want, 2) << levelDb;
        if (levelDb >= 6) {
            EXPECT_NEAR(20 * std::log10(x.back() / 32768.0), -2, 0.01);
        }
    }
}

TEST(Limiter, NothingHappensWithoutFrames) {
    Limiter lim;
    lim.LimiterInit(-2, 16000, 1);
    short x[2] = {30000, -30000};
    lim.process2(x, 1.0f, 0);
    EXPECT_EQ(x[0], 30000);
    EXPECT_EQ(lim.peakState(), 0);
    lim.LimiterInit(-2, 16000, 3);
    lim.process2(x, 1.0f, 1);
    EXPECT_EQ(x[0], 30000);
}

TEST(Limiter, FloatFormStaysOnTheSixteenBitScale) {
    Limiter lim;
    lim.LimiterInit(-2, 48000, 2);
    std::vector<float> l(4800, 0.9f), r(4800, -0.9f);
    lim.process(l.data(), r.data(), 4800);
    EXPECT_GT(l.back(), 1000.0f);
    EXPECT_FLOAT_EQ(l.back(), -r.back());
    EXPECT_LT(l.back(), 0.9f * 32768);
}

}  // namespace
