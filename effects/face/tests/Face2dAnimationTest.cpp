// The 2D face animations: the screen placement's rectangle, a face-pinned
// quad following three landmarks through the affine fit (and turned over
// when the engine is not mirrored), the mouth and orientation triggers,
// chains of two and three animations ending in the output, an animation
// without frames, frame timing, and the record's path arrays handed back
// and described.
#include "effects/face/Face2dAnimationFilter.h"
#include "effects/face/StickerSupport.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

struct PlaceCase {
    const char* name;
    int W, H, iw, ih;
    float ox, oy;
    int x0, y0, x1, y1;
};

TEST(FullScreenPlacement, RectangleInPixels) {
    const PlaceCase cases[] = {
        {"fits", 720, 1280, 500, 500, 0.5f, 0.5f, 110, 390, 610, 890},
        {"tooWide", 400, 1280, 500, 500, 0.5f, 0.5f, 0, 440, 400, 840},
        {"overflowsRight", 720, 1280, 500, 500, 0.8f, 0.5f, 432, 496, 720, 784},
    };
    for (const PlaceCase& c : cases) {
        const float portrait[2] = {c.ox, c.oy}, landscape[2] = {0.1f, 0.1f};
        float k[4][2];
        ASSERT_TRUE(FullScreenCorners(c.iw, c.ih, portrait, landscape, c.W, c.H, k)) << c.name;
        EXPECT_NEAR(k[0][0] * c.W, c.x0, 1e-3) << c.name;
        EXPECT_NEAR(k[0][1] * c.H, c.y0, 1e-3) << c.name;
        EXPECT_NEAR(k[2][0] * c.W, c.x1, 1e-3) << c.name;
        EXPECT_NEAR(k[2][1] * c.H, c.y1, 1e-3) << c.name;
    }
}

constexpr int W = 128, H = 160;

class Face2dAnimation : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("Face2dAnimationFilter");
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext_, sizeof ext_), SF_Result_Success);
        EXPECT_EQ(ext_.triggers, -1);
        EXPECT_FLOAT_EQ(ext_.openMouthThreshold, 0.35f);
        EXPECT_EQ(ext_.animationArrCount, 0u);
    }
    // Animation i shows the given images, full screen (over the whole
    // output) or pinned by three landmarks whose layout coordinates are its
    // anchors, so its image lands on the frame where it was.
    // The centre of a black frame through the filter now.
    Rgba centre() { return at(apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get()), 0.5, 0.5); }
    void animation(uint32_t i, const std::vector<std::string>& images, bool pinned, int32_t blendMode = 0,
                   float opacity = 1) {
        paths_[i].assign(images.size(), {});
        for (size_t k = 0; k < images.size(); ++k) CopyText(paths_[i][k].data(), 1024, images[k]);
        _SF_2dAnimationData& a = ext_.animations[i];
        a = {};
        a.pngPathArr = reinterpret_cast<char(*)[1024]>(paths_[i].data());
        a.pngPathArrCount = static_cast<uint32_t>(images.size());
        a.timeInterval = 100;
        a.blendMode = blendMode;
        a.opacity = opacity;
        const float rect[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        memcpy(a.rectTextureCoords, rect, sizeof rect);
        if (pinned) {
            const int16_t named[3] = {36, 45, 8};
            const FaceLayout l = MaskLayout();
            for (int k = 0; k < 3; ++k) {
                a.alignFaceIndices[k] = named[k];
                const int p = Face2dReduction68[named[k]];
                a.alignFaceTextureCoords[2 * k] = l.coords[2 * p];
                a.alignFaceTextureCoords[2 * k + 1] = l.coords[2 * p + 1];
            }
        } else {
            a.alignFaceIndices[0] = a.alignFaceIndices[1] = a.alignFaceIndices[2] = -1;
            a.imageWidth = W, a.imageHeight = H;
            a.portraitOffset[0] = a.portraitOffset[1] = a.landscapeOffset[0] = a.landscapeOffset[1] = 0.5f;
        }
        ext_.animationArrCount = std::max(ext_.animationArrCount, i + 1);
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success); }
    void mirrorConfig(int32_t on) { context()->setConfig(SF_ConfigKey_IsMirror, &on); }
    std::string solid(const char* name, uint8_t r, uint8_t g, uint8_t b) {
        return png(name, UniformFrame(4, 4, r, g, b, 255));
    }
    unsigned f_ = 0;
    Face2dAnimationExtData ext_{};
    std::vector<std::array<char, 1024>> paths_[kMax2dAnimations];
};

