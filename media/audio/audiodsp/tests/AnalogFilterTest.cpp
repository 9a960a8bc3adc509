#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/AnalogFilter.h"

namespace {

// Steady-state gain of a filter for a sine, measured by running whole blocks
// and comparing RMS over the last part.
template <typename F>
double measuredGain(F& filter, int block, double hz, double rate) {
    const int blocks = static_cast<int>(rate * 0.6 / block) + 1;
    std::vector<float> buf(block);
    double in = 0, out = 0;
    long n = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < block; ++i, ++n) buf[i] = static_cast<float>(std::sin(2 * M_PI * hz * n / rate));
        std::vector<float> src = buf;
        filter.filterout(buf.data());
        if (b >= blocks / 2)
            for (int i = 0; i < block; ++i) {
                in += src[i] * src[i];
                out += buf[i] * buf[i];
            }
    }
    return std::sqrt(out / in);
}

double dB(double g) { return 20 * std::log10(std::max(g, 1e-12)); }

struct Kind {
    int type;
    float freq, q, gainDb;
    // Design anchors: frequency and expected gain in dB there.
    double atHz, expectDb;
};

TEST(AnalogFilter, EveryKindMeetsItsDesignAndMatchesItsResponse) {
    const Kind kinds[] = {
        {0, 1000, 1, 0, 20, 0},              // one-pole low-pass: unity at DC
        {1, 1000, 1, 0, 15000, 0},           // one-pole high-pass: unity near Nyquist
        {2, 1000, 0.7071f, 0, 1000, -3.01},  // biquad low-pass: Q at the cutoff
        {3, 1000, 0.7071f, 0, 1000, -3.01},
        {4, 1000, 2, 0, 1000, dB(std::sqrt(3.0))},  // band-pass peak scaled by sqrt(q + 1)
        {5, 1000, 1, 0, 1000, -200},                // notch: a zero at the centre
        {6, 1000, 1, 6, 1000, 12},                  // peaking: the linear gain is the cookbook's A
        {7, 300, 1, 6, 20, 12},                     // low shelf: the same A, squared below the corner
        {8, 3000, 1, 6, 21000, 12},                 // high shelf: likewise near Nyquist
    };
    for (const auto& k : kinds) {
        AnalogFilter f(static_cast<unsigned char>(k.type), k.freq, k.q, 0);
        if (k.gainDb != 0) f.setgain(k.gainDb);
        const double h = f.H(static_cast<float>(k.atHz));
        if (k.expectDb < -100)
            EXPECT_LT(dB(h), -60) << k.type;
        else
            EXPECT_NEAR(dB(h), k.expectDb, 0.3) << k.type;
        for (double hz : {100.0, 700.0, 1000.0, 2500.0, 8000.0}) {
            f.cleanup();
            const double g = measuredGain(f, AnalogFilter::kBlock, hz, 44100);
            const double design = dB(f.H(static_cast<float>(hz)));
            if (design < -60)
                EXPECT_LT(dB(g), -50) << "type " << k.type << " at " << hz;
            else
                EXPECT_NEAR(dB(g), design, 0.2) << "type " << k.type << " at " << hz;
        }
    }
}

TEST(AnalogFilter, CascadeSplitsQAndGainAcrossPasses) {
    AnalogFilter f(2, 2000, 4, 1);
    AnalogFilter single(2, 2000, 2, 0);  // tmpq = 4^(1/2)
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(f.coefC()[i], single.coefC()[i]);
    EXPECT_NEAR(f.H(2000), single.H(2000) * single.H(2000), 1e-4);
    AnalogFilter low(2, 2000, 0.5f, 1), lowSingle(2, 2000, 0.5f, 0);  // q <= 1 is kept
    EXPECT_FLOAT_EQ(low.coefD()[2], lowSingle.coefD()[2]);
    // The run matches the cascaded response.
    EXPECT_NEAR(dB(measuredGain(f, AnalogFilter::kBlock, 3000, 44100)), dB(f.H(3000)), 0.2);
}

TEST(AnalogFilter, StageLimitsDifferBetweenConstructorAndSetter) {
    AnalogFilter f(2, 1000, 1, 7);
    EXPECT_EQ(f.stages(), 5);
    f.setstages(7);
    EXPECT_EQ(f.stages(), 4);
    AnalogFilterEx e(2, 1000, 1, 7, 64, 48000);
    EXPECT_EQ(e.stages(), 5);
}

TEST(AnalogFilter, OutOfRangeTypeAndNegativeQAreReplaced) {
    for (int t : {9, -1}) {
        AnalogFilter f(2, 1000, 1, 0);
        f.settype(t);
        EXPECT_EQ(f.type(), 0);
        EXPECT_EQ(f.order(), 1);
    }
    AnalogFilter f(2, 1000, 1, 0);
    f.setq(-3);  // q 0 gives an infinite alpha: no finite check, only no crash and the stored kind
    EXPECT_EQ(f.type(), 2);
}

