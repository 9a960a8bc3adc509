// The positioned sticker: its rectangle at the design resolution and
// under the 2:3 clip, moved by its parameters without reloading frames,
// its opacity parameter held to 0..1, and records that only pin a frame
// or hold the last one; the frame step every sticker filter shares.
#include <filesystem>

#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/StickerSupport.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

struct VertexCase {
    const char* name;
    int W, H, sw, sh;
    int clip;
    float ox, oy;
    // Expected left, right, top and bottom in device coordinates.
    double l, r, t, b;
};

class DynVertices : public ::testing::TestWithParam<VertexCase> {};

TEST_P(DynVertices, RectangleInDeviceCoordinates) {
    const VertexCase& c = GetParam();
    auto e = std::make_unique<DynStickersExtData>();
    e->imageWidth = e->imageHeight = 500;
    e->designWidth = 750, e->designHeight = 1334;
    e->clip2x3 = c.clip;
    Vec2f v[4];
    ASSERT_TRUE(DynStickerVertices(*e, c.ox, c.oy, c.W, c.H, c.sw, c.sh, v));
    EXPECT_NEAR(v[0].x, c.l, 1e-5);
    EXPECT_NEAR(v[3].x, c.l, 1e-5);
    EXPECT_NEAR(v[1].x, c.r, 1e-5);
    EXPECT_NEAR(v[2].x, c.r, 1e-5);
    EXPECT_NEAR(v[0].y, c.t, 1e-5);
    EXPECT_NEAR(v[1].y, c.t, 1e-5);
    EXPECT_NEAR(v[2].y, c.b, 1e-5);
    EXPECT_NEAR(v[3].y, c.b, 1e-5);
}

constexpr double kX = 500.0 / 750, kY = 500.0 / 1334;
constexpr double kR = 1920.0 / 1080, kWide = 750.0 / 1334;

