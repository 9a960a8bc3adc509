#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/CCompressor.h"

namespace {

// The gain in dB the curve asks for at a level in dBFS.
double curveDb(double level, double threshold, int ratioIndex, bool soft) {
    const double r = ratioIndex < 4 ? std::vector<double>{2, 4, 6, 10}[ratioIndex] : INFINITY;
    const double slope = std::isinf(r) ? 1.0 : (r - 1) / r;
    auto hard = [&](double l) { return l > threshold ? -(l - threshold) * slope : 0.0; };
    if (!soft) return hard(level);
    if (level <= threshold - 3) return 0;
    if (level <= threshold + 3) return (level - (threshold - 3)) / 6 * hard(threshold + 3);
    return hard(level);
}

// Linear gain the unit settles to for a side-chain level lev (16-bit
// scale): the curve sampled every 512 up to full scale and at +12.04 dB,
// linear in between.
double expectedGain(double lev, double threshold, int ratioIndex, bool soft) {
    auto at = [&](double l) {
        return std::pow(10, curveDb(20 * std::log10(l / 32768), threshold, ratioIndex, soft) / 20);
    };
    if (lev < 32768) {
        const int i = static_cast<int>(lev) >> 9;
        const double g0 = i == 0 ? 1.0 : at(i * 512.0), g1 = at((i + 1) * 512.0);
        return g0 + (g1 - g0) * (lev - i * 512) / 512;
    }
    const double g0 = at(32768), g1 = at(131072);
    return g0 + (g1 - g0) * (lev - 32768) / 98304;
}

// Settled output/input of a DC level through the 32-bit path. A steady
// input leaves only its direct part in the side chain: 3/8 of the sample.
double settledGain(CCompressor& c, int32_t x, int rate) {
    std::vector<int> block(rate / 100);
    double out = 0;
    for (int b = 0; b < 150; ++b) {
        std::fill(block.begin(), block.end(), x);
        c.Process(block.data(), rate / 100, rate, 1, 32, 15);
        out = block.back();
    }
    return out / x;
}

TEST(CCompressor, LevelTablePoints) {
    const int32_t* d = CompressorLevelTable();
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 2367396);
    EXPECT_EQ(d[16], 789132);
    EXPECT_EQ(d[32], 394566);
    EXPECT_EQ(d[63], 8965);
}

TEST(CCompressor, LimitingCurveBringsEachLevelToTheThreshold) {
    CompressorChannel ch;
    const CompressorSettings s{48000, -20, 0, 4, 0, 150, 15};
    compressor_init(&ch, &s);
    EXPECT_NEAR(20 * std::log10(ch.curve[16] / 16777216.0), -7.96, 0.02);
    for (int l = 1; l < 64; ++l) {
        const double level = 20 * std::log10(l / 64.0);
        const double want = level > -20 ? -20 - level : 0;
        EXPECT_NEAR(20 * std::log10(ch.curve[l] / 16777216.0), want, 0.02) << l;
    }
    EXPECT_NEAR(20 * std::log10(ch.curve[64] / 16777216.0), -20, 0.02);
    EXPECT_NEAR(20 * std::log10(ch.curve[65] / 16777216.0), -32.04, 0.03);
    EXPECT_EQ(ch.makeup, 1 << 24);
}

TEST(CCompressor, StaticCurvesAtSteppedLevels) {
    struct Config {
        int threshold, ratio, knee, makeup;
    } configs[] = {{-20, 1, 0, 0}, {-20, 4, 0, 0}, {-3, 1, 1, 0}, {-12, 0, 1, 0}, {-10, 3, 0, 1}};
    for (auto cfg : configs) {
        for (double levelDb : {-30.0, -22.0, -18.0, -12.0, -6.0, -2.0, 0.0, 6.0}) {
            CCompressor c;
            c.SetEnabled(true);
            c.SetParam(cfg.threshold, cfg.makeup, cfg.ratio, cfg.knee, 20, 1);
            const double lev = 32768 * std::pow(10, levelDb / 20);
            const int32_t x = static_cast<int32_t>(std::lround(lev / 0.375));
            const double makeup =
                cfg.makeup ? std::pow(10, (-0.292 - curveDb(0, cfg.threshold, cfg.ratio, false)) / 20) : 1.0;
            const double want = expectedGain(lev, cfg.threshold, cfg.ratio, cfg.knee == 1) * makeup;
            EXPECT_NEAR(20 * std::log10(settledGain(c, x, 48000)), 20 * std::log10(want), 0.08)
                << "threshold " << cfg.threshold << " ratio " << cfg.ratio << " knee " << cfg.knee << " at " << levelDb;
        }
    }
}

TEST(CCompressor, AutoMakeupLeavesFullScaleJustBelowIt) {
    CCompressor c;
    c.SetEnabled(true);
    c.SetParam(-18, 1, 1, 1, 50, 1);
    const double g = settledGain(c, static_cast<int32_t>(32768 / 0.375), 48000);
    EXPECT_NEAR(20 * std::log10(g), -0.292, 0.08);
}

TEST(CCompressor, LookaheadDelayByRate) {
    const std::pair<int, int> rows[] = {{48000, 144}, {44100, 132}, {16000, 48}, {320000, 959}, {400000, 959}};
    for (auto [rate, lag] : rows) {
        CCompressor c;
        c.SetEnabled(true);
        std::vector<short> x(2000, 0);
        x[0] = 100;
        c.Process(x.data(), 2000, rate, 1, 16);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(x[i], i == lag ? 100 : 0) << rate << " " << i;
    }
}

