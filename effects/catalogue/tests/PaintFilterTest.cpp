// The paint filter driven by a tracked pen over frames with the injected
// clock: stamps, segments, erasing, stroke ends and canvas resets, and the
// smoothing curve on its own.
#include <cstring>

#include "effects/catalogue/NewtonCurve.h"
#include "effects/catalogue/PaintFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/MathTypes.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;  // canvas half sizes 32 x 24 pixels

TEST(NewtonCurve, PassesThroughItsKeysAsAQuadratic) {
    NewtonCurve<Vec2f> curve;
    EXPECT_EQ(curve.evaluate(3).x, 0.0f);
    curve.addKey(0, {0, 0});
    curve.addKey(10, {10, 100});
    curve.addKey(20, {20, 400});
    for (float s : {0.0f, 10.0f, 15.0f, 20.0f, 7.5f}) {
        EXPECT_NEAR(curve.evaluate(s).x, s, 1e-3);
        EXPECT_NEAR(curve.evaluate(s).y, s * s, 1e-2);
    }
    // A repeated position adds nothing it would divide by zero.
    curve.addKey(20, {0, 0});
    EXPECT_TRUE(std::isfinite(curve.evaluate(5).y));
}

class Paint : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        frame_ = std::make_unique<_SF_FrameData>();
        f_ = create("PaintFilter");
        setFloat(f_, "PenRadius", 5);
        setFloat(f_, "PenColorG", 0);
        setFloat(f_, "PenColorB", 0);
        const std::string path = (dir_ / "pen.png").string();
        const Image pen = UniformFrame(16, 16, 255, 255, 255, 255);
        ASSERT_TRUE(SavePng(path.c_str(), pen.px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
        PaintExtData ext{};
        strcpy(ext.penTexturePath, path.c_str());
        ext.penRadius = 50;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    }
    // A frame with the pen at (x, y) in -1..1 of the canvas (y down), or
    // without tracking; `ms` later than the previous one.
    Image draw(float x, float y, bool tracking = true, uint64_t ms = 100, int w = W, int h = H) {
        now_ += ms;
        frame_->trackOn = tracking ? 1 : 0;
        frame_->cameraMat[12] = x;
        frame_->cameraMat[13] = y;
        return apply(f_, UniformFrame(w, h, 20, 40, 60, 255), frame_.get());
    }
    static bool red(const Image& img, int x, int y) {
        const uint8_t* p = &img.px[(size_t(y) * img.w + x) * 4];
        return p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
    static bool untouched(const Image& img, int x, int y) {
        const uint8_t* p = &img.px[(size_t(y) * img.w + x) * 4];
        return p[0] == 20 && p[1] == 40 && p[2] == 60;
    }
    unsigned f_ = 0;
    std::unique_ptr<_SF_FrameData> frame_;
};

TEST_F(Paint, StampsSquaresAndSegmentsWhereThePenGoes) {
    // First point at canvas pixel (40, 18): a square of side 10 around it.
    Image img = draw(0.25f, 0.25f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 35 && x < 45 && y >= 13 && y < 23;
            ASSERT_EQ(inside ? red(img, x, y) : untouched(img, x, y), true) << x << "," << y;
        }
    // The pen not moving draws nothing new; moving it left joins the points.
    img = draw(0.25f, 0.25f);
    EXPECT_TRUE(untouched(img, 28, 18));
    img = draw(-0.25f, 0.25f);
    for (int x = 24; x <= 40; ++x) EXPECT_TRUE(red(img, x, 18)) << x;
    EXPECT_TRUE(untouched(img, 32, 25));
    EXPECT_TRUE(untouched(img, 32, 11));

    // The parameters win over the block's radius, opacity and colour.
    PaintExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.penRadius, 5u);
    EXPECT_EQ(back.penColor[1], 0.0f);
}

TEST_F(Paint, EraseModeRemovesPaintAndStrokesEnd) {
    draw(0.25f, 0.25f);
    draw(-0.25f, 0.25f);
    // Tracking lost: the stroke ends, the canvas stays.
    Image img = draw(0, 0, false);
    EXPECT_TRUE(red(img, 32, 18));
    PaintExtData ext{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext, sizeof ext), SF_Result_Success);
    ext.clearMode = 1;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    // The next stroke starts with a single (erasing) stamp, not joined to the
    // last point of the previous one.
    img = draw(-0.25f, 0.25f);
    EXPECT_TRUE(untouched(img, 24, 18));
    EXPECT_TRUE(red(img, 36, 18));
    // Another size starts a clean canvas.
    img = draw(0, 0, false, 100, 32, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_TRUE(untouched(img, x, y));
}

TEST_F(Paint, MissingPenCopiesTheFrame) {
    PaintExtData ext{};
    strcpy(ext.penTexturePath, (dir_ / "none.png").string().c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    const Image img = draw(0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_TRUE(untouched(img, x, y));
}

// Positions less than 50 ms apart are joined through the curve: a pen
// moving along a line paints the line between its last two positions.
TEST_F(Paint, CloseTimesAreSmoothed) {
    draw(-0.5f, 0, true, 100);
    draw(-0.25f, 0, true, 20);
    const Image img = draw(0.25f, 0, true, 20);
    for (int x = 24; x <= 40; ++x) EXPECT_TRUE(red(img, x, 24)) << x;
}

}  // namespace
