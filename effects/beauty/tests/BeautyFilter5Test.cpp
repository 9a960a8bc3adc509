// Beauty filter variant 5 by device level: the normal level's 5 x 5 guided
// filter against a CPU reference (at two opacities), each level on NV12
// and RGBA frames against its reference, the high level's
// smoothing without whitening, the low level's copy or plain conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effects/beauty/BeautyFilter5.h"
#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/CpuReference.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 80, H = 64;

std::vector<uint8_t> noisy(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : uint8_t((i % 4) * 40 + 90 + rng() % 30);
    return px;
}

std::vector<uint8_t> fastGuided(const std::vector<uint8_t>& src, double opacity, double eps) {
    const double step = 5.36653;
    Plane x{W, H, std::vector<double>(src.size())}, m = x, s = x;
    for (size_t i = 0; i < src.size(); ++i) x.v[i] = src[i] / 255.0;
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px)
            for (int c = 0; c < 3; ++c) {
                double a = 0, b = 0;
                for (int k = -2; k <= 2; ++k) {
                    const double v = x.sample(px, y, k * step, 0, c);
                    a += v, b += v * v;
                }
                m.px(px, y)[c] = q8(a / 5), s.px(px, y)[c] = q8(b / 5);
            }
    std::vector<uint8_t> out(src.size());
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px) {
            for (int c = 0; c < 3; ++c) {
                double mi = 0, mii = 0;
                for (int k = -2; k <= 2; ++k)
                    mi += m.sample(px, y, 0, k * step, c), mii += s.sample(px, y, 0, k * step, c);
                mi /= 5, mii /= 5;
                const double v = mii - mi * mi, a = std::clamp(v / (v + eps), 0.0, 1.0), xv = x.at(px, y, c);
                const double r = std::clamp(xv + (a * xv + (mi - a * mi) - xv) * opacity, 0.0, 1.0);
                out[(size_t(y) * W + px) * 4 + c] = uint8_t(std::lround(r * 255));
            }
            out[(size_t(y) * W + px) * 4 + 3] = 255;
        }
    return out;
}

// The high level's chain at "Raduis" 3 and "Strength" 5, where the loop
// forms and the loop-free forms agree (five taps, five hard-light steps):
// the guide's statistics over five horizontal then five vertical taps, the
// self-guided detail layer, a 5-tap Gaussian each way and the linear-light
// blend at 32 %, no whitening. `guide` is the luma (0..1) the guided passes
// read, `colour` the frame in RGB; every intermediate is stored in 8 bits.
std::vector<uint8_t> highLevel(const std::vector<double>& guide, const std::vector<uint8_t>& colour, double opacity,
                               double eps) {
    const double step = 5.36653, gaussSize = 0.65;
    const double g5[3] = {0.2326, 0.2148, 0.1689};
    Plane y{W, H, std::vector<double>(colour.size())}, a = y, b = y, c = y, x = y;
    for (size_t i = 0; i < guide.size(); ++i) y.v[i * 4] = guide[i];
    for (size_t i = 0; i < colour.size(); ++i) x.v[i] = colour[i] / 255.0;
    for (int r = 0; r < H; ++r)
        for (int p = 0; p < W; ++p) {
            double s1 = 0, s2 = 0;
            for (int k = -2; k <= 2; ++k) {
                const double g = y.sample(p, r, k * step, 0, 0);
                s1 += g, s2 += g * g;
            }
            double* o = a.px(p, r);
            o[0] = q8(s1 / 5), o[1] = q8(s2 / 5), o[2] = 1, o[3] = q8(y.at(p, r, 0));
        }
    for (int r = 0; r < H; ++r)
        for (int p = 0; p < W; ++p) {
            double m = 0, m2 = 0;
            for (int k = -2; k <= 2; ++k) m += a.sample(p, r, 0, k * step, 0), m2 += a.sample(p, r, 0, k * step, 1);
            m /= 5;
            const double v = m2 / 5 - m * m, I = a.at(p, r, 3);
            const double aa = std::clamp(v / (v + eps), 0.0, 1.0), q = aa * I + (m - aa * m);
            double hh = I - q + 0.5;
            for (int i = 0; i < 5; ++i) hh = hl(hh);
            const double kk = 1 + 0.17 * std::pow(I, 0.3), t = std::clamp(I * kk + hh * (1 - kk), 0.0, 1.0);
            const double d = q8(I + (I + (t - I) * std::pow(I, 0.33) - I) * std::pow(I, 0.39) - I + 0.5);
            double* o = b.px(p, r);
            o[0] = o[1] = o[2] = d, o[3] = 1;
        }
    for (int r = 0; r < H; ++r)
        for (int p = 0; p < W; ++p)
            for (int ch = 0; ch < 4; ++ch) {
                double s = g5[0] * b.sample(p, r, 0, 0, ch);
                for (int j = 1; j <= 2; ++j)
                    s += g5[j] * (b.sample(p, r, -j * gaussSize, 0, ch) + b.sample(p, r, j * gaussSize, 0, ch));
                c.px(p, r)[ch] = q8(s);
            }
    std::vector<uint8_t> out(colour.size());
    for (int r = 0; r < H; ++r)
        for (int p = 0; p < W; ++p) {
            for (int ch = 0; ch < 3; ++ch) {
                double s = g5[0] * c.sample(p, r, 0, 0, ch);
                for (int j = 1; j <= 2; ++j)
                    s += g5[j] * (c.sample(p, r, 0, -j * gaussSize, ch) + c.sample(p, r, 0, j * gaussSize, ch));
                const double xv = x.at(p, r, ch);
                const double yv = xv + (std::clamp(xv + 2 * s - 1, 0.0, 1.0) - xv) * 0.32;
                out[(size_t(r) * W + p) * 4 + ch] = uint8_t(std::lround(q8(xv + (yv - xv) * opacity) * 255));
            }
            out[(size_t(r) * W + p) * 4 + 3] = 255;
        }
    return out;
}

