// The corner stamp: its corners for every layout and corner, placed on the
// frame, moved by a parameter without reloading its frames, and its
// description.
#include <filesystem>
#include <fstream>

#include "effects/face/FrameStampFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

struct StampCase {
    const char* name;
    uint32_t layout, location;
    int W, H, tw, th;
    FrameStampParams p;
    bool placed;
    // x0, x1, y0, y1 as fractions of the output.
    double x0, x1, y0, y1;
};

class StampCorners : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampCorners, FractionsOfTheOutput) {
    const StampCase& c = GetParam();
    Vec2f v[4];
    ASSERT_EQ(FrameStampCorners(c.layout, c.location, c.W, c.H, c.tw, c.th, c.p, v), c.placed);
    if (!c.placed) return;
    auto f = [](float n) { return (n + 1) / 2.0; };
    EXPECT_NEAR(f(v[0].x), c.x0, 1e-5);
    EXPECT_NEAR(f(v[1].x), c.x1, 1e-5);
    EXPECT_NEAR(f(v[0].y), c.y0, 1e-5);
    EXPECT_NEAR(f(v[2].y), c.y1, 1e-5);
    EXPECT_NEAR(f(v[3].x), c.x1, 1e-5);
    EXPECT_NEAR(f(v[3].y), c.y1, 1e-5);
}

FrameStampParams Params(float x, float y, float scale = 1, float width = 0.1f, float area = 0.01f) {
    FrameStampParams p;
    p.xOffset = x, p.yOffset = y, p.scale = scale, p.widthRatio = width, p.areaRatio = area;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Stamp, StampCorners,
    ::testing::Values(
        StampCase{"pixelsNear", 0, 3, 1000, 500, 200, 100, Params(50, 50), true, 0.05, 0.25, 0.1, 0.3},
        StampCase{"pixelsFar", 0, 0, 1000, 500, 200, 100, Params(50, 50), true, 0.75, 0.95, 0.7, 0.9},
        StampCase{"pixelsFarXNearY", 0, 1, 1000, 500, 200, 100, Params(50, 50), true, 0.75, 0.95, 0.1, 0.3},
        StampCase{"pixelsNearXFarY", 0, 2, 1000, 500, 200, 100, Params(50, 50, 2), true, 0.05, 0.45, 0.5, 0.9},
        // A square image a tenth of the width wide keeps its shape.
        StampCase{"widthRatio", 1, 3, 1280, 720, 64, 64, Params(50, 100), true, 0.1, 0.2, 0.2, 0.2 + 0.1 * 1280 / 720},
        StampCase{"scaledPixels", 2, 3, 1000, 500, 200, 100, Params(50, 100), true, 0.1, 0.3, 0.2, 0.4},
        StampCase{"pixelsWidthRatio", 3, 3, 1280, 720, 64, 32, Params(128, 72), true, 0.1, 0.2, 0.1,
                  0.1 + 0.1 * 1280 / 720 / 2},
        // A hundredth of 1000 x 1000: 100 x 100 pixels.
        StampCase{"areaRatio", 4, 3, 1000, 1000, 50, 50, Params(0, 0), true, 0, 0.1, 0, 0.1},
        StampCase{"badLayout", 5, 3, 1000, 1000, 50, 50, Params(0, 0), false, 0, 0, 0, 0},
        StampCase{"badLocation", 0, 4, 1000, 1000, 50, 50, Params(0, 0), false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr int W = 160, H = 120;

class FrameStamp : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("FrameStampFilter");
        ext_ = std::make_unique<FrameStampExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, ext_.get(), sizeof *ext_), SF_Result_Success);
        EXPECT_EQ(ext_->timeInterval, 200u);
        CopyText(ext_->pngPathArr[0], png("stamp.png", UniformFrame(16, 12, 0, 255, 0, 255)));
        ext_->pngPathArrCount = 1;
        ext_->locationMode = 3;
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success); }
    static bool green(const Image& img, double u, double v) { return at(img, u, v)[1] > 0.9; }
    unsigned f_ = 0;
    std::unique_ptr<FrameStampExtData> ext_;
};