INSTANTIATE_TEST_SUITE_P(
    Sticker, DynVertices,
    ::testing::Values(
        // 500 x 500 pixels on the design's own frame, centred.
        VertexCase{"design", 750, 1334, 0, 0, 0, 0.5f, 0.5f, -kX, kX, kY, -kY},
        // Twice the frame, twice the pixels: the same fractions.
        VertexCase{"doubled", 1500, 2668, 0, 0, 0, 0.5f, 0.5f, -kX, kX, kY, -kY},
        // A quarter across and down: the centre at (-0.5, 0.5).
        VertexCase{"moved", 750, 1334, 0, 0, 0, 0.25f, 0.25f, -0.5 - kX, -0.5 + kX, 0.5 + kY, 0.5 - kY},
        // No screen size known: a frame taller than 2:3 is cut in y.
        VertexCase{"clipTall", 1080, 1920, 0, 0, 1, 0.5f, 0.5f, -kX, kX, kY * 1.5 / kR, -kY * 1.5 / kR},
        // A wide frame is cut in x.
        VertexCase{"clipWide", 1334, 750, 0, 0, 1, 0.5f, 0.5f, -kX* kWide / 1.5, kX* kWide / 1.5, kY, -kY},
        // A square screen on a 9:16 frame: y to the screen's 1:1, then x
        // to 2:3 of that.
        VertexCase{"clipScreen", 1080, 1920, 1000, 1000, 1, 0.5f, 0.5f, -kX / 1.5, kX / 1.5, kY * 0.5625, -kY * 0.5625},
        // A clip value other than 1 clips nothing.
        VertexCase{"clipOtherValue", 1080, 1920, 0, 0, 2, 0.5f, 0.5f, -kX, kX, kY, -kY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DynVertices, NoDesignSizeDrawsNothing) {
    auto e = std::make_unique<DynStickersExtData>();
    e->imageWidth = e->imageHeight = 500;
    e->designWidth = 0, e->designHeight = 1334;
    Vec2f v[4];
    EXPECT_FALSE(DynStickerVertices(*e, 0.5f, 0.5f, 750, 1334, 0, 0, v));
}

struct FrameCase {
    uint64_t t;
    uint32_t ms;
    float speed;
    uint32_t count;
    int32_t pinned;
    bool hold;
    uint32_t want;
};

TEST(SequenceFrames, StepWrapHoldAndPin) {
    const FrameCase cases[] = {
        {0, 100, 1, 3, -1, false, 0},  {250, 100, 1, 3, -1, false, 2}, {300, 100, 1, 3, -1, false, 0},
        {300, 100, 1, 3, -1, true, 2}, {299, 100, 1, 3, -1, true, 2},  {150, 100, 2, 3, -1, false, 0},
        {5, 0, 1, 4, -1, false, 1},    {999, 100, 1, 3, 1, false, 1},  {0, 100, 1, 3, 9, false, 2},
        {50, 10, 50, 7, -1, false, 1}, {7, 100, 1, 0, -1, false, 0},
    };
    for (const FrameCase& c : cases)
        EXPECT_EQ(SequenceFrame(c.t, c.ms, c.speed, c.count, c.pinned, c.hold), c.want)
            << "t " << c.t << " ms " << c.ms << " speed " << c.speed << " pinned " << c.pinned << " hold " << c.hold;
}

constexpr int W = 160, H = 120;

class DynSticker : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("DynStickersAnimationFilter");
        ext_ = std::make_unique<DynStickersExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, ext_.get(), sizeof *ext_), SF_Result_Success);
        EXPECT_EQ(ext_->designWidth, 750);
        EXPECT_EQ(ext_->fixedFrame, -1);
        const uint8_t colours[2][3] = {{255, 0, 0}, {0, 0, 255}};
        for (int i = 0; i < 2; ++i)
            CopyText(ext_->pngPathArr[i], png("d" + std::to_string(i) + ".png",
                                              UniformFrame(4, 4, colours[i][0], colours[i][1], colours[i][2], 255)));
        ext_->pngPathArrCount = 2;
        // 40 x 30 pixels on the 160 x 120 frame.
        ext_->designWidth = W, ext_->designHeight = H;
        ext_->imageWidth = 40, ext_->imageHeight = 30;
        ext_->timeInterval = 100;
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success); }
    // 0 red, 2 blue, -1 the black frame.
    static int colourAt(const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[0] > 0.9 ? 0 : c[2] > 0.9 ? 2 : c[0] + c[1] + c[2] < 0.05 ? -1 : 9;
    }
    Image frame() { return apply(f_, UniformFrame(W, H, 0, 0, 0, 255)); }
    unsigned f_ = 0;
    std::unique_ptr<DynStickersExtData> ext_;
};

// Device y grows upwards while the frame's rows run from its first: an
// offset_y of 0.25 lands three quarters into the rows.
TEST_F(DynSticker, MovedByItsParametersWithoutReloading) {
    send();
    setFloat(f_, "offset_x", 0.25f);
    setFloat(f_, "offset_y", 0.25f);
    Image got = frame();
    EXPECT_EQ(colourAt(got, 0.25, 0.75), 0);
    EXPECT_EQ(colourAt(got, 0.25 + 0.14, 0.75), -1);
    EXPECT_EQ(colourAt(got, 0.75, 0.75), -1);
    // The images are gone: moving must not load them again.
    std::filesystem::remove(dir_ / "d0.png");
    std::filesystem::remove(dir_ / "d1.png");
    setFloat(f_, "offset_x", 0.75f);
    got = frame();
    EXPECT_EQ(colourAt(got, 0.75, 0.75), 0);
    EXPECT_EQ(colourAt(got, 0.25, 0.75), -1);
    // A new size rebuilds, and the frames can no longer be had.
    ext_->imageWidth = 60;
    send();
    got = frame();
    EXPECT_EQ(colourAt(got, 0.75, 0.75), -1);
}