// The luma the RGBA path's conversion pass gives the guided passes.
std::vector<double> lumaOf(const std::vector<uint8_t>& rgba) {
    std::vector<double> y(rgba.size() / 4);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = q8((0.213 * rgba[i * 4] + 0.715 * rgba[i * 4 + 1] + 0.072 * rgba[i * 4 + 2]) / 255.0);
    return y;
}

int worst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

class BeautyVariant5 : public BeautyContext {
protected:
    void SetUp() override { BeautyContext::SetUp(); }
    unsigned filterAt(int level) {
        EXPECT_EQ(SF_SetConfig(ctx, SF_ConfigKey_DeviceLevel, &level), SF_Result_Success);
        unsigned id = 0;
        EXPECT_EQ(SF_CreateFilter(ctx, "BeautyFilter5", &id), SF_Result_Success);
        return id;
    }
};

TEST_F(BeautyVariant5, NormalLevelIsAFiveByFiveGuidedFilter) {
    const std::vector<uint8_t> src = noisy(9);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), outs[2] = {out.record(), debug.record()};
    const unsigned id = filterAt(1);
    // The variance of 8-bit stored means amplifies their rounding by about
    // 1 / "Eps": the largest "Eps" keeps the comparison meaningful.
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 5, 0.01f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFrame(ctx, id, &i, 1, outs, 2, nullptr), SF_Result_Success);
    ExpectMostlyClose(out.read(), fastGuided(src, 0.9, 0.01), 2, 6);
    EXPECT_EQ(debug.read(), std::vector<uint8_t>(src.size(), 0));  // no debug picture at this level
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 0.1f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFrame(ctx, id, &i, 1, outs, 1, nullptr), SF_Result_Success);
    EXPECT_LE(worst(out.read(), fastGuided(src, 0.1, 0.01)), 2);
}

