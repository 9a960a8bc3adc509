// The plane on the head: shown by the mouth triggers, its frames stepping
// on the clock, mirrored by a negative x scale and turned in its own
// plane, the blended path at half opacity, a record that only pins a
// frame, and the description.
#include <cmath>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 160, H = 160;

// A 4 x 4 KTX container of uncompressed RGBA pixels, the top two rows
// (first in the file) `top`, the others `bottom`.
std::string RgbaKtx(const uint8_t top[4], const uint8_t bottom[4]) {
    static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string s(reinterpret_cast<const char*>(id), 12);
    auto put = [&s](uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    for (uint32_t v : {0x04030201u, uint32_t(GL_UNSIGNED_BYTE), 1u, uint32_t(GL_RGBA), uint32_t(GL_RGBA8),
                       uint32_t(GL_RGBA), 4u, 4u, 0u, 0u, 1u, 1u, 0u})
        put(v);
    put(64);
    for (int i = 0; i < 16; ++i) s.append(reinterpret_cast<const char*>(i < 8 ? top : bottom), 4);
    return s;
}

// Left half red, right half blue.
Image Halves() {
    Image img(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &img.px[(size_t(y) * 8 + x) * 4];
            p[0] = x < 4 ? 255 : 0, p[1] = 0, p[2] = x < 4 ? 0 : 255, p[3] = 255;
        }
    return img;
}

class Face3dPlane : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("Face3dPlaneAnimationFilter");
        ext_ = std::make_unique<Face3dPlaneAnimationExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, ext_.get(), sizeof *ext_), SF_Result_Success);
        EXPECT_EQ(ext_->triggers, -1);
        EXPECT_FLOAT_EQ(ext_->openMouthThreshold, 0.35f);
        CopyText(ext_->pngPathArr[0], png("a.png", UniformFrame(8, 8, 255, 0, 0, 255)));
        CopyText(ext_->pngPathArr[1], png("b.png", UniformFrame(8, 8, 0, 0, 255, 255)));
        ext_->pngPathArrCount = 2;
        ext_->timeInterval = 100;
        // Head units to clip space: the 200-unit plane covers the middle half.
        _SF_FaceFrameData& f = face();
        const float mv[16] = {1 / 200.0f, 0, 0, 0, 0, -1 / 200.0f, 0, 0, 0, 0, 1 / 200.0f, 0, 0, 0, 0, 1};
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(f.headPose.modelViewMat, mv, sizeof mv);
        memcpy(f.headPose.projectionMat, id, sizeof id);
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success); }
    // 0 red, 2 blue, -1 the frame.
    static int colourAt(const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[0] > 0.9 && c[2] < 0.1 ? 0 : c[2] > 0.9 && c[0] < 0.1 ? 2 : -1;
    }
    Image frame() { return apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get()); }
    unsigned f_ = 0;
    std::unique_ptr<Face3dPlaneAnimationExtData> ext_;
};

TEST_F(Face3dPlane, MouthTriggers) {
    const struct {
        int32_t triggers;
        float mouth;
        bool shown;
    } cases[] = {{1, 0.36f, true}, {1, 0.35f, false}, {2, 0.35f, true}, {2, 0.5f, false},
                 {3, 0.0f, true},  {0, 0.9f, false},  {-1, 0.9f, true}};
    for (const auto& c : cases) {
        ext_->triggers = c.triggers;
        send();
        face().openMouthIntensity = c.mouth;
        const Image got = frame();
        EXPECT_EQ(colourAt(got, 0.5, 0.5) != -1, c.shown) << c.triggers << " " << c.mouth;
        EXPECT_EQ(colourAt(got, 0.1, 0.5), -1) << c.triggers << " " << c.mouth;
    }
}