TEST(CCompressor, QuietSignalPassesUnchangedButDelayed) {
    CCompressor c;
    c.SetEnabled(true);
    std::vector<short> x(4800 * 2), src;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<short>(std::lround(5000 * std::sin(0.01 * i)));  // side chain near -25 dBFS
    src = x;
    c.Process(x.data(), 4800, 48000, 2, 16);
    for (size_t i = 2 * 144; i < x.size(); ++i) ASSERT_EQ(x[i], src[i - 2 * 144]) << i;
}

TEST(CCompressor, AttackFollowsItsTimeConstant) {
    // From unity the gain moves toward the target by c / 2^24 per sample,
    // c = 2^24 / fs * 1152 / t: after t ms about e^-1.152 of the way is left.
    for (int attackMs : {10, 40}) {
        CCompressor c;
        c.SetEnabled(true);
        c.SetParam(-20, 0, 4, 0, 500, attackMs);
        const int rate = 48000;
        const int32_t x = static_cast<int32_t>(std::lround(32768 / 0.375 * std::pow(10, -6.0 / 20)));
        std::vector<int> block(rate * attackMs / 1000, x);
        c.Process(block.data(), static_cast<int>(block.size()), rate, 1, 32, 15);
        const double target = expectedGain(32768 * std::pow(10, -6.0 / 20), -20, 4, false);
        const double g = static_cast<double>(block.back()) / x;
        EXPECT_NEAR((g - target) / (1 - target), std::exp(-1.152), 0.04) << attackMs;
    }
}

TEST(CCompressor, SettingsChangeRestartsOnlyWhenSomethingChanged) {
    CCompressor c;
    c.SetEnabled(true);
    std::vector<short> loud(4800, 20000);
    c.Process(loud.data(), 4800, 48000, 1, 16);
    const int32_t gainBefore = c.Channel(0)->gain;
    ASSERT_LT(gainBefore, 1 << 24);
    c.SetParam(-3, 0, 1, 1, 150, 15);  // the defaults again
    short one[1] = {20000};
    c.Process(one, 1, 48000, 1, 16);
    EXPECT_LE(c.Channel(0)->gain, gainBefore + (1 << 16));
    c.SetParam(-6, 0, 1, 1, 150, 15);
    short zero[1] = {0};
    c.Process(zero, 1, 48000, 1, 16);
    EXPECT_EQ(c.Channel(0)->gain, 1 << 24);
    EXPECT_EQ(c.Channel(0)->delay[144], 0);  // lookahead emptied but for the new sample
}

TEST(CCompressor, SixteenBitOutputNeverWraps) {
    CCompressor c;
    c.SetEnabled(true);
    c.SetParam(-30, 1, 4, 0, 100, 1);  // about +30 dB of makeup
    std::vector<short> x(48000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<short>(std::lround(3000 * std::sin(0.02 * i)));
    auto src = x;
    c.Process(x.data(), 48000, 48000, 1, 16);
    int clipped = 0;
    for (size_t i = 144; i < x.size(); ++i) {
        const short in = src[i - 144];
        ASSERT_TRUE((in >= 0 && x[i] >= 0) || (in <= 0 && x[i] <= 0)) << i;
        clipped += x[i] == 32767 || x[i] == -32768;
    }
    EXPECT_GT(clipped, 0);
}

TEST(CCompressor, NothingHappensWhenDisabledOrEmpty) {
    ICompressor* c = CreateCompressor();
    short x[4] = {1, 2, 3, 4};
    EXPECT_EQ(c->Process(x, 4, 48000, 1, 16), 0);
    c->SetEnabled(true);
    EXPECT_EQ(c->Process(x, 0, 48000, 1, 16), 0);
    EXPECT_EQ(c->Process(x, 4, 48000, 0, 16), 0);
    EXPECT_EQ(x[3], 4);
    c->Flush();
    c->Destroy();
    IDSP* viaType = CreateAudioDSP(kDspCompressor);
    ASSERT_NE(viaType, nullptr);
    EXPECT_FALSE(viaType->GetEnabled());
    viaType->Destroy();
    EXPECT_EQ(get_att_rls_coeff(15, 48000), (16777216 / 48000) * 1152 / 15);
    EXPECT_EQ(get_att_rls_coeff(0, 48000), 16777216);
}

}  // namespace

// Auto makeup for a threshold far below full scale asks for more than the
// Q24 gain word holds (limiting at -45 dB: +44.7 dB, 172 times). Its low 32
// bits would read as a negative gain and turn the signal over; the makeup
// is held at the largest gain the word holds (+42.1 dB) instead.
TEST(CCompressor, AutoMakeupBeyondTheGainWordIsHeldAtItsLargest) {
    CCompressor c;
    c.SetEnabled(true);
    c.SetParam(-45, 1, 4, 0, 100, 1);
    std::vector<int> x(4800);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int>(std::lround(20 * std::sin(0.01 * i)));
    const auto src = x;
    c.Process(x.data(), 4800, 48000, 1, 32, 15);
    EXPECT_EQ(c.Channel(0)->makeup, INT32_MAX);
    // The signal keeps its sign and gains about 128 times (the curve's first
    // steps, above this threshold, take a few per cent off).
    for (size_t i = 144; i < x.size(); ++i) {
        if (src[i - 144] == 0) continue;
        const double gain = static_cast<double>(x[i]) / src[i - 144];
        ASSERT_GT(gain, 110.0) << i;
        ASSERT_LE(gain, 128.0) << i;
    }
}
