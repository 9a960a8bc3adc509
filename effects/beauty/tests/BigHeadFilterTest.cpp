// The big-head warp against a CPU run of its per-vertex mapping: a frame
// whose colour encodes the texture coordinate shows, at every pixel, the
// coordinate the warped grid interpolates there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/beauty/BigHeadFilter.h"
#include "effects/beauty/tests/WarpReference.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = kWarpW, H = kWarpH;

struct Warp {
    double a, intensity = 0.7, pow = 0.1, protectPow = 3;
    V2 centre, protect;
    double radius, protectRadius;
    V2 at(double u, double v) const {
        V2 p{u * a, v};
        if (centre.x > 0.03 && centre.y > 0.03) {
            const double s = std::pow(
                std::clamp(std::hypot(p.x - protect.x, p.y - protect.y) / protectRadius, 0.0, 1.0), protectPow);
            const double d = std::hypot(p.x - centre.x, p.y - centre.y);
            if (d < radius) {
                const double w = (std::clamp(std::pow(d / radius, pow), 0.001, 1.0) - 1) * intensity + 1;
                p.x += (centre.x + (p.x - centre.x) * w - p.x) * s;
                p.y += (centre.y + (p.y - centre.y) * w - p.y) * s;
            }
        }
        return {p.x / a, p.y};
    }
};

// Landmarks 43, 46 and 16 as the fixture places them, in the warp's
// aspect-scaled space.
const double kAspect = double(W) / H;
const V2 kP43{0.45 * kAspect, 0.45}, kP46{0.5 * kAspect, 0.5}, kP16{0.3 * kAspect, 0.7};

// The warp at "Pow" 1 about the centre and radius the fixture's landmarks
// give, protecting the point given.
Warp LandmarkWarp(V2 protect, double protectRadius) {
    Warp warp;
    warp.pow = 1;
    warp.a = kAspect;
    warp.centre = {kP43.x + (kP43.x - kP46.x) * 1.5, kP43.y + (kP43.y - kP46.y) * 1.5};
    warp.radius = std::hypot(warp.centre.x - kP16.x, warp.centre.y - kP16.y) * 1.5;
    warp.protect = protect;
    warp.protectRadius = protectRadius;
    return warp;
}

class BigHead : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "BigHeadFilter", &filter), SF_Result_Success);
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
        f.facePointsCount = 106;
        set(f, 43, 0.45f, 0.45f);
        set(f, 46, 0.5f, 0.5f);
        set(f, 16, 0.3f, 0.7f);
    }
    static void set(_SF_FaceFrameData& f, int i, float x, float y) {
        f.facePoints[2 * i] = x, f.facePoints[2 * i + 1] = y;
    }

    unsigned filter = 0;
    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(BigHead, EveryPixelShowsTheWarpedCoordinate) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 3, 1.0f), SF_Result_Success);  // "Pow": a strong, visible warp
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
    const std::vector<uint8_t> got = out.read();

    const Warp warp = LandmarkWarp(kP46, std::hypot(kP16.x - kP46.x, kP16.y - kP46.y));
    const int k = 50, l = H * 50 / W;  // 25 rows
    const GridMesh* grid =
        dynamic_cast<BigHeadFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(filter))->grid();
    ASSERT_EQ(grid->columns(), k);
    ASSERT_EQ(grid->rows(), l);

    const WarpCheck check = CompareWarp(got, k, l, [&](double u, double v) { return warp.at(u, v); });
    EXPECT_LE(check.worst, 2);
    EXPECT_GT(check.moved, 200);  // the head really grew
}

// The protected point is the landmark the parameter names, also one the
// parameter's range does not reach: at the chin (16) its radius is 0 and
// nothing is protected.
TEST_F(BigHead, TheProtectedPointIsTheLandmarkTheParameterNames) {
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 3, 1.0f), SF_Result_Success);   // "Pow"
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 5, 16.0f), SF_Result_Success);  // "ProtectCenterPoint"
    _SF_Paramf record{};
    ASSERT_EQ(SF_GetFilterParamfData(ctx, filter, 5, &record), SF_Result_Success);
    ASSERT_EQ(record.val, 16.0f);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
    const Warp warp = LandmarkWarp(kP16, 0);
    const WarpCheck check = CompareWarp(out.read(), 50, H * 50 / W, [&](double u, double v) { return warp.at(u, v); });
    EXPECT_LE(check.worst, 2);
}

// The protected point is the landmark number the parameter truncates to; a
// stored value that names no landmark of the record (past its 106, or below
// 0 once truncated) is read as any landmark the record lacks: the origin.
TEST_F(BigHead, AProtectedPointIsTheLandmarkItsValueTruncatesTo) {
    _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
    set(f, 0, 0.2f, 0.3f);
    set(f, 45, 0.55f, 0.4f);
    set(f, 105, 0.6f, 0.6f);
    const std::vector<uint8_t> px = CoordinateFrame();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 3, 1.0f), SF_Result_Success);  // "Pow": a strong, visible warp
    const V2 origin{0, 0};
    const struct {
        float stored;
        V2 protect;  // aspect-scaled
    } cases[] = {
        {45.9f, {0.55 * kAspect, 0.4}}, {-0.5f, {0.2 * kAspect, 0.3}}, {1e9f, origin}, {-1e9f, origin}, {106, origin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 5, c.stored), SF_Result_Success);  // "ProtectCenterPoint"
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
        const Warp warp = LandmarkWarp(c.protect, std::hypot(kP16.x - c.protect.x, kP16.y - c.protect.y));
        const WarpCheck check =
            CompareWarp(out.read(), 50, H * 50 / W, [&](double u, double v) { return warp.at(u, v); });
        EXPECT_LE(check.worst, 2);
    }
}

TEST_F(BigHead, GridFollowsItsColumnsAndZeroIntensityCopies) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (size_t k = 0; k < px.size(); ++k) px[k] = uint8_t(k * 13);
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    auto* f = dynamic_cast<BigHeadFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(filter));
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 0, 40), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(f->grid()->columns(), 40);
    EXPECT_EQ(f->grid()->rows(), 20);
    ASSERT_EQ(SF_SetFilterParamf(ctx, filter, 1, 0), SF_Result_Success);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, filter, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(out.read(), px);

    struct Case {
        int columns, width, height, k, l;
    } cases[] = {{50, 1280, 720, 50, 28}, {150, 100, 1000, 150, 436}, {50, 10000, 10, 50, 2}, {3, 0, 10, 3, 2}};
    for (const Case& c : cases) {
        int k = 0, l = 0;
        GridMesh::fit(c.columns, c.width, c.height, &k, &l);
        EXPECT_EQ(k, c.k);
        EXPECT_EQ(l, c.l) << c.columns << " columns on " << c.width << "x" << c.height;
    }
}

}  // namespace