TEST(AnalogFilter, FrequenciesNearNyquistUseFixedCoefficients) {
    struct Row {
        int type;
        float c0, c1;
    } rows[] = {{0, 1, 0}, {1, 0.5f, -0.5f}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 1, 0}, {6, 1, 0}, {8, 1, 0}};
    for (auto r : rows) {
        AnalogFilter f(static_cast<unsigned char>(r.type), 30000, 1, 0);
        EXPECT_EQ(f.coefC()[0], r.c0) << r.type;
        EXPECT_EQ(f.coefC()[1], r.c1) << r.type;
        EXPECT_EQ(f.coefD()[1], 0) << r.type;
        EXPECT_EQ(f.coefD()[2], 0) << r.type;
    }
    AnalogFilter shelf(7, 30000, 1, 0);
    shelf.setgain(6);
    EXPECT_NEAR(shelf.coefC()[0], std::pow(10.0, 6.0 / 20), 1e-5);
    // A low-pass above the margin passes a block unchanged once its fade is done.
    AnalogFilter lp(2, 30000, 1, 0);
    std::vector<float> block(100);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<float>(i) - 50;
    lp.filterout(block.data());  // the construction above the margin left a fade pending
    EXPECT_FALSE(lp.interpolating());
    auto copy = block;
    lp.filterout(block.data());
    EXPECT_EQ(block, copy);
}

TEST(AnalogFilter, LargeJumpsCrossFadeOverOneBlock) {
    AnalogFilter f(2, 500, 1, 0);
    f.setfreq(4000);  // the first change after construction never fades
    EXPECT_FALSE(f.interpolating());
    f.setfreq(1000);  // ratio 4
    EXPECT_TRUE(f.interpolating());
    std::vector<float> block(100, 1.0f);
    f.filterout(block.data());
    EXPECT_FALSE(f.interpolating());
    f.setfreq(2500);  // ratio 2.5
    EXPECT_FALSE(f.interpolating());

    // The faded block starts on the old path and moves linearly to the new one.
    AnalogFilter a(2, 500, 1, 0), oldPath(2, 501, 1, 0), newPath(2, 4000, 1, 0);
    a.setfreq(501);
    a.setfreq(4000);
    ASSERT_TRUE(a.interpolating());
    std::vector<float> warm(100);
    for (int i = 0; i < 100; ++i) warm[i] = static_cast<float>(std::sin(i * 0.3));
    auto x = warm, xo = warm, xn = warm;
    a.filterout(x.data());
    oldPath.filterout(xo.data());
    newPath.filterout(xn.data());
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(x[i], i / 100.0f * xn[i] + (1 - i / 100.0f) * xo[i], 1e-5) << i;
}

TEST(AnalogFilter, SampleRateSettersDifferInWhenTheyRedesign) {
    AnalogFilter f(2, 1000, 1, 0), g(2, 1000, 1, 0);
    const float before = f.coefC()[0];
    f.setSampleRate(16000);
    EXPECT_EQ(f.coefC()[0], before);
    EXPECT_EQ(fSAMPLE_RATE, 16000.0f);
    f.setq(1);
    g.setSR(16000);
    EXPECT_NE(f.coefC()[0], before);
    EXPECT_FLOAT_EQ(f.coefC()[0], g.coefC()[0]);
    EXPECT_NEAR(dB(g.H(1000)), 0, 0.2);  // RBJ low-pass with Q 1: 0 dB at the cutoff
}

TEST(AnalogFilter, PerSampleFormMatchesTheBlockForm) {
    AnalogFilter a(3, 800, 0.9f, 1), b(3, 800, 0.9f, 1);
    std::vector<float> block(100);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<float>(std::cos(i * 0.7));
    auto ref = block;
    a.filterout(ref.data());
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(b.filterout_s(block[i]), ref[i], 1e-5);
}

TEST(AnalogFilterEx, OwnBlockLengthAndRate) {
    AnalogFilterEx f(2, 1000, 0.7071f, 0, 480, 48000);
    EXPECT_NEAR(dB(f.H(1000)), -3.01, 0.05);
    EXPECT_NEAR(dB(measuredGain(f, 480, 4000, 48000)), dB(f.H(4000)), 0.2);
    AnalogFilterEx hp(3, 30000, 1, 0, 64, 48000);
    EXPECT_EQ(hp.coefC()[0], 0);
}

TEST(AnalogFilter, ReversedCoefficients) {
    AnalogFilter f(6, 1000, 1, 0);
    const float c0 = f.coefC()[0], c1 = f.coefC()[1], c2 = f.coefC()[2], d1 = f.coefD()[1], d2 = f.coefD()[2];
    f.reversecoeffs();
    const float k = 10 * c0;
    EXPECT_FLOAT_EQ(f.coefC()[0], k);
    EXPECT_FLOAT_EQ(f.coefD()[1], -c1 * k);
    EXPECT_FLOAT_EQ(f.coefD()[2], -c2 * k);
    EXPECT_FLOAT_EQ(f.coefC()[1], -d1 * k);
    EXPECT_FLOAT_EQ(f.coefC()[2], -d2 * k);
}

}  // namespace
