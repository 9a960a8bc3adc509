#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/EqualizerEx.h"

namespace {

using ZQAudio::EqualizerEx;

// Gain in dB of a 16-bit mono sine through the unit, after settling.
double measuredDb(EqualizerEx& eq, int rate, double hz) {
    const int frames = rate / 100;
    double in = 0, out = 0;
    long n = 0;
    for (int b = 0; b < 100; ++b) {
        std::vector<short> x(frames);
        for (int i = 0; i < frames; ++i, ++n)
            x[i] = static_cast<short>(std::lround(4000 * std::sin(2 * M_PI * hz * n / rate)));
        auto src = x;
        eq.Process(x.data(), frames, rate, 1, 16);
        if (b >= 60)
            for (int i = 0; i < frames; ++i) {
                in += double(src[i]) * src[i];
                out += double(x[i]) * x[i];
            }
    }
    return 10 * std::log10(out / in);
}

// The cascade y = x + g_k * BP_k(x), band after band, with each band-pass
// built from its centre frequency and a Q of 1.2247449 as a bilinear
// all-pass-based section: BP(z) = (1 - r)/2 * (1 - 1.005 z^-2) / (1 - cos w (1 + r) z^-1 + r z^-2).
double designDb(const double* bandDb, double preampDb, int rate, double hz) {
    const double centres[10] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / rate);
    std::complex<double> h = 1;
    for (int k = 0; k < 10 && centres[k] <= rate / 2.4556135245; ++k) {
        const double w = 2 * M_PI * centres[k] / rate;
        const double t = std::tan(w * 1.2247449 / 2), r = (1 - t) / (1 + t);
        const auto bp = (1 - r) / 2 * (1.0 - 1.005 * z1 * z1) / (1.0 - std::cos(w) * (1 + r) * z1 + r * z1 * z1);
        const double g = std::pow(10, (bandDb[k] + preampDb) / 20) - 1;
        h *= 1.0 + g * bp;
    }
    return 20 * std::log10(std::abs(h));
}

TEST(EqualizerEx, FlatGainsLeave16BitAudioExactlyAsItWas) {
    EqualizerEx eq;
    eq.SetEnabled(true);
    std::vector<short> all(65536);
    for (int s = 0; s < 65536; ++s) all[s] = static_cast<short>(s - 32768);
    auto copy = all;
    EXPECT_EQ(eq.Process(all.data(), 32768, 48000, 2, 16), 65536);
    EXPECT_EQ(all, copy);
}

TEST(EqualizerEx, ActiveBandsFollowTheRate) {
    const std::pair<int, int> rows[] = {{8000, 7}, {16000, 8}, {32000, 9}, {44100, 10}, {48000, 10}};
    for (auto [rate, bands] : rows) {
        EqualizerEx eq;
        eq.SetEnabled(true);
        short s[2] = {};
        eq.Process(s, 2, rate, 1, 16);
        EXPECT_EQ(eq.ActiveBands(), bands) << rate;
    }
}

TEST(EqualizerEx, BandFactorsAndPreamp) {
    EqualizerEx eq;
    eq.SetGain(3, 6);
    EXPECT_NEAR(eq.BandFactor(3), 0.9953, 1e-4);
    EXPECT_EQ(eq.BandFactor(2), 0);
    EqualizerEx pre;
    pre.SetGain(-1, -3);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(pre.BandFactor(k), std::pow(10, -0.15) - 1, 1e-6);
}

