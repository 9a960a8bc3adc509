// Beauty filter variant 0 on a synthetic noisy face against a CPU reference
// of its four passes (intermediates stored in 8 bits, bilinear sampling with
// clamp to edge); the NV12 path reads the luma from the Y plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/CpuReference.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/Context.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 96, H = 64;

std::vector<uint8_t> noisyFace(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 8.0);
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double ex = (x - W / 2.0) / (W * 0.3), ey = (y - H / 2.0) / (H * 0.4);
            const bool skin = ex * ex + ey * ey < 1.0;
            const bool eye = skin && std::abs(y - H / 2 - 6) < 3 && std::abs(std::abs(x - W / 2) - 10) < 4;
            double c[3] = {skin ? 220.0 : 70.0, skin ? 170.0 : 90.0, skin ? 145.0 : 110.0};
            for (double& v : c) v = eye ? 30 : v + noise(rng);
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(c[k], 0.0, 255.0));
            p[3] = 255;
        }
    return px;
}

// The four passes of variant 0 (or 4) with the default parameters; `guide`
// gives the green the guided filter reads, `colour` the frame in RGB.
std::vector<uint8_t> reference(const std::vector<uint8_t>& guide, const std::vector<uint8_t>& colour,
                               bool variant4 = false) {
    const double opacity = variant4 ? 0.79 : 0.9, whiteness = 0.7, gaussSize = 0.65, radius = 3.26775, step = 5.36653,
                 eps = 0.002905;
    const double skinStep = 5.362857, param0 = variant4 ? 0.92 : 0.46;
    const int strength = 5, r = std::max(1, int(radius)), n = 2 * r - 1;
    const size_t size = size_t(W) * H * 4;
    Plane g{W, H, std::vector<double>(size)}, x = g, a = g, b = g, c = g;
    for (size_t i = 0; i < size; ++i) g.v[i] = guide[i] / 255.0, x.v[i] = colour[i] / 255.0;
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px) {
            double s1 = 0, s2 = 0;
            for (int k = 1 - r; k <= r - 1; ++k) {
                const double v = g.sample(px, y, k * step, 0, 1);
                s1 += v, s2 += v * v;
            }
            double* o = a.px(px, y);
            o[0] = q8(s1 / n), o[1] = q8(s2 / n), o[2] = 1, o[3] = q8(g.at(px, y, 1));
        }
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px) {
            double m = 0, m2 = 0;
            for (int k = 1 - r; k <= r - 1; ++k)
                m += a.sample(px, y, 0, k * step, 0), m2 += a.sample(px, y, 0, k * step, 1);
            m /= n;
            const double v = m2 / n - m * m, I = a.at(px, y, 3);
            const double aa = std::clamp(v / (v + eps), 0.0, 1.0), q = aa * I + (m - aa * m);
            double h = I - q + 0.5;
            for (int i = 0; i < strength; ++i) h = hl(h);
            const double kk = 1 + 0.17 * std::pow(I, 0.3), t = std::clamp(I * kk + h * (1 - kk), 0.0, 1.0);
            const double d = I + (I + (t - I) * std::pow(I, 0.33) - I) * std::pow(I, 0.39) - I + 0.5;
            double* o = b.px(px, y);
            if (variant4)
                o[0] = q8(d), o[1] = q8(q - I + 0.5), o[2] = q8(m - I + 0.5), o[3] = d < 0.5 ? 0 : 1;
            else
                o[0] = q8(d), o[1] = q8(q), o[2] = q8(I), o[3] = d < 0.5 ? 0 : 1;
        }
    auto gauss = [](const Plane& p, int px, int y, double dx, double dy, int ch) {
        double s = kGauss9[0] * p.sample(px, y, 0, 0, ch);
        for (int j = 1; j <= 4; ++j)
            s += kGauss9[j] * (p.sample(px, y, -j * dx, -j * dy, ch) + p.sample(px, y, j * dx, j * dy, ch));
        return s;
    };
    auto skin5 = [](const Plane& p, int px, int y, double dx, double dy) {
        return 0.2326 * p.sample(px, y, 0, 0, 3) +
               0.2148 * (p.sample(px, y, -dx, -dy, 3) + p.sample(px, y, dx, dy, 3)) +
               0.1689 * (p.sample(px, y, -2 * dx, -2 * dy, 3) + p.sample(px, y, 2 * dx, 2 * dy, 3));
    };
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px) {
            double* o = c.px(px, y);
            o[0] = q8(gauss(b, px, y, gaussSize, 0, 0));
            o[1] = variant4 ? q8(gauss(b, px, y, gaussSize, 0, 1)) : b.at(px, y, 1);
            o[2] = variant4 ? q8(gauss(b, px, y, gaussSize, 0, 2)) : b.at(px, y, 2);
            o[3] = q8((skin5(b, px, y, skinStep, 0) + gauss(b, px, y, gaussSize, 0, 3)) / 2);
        }
    std::vector<uint8_t> out(size);
    const double wc[3] = {0.45, 0.39, 0.39};
    for (int y = 0; y < H; ++y)
        for (int px = 0; px < W; ++px) {
            const double G = gauss(c, px, y, 0, gaussSize, 0), Gg = gauss(c, px, y, 0, gaussSize, 1);
            const double skin =
                std::clamp((skin5(c, px, y, 0, skinStep) + gauss(c, px, y, 0, gaussSize, 3)) / 2, 0.0, 1.0);
            for (int ch = 0; ch < 3; ++ch) {
                const double xv = x.at(px, y, ch);
                const double y0 = xv + (std::clamp(xv + 2 * G - 1, 0.0, 1.0) - xv) * 0.32;
                double yy;
                if (variant4) {
                    const double guided = xv + (std::clamp(xv + 2 * Gg - 1, 0.0, 1.0) - xv) * param0;
                    yy = y0 + (guided - y0) * skin;
                } else {
                    const double y1 = std::clamp(y0 + 2 * (c.at(px, y, 1) - c.at(px, y, 2)), 0.0, 1.0);
                    yy = xv + (y1 - xv) * param0 * skin;
                }
                const double t = std::max(0.0, (yy - 0.031372) * 1.0324);
                const double w = (1 - std::max(1 - 8 * t, 0.0)) * wc[ch] * whiteness;
                const double z = yy + (1 - (1 - t) * (1 - t) - yy) * w;
                out[(size_t(y) * W + px) * 4 + ch] =
                    uint8_t(std::lround(std::clamp(xv + (z - xv) * opacity, 0.0, 1.0) * 255));
            }
            out[(size_t(y) * W + px) * 4 + 3] = 255;
        }
    return out;
}

