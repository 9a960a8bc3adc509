// The face range blur on a synthetic frame against a CPU reference of its
// two passes: sharp at the face's centre, the separable 9-tap blur beyond
// the radius, the power-law mix between; the landmarks of both layouts; a
// radius of 0 copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 64, H = 32;

uint8_t pattern(int x, int y, int c) {
    return static_cast<uint8_t>((x * 37 + y * 11 + c * 80 + (x / 4 + y / 4) % 2 * 90) % 256);
}

struct Face {
    float cx, cy;     // centre landmark
    float ax, bx, y;  // the two width landmarks on one row
};

// Both passes in double, the intermediate texture quantised to 8 bits.
std::vector<uint8_t> reference(const std::vector<uint8_t>& src, const Face& f, float radiusParam, float pow,
                               float texel) {
    const double aspect = double(W) / H;
    const double width = std::fabs(f.ax - f.bx) * aspect;
    const double r = width * radiusParam;
    const double weights[9] = {0.05, 0.09, 0.12, 0.15, 0.18, 0.15, 0.12, 0.09, 0.05};
    auto pass = [&](const std::vector<uint8_t>& in, int dx, int dy) {
        std::vector<uint8_t> out(in.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double tx = (x + 0.5) / W, ty = (y + 0.5) / H;
                const double d = std::hypot(f.cx * aspect - tx * aspect, f.cy - ty);
                const double k = d > r ? 1.0 : std::pow(d / r, pow);
                for (int c = 0; c < 4; ++c) {
                    double blur = 0;
                    for (int i = 0; i < 9; ++i) {
                        const int sx = std::clamp(x + (i - 4) * dx, 0, W - 1),
                                  sy = std::clamp(y + (i - 4) * dy, 0, H - 1);
                        blur += weights[i] * in[(size_t(sy) * W + sx) * 4 + c];
                    }
                    const double v = blur * k + in[(size_t(y) * W + x) * 4 + c] * (1 - k);
                    out[(size_t(y) * W + x) * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
                }
            }
        return out;
    };
    const int step = static_cast<int>(texel);
    return pass(pass(src, step, 0), 0, step);
}

class FaceRangeBlur : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "FaceRangeBlurFilter", &filter), SF_Result_Success);
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
    }
    void place(uint32_t points, uint32_t centre, uint32_t a, uint32_t b, const Face& f) {
        _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
        face.facePointsCount = points;
        face.facePoints[2 * centre] = f.cx, face.facePoints[2 * centre + 1] = f.cy;
        face.facePoints[2 * a] = f.ax, face.facePoints[2 * a + 1] = f.y;
        face.facePoints[2 * b] = f.bx, face.facePoints[2 * b + 1] = f.y;
    }

    unsigned filter = 0;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(FaceRangeBlur, MatchesTheReferenceForBothLandmarkLayouts) {
    std::vector<uint8_t> src(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) src[(size_t(y) * W + x) * 4 + c] = c == 3 ? 255 : pattern(x, y, c);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();

    struct Case {
        uint32_t points, centre, a, b;
        Face face;
    } cases[] = {
        {106, 46, 2, 30, {0.5f, 0.5f, 0.4f, 0.6f, 0.5f}},
        {68, 30, 1, 15, {0.3f, 0.6f, 0.2f, 0.45f, 0.6f}},
    };
    for (const Case& c : cases) {
        *frame = _SF_FrameData{};
        frame->faceFrameDataArr.faceCount = 1;
        place(c.points, c.centre, c.a, c.b, c.face);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
        const std::vector<uint8_t> got = out.read();
        const std::vector<uint8_t> want = reference(src, c.face, 0.75f, 5, 3);
        int worst = 0;
        for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::abs(int(got[k]) - int(want[k])));
        EXPECT_LE(worst, 2) << c.points << "-point face";
        // Sharp at the centre, blurred far away.
        const int cx = int(c.face.cx * W), cy = int(c.face.cy * H);
        EXPECT_NEAR(got[(size_t(cy) * W + cx) * 4], src[(size_t(cy) * W + cx) * 4], 12);
        EXPECT_NE(got[0], src[0]);
    }
}

TEST_F(FaceRangeBlur, ZeroRadiusCopiesAndNoFaceCopies) {
    std::vector<uint8_t> src(size_t(W) * H * 4);
    for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint8_t>(k * 7);
    HostTexture in(W, H, GL_RGBA, src.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    place(106, 46, 2, 30, {0.5f, 0.5f, 0.4f, 0.6f, 0.5f});
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 0, 0.0f), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), src);
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 0, 0.75f), SF_Result_Success);
    frame->faceFrameDataArr.faceCount = 0;
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), src);
    // With a debug texture the landmarks are drawn over a copy of the frame,
    // as the 5-pixel points of the other face filters' debug pictures: the
    // centre landmark, on the middle of pixel (32, 16), covers 5 x 5 pixels.
    frame->faceFrameDataArr.faceCount = 1;
    place(106, 46, 2, 30, {32.5f / W, 16.5f / H, 0.4f, 0.6f, 0.5f});
    HostTexture debug(W, H, GL_RGBA, nullptr);
    _SF_Texture outs[2] = {o, debug.record()};
    ASSERT_EQ(SF_ApplyFrame(ctx, filter, &i, 1, outs, 2, frame.get()), SF_Result_Success);
    const std::vector<uint8_t> d = debug.read();
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    EXPECT_EQ(d[centre + 1], 255);
    EXPECT_EQ(d[centre + 0], 0);
    int green = 0;
    for (int y = 16 - 3; y <= 16 + 3; ++y)
        for (int x = 32 - 3; x <= 32 + 3; ++x) {
            const uint8_t* q = &d[(size_t(y) * W + x) * 4];
            green += q[0] == 0 && q[1] == 255 && q[2] == 0;
        }
    EXPECT_EQ(green, 25);
}

}  // namespace
