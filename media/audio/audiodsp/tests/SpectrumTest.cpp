#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/audiodsp/src/source/Spectrum.h"

namespace {

std::vector<short> tone(int n, double cyclesPer512, double amplitude) {
    std::vector<short> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<short>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * cyclesPer512 * i / 512)));
    return out;
}

TEST(Spectrum, BandCountIsClamped) {
    EXPECT_EQ(zqaudio::Spectrum(5).bands(), 12);
    EXPECT_EQ(zqaudio::Spectrum(1000).bands(), 256);
    EXPECT_EQ(zqaudio::Spectrum(64).bands(), 64);
}

TEST(Spectrum, OneSpectrumPerFullWindow) {
    zqaudio::Spectrum s(12);
    std::vector<float> out(12, -1.f);
    auto x = tone(1024, 40, 0.9);
    EXPECT_EQ(s.process(x.data(), 511, 1, out.data(), 12), 0);
    EXPECT_EQ(out[0], -1.f);  // untouched
    EXPECT_EQ(s.process(x.data() + 511, 1, 1, out.data(), 12), 12);
    EXPECT_EQ(s.process(x.data(), 1024, 1, out.data(), 12), 12);
    EXPECT_EQ(s.process(x.data(), 0, 1, out.data(), 12), 0);
    // Bin 40 lies in the band whose edges hold it.
    int loudest = 0;
    for (int b = 1; b < 12; ++b)
        if (out[b] > out[loudest]) loudest = b;
    const double edgeLo = std::pow(256.0, loudest / 12.0) - 0.5, edgeHi = std::pow(256.0, (loudest + 1) / 12.0) - 0.5;
    EXPECT_LE(edgeLo, 40.5);
    EXPECT_GE(edgeHi, 39.5);
}

// A step below 1 takes no sample at all (0 would never leave the first
// sample, a negative step would walk off the front of the block).
TEST(Spectrum, AStepBelowOneTakesNothing) {
    zqaudio::Spectrum s(12);
    std::vector<float> out(12, -1.f);
    auto x = tone(1024, 40, 0.9);
    for (int step : {0, -1}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(s.process(x.data(), 1024, step, out.data(), 12), 0);
        EXPECT_EQ(out[0], -1.f);
    }
    // Nothing was collected: a whole window is still needed.
    EXPECT_EQ(s.process(x.data(), 511, 1, out.data(), 12), 0);
    EXPECT_EQ(s.process(x.data(), 1, 1, out.data(), 12), 12);
}

TEST(Spectrum, SilenceIsTheBottomAndBarsHoldThenFall) {
    zqaudio::Spectrum s(12);
    std::vector<float> out(12);
    std::vector<short> silence(512, 0);
    EXPECT_EQ(s.process(silence.data(), 512, 1, out.data(), 12), 12);
    for (float v : out) EXPECT_EQ(v, 0.f);
    auto x = tone(512, 40, 0.9);
    s.process(x.data(), 512, 1, out.data(), 12);
    int band = 0;
    for (int b = 1; b < 12; ++b)
        if (out[b] > out[band]) band = b;
    const int top = static_cast<int>(std::lround(out[band] * 40));
    ASSERT_GT(top, 8);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        s.process(silence.data(), 512, 1, out.data(), 12);
        seen.push_back(static_cast<int>(std::lround(out[band] * 40)));
    }
    EXPECT_EQ(seen, (std::vector<int>{top, top - 1, top - 3, top - 5}));
    for (int i = 0; i < 40; ++i) s.process(silence.data(), 512, 1, out.data(), 12);
    EXPECT_EQ(out[band], 0.f);
}

TEST(Spectrum, FlushDropsTheWindowAndStepPicksAChannel) {
    zqaudio::Spectrum s(12);
    std::vector<float> out(12);
    auto x = tone(1024, 40, 0.9);
    EXPECT_EQ(s.process(x.data(), 300, 1, out.data(), 12), 0);
    s.flush();
    EXPECT_EQ(s.process(x.data(), 300, 1, out.data(), 12), 0);
    EXPECT_EQ(s.process(x.data(), 212, 1, out.data(), 12), 12);
    // Stereo with silence on the right: step 2 sees only the left tone.
    zqaudio::Spectrum left(12), mono(12);
    std::vector<short> stereo(1024);
    for (int i = 0; i < 512; ++i) stereo[2 * i] = x[i];
    std::vector<float> a(12), b(12);
    EXPECT_EQ(left.process(stereo.data(), 1024, 2, a.data(), 12), 12);
    EXPECT_EQ(mono.process(x.data(), 512, 1, b.data(), 12), 12);
    EXPECT_EQ(a, b);
}

}  // namespace