// 16 x 12 pixels, 8 from the near edges: u 0.05..0.15, v 0.067..0.167.
TEST_F(FrameStamp, PlacedAndMovedWithoutReloading) {
    setFloat(f_, "XOffset", 8);
    setFloat(f_, "YOffset", 8);
    send();
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    Image got = apply(f_, in);
    EXPECT_TRUE(green(got, 0.1, 0.12));
    EXPECT_FALSE(green(got, 0.2, 0.12));
    EXPECT_FALSE(green(got, 0.1, 0.2));
    EXPECT_FALSE(green(got, 0.03, 0.12));
    std::filesystem::remove(dir_ / "stamp.png");
    setFloat(f_, "XOffset", 80);
    got = apply(f_, in);
    EXPECT_TRUE(green(got, 0.55, 0.12));
    EXPECT_FALSE(green(got, 0.1, 0.12));
    // The far corner of a new record needs the image again: it passes through.
    ext_->locationMode = 0;
    send();
    EXPECT_EQ(Compare(apply(f_, in).px, in.px).max, 0);
}

// The clear colour is transparent black after a drawn stamp on either
// path, also the plain-alpha one that clears nothing.
TEST_F(FrameStamp, LeavesTheClearColourTransparentBlack) {
    for (float opacity : {1.0f, 0.5f}) {
        ext_->opacity = opacity;
        send();
        glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
        apply(f_, UniformFrame(W, H, 0, 0, 0, 255));
        GLfloat clear[4] = {1, 1, 1, 1};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        for (GLfloat c : clear) EXPECT_EQ(c, 0.0f) << opacity;
    }
}

TEST_F(FrameStamp, SameTextureOnlyForPlainAlpha) {
    send();
    EXPECT_TRUE(filter(f_)->isAllowSameInputOutput());
    ext_->opacity = 0.5f;
    send();
    EXPECT_FALSE(filter(f_)->isAllowSameInputOutput());
    ext_->opacity = 1, ext_->blendMode = 2;
    send();
    EXPECT_FALSE(filter(f_)->isAllowSameInputOutput());
}

TEST_F(FrameStamp, DescriptionRoundTrip) {
    ext_->layoutMode = 4, ext_->blendMode = 7, ext_->timeInterval = 40, ext_->opacity = 0.25f;
    send();
    FrameStampFilter copy;
    copy.setType("FrameStampFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<FrameStampExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->pngPathArrCount, 1u);
    EXPECT_EQ(FieldText(back->pngPathArr[0]), FieldText(ext_->pngPathArr[0]));
    EXPECT_EQ(back->locationMode, 3u);
    EXPECT_EQ(back->layoutMode, 4u);
    EXPECT_EQ(back->blendMode, 7);
    EXPECT_EQ(back->timeInterval, 40u);
    EXPECT_FLOAT_EQ(back->opacity, 0.25f);
}

}  // namespace

// Every caller reads a face filter's record into one of the record's own
// type: the record comes out whole whatever size is named, and nothing is
// written past it.
#include "effects/face/BlendAnimationFilter.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/Face2dMaskFilter.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/FaceSegmentFilter.h"
#include "effects/face/FaceSwapFilter.h"
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/FacialMaskFilter.h"
#include "effects/face/FacialStickerFilter.h"
#include "effects/face/FixedStickersAnimationFilter.h"
#include "effects/face/GestureScene.h"
#include "effects/face/GestureTrackScene.h"