TEST_F(Face3dPlane, FramesStepAndAPinnedFrameOnly) {
    send();
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i, now_ += 100) seen.push_back(colourAt(frame(), 0.5, 0.5));
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 0}));
    // Pinning frame 1 takes only the pin: the red frame 0 stays loaded.
    auto pin = std::make_unique<Face3dPlaneAnimationExtData>(*ext_);
    pin->fixedFrame = 1;
    pin->pngPathArrCount = 0;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, pin.get()), SF_Result_Success);
    for (int i = 0; i < 2; ++i, now_ += 100) EXPECT_EQ(colourAt(frame(), 0.5, 0.5), 2);
    // The same pin again is taken whole: no frames now, the frame passes.
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, pin.get()), SF_Result_Success);
    EXPECT_EQ(colourAt(frame(), 0.5, 0.5), -1);
}

// A pinned frame past the sequence has no picture: the frame passes and
// the missing picture is reported on every frame.
TEST_F(Face3dPlane, APinPastTheLastFrameShowsTheInput) {
    send();
    ASSERT_EQ(colourAt(frame(), 0.5, 0.5), 0);
    auto pin = std::make_unique<Face3dPlaneAnimationExtData>(*ext_);
    pin->fixedFrame = 5;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, pin.get()), SF_Result_Success);
    engine_test::LogCapture log;
    for (int i = 0; i < 2; ++i, now_ += 100) EXPECT_EQ(colourAt(frame(), 0.5, 0.5), -1);
    EXPECT_EQ(log.count("Face3dPlaneAnimationFilter::applySingleFace, frameTex == SF_NULL"), 2u);
}

// Which side shows red, with the engine mirrored (the default) or not.
TEST_F(Face3dPlane, ScaleAndTurnInItsOwnPlane) {
    CopyText(ext_->pngPathArr[0], png("halves.png", Halves()));
    ext_->pngPathArrCount = 1;
    send();
    const int plain = colourAt(frame(), 0.4, 0.5);
    ASSERT_NE(plain, -1);
    const int other = 2 - plain;
    const struct {
        float scaleX, rotate;
        int left;
    } cases[] = {{1, 0, plain}, {-1, 0, other}, {1, 3.1415927f, other}, {-1, 3.1415927f, plain}};
    for (const auto& c : cases) {
        setFloat(f_, "ScaleX", c.scaleX);
        setFloat(f_, "Rotate", c.rotate);
        const Image got = frame();
        EXPECT_EQ(colourAt(got, 0.4, 0.5), c.left) << c.scaleX << " " << c.rotate;
        EXPECT_EQ(colourAt(got, 0.6, 0.5), 2 - c.left) << c.scaleX << " " << c.rotate;
    }
}

TEST_F(Face3dPlane, HalfOpacityTakesTheBlendPass) {
    ext_->opacity = 0.5f;
    ext_->pngPathArrCount = 1;
    send();
    const Rgba c = at(apply(f_, UniformFrame(W, H, 0, 0, 200, 255), frame_.get()), 0.5, 0.5);
    EXPECT_NEAR(c[0] * 255, 127.5, 2);
    EXPECT_NEAR(c[2] * 255, 100, 2);
    EXPECT_FALSE(filter(f_)->isAllowSameInputOutput());
}