// The anchors are the landmarks' own places: the image lies on the frame
// as it is, and upside down when the engine is not mirrored.
TEST_F(Face2dAnimation, PinnedQuadFollowsTheLandmarks) {
    const Image layer = CoordImage(64, 64, 255);
    animation(0, {png("coords.png", layer)}, true);
    send();
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    for (int32_t mirror : {1, 0}) {
        mirrorConfig(mirror);
        send();
        const Image got = apply(f_, in, frame_.get());
        for (double u : {0.2, 0.5, 0.8})
            for (double v : {0.2, 0.5, 0.8}) {
                const Rgba c = at(got, u, v);
                EXPECT_NEAR(c[0], u, 0.03) << mirror << " " << u << " " << v;
                EXPECT_NEAR(c[1], mirror ? v : 1 - v, 0.03) << mirror << " " << u << " " << v;
            }
    }
}

TEST_F(Face2dAnimation, MouthAndOrientationTriggers) {
    animation(0, {solid("red.png", 255, 0, 0)}, false);
    const struct {
        int32_t triggers;
        float mouth;
        bool landscape, plays;
    } cases[] = {{5, 0.9f, false, true},  {5, 0.1f, false, false}, {5, 0.9f, true, false}, {10, 0.1f, true, true},
                 {6, 0.35f, false, true}, {0, 0.9f, false, false}, {-1, 0.0f, true, true}};
    for (const auto& k : cases) {
        ext_.triggers = k.triggers;
        send();
        face().openMouthIntensity = k.mouth;
        const Image in = k.landscape ? UniformFrame(H, W, 0, 0, 0, 255) : UniformFrame(W, H, 0, 0, 0, 255);
        EXPECT_EQ(at(apply(f_, in, frame_.get()), 0.5, 0.5)[0] > 0.9, k.plays) << k.triggers << " " << k.mouth;
    }
}

// Halves of red then of blue (and then of green) over black: each layer
// is mixed over the one before, and the last reaches the output.
TEST_F(Face2dAnimation, ChainsOfTwoAndThreeEndInTheOutput) {
    animation(0, {solid("red.png", 255, 0, 0)}, false, 0, 0.5f);
    animation(1, {solid("blue.png", 0, 0, 255)}, false, 0, 0.5f);
    send();
    Rgba c = centre();
    EXPECT_NEAR(c[0] * 255, 64, 2);
    EXPECT_NEAR(c[2] * 255, 127.5, 2);
    animation(2, {solid("green.png", 0, 255, 0)}, false, 0, 0.5f);
    send();
    c = centre();
    EXPECT_NEAR(c[0] * 255, 32, 2);
    EXPECT_NEAR(c[1] * 255, 127.5, 2);
    EXPECT_NEAR(c[2] * 255, 64, 2);
    // One without frames passes its picture on.
    animation(1, {}, false);
    send();
    c = centre();
    EXPECT_NEAR(c[0] * 255, 64, 2);
    EXPECT_NEAR(c[1] * 255, 127.5, 2);
    EXPECT_NEAR(c[2], 0, 0.01);
}

// A description read into a filter that already plays shows what it
// describes from the next frame on, not the animations loaded before.
TEST_F(Face2dAnimation, ADescriptionReadLaterPlaysItsOwnAnimations) {
    animation(0, {solid("red.png", 255, 0, 0)}, false);
    send();
    EXPECT_GT(centre()[0], 0.9);
    animation(0, {solid("blue.png", 0, 0, 255)}, false);
    Face2dAnimationFilter other;
    other.setType("Face2dAnimationFilter");
    other.setExtData(&ext_);
    ASSERT_EQ(filter(f_)->readObject(other.writeObject(false)), 0);
    const Rgba c = centre();
    EXPECT_GT(c[2], 0.9);
    EXPECT_LT(c[0], 0.1);
}

// The chain leaves the clear colour at transparent black, also when every
// animation is drawn straight with alpha and nothing is cleared.
TEST_F(Face2dAnimation, LeavesTheClearColourTransparentBlack) {
    for (float opacity : {1.0f, 0.5f}) {
        animation(0, {solid("red.png", 255, 0, 0)}, false, 0, opacity);
        send();
        glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
        apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get());
        GLfloat clear[4] = {1, 1, 1, 1};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        for (GLfloat c : clear) EXPECT_EQ(c, 0.0f) << opacity;
    }
}