TEST(EqualizerEx, SineResponsesFollowTheBandDesign) {
    struct Case {
        int rate;
        double gains[10];
        double preamp;
    } cases[] = {
        {48000, {0, 0, 0, 0, 0, 12, 0, 0, 0, 0}, 0},
        {44100, {6, -6, 3, 0, -9, 0, 4, 8, -12, 6}, 0},
        {16000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -6},  // preamp only through the bands
    };
    for (const auto& c : cases) {
        for (double hz : {50.0, 200.0, 1000.0, 3000.0, 6000.0}) {
            EqualizerEx eq;
            eq.SetEnabled(true);
            eq.SetGain(-1, static_cast<float>(c.preamp));
            for (int k = 0; k < 10; ++k) eq.SetGain(k, static_cast<float>(c.gains[k]));
            EXPECT_NEAR(measuredDb(eq, c.rate, hz), designDb(c.gains, c.preamp, c.rate, hz), 0.25)
                << c.rate << " " << hz;
        }
    }
    // The boosted band is boosted by about its gain at its centre.
    const double one[10] = {0, 0, 0, 0, 0, 12, 0, 0, 0, 0};
    EXPECT_NEAR(designDb(one, 0, 48000, 1000), 12, 0.5);
}

TEST(EqualizerEx, BandsAboveTheRateHaveNoEffect) {
    EqualizerEx flat, high;
    flat.SetEnabled(true);
    high.SetEnabled(true);
    high.SetGain(8, 12);
    high.SetGain(9, 12);
    EXPECT_NEAR(measuredDb(high, 16000, 3000), measuredDb(flat, 16000, 3000), 1e-9);
}

TEST(EqualizerEx, SixteenBitOutputSaturates) {
    EqualizerEx eq;
    eq.SetEnabled(true);
    for (int k = 0; k < 10; ++k) eq.SetGain(k, 12);
    std::vector<short> x(4800);
    for (int i = 0; i < 4800; ++i)
        x[i] = static_cast<short>(std::lround(30000 * std::sin(2 * M_PI * 1000 * i / 48000)));
    eq.Process(x.data(), 4800, 48000, 1, 16);
    int atMax = 0, atMin = 0;
    for (short v : x) atMax += v == 32767, atMin += v == -32768;
    EXPECT_GT(atMax, 10);
    EXPECT_GT(atMin, 10);
}

// The 32-bit path has no limit of its own, but a result beyond the integer
// range must not come back as the other extreme: a loud positive peak stays
// the largest value the conversion can give, a negative one the smallest.
TEST(EqualizerEx, ThirtyTwoBitPeaksBeyondTheRangeKeepTheirSign) {
    EqualizerEx eq;
    eq.SetEnabled(true);
    for (int k = 0; k < 10; ++k) eq.SetGain(k, 12);
    std::vector<int> x(4800);
    for (int i = 0; i < 4800; ++i) x[i] = static_cast<int>(std::lround(1.5e9 * std::sin(2 * M_PI * 1000 * i / 48000)));
    eq.Process(x.data(), 4800, 48000, 1, 16, 0);
    int atMax = 0, atMin = 0;
    for (int v : x) atMax += v == 2147483520, atMin += v == -2147483647 - 1;
    EXPECT_GT(atMax, 10);
    EXPECT_GT(atMin, 10);
}

TEST(EqualizerEx, DisabledUnitLeavesTheBlockAndReturnsZero) {
    IEqualizer* eq = CreateEqualizerEx(kEqualizerExBand);
    ASSERT_NE(eq, nullptr);
    eq->SetGain(5, 12);
    int x[4] = {100, 200, 300, 400};
    EXPECT_EQ(eq->Process(x, 4, 48000, 1, 32, 15), 0);
    EXPECT_EQ(x[3], 400);
    eq->SetEnabled(true);
    EXPECT_EQ(eq->Process(x, 4, 48000, 1, 32, 15), 4);
    eq->Destroy();
}

TEST(EqualizerEx, RateChangeRedesignsAndKeepsGains) {
    EqualizerEx eq;
    eq.SetEnabled(true);
    eq.SetGain(5, 9);
    const double g[10] = {0, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    EXPECT_NEAR(measuredDb(eq, 48000, 1000), designDb(g, 0, 48000, 1000), 0.25);
    eq.Flush();
    EXPECT_NEAR(measuredDb(eq, 16000, 1000), designDb(g, 0, 16000, 1000), 0.25);
}

}  // namespace