// A frame whose alpha comes as a picture of its own: the plane takes its
// colour from the frame and its coverage from the alpha picture's red; an
// uncompressed frame keeps its own shape whatever the record's ratio.
TEST_F(Face3dPlane, FramesWithASeparateAlphaPicture) {
    const uint8_t green[4] = {0, 255, 0, 255}, opaque[4] = {255, 255, 255, 255}, clear[4] = {0, 0, 0, 255};
    const std::string colour = (dir_ / "card.ktx").string();
    dir_.write("card.ktx", RgbaKtx(green, green));
    dir_.write("card_a.ktx", RgbaKtx(opaque, clear));
    CopyText(ext_->pngPathArr[0], colour);
    ext_->pngPathArrCount = 1;
    auto greenAt = [](const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[1] > 0.9 && c[0] < 0.1 && c[2] < 0.1;
    };
    auto blackAt = [](const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[0] < 0.05 && c[1] < 0.05 && c[2] < 0.05;
    };
    const struct {
        float ratio, opacity;
        bool wide;                                              // the plane reaches u 0.3
    } cases[] = {{0, 1, true}, {2, 1, true}, {0, 0.5f, true}};  // uncompressed: the ratio is not its shape
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.opacity);
        ext_->pngHeightWidthRatio = c.ratio;
        ext_->opacity = c.opacity;
        send();
        const Image got = frame();
        // One half of the plane is covered, the other shows the black frame.
        const Rgba upper = at(got, 0.5, 0.4), lower = at(got, 0.5, 0.6);
        const Rgba& shown = upper[1] > lower[1] ? upper : lower;
        EXPECT_NEAR(shown[1] * 255, 255 * c.opacity, 2);
        EXPECT_NEAR(shown[0] * 255, 0, 2);
        EXPECT_TRUE(blackAt(got, 0.5, upper[1] > lower[1] ? 0.6 : 0.4));
        if (c.opacity == 1) {
            const double v = upper[1] > lower[1] ? 0.4 : 0.6;
            EXPECT_EQ(greenAt(got, 0.3, v), c.wide);
            EXPECT_TRUE(greenAt(got, 0.45, v));
        }
    }
    // The same picture without its alpha neighbour covers the whole plane.
    ext_->pngHeightWidthRatio = 0, ext_->opacity = 1;
    dir_.write("plain.ktx", RgbaKtx(green, green));
    CopyText(ext_->pngPathArr[0], (dir_ / "plain.ktx").string());
    send();
    const Image plain = frame();
    EXPECT_TRUE(greenAt(plain, 0.5, 0.4));
    EXPECT_TRUE(greenAt(plain, 0.5, 0.6));
}

// A compressed frame's stored size need not be its shape: the record's
// height to width ratio gives the plane's, with or without an alpha picture.
TEST_F(Face3dPlane, CompressedFramesTakeTheirShapeFromTheRatio) {
    // A 4 x 4 ETC1 container of one green block (differential mode, green
    // 31, table 0, every pixel index 0).
    static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string ktx(reinterpret_cast<const char*>(id), sizeof id);
    for (uint32_t v : {0x04030201u, 0u, 1u, 0u, 0x8D64u, 0u, 4u, 4u, 0u, 0u, 1u, 1u, 0u, 8u})
        ktx.append(reinterpret_cast<const char*>(&v), 4);
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x02, 0, 0, 0, 0};
    ktx.append(reinterpret_cast<const char*>(block), sizeof block);
    CopyText(ext_->pngPathArr[0], dir_.write("etc.ktx", ktx).string());
    ext_->pngPathArrCount = 1;
    auto greenAt = [](const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[1] > 0.9 && c[0] < 0.1 && c[2] < 0.1;
    };
    const struct {
        float ratio;
        bool wide;  // the plane reaches u 0.3
    } cases[] = {{0, true}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        ext_->pngHeightWidthRatio = c.ratio;
        send();
        const Image got = frame();
        EXPECT_TRUE(greenAt(got, 0.45, 0.5));
        EXPECT_TRUE(greenAt(got, 0.5, 0.3));
        EXPECT_EQ(greenAt(got, 0.3, 0.5), c.wide);
    }
}

TEST_F(Face3dPlane, DescriptionRoundTrip) {
    ext_->triggers = 2, ext_->blendMode = 6, ext_->pngHeightWidthRatio = 2;
    CopyText(ext_->svgaFile, "");
    send();
    Face3dPlaneAnimationFilter copy;
    copy.setType("Face3dPlaneAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<Face3dPlaneAnimationExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->pngPathArrCount, 2u);
    EXPECT_EQ(FieldText(back->pngPathArr[1]), FieldText(ext_->pngPathArr[1]));
    EXPECT_EQ(back->triggers, 2);
    EXPECT_EQ(back->blendMode, 6);
    EXPECT_FLOAT_EQ(back->pngHeightWidthRatio, 2);
    EXPECT_EQ(back->timeInterval, 100u);
    EXPECT_EQ(back->fixedFrame, -1);
}

}  // namespace