class BeautyVariant0 : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter0", &filter), SF_Result_Success);
    }
    unsigned filter = 0;
};

TEST_F(BeautyVariant0, RgbaPathMatchesTheReference) {
    const std::vector<uint8_t> src = noisyFace(7);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), outs[2] = {out.record(), debug.record()};
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &i, 1, outs, 2, nullptr), SF_Result_Success);
    const std::vector<uint8_t> got = out.read();
    // The skin mask is a 0/1 threshold of the detail value and the last pass
    // doubles a stored difference.
    ExpectMostlyClose(got, reference(src, src));
    EXPECT_NE(got, src);
    // The debug picture is the detail layer: grey around mid-level.
    const std::vector<uint8_t> d = debug.read();
    EXPECT_NEAR(d[(size_t(H / 2) * W + W / 4) * 4], 128, 40);
}

TEST_F(BeautyVariant0, Variant4MixesTheGuidedLayerBySkin) {
    const std::vector<uint8_t> src = noisyFace(21);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    unsigned four = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter4", &four), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, four, &i, &o, nullptr, nullptr), SF_Result_Success);
    ExpectMostlyClose(out.read(), reference(src, src, true));
    char name[256];
    ASSERT_EQ(SF_GetFilterParamName(ctx, four, 6, name), SF_Result_Success);
    EXPECT_STREQ(name, "Strength");
}

// The GL texture names that exist, from a generous range of small names.
std::vector<GLuint> liveTextureNames() {
    std::vector<GLuint> names;
    for (GLuint n = 1; n < 4096; ++n)
        if (glIsTexture(n)) names.push_back(n);
    return names;
}

// Variant 4 keeps its two work textures between frames: an RGBA frame takes
// nothing from the context's pool and an NV12 frame only the converted frame;
// destroying the filter deletes the two, while variant 0 borrows its work
// textures from the pool and gives them back.
TEST_F(BeautyVariant0, Variant4OwnsItsTwoWorkTextures) {
    TexturePool* pool = GetGraphicsEngine()->getContext(ctx)->texturePool();
    const std::vector<uint8_t> src = noisyFace(5);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    std::vector<uint8_t> y(size_t(W) * H, 120), uv(size_t(W / 2) * (H / 2) * 2, 128);
    HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    _SF_Texture i = in.record(), o = out.record(), yr = yT.record(), uvr = uvT.record();
    const std::vector<GLuint> before = liveTextureNames();
    unsigned four = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter4", &four), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, four, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(pool->occupiedCount() + pool->freeCount(), 0u) << "an RGBA frame borrows nothing";
    const std::vector<GLuint> owned = liveTextureNames();
    ASSERT_EQ(owned.size(), before.size() + 2);
    ASSERT_EQ(SF_ApplyFilterYUV(ctx, four, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(pool->occupiedCount(), 0u);
    EXPECT_EQ(pool->freeCount(), 1u) << "the converted frame only";
    const std::vector<GLuint> withPool = liveTextureNames();
    ASSERT_EQ(SF_DestroyFilter(ctx, four), SF_Result_Success);
    EXPECT_EQ(liveTextureNames().size(), withPool.size() - 2) << "the two work textures go with the filter";
    for (GLuint n : owned)
        if (std::find(before.begin(), before.end(), n) == before.end()) {
            EXPECT_FALSE(glIsTexture(n)) << n;
        }

    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(pool->occupiedCount(), 0u);
    EXPECT_EQ(pool->freeCount(), 2u) << "variant 0's work textures are the pool's";
}

TEST_F(BeautyVariant0, Nv12PathReadsLumaFromTheYPlane) {
    std::vector<uint8_t> y(size_t(W) * H), uv(size_t(W / 2) * (H / 2) * 2, 128);
    const std::vector<uint8_t> face = noisyFace(11);
    for (size_t k = 0; k < y.size(); ++k) y[k] = face[k * 4 + 1];
    HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    HostTexture out(W, H, GL_RGBA, nullptr), rgb(W, H, GL_RGBA, nullptr);
    _SF_Texture yr = yT.record(), uvr = uvT.record(), o = out.record(), c = rgb.record();
    ASSERT_EQ(SF_ConvertYUVToRGB(ctx, &yr, &uvr, &c), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterYUV(ctx, filter, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
    std::vector<uint8_t> guide(size_t(W) * H * 4);
    for (size_t k = 0; k < y.size(); ++k)
        guide[k * 4] = guide[k * 4 + 1] = guide[k * 4 + 2] = y[k], guide[k * 4 + 3] = 255;
    ExpectMostlyClose(out.read(), reference(guide, rgb.read()));
}

}  // namespace
