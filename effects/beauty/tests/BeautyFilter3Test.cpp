// Beauty filter variant 3 on an NV12 frame against a CPU reference of its
// four stages (8-bit intermediates, bilinear sampling); RGBA frames pass
// unchanged; a whiteness of 1 leaves out the whitening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/CpuReference.h"
#include "effects/engine/tests/EngineTestSupport.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 96, H = 64;

std::vector<uint8_t> reference(const std::vector<uint8_t>& rgb, double whiteness) {
    const double opacity = 0.5276, gauss = 0.45, step0 = 2, step1 = 1.2, dn = 4, gamma = 1;
    const int strength = 5;
    Plane t{W, H, std::vector<double>(rgb.size())}, w0 = t, w1 = t, w2 = t;
    for (size_t i = 0; i < rgb.size(); ++i) t.v[i] = rgb[i] / 255.0;
    const int outer[12][2] = {{0, -10}, {5, -8}, {8, -5}, {10, 0},  {8, 5},   {5, 8},
                              {0, 10},  {-5, 8}, {-8, 5}, {-10, 0}, {-8, -5}, {-5, -8}};
    const int inner[8][2] = {{0, -6}, {-4, -4}, {-6, 0}, {-4, 4}, {0, 6}, {4, 4}, {6, 0}, {4, -4}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const double xv = t.at(x, y, c);
                double sum = 0.2 * xv, total = 0.2;
                auto tap = [&](double dx, double dy, double base) {
                    const double s = t.sample(x, y, dx, dy, c);
                    const double w = base * (1 - std::min(std::fabs(xv - s) * dn, 1.0));
                    sum += w * s, total += w;
                };
                for (const auto& o : outer) tap(o[0] * step0, o[1] * step0, 0.05);
                for (const auto& o : inner) tap(o[0] * step1, o[1] * step1, 0.1);
                double h = xv - sum / total + 0.5;
                for (int n = 0; n < strength; ++n) h = hl(h);
                const double k = 1 + 0.17 * std::pow(xv, 0.3), tt = std::clamp(xv * k + h * (1 - k), 0.0, 1.0);
                const double m1 = xv + (tt - xv) * std::pow(xv, 0.33), m2 = xv + (m1 - xv) * std::pow(xv, 0.39);
                w0.px(x, y)[c] = q8(std::pow(m2, 0.96));
                w0.px(x, y)[3] = 1;
            }
    for (size_t i = 0; i < w1.v.size(); ++i) w1.v[i] = q8(w0.v[i] - t.v[i] + 0.5);
    const double g5[3] = {0.2326, 0.2148, 0.1689};
    auto g = [&](const Plane& p, int x, int y, double dx, double dy, int c) {
        return g5[0] * p.sample(x, y, 0, 0, c) + g5[1] * (p.sample(x, y, -dx, -dy, c) + p.sample(x, y, dx, dy, c)) +
               g5[2] * (p.sample(x, y, -2 * dx, -2 * dy, c) + p.sample(x, y, 2 * dx, 2 * dy, c));
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) w2.px(x, y)[c] = q8(g(w1, x, y, gauss, 0, c));
    std::vector<uint8_t> out(rgb.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double a = g(w2, x, y, 0, gauss, 3);
            for (int c = 0; c < 3; ++c) {
                const double s = g(w2, x, y, 0, gauss, c), xv = t.at(x, y, c);
                const double yy = xv + (std::clamp(xv + 2 * s - 1, 0.0, 1.0) - xv) * opacity * a;
                double z = yy;
                if (whiteness > 1.0001) z = yy + (std::log(yy * (whiteness - 1) + 1) / std::log(whiteness) - yy) * a;
                out[(size_t(y) * W + x) * 4 + c] = uint8_t(std::lround(std::clamp(std::pow(z, gamma), 0.0, 1.0) * 255));
            }
            out[(size_t(y) * W + x) * 4 + 3] = 255;
        }
    return out;
}

class BeautyVariant3 : public BeautyContext {};

TEST_F(BeautyVariant3, Nv12PathMatchesTheReference) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter3", &id), SF_Result_Success);
    std::mt19937 rng(8);
    std::vector<uint8_t> y(size_t(W) * H), uv(size_t(W / 2) * (H / 2) * 2);
    for (auto& v : y) v = uint8_t(130 + rng() % 40);
    for (size_t k = 0; k < uv.size(); k += 2) uv[k] = 110, uv[k + 1] = 150;
    HostTexture yT(W, H, GL_LUMINANCE, y.data()), uvT(W / 2, H / 2, GL_LUMINANCE_ALPHA, uv.data());
    HostTexture out(W, H, GL_RGBA, nullptr), rgb(W, H, GL_RGBA, nullptr);
    _SF_Texture yr = yT.record(), uvr = uvT.record(), o = out.record(), c = rgb.record();
    ASSERT_EQ(SF_ConvertYUVToRGB(ctx, &yr, &uvr, &c), SF_Result_Success);
    for (float whiteness : {1.1f, 1.0f, 2.5f}) {
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 1, whiteness), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
        ExpectMostlyClose(out.read(), reference(rgb.read(), whiteness));
    }
    // RGBA frames pass unchanged.
    const std::vector<uint8_t> frame = rgb.read();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &c, &o, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(out.read(), frame);
}

}  // namespace
