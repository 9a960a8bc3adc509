#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/Exciter.h"

namespace {

Exciter make(int channels, int length) {
    Exciter e;
    e.setSampleRate(16000);
    e.setChannel(channels);
    e.setLength(length);
    e.mallocBuffer(length);
    return e;
}

TEST(Exciter, PresetZeroValues) {
    Exciter e = make(1, 160);
    const double norm = 2.0 + 64.0 / 96 + 0.4 + 64.0 / 224 + 64.0 / 288;
    EXPECT_NEAR(norm, 3.575, 1e-3);
    const float want[10] = {2.0f, 0, -0.6667f, 0, 0.4f, 0, -0.2857f, 0, 0.2222f, 0};
    for (int h = 0; h < 10; ++h) EXPECT_NEAR(e.magnitude(h), want[h], 1e-4) << h;
    EXPECT_NEAR(e.enhancer().harmonicVolume(), 128.0 / 127, 1e-6);
    EXPECT_EQ(e.getpar(11), 20000);
    EXPECT_EQ(e.getpar(12), 20);
    EXPECT_EQ(e.getpar(13), 0);
}

// The shaping polynomial turns a full-scale cosine into exactly the
// normalised harmonic amplitudes.
TEST(Exciter, FullScaleSineComesOutWithTheAskedHarmonics) {
    const int n = 1600;  // ten periods of 160 samples
    HarmEnhancer h(std::vector<float>{2.0f, 0, -0.6667f, 0, 0.4f, 0, -0.2857f, 0, 0.2222f, 0}.data(), 20, 20000, 1.0f);
    h.setLength(n);
    h.HarmEnhancer_malloc(n);
    h.set_vol(0, 0.5f);  // harmonic volume 1
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) x[i] = y[i] = static_cast<float>(std::cos(2 * M_PI * i / 160));
    h.harm_out_mono(y.data());
    const double norm = 2.0 + 0.6667 + 0.4 + 0.2857 + 0.2222;
    const double want[10] = {2.0 / norm, 0, -0.6667 / norm, 0, 0.4 / norm, 0, -0.2857 / norm, 0, 0.2222 / norm, 0};
    for (int k = 1; k <= 10; ++k) {
        double re = 0;
        for (int i = 0; i < n; ++i) re += (y[i] / 0.8 - x[i]) * std::cos(2 * M_PI * k * i / 160);
        EXPECT_NEAR(2 * re / n, want[k - 1], 2e-4) << k;
    }
}

TEST(Exciter, SmallSetIsNotNormalised) {
    Exciter e = make(1, 4);
    const int set[13] = {64, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20000, 20};
    e.setData(set);
    EXPECT_EQ(e.preset(), 0);
    short x[4] = {16384, -8192, 1000, 0};
    const short in[4] = {16384, -8192, 1000, 0};
    e.out(x);
    for (int i = 0; i < 4; ++i) {
        const double v = in[i] / 32768.0;
        EXPECT_EQ(x[i], static_cast<short>(std::trunc(0.8 * (v + 128.0 / 127 * 0.125 * v) * 32767))) << i;
    }
}

TEST(Exciter, SilentPresetsScaleByPointEight) {
    for (int preset : {1, 4, 5, 9}) {
        Exciter e = make(2, 2);
        e.setpreset(preset);
        for (int p = 0; p < 13; ++p) ASSERT_EQ(e.getpar(p), 0) << preset;
        short x[4] = {-32768, 10000, 32767, -1};
        e.out(x);
        EXPECT_EQ(x[0], -26213) << preset;
        EXPECT_EQ(x[1], static_cast<short>(std::trunc(0.8f * (10000 / 32768.0f) * 32767.0f)));
        EXPECT_EQ(x[2], static_cast<short>(std::trunc(0.8f * (32767 / 32768.0f) * 32767.0f)));
    }
}

TEST(Exciter, OutputSaturatesAndOddChannelCountsAreLeftAlone) {
    const int loud[13] = {127, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20000, 20};
    Exciter e = make(1, 3);
    e.setData(loud);
    short x[3] = {-32768, 32767, 8192};  // about -2.4, +2.4 and +0.6 of full scale out
    e.out(x);
    EXPECT_EQ(x[0], -32768);
    EXPECT_EQ(x[1], 32767);
    EXPECT_NEAR(x[2], 0.6 * 32767, 30);  // within range: the same gain as before
    Exciter stereo = make(2, 1);
    stereo.setData(loud);
    short lr[2] = {32767, -32768};
    stereo.out(lr);
    EXPECT_EQ(lr[0], 32767);
    EXPECT_EQ(lr[1], -32768);
    Exciter three = make(3, 2);
    short y[6] = {1, 2, 3, 4, 5, 6};
    three.out(y);
    EXPECT_EQ(y[5], 6);
    three.out(nullptr);
}

TEST(Exciter, SwitchedFiltersBandLimitTheHarmonics) {
    // With the filters on (100-sample blocks) a low tone reaches the shaper
    // only through the high-pass: far fewer harmonics than without.
    auto extraOverDry = [](bool filters) {
        HarmEnhancer h(std::vector<float>{0, 0, 96, 0, 0, 0, 0, 0, 0, 0}.data(), 2500, 8000, 1.0f);
        h.setSampleRate(44100);
        h.set_freqh(0, 2500);
        h.set_freql(0, 8000);
        h.setLength(100);
        h.HarmEnhancer_malloc(100);
        h.setFilter(filters);
        double dry = 0, extra = 0;
        long k = 0;
        for (int b = 0; b < 100; ++b) {
            std::vector<float> x(100);
            for (int i = 0; i < 100; ++i, ++k) x[i] = static_cast<float>(0.9 * std::sin(2 * M_PI * 200 * k / 44100));
            auto src = x;
            h.harm_out_mono(x.data());
            if (b > 50)
                for (int i = 0; i < 100; ++i) dry += src[i] * src[i], extra += std::pow(x[i] / 0.8 - src[i], 2);
        }
        return extra / dry;
    };
    EXPECT_GT(extraOverDry(false), 0.5);
    EXPECT_LT(extraOverDry(true), extraOverDry(false) / 100);
}

}  // namespace

namespace {

TEST(Exciter, SwitchedFiltersSkipBlocksShorterThanTheirLength) {
    const std::vector<float> mags = {32, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    HarmEnhancer with(mags.data(), 2500, 8000, 1.0f), without(mags.data(), 2500, 8000, 1.0f);
    for (HarmEnhancer* h : {&with, &without}) {
        h->setLength(10);
        h->HarmEnhancer_malloc(10);
    }
    with.setFilter(true);
    with.setLimiter(true);
    std::vector<float> a(10, 0.25f), b(10, 0.25f), r(10, 0.25f);
    with.harm_out_mono(a.data());
    without.harm_out_mono(b.data());
    EXPECT_EQ(a, b);
    std::vector<float> l2(10, 0.25f), r2(10, 0.25f);
    with.harm_out(l2.data(), r2.data());
    EXPECT_EQ(l2, b);
}

}  // namespace