TEST_F(BeautyVariant5, EachLevelMatchesItsReferenceOnBothFrameKinds) {
    // A noisy NV12 frame and its plain conversion, which the NV12 forms work
    // on; the RGBA forms get the converted frame as their input.
    std::mt19937 rng(17);
    std::vector<uint8_t> y(size_t(W) * H), uv(size_t(W / 2) * (H / 2) * 2);
    for (auto& v : y) v = uint8_t(110 + rng() % 40);
    for (size_t i = 0; i < uv.size(); ++i) uv[i] = uint8_t(i % 2 ? 140 : 118);
    HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    HostTexture rgbT(W, H, GL_RGBA, nullptr), out(W, H, GL_RGBA, nullptr);
    _SF_Texture yr = yT.record(), uvr = uvT.record(), c = rgbT.record(), o = out.record();
    ASSERT_EQ(SF_ConvertYUVToRGB(ctx, &yr, &uvr, &c), SF_Result_Success);
    const std::vector<uint8_t> rgb = rgbT.read();
    std::vector<double> luma(y.size());
    for (size_t i = 0; i < y.size(); ++i) luma[i] = y[i] / 255.0;

    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        const unsigned id = filterAt(level);
        // Settings the high level's two forms agree on; the largest "Eps"
        // keeps variances of 8-bit means comparable.
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 3, 3.0f), SF_Result_Success);   // "Raduis"
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 5, 0.01f), SF_Result_Success);  // "Eps"
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 0.8f), SF_Result_Success);   // "Opacity"
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, 1.5f), SF_Result_Success);   // "Whiteness": never read
        std::vector<uint8_t> wantYUV, wantRGBA;
        if (level == 0) {
            wantYUV = highLevel(luma, rgb, 0.8, 0.01);
            wantRGBA = highLevel(lumaOf(rgb), rgb, 0.8, 0.01);
        } else if (level == 1) {
            wantYUV = wantRGBA = fastGuided(rgb, 0.8, 0.01);
        } else {
            wantYUV = wantRGBA = rgb;  // low and unknown levels: conversion or copy
        }
        ASSERT_EQ(SF_ApplyFilterYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
        ExpectMostlyClose(out.read(), wantYUV, 2, 6);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &c, &o, nullptr, nullptr), SF_Result_Success);
        ExpectMostlyClose(out.read(), wantRGBA, 2, 6);
        ASSERT_EQ(SF_DestroyFilter(ctx, id), SF_Result_Success);
    }
}

TEST_F(BeautyVariant5, HighLevelWithoutLoopsUsesFiveTapsWhateverRadiusAndStrength) {
    // A shading language without loops: the high level takes its loop-free
    // passes, a fixed window of five taps and five hard-light steps.
    GlChecker* checker = GetGraphicsEngine()->getContext(ctx)->glChecker();
    checker->probeFrom({"vendor", "renderer", "OpenGL ES 2.0", "", "OpenGL ES GLSL ES 1.00"});
    ASSERT_EQ(checker->glslVersion(), 0);
    const std::vector<uint8_t> src = noisy(21);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = filterAt(0);
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 3, 12.0f), SF_Result_Success);  // "Raduis"
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 6, 1.0f), SF_Result_Success);   // "Strength"
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 5, 0.01f), SF_Result_Success);  // "Eps"
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    auto* filter = dynamic_cast<BeautyFilter5*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(filter->loops());
    ExpectMostlyClose(out.read(), highLevel(lumaOf(src), src, 0.9, 0.01), 2, 6);
}

TEST_F(BeautyVariant5, HighLevelSmoothsWithoutWhitening) {
    const std::vector<uint8_t> src = noisy(4);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    const unsigned id = filterAt(0);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    const std::vector<uint8_t> first = out.read();
    EXPECT_NE(first, src);
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, 1.5f), SF_Result_Success);  // "Whiteness"
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), first);
    // The detail blend stays near the input: no brightening.
    double mean = 0;
    for (size_t k = 0; k < src.size(); k += 4) mean += int(first[k]) - int(src[k]);
    EXPECT_LT(std::fabs(mean / (src.size() / 4)), 3.0);
}

TEST_F(BeautyVariant5, LowLevelCopiesOrConverts) {
    const std::vector<uint8_t> src = noisy(2);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr), rgb(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record(), c = rgb.record();
    const unsigned id = filterAt(2);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), src);
    std::vector<uint8_t> y(size_t(W) * H, 100), uv(size_t(W / 2) * (H / 2) * 2, 90);
    HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    _SF_Texture yr = yT.record(), uvr = uvT.record();
    ASSERT_EQ(SF_ApplyFilterYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
    ASSERT_EQ(SF_ConvertYUVToRGB(ctx, &yr, &uvr, &c), SF_Result_Success);
    EXPECT_EQ(out.read(), rgb.read());
}

}  // namespace
