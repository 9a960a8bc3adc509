// The fleshy-face warp against a CPU run of its per-vertex mapping on a
// coordinate-encoding frame; intensity 0 leaves the frame as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/FleshyFaceFilter.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/beauty/tests/WarpReference.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

class Fleshy : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "FleshyFaceFilter", &id), SF_Result_Success);
        filter = dynamic_cast<FleshyFaceFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        SyntheticFace106(frame->faceFrameDataArr.faceItemArr[0]);
    }
    unsigned id = 0;
    FleshyFaceFilter* filter = nullptr;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(Fleshy, EveryPixelShowsTheWarpedCoordinate) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(kWarpW, kWarpH, GL_RGBA, px.data()), out(kWarpW, kWarpH, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), px);  // "Intensity" 0 by default

    struct Case {
        float bigEyePow, chinPow;
    } cases[] = {{0.6f, 0.95f}, {-0.4f, 1.2f}};
    for (const Case& c : cases) {
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 1.0f), SF_Result_Success);
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 4, c.bigEyePow), SF_Result_Success);
        ASSERT_EQ(SF_SetFilterParamf(ctx, id, 8, c.chinPow), SF_Result_Success);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        ASSERT_EQ(filter->grid()->columns(), 70);
        ASSERT_EQ(filter->grid()->rows(), 35);
        const FleshyFaceFilter::Uniforms u =
            filter->uniformsFor(frame->faceFrameDataArr.faceItemArr[0], kWarpW, kWarpH);
        const double A = u.aspect, M = u.mouthLength, L = u.standardLength;
        auto F = [&](int k) { return V2{u.facePoints[size_t(k)].x, u.facePoints[size_t(k)].y}; };
        auto rotated = [&](V2 v, double sq) {
            return V2{v.x * u.cosValue - v.y * u.sinValue, (v.x * u.sinValue + v.y * u.cosValue) * sq};
        };
        auto dist = [](V2 a, V2 b) { return std::hypot(a.x - b.x, a.y - b.y); };
        auto warp = [&](double tu, double tv) {
            const V2 f46 = F(46);
            if (!(f46.x > 0.03 && f46.y > 0.03)) return V2{tu, tv};
            const V2 p{tu * A, tv};
            const double f = std::pow(std::clamp(dist(p, f46) / (0.9 * M), 0.0, 1.0), 3);
            V2 n = p;
            for (int cheek : {6, 26}) {
                const V2 c1{f46.x + 0.7 * (F(cheek).x - f46.x), f46.y + 0.7 * (F(cheek).y - f46.y)};
                const double d = dist(rotated(n, 0.5625), rotated(c1, 0.5625)), r = M * 0.85;
                if (d <= r)
                    n = {c1.x + (n.x - c1.x) * std::pow(d / r, 0.3), c1.y + (n.y - c1.y) * std::pow(d / r, 0.3)};
            }
            for (int e : {74, 77}) {
                const double d = dist(rotated(n, 0.7), rotated(F(e), 0.7)), r = M * 0.32;
                if (d > r) continue;
                const double k = c.bigEyePow >= 0 ? std::pow(d / r, c.bigEyePow) : 1 / std::pow(d / r, -c.bigEyePow);
                n = {F(e).x + (n.x - F(e).x) * k, F(e).y + (n.y - F(e).y) * k};
            }
            const V2 c3{F(16).x + 0.4 * (f46.x - F(16).x), F(16).y + 0.4 * (f46.y - F(16).y)};
            const V2 centres[6] = {F(6), F(26), F(16), c3, F(13), F(19)};
            const double rho[6] = {0.6 * L, 0.6 * L, L * 1.5, L * 0.5, L * 1.0, L * 1.0};
            for (int k = 0; k < 6; ++k) {
                const double w = std::clamp(1 - dist(n, centres[k]) / rho[k], 0.0, 1.0);
                n = {n.x - u.moveVectors[size_t(k)].x * w, n.y - u.moveVectors[size_t(k)].y * w};
            }
            return V2{tu + (n.x / A - tu) * f, tv + (n.y - tv) * f};
        };
        const WarpCheck check = CompareWarp(out.read(), 70, 35, warp);
        EXPECT_LE(check.worst, 2) << c.bigEyePow;
        EXPECT_GT(check.moved, 100);
    }
}

// The debug picture of the grid-warp face filters: the fleshy-face and
// comic filters mark the landmarks the face carries (a 68-point face shows
// no 69th point), the fleshy-face filter also while "Intensity" 0 copies the
// frame; the big-head and thin-face filters mark the record's 106.
class Overlay : public BeautyContext {};

TEST_F(Overlay, DebugPictureMarksTheLandmarksOfTheFace) {
    constexpr int W = 64, H = 64;
    const std::vector<uint8_t> grey(size_t(W) * H * 4, 128);
    HostTexture in(W, H, GL_RGBA, grey.data()), out(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record();
    _SF_Texture outs[2] = {out.record(), debug.record()};
    auto frame = std::make_unique<_SF_FrameData>();
    frame->faceFrameDataArr.faceCount = 1;
    _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
    SyntheticFace106(face);
    face.facePointsCount = 68;
    face.facePoints[2 * 100] = 0.9f, face.facePoints[2 * 100 + 1] = 0.1f;  // past the face's 68
    auto green = [&](const std::vector<uint8_t>& px, uint32_t landmark) {
        const int x = int(face.facePoints[2 * landmark] * W), y = int(face.facePoints[2 * landmark + 1] * H);
        const uint8_t* q = &px[(size_t(y) * W + x) * 4];
        return q[0] == 0 && q[1] == 255 && q[2] == 0;
    };
    struct Case {
        const char* type;
        int param;  // -1: defaults
        float value;
        bool marksLandmark100;
    } cases[] = {
        {"FleshyFaceFilter", -1, 0, false},  // "Intensity" 0: the frame is copied
        {"FleshyFaceFilter", 0, 1, false},  {"ComiclFaceLiftingFilter", 0, 1.5f, false},  // style 1
        {"BigHeadFilter", -1, 0, true},     {"BasicThinFaceFilter", -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        unsigned id = 0;
        ASSERT_EQ(SF_CreateFilter(ctx, c.type, &id), SF_Result_Success);
        if (c.param >= 0) {
            ASSERT_EQ(SF_SetFilterParamf(ctx, id, c.param, c.value), SF_Result_Success);
        }
        ASSERT_EQ(SF_ApplyFrame(ctx, id, &i, 1, outs, 2, frame.get()), SF_Result_Success);
        const std::vector<uint8_t> px = debug.read();
        EXPECT_TRUE(green(px, 0));
        EXPECT_EQ(green(px, 100), c.marksLandmark100);
        ASSERT_EQ(SF_DestroyFilter(ctx, id), SF_Result_Success);
    }
}

}  // namespace