namespace {
TEST(FaceRecords, ARecordComesOutWholeWhateverTheSizeNamed) {
    FrameStampFilter stamp;
    FixedStickersAnimationFilter fixed;
    FacialMaskAnimationFilter maskAnimation;
    Face3dPlaneAnimationFilter plane;
    BlendAnimationFilter blend;
    DynStickersAnimationFilter dyn;
    FacialStickerFilter sticker;
    FacialMaskFilter mask;
    Face2dMaskFilter mask2d;
    FaceSwapFilter swap;
    Face3dMeshFilter mesh;
    FaceSegmentFilter segment;
    const struct {
        const char* name;
        BaseFilter* filter;
        size_t record;
    } cases[] = {
        {"FrameStampFilter", &stamp, sizeof(FrameStampExtData)},
        {"FixedStickersAnimationFilter", &fixed, sizeof(FixedStickersExtData)},
        {"FacialMaskAnimationFilter", &maskAnimation, sizeof(FacialMaskAnimationExtData)},
        {"Face3dPlaneAnimationFilter", &plane, sizeof(Face3dPlaneAnimationExtData)},
        {"BlendAnimationFilter", &blend, sizeof(BlendAnimationExtData)},
        {"DynStickersAnimationFilter", &dyn, sizeof(DynStickersExtData)},
        {"FacialStickerFilter", &sticker, sizeof(FacialStickerExtData)},
        {"FacialMaskFilter", &mask, sizeof(FacialMaskExtData)},
        {"Face2dMaskFilter", &mask2d, sizeof(Face2dMaskExtData)},
        {"FaceSwapFilter", &swap, sizeof(FaceSwapExtData)},
        {"Face3dMeshFilter", &mesh, sizeof(Face3dMeshExtData)},
        {"FaceSegmentFilter", &segment, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> whole(c.record, 0x5A);
        c.filter->extData(whole.data(), static_cast<unsigned>(c.record));
        for (unsigned named : {0u, 8u}) {
            std::vector<unsigned char> buffer(c.record + 16, 0xAB);
            c.filter->extData(buffer.data(), named);
            EXPECT_EQ(memcmp(buffer.data(), whole.data(), c.record), 0) << named;
            EXPECT_EQ(std::count(buffer.begin() + c.record, buffer.end(), 0xAB), 16) << named;
        }
    }
}

TEST(FaceRecords, ASceneRecordComesOutWholeWhateverTheSizeNamed) {
    GestureScene gesture;
    GestureTrackScene track;
    const struct {
        const char* name;
        BaseScene* scene;
        size_t record;
    } cases[] = {
        {"GestureScene", &gesture, sizeof(GestureSceneExtData)},
        {"GestureTrackScene", &track, sizeof(GestureTrackSceneExtData)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> whole(c.record, 0x5A);
        c.scene->extData(whole.data(), static_cast<uint32_t>(c.record));
        for (uint32_t named : {0u, 8u}) {
            std::vector<unsigned char> buffer(c.record + 16, 0xAB);
            c.scene->extData(buffer.data(), named);
            EXPECT_EQ(memcmp(buffer.data(), whole.data(), c.record), 0) << named;
            EXPECT_EQ(std::count(buffer.begin() + c.record, buffer.end(), 0xAB), 16) << named;
        }
    }
}

// Checking an effect's resources reads each checked filter's record whole
// (the animated mask's, the longest, is 87164 bytes) and finds the paths at
// its head.
using Verification = FaceFilterTest;
TEST_F(Verification, ReadsTheCheckedFiltersWholeRecords) {
    orvane::testing::TempDir dir;
    const std::string res = dir.path().string() + "/";
    const std::string mask = R"({"filter_count":1,"filter_list":[{"type":"FacialMaskAnimationFilter",)"
                             R"("ext_data":{"maskPngArrCount":1,"maskPngArr":["m.png"]}}]})";
    EXPECT_EQ(SF_VerifyEffectData(mask.c_str(), res.c_str()), SF_Result_Failed);
    std::ofstream(res + "m.png") << "m";
    EXPECT_EQ(SF_VerifyEffectData(mask.c_str(), res.c_str()), SF_Result_Success);
    for (const char* type : {"FrameStampFilter", "FixedStickersAnimationFilter", "Face3dPlaneAnimationFilter",
                             "BlendAnimationFilter", "TrackPlaneAnimationFilter"}) {
        const std::string doc = std::string(R"({"filter_count":1,"filter_list":[{"type":")") + type + R"("}]})";
        EXPECT_EQ(SF_VerifyEffectData(doc.c_str(), res.c_str()), SF_Result_Success) << type;
    }
}
}  // namespace
