// Beauty filter variant 6 against a CPU reference of its half-resolution
// blur, variance map and variance-gated mix; tiny frames are copied.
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

constexpr int W = 96, H = 64, HW = W / 2, HH = H / 2;

// Bilinear sample at texture coordinates (u, v), clamped to the edge.
double at(const Plane& p, double u, double v, int c) {
    const double x = u * p.w - 0.5, y = v * p.h - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    return p.sample(x0, y0, x - x0, y - y0, c);
}

std::vector<uint8_t> reference(const std::vector<uint8_t>& src) {
    const double opacity = 0.7, tw = 1.5, th = 2, vf = 16.7, roi = 0.8;
    Plane in{W, H, std::vector<double>(src.size())};
    for (size_t i = 0; i < src.size(); ++i) in.v[i] = src[i] / 255.0;
    auto blur = [&](const Plane& s, double dx, double dy) {
        Plane o{HW, HH, std::vector<double>(size_t(HW) * HH * 4)};
        for (int y = 0; y < HH; ++y)
            for (int x = 0; x < HW; ++x) {
                const double u = (x + 0.5) / HW, v = (y + 0.5) / HH;
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int k = -4; k <= 4; ++k) sum += at(s, u + k * dx, v + k * dy, c);
                    o.px(x, y)[c] = q8(sum * 0.1111);
                }
                o.px(x, y)[3] = 1;
            }
        return o;
    };
    const double dy = th / HH, dx = tw / HW;
    const Plane mean = blur(blur(in, 0, dy), dx, 0);
    Plane var{HW, HH, std::vector<double>(size_t(HW) * HH * 4)};
    for (int y = 0; y < HH; ++y)
        for (int x = 0; x < HW; ++x) {
            const double u = (x + 0.5) / HW, v = (y + 0.5) / HH;
            double d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = at(in, u, v, c) - mean.at(x, y, c);
                d2 += d * d;
            }
            double* o = var.px(x, y);
            o[0] = q8(std::min(vf * d2, 1.0)), o[1] = q8(roi), o[2] = 0, o[3] = 1;
        }
    Plane a = blur(blur(var, 0, dy), dx, 0);
    // The blurs keep only red, green and blue; the mix bound is green.
    std::vector<uint8_t> out(src.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double u = (x + 0.5) / W, v = (y + 0.5) / H;
            const double theta = 0.1 * opacity + 0.001;
            const double mr = at(mean, u, v, 0), ar = at(a, u, v, 0), ag = at(a, u, v, 1);
            const double p = std::clamp((std::min(in.at(x, y, 0), mr - 0.1) - 0.2) * 4, 0.0, 1.0);
            const double k = std::min(theta / (ar + theta) * p * (0.5 + 0.5 * opacity), ag);
            for (int c = 0; c < 3; ++c) {
                const double i = in.at(x, y, c);
                out[(size_t(y) * W + x) * 4 + c] = uint8_t(std::lround((i + (at(mean, u, v, c) - i) * k) * 255));
            }
            out[(size_t(y) * W + x) * 4 + 3] = 255;
        }
    return out;
}

class BeautyVariant6 : public BeautyContext {};

TEST_F(BeautyVariant6, VarianceGatesTheMixWithTheBlur) {
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter6", &id), SF_Result_Success);
    std::mt19937 rng(6);
    std::vector<uint8_t> src(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &src[(size_t(y) * W + x) * 4];
            const bool edge = x > W / 2;  // a bright noisy half and a dark sharp one
            p[0] = uint8_t(edge ? (x % 8 < 4 ? 40 : 220) : 180 + rng() % 20);
            p[1] = uint8_t(edge ? 60 : 150 + rng() % 20), p[2] = uint8_t(edge ? 80 : 130 + rng() % 20), p[3] = 255;
        }
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    ExpectMostlyClose(out.read(), reference(src));
    EXPECT_NE(out.read(), src);

    std::vector<uint8_t> one(4, 99);
    HostTexture tinyIn(1, 1, GL_RGBA, one.data()), tinyOut(1, 1, GL_RGBA, nullptr);
    _SF_Texture ti = tinyIn.record(), to = tinyOut.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &ti, &to, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(tinyOut.read(), one);
}

}  // namespace
