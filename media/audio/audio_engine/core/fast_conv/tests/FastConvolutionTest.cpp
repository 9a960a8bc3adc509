#include "media/audio/audio_engine/core/fast_conv/FastConvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> directConvolution(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<float> y(x.size(), 0.0f);
    for (size_t t = 0; t < x.size(); ++t) {
        double acc = 0;
        for (size_t k = 0; k < h.size() && k <= t; ++k) acc += double(h[k]) * x[t - k];
        y[t] = float(acc);
    }
    return y;
}

struct LengthCase {
    int length;
    int block;
};

class FastConvolutionLength : public ::testing::TestWithParam<LengthCase> {};

// Frame after frame the output is the linear convolution of the whole input
// with the response: the overlap carries across frames.
TEST_P(FastConvolutionLength, MatchesDirectConvolutionAcrossFrames) {
    const auto c = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> h(c.length);
    for (float& v : h) v = u(rng);
    FastConvolution conv(h.data(), c.length, false);
    ASSERT_EQ(conv.BlockLength(), c.block);
    ASSERT_EQ(conv.TransformLength(), 2 * c.block);

    const int frames = 5;
    std::vector<float> x(static_cast<size_t>(frames * c.block));
    for (float& v : x) v = u(rng);
    std::vector<float> y(x.size());
    for (int f = 0; f < frames; ++f) conv.ProcessOneFrame(x.data() + f * c.block, y.data() + f * c.block);
    const auto expected = directConvolution(x, h);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], expected[i], 1e-3) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, FastConvolutionLength,
                         ::testing::Values(LengthCase{100, 128}, LengthCase{8, 16}, LengthCase{16, 16},
                                           LengthCase{1, 16}, LengthCase{1000, 1024}));

TEST(FastConvolution, UnitResponseIsIdentityAndDelayShifts) {
    std::vector<float> h(32, 0.0f);
    h[5] = 1.0f;
    FastConvolution conv(h.data(), 32, false);
    std::vector<float> x(64), y(64);
    for (int i = 0; i < 64; ++i) x[i] = float(i + 1);
    conv.ProcessOneFrame(x.data(), y.data());
    conv.ProcessOneFrame(x.data() + 32, y.data() + 32);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(y[i], i >= 5 ? x[i - 5] : 0.0f, 1e-3) << i;
}

TEST(FastConvolution, SkippedResponseGivesSilence) {
    std::vector<float> h(16, 1.0f);
    FastConvolution conv(h.data(), 16, true);
    std::vector<float> x(16, 1.0f), y(16, 5.0f);
    conv.ProcessOneFrame(x.data(), y.data());
    for (float v : y) EXPECT_EQ(v, 0.0f);
}

}  // namespace

extern "C" {
void* spx_fft_init(int size);
void spx_fft_destroy(void* table);
void spx_fft(void* table, float* in, float* out);
void spx_ifft(void* table, float* in, float* out);
}

namespace {

// The transform is speexdsp's real one, bit for bit: one frame of a 16-tap
// response equals the second half of the library's inverse of the product of
// the library's spectra (the window's scaled by 1/32, the response's by 32 to
// cancel it), multiplied in the packed layout.
TEST(FastConvolution, TransformsWithTheSpeexdspRealTransform) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> h(16), x(16);
    for (float& v : h) v = u(rng);
    for (float& v : x) v = u(rng);
    FastConvolution conv(h.data(), 16, false);
    std::vector<float> got(16);
    conv.ProcessOneFrame(x.data(), got.data());

    void* fft = spx_fft_init(32);
    std::vector<float> hw(32, 0.0f), xw(32, 0.0f), hs(32), xs(32), p(32), y(32);
    std::copy(h.begin(), h.end(), hw.begin());
    std::copy(x.begin(), x.end(), xw.begin() + 16);
    spx_fft(fft, hw.data(), hs.data());
    for (float& v : hs) v *= 32.0f;
    spx_fft(fft, xw.data(), xs.data());
    p[0] = xs[0] * hs[0];
    p[31] = xs[31] * hs[31];
    for (int i = 1; i < 31; i += 2) {
        p[i] = xs[i] * hs[i] - xs[i + 1] * hs[i + 1];
        p[i + 1] = xs[i] * hs[i + 1] + xs[i + 1] * hs[i];
    }
    spx_ifft(fft, p.data(), y.data());
    spx_fft_destroy(fft);
    EXPECT_EQ(got, std::vector<float>(y.begin() + 16, y.end()));
}

}  // namespace