TEST_F(DynSticker, PinAndHoldWithoutRebuilding) {
    send();
    EXPECT_EQ(colourAt(frame(), 0.5, 0.5), 0);
    std::filesystem::remove(dir_ / "d0.png");
    std::filesystem::remove(dir_ / "d1.png");
    // Pinning frame 0 (already loaded) changes nothing else: a rebuild
    // would find no image.
    auto pin = std::make_unique<DynStickersExtData>(*ext_);
    pin->fixedFrame = 0;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, pin.get()), SF_Result_Success);
    for (int i = 0; i < 3; ++i, now_ += 100) EXPECT_EQ(colourAt(frame(), 0.5, 0.5), 0);
    auto back = std::make_unique<DynStickersExtData>();
    SF_GetFilterExtData(ctx_, f_, back.get(), sizeof *back);
    EXPECT_EQ(back->fixedFrame, 0);
    EXPECT_EQ(back->holdLastFrame, 0);
}

TEST_F(DynSticker, HoldsTheLastFrameAfterOnePass) {
    ext_->holdLastFrame = 1;
    ext_->fixedFrame = -1;
    // Taken whole the first time: the record differs in size from the
    // filter's default.
    send();
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i, now_ += 100) seen.push_back(colourAt(frame(), 0.5, 0.5));
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 2, 2, 2}));
}

TEST_F(DynSticker, OpacityParameterHeldToOneAndZero) {
    send();
    const Image in = UniformFrame(W, H, 0, 0, 200, 255);
    const struct {
        float set;
        float want;
    } cases[] = {{2.0f, 1.0f}, {-0.3f, 0.0f}, {0.5f, 0.5f}};
    ext_->blendMode = 0;
    for (const auto& c : cases) {
        setFloat(f_, "opacity", c.set);
        const Image got = apply(f_, in);
        auto back = std::make_unique<DynStickersExtData>();
        SF_GetFilterExtData(ctx_, f_, back.get(), sizeof *back);
        EXPECT_FLOAT_EQ(back->opacity, c.want) << c.set;
        // Red over blue 200 at that opacity.
        EXPECT_NEAR(at(got, 0.5, 0.5)[0] * 255, 255 * c.want, 2) << c.set;
        EXPECT_NEAR(at(got, 0.5, 0.5)[2] * 255, 200 * (1 - c.want), 2) << c.set;
    }
}

TEST_F(DynSticker, DescriptionRoundTrip) {
    ext_->clip2x3 = 1;
    ext_->blendMode = 3;
    send();
    DynStickersAnimationFilter copy;
    copy.setType("DynStickersAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<DynStickersExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->pngPathArrCount, 2u);
    EXPECT_EQ(FieldText(back->pngPathArr[1]), FieldText(ext_->pngPathArr[1]));
    EXPECT_EQ(back->designWidth, W);
    EXPECT_EQ(back->imageHeight, 30);
    EXPECT_EQ(back->clip2x3, 1);
    EXPECT_EQ(back->blendMode, 3);
    EXPECT_EQ(back->timeInterval, 100u);
    ASSERT_EQ(copy.readObject("{\"type\":\"DynStickersAnimationFilter\",\"ext_data\":{}}"), 0);
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->designHeight, 1334);
    EXPECT_EQ(back->pngPathArrCount, 0u);
    EXPECT_EQ(back->clip2x3, 0);
}

// A description read into a filter that has shown frames names new
// images: the frames loaded for the old paths are dropped, not shown in
// place of the new ones.
TEST_F(DynSticker, ADescriptionReadLaterShowsItsOwnImages) {
    send();
    EXPECT_EQ(colourAt(frame(), 0.5, 0.5), 0);
    auto green = std::make_unique<DynStickersExtData>(*ext_);
    CopyText(green->pngPathArr[0], png("g.png", UniformFrame(4, 4, 0, 255, 0, 255)));
    green->pngPathArrCount = 1;
    DynStickersAnimationFilter other;
    other.setType("DynStickersAnimationFilter");
    other.setExtData(green.get());
    ASSERT_EQ(filter(f_)->readObject(other.writeObject(false)), 0);
    const Rgba c = at(frame(), 0.5, 0.5);
    EXPECT_GT(c[1], 0.9);
    EXPECT_LT(c[0], 0.1);
}

}  // namespace
