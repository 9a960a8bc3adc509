// The single-pass beauty filter at each device level against a CPU
// reference of its neighbourhood means and brightening; low devices copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/CpuReference.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 96, H = 80;

std::vector<uint8_t> reference(const std::vector<uint8_t>& src, int level) {
    Plane p{W, H, std::vector<double>(src.size())};
    for (size_t i = 0; i < src.size(); ++i) p.v[i] = src[i] / 255.0;
    std::vector<uint8_t> out(src.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double g = p.at(x, y, 1);
            double m = 0;
            if (level == 0) {
                double sum = 0.2 * g, total = 0.2;
                auto tap = [&](double ox, double oy, double base) {  // offsets in texture coordinates
                    const double n = p.sample(x, y, ox * W, oy * H, 1);
                    const double w = base * (1 - std::min(std::fabs(g - n) * 3.6, 1.0));
                    sum += n * w, total += w;
                };
                const int ring[12][2] = {{0, -10}, {5, -8}, {8, -5}, {10, 0},  {8, 5},   {5, 8},
                                         {0, 10},  {-5, 8}, {-8, 5}, {-10, 0}, {-8, -5}, {-5, -8}};
                for (const auto& r : ring) tap(r[0] * 2.0 / 720, r[1] * 2.0 / 1280, 0.08);
                const double inner[8][2] = {{0, -0.008450705},    {-0.01, -0.005633803}, {-0.015, 0},
                                            {-0.01, 0.005633803}, {0, 0.008450705},      {0.01, 0.005633803},
                                            {0.015, 0},           {0.01, -0.005633803}};
                for (const auto& r : inner) tap(r[0], r[1], 0.1);
                m = sum / total;
            } else {
                m = 0.147761 * g;
                for (int d : {-3, 3}) m += 0.118318 * (p.sample(x, y, d, 0, 1) + p.sample(x, y, 0, d, 1));
                for (int dx : {-3, 3})
                    for (int dy : {-3, 3}) m += 0.0947416 * p.sample(x, y, dx, dy, 1);
            }
            double h = g - m + 0.5;
            for (int i = 0; i < 5; ++i) h = h <= 0.5 ? 2 * h * h : 1 - 2 * (1 - h) * (1 - h);
            const double k = 1 + 0.09 * std::pow(m, 0.3);
            for (int c = 0; c < 3; ++c) {
                const double v = p.at(x, y, c);
                const double r1 = std::clamp(v * k - h * (k - 1), 0.0, 1.0);
                const double r2 = v + (r1 - v) * std::pow(g, 0.33);
                const double r3 = v + (r2 - v) * std::pow(g, 0.39);
                const double r4 = v + (r3 - v) * 0.79;
                out[(size_t(y) * W + x) * 4 + c] = uint8_t(std::lround(std::pow(r4, 0.96) * 255));
            }
            out[(size_t(y) * W + x) * 4 + 3] = 255;
        }
    return out;
}

class BeautyFaceU : public BeautyContext {
protected:
    void SetUp() override { BeautyContext::SetUp(); }
};

TEST_F(BeautyFaceU, EachDeviceLevelMatchesItsReference) {
    std::mt19937 rng(5);
    std::vector<uint8_t> src(size_t(W) * H * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = i % 4 == 3 ? 255 : uint8_t(140 + rng() % 60);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    for (int level : {0, 1, 2}) {
        ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_DeviceLevel, &level), SF_Result_Success);
        unsigned filter = 0;
        ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFaceUFilter", &filter), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> got = out.read();
        if (level == 2) {
            EXPECT_EQ(got, src);
        } else {
            const std::vector<uint8_t> want = reference(src, level);
            int worst = 0;
            for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::abs(int(got[k]) - int(want[k])));
            EXPECT_LE(worst, 2) << "level " << level;
            // "Strength" is declared only.
            ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 0, 0.1f), SF_Result_Success);
            ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, nullptr), SF_Result_Success);
            EXPECT_EQ(out.read(), got);
        }
        // The level is read once: a later change does not switch the pass.
        int other = 2;
        ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_DeviceLevel, &other), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, nullptr), SF_Result_Success);
        EXPECT_EQ(out.read(), got);
        EXPECT_EQ(SF_DestroyFilter(ctx, filter), SF_Result_Success);
    }
}

// The passes sample the frame around each texel; a frame given as its own
// output comes out as it does through a separate output.
TEST_F(BeautyFaceU, AFrameThatIsItsOwnOutputMatchesTheReference) {
    std::mt19937 rng(7);
    std::vector<uint8_t> src(size_t(W) * H * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = i % 4 == 3 ? 255 : uint8_t(140 + rng() % 60);
    for (int level : {0, 1}) {
        ASSERT_EQ(SF_SetConfig(ctx, SF_ConfigKey_DeviceLevel, &level), SF_Result_Success);
        unsigned filter = 0;
        ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFaceUFilter", &filter), SF_Result_Success);
        HostTexture frame(W, H, GL_RGBA, src.data());
        _SF_Texture f = frame.record();
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &f, &f, nullptr, nullptr), SF_Result_Success);
        const std::vector<uint8_t> got = frame.read(), want = reference(src, level);
        int worst = 0;
        for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::abs(int(got[k]) - int(want[k])));
        EXPECT_LE(worst, 2) << "level " << level;
        EXPECT_EQ(SF_DestroyFilter(ctx, filter), SF_Result_Success);
    }
}

}  // namespace