TEST_F(Face2dAnimation, FramesStepAndLoop) {
    animation(0,
              {solid("a.png", 255, 0, 0), solid("b.png", 0, 255, 0), solid("c.png", 0, 0, 255),
               solid("d.png", 255, 255, 255)},
              false);
    send();
    centre();
    now_ += 250;
    Rgba c = centre();
    EXPECT_TRUE(c[2] > 0.9 && c[0] < 0.1) << "frame 2 at 250 ms";
    now_ += 150;
    c = centre();
    EXPECT_TRUE(c[0] > 0.9 && c[1] < 0.1) << "frame 0 again at 400 ms";
}

// An animation plays every frame its caller's array holds, also past 80,
// and a description keeps them all.
TEST_F(Face2dAnimation, MoreThanEightyFramesAllPlay) {
    std::vector<std::string> frames(90, solid("red.png", 255, 0, 0));
    frames[85] = solid("blue.png", 0, 0, 255);
    animation(0, frames, false);
    send();
    centre();
    now_ += 8550;
    Rgba c = centre();
    EXPECT_TRUE(c[2] > 0.9 && c[0] < 0.1) << "frame 85 at 8550 ms";
    Face2dAnimationFilter copy;
    copy.setType("Face2dAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    std::vector<std::array<char, 1024>> room(90);
    Face2dAnimationExtData back{};
    back.animations[0].pngPathArr = reinterpret_cast<char(*)[1024]>(room.data());
    copy.extData(&back, sizeof back);
    EXPECT_EQ(back.animations[0].pngPathArrCount, 90u);
    EXPECT_EQ(std::string(room[85].data()), frames[85]);
    // A count far beyond the names listed makes no room for them.
    ASSERT_EQ(copy.readObject(R"({"type": "Face2dAnimationFilter", "ext_data": {"animationArrCount": 1,
      "animationArr": [{"pngPathArrCount": 4000000000, "pngPathArr": ["a.png"]}]}})"),
              0);
    copy.extData(&back, sizeof back);
    EXPECT_EQ(back.animations[0].pngPathArrCount, 80u);
}

TEST_F(Face2dAnimation, PathsHandedBackAndDescribed) {
    animation(0, {"one.png", "two.png"}, true, 3, 0.5f);
    animation(1, {"three.png"}, false);
    ext_.triggers = 9;
    send();
    // The caller's arrays may go: the filter holds its own.
    paths_[0].assign(2, {});
    Face2dAnimationExtData back{};
    std::vector<std::array<char, 1024>> room[2] = {std::vector<std::array<char, 1024>>(2),
                                                   std::vector<std::array<char, 1024>>(1)};
    for (int i = 0; i < 2; ++i) back.animations[i].pngPathArr = reinterpret_cast<char(*)[1024]>(room[i].data());
    // The entries say where the paths go; the size named is not needed.
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, 0), SF_Result_Success);
    EXPECT_EQ(back.animationArrCount, 2u);
    EXPECT_EQ(back.triggers, 9);
    EXPECT_STREQ(room[0][1].data(), "two.png");
    EXPECT_STREQ(room[1][0].data(), "three.png");
    EXPECT_EQ(back.animations[0].alignFaceIndices[1], 45);
    EXPECT_EQ(back.animations[0].blendMode, 3);

    Face2dAnimationFilter copy;
    copy.setType("Face2dAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto extPart = [](const std::string& json) { return json.substr(json.find("\"ext_data\"")); };
    EXPECT_EQ(extPart(copy.writeObject(false)), extPart(filter(f_)->writeObject(false)));
    // Without "ext_data" nothing is left, not even the triggers' default.
    ASSERT_EQ(copy.readObject("{\"type\":\"Face2dAnimationFilter\"}"), 0);
    Face2dAnimationExtData none{};
    copy.extData(&none, sizeof none);
    EXPECT_EQ(none.animationArrCount, 0u);
    EXPECT_EQ(none.triggers, 0);
}

// An animation without frames still lists its (empty) path array, in its
// place between the count and the interval.
TEST_F(Face2dAnimation, AnAnimationWithoutFramesListsAnEmptyPathArray) {
    animation(0, {}, false);
    ext_.animationArrCount = 1;
    send();
    const std::string json = filter(f_)->writeObject(false);
    EXPECT_NE(json.find("\"pngPathArrCount\":0,\"pngPathArr\":[],\"timeInterval\":100"), std::string::npos) << json;
}

}  // namespace
