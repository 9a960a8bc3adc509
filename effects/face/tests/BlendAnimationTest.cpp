// The full-frame animation: frames from the texture sheet stepping at the
// play speed, the mirror selector against the engine's mirror state in
// both drawing paths, the frame's alpha kept by plain alpha, a named WebM
// file passing the frame through unless an SVGA file is named too, and
// the description.
#include "effects/face/BlendAnimationFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

// Left half red, right half blue.
Image Halves(uint8_t alpha) {
    Image img(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &img.px[(size_t(y) * 8 + x) * 4];
            p[0] = x < 4 ? 255 : 0, p[1] = 0, p[2] = x < 4 ? 0 : 255, p[3] = alpha;
        }
    return img;
}

class BlendAnimation : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("BlendAnimationFilter");
        ext_ = std::make_unique<BlendAnimationExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, ext_.get(), sizeof *ext_), SF_Result_Success);
        EXPECT_EQ(ext_->timeInterval, 200u);
        CopyText(ext_->pngPathArr[0], png("a0.png", UniformFrame(4, 4, 255, 0, 0, 255)));
        CopyText(ext_->pngPathArr[1], png("a1.png", UniformFrame(4, 4, 0, 0, 255, 255)));
        ext_->pngPathArrCount = 2;
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success); }
    void mirrorConfig(int32_t on) { context()->setConfig(SF_ConfigKey_IsMirror, &on); }
    // 0 red, 2 blue, -1 anything else.
    static int colourAt(const Image& img, double u, double v) {
        const Rgba c = at(img, u, v);
        return c[0] > 0.9 && c[2] < 0.1 ? 0 : c[2] > 0.9 && c[0] < 0.1 ? 2 : -1;
    }
    unsigned f_ = 0;
    std::unique_ptr<BlendAnimationExtData> ext_;
};

TEST_F(BlendAnimation, PlaySpeedHalvesTheInterval) {
    send();
    setFloat(f_, "PlaySpeed", 2);
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i, now_ += 100) seen.push_back(colourAt(apply(f_, in), 0.5, 0.5));
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 0, 2}));
}

// The sheet's interval is divided in single precision: 200 ms at speed
// 0.8 is 250 ms a frame, so the first frame still shows at 249 ms.
TEST_F(BlendAnimation, SlowPlaySpeedDividesInSinglePrecision) {
    send();
    setFloat(f_, "PlaySpeed", 0.8f);
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    const uint64_t start = now_;
    std::vector<int> seen;
    for (uint64_t t : {0, 249, 250, 499, 500}) {
        now_ = start + t;
        seen.push_back(colourAt(apply(f_, in), 0.5, 0.5));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 2, 2, 0}));
}

// With neither the engine nor the record mirrored the frame is drawn with
// u reversed; each of them alone draws it as it is.
TEST_F(BlendAnimation, MirrorSelectorInBothPaths) {
    CopyText(ext_->pngPathArr[0], png("halves.png", Halves(255)));
    ext_->pngPathArrCount = 1;
    const struct {
        int32_t engine, record;
        int left;
    } cases[] = {{1, 0, 0}, {1, 1, 2}, {0, 0, 2}, {0, 1, 0}};
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    for (const auto& k : cases)
        for (float opacity : {1.0f, 0.995f, 0.5f}) {
            mirrorConfig(k.engine);
            ext_->isMirror = k.record;
            ext_->opacity = opacity;
            send();
            const Image got = apply(f_, in);
            const Rgba left = at(got, 0.2, 0.5), right = at(got, 0.8, 0.5);
            const int l = k.left, r = 2 - k.left;
            EXPECT_NEAR(left[l], opacity, 0.02) << k.engine << k.record << " " << opacity;
            EXPECT_NEAR(left[r], 0, 0.02) << k.engine << k.record << " " << opacity;
            EXPECT_NEAR(right[r], opacity, 0.02) << k.engine << k.record << " " << opacity;
        }
}

TEST_F(BlendAnimation, PlainAlphaKeepsTheFramesAlpha) {
    CopyText(ext_->pngPathArr[0], png("half.png", UniformFrame(4, 4, 255, 0, 0, 128)));
    ext_->pngPathArrCount = 1;
    send();
    const Rgba c = at(apply(f_, UniformFrame(W, H, 0, 0, 200, 100)), 0.5, 0.5);
    EXPECT_NEAR(c[0] * 255, 128, 2);
    EXPECT_NEAR(c[2] * 255, 200 * (1 - 128 / 255.0), 2);
    EXPECT_NEAR(c[3] * 255, 100, 1);
}

// A named WebM file passes the frame through whatever its name resolves to,
// also a name that leads out of the resource folder (it is never read).
TEST_F(BlendAnimation, WebmPassesThroughUnlessSvgaIsNamed) {
    context()->setGlobalResDir(dir_.path().c_str());
    const Image in = GradientFrame(W, H);
    ext_->webmFile[0] = '\0';
    send();
    ASSERT_GT(Compare(apply(f_, in).px, in.px).max, 0);  // the PNG frames play
    for (const char* name : {"../clip.webm", "clip.webm"}) {
        CopyText(ext_->webmFile, name);
        send();
        EXPECT_EQ(Compare(apply(f_, in).px, in.px).max, 0) << name;
    }
    // An SVGA file comes first: it plays, red then blue.
    CopyText(ext_->svgaFile, svgaAnimation());
    send();
    EXPECT_EQ(colourAt(apply(f_, in), 0.5, 0.5), 0);
    now_ += 100;
    EXPECT_EQ(colourAt(apply(f_, in), 0.5, 0.5), 2);
}

TEST_F(BlendAnimation, DescriptionRoundTrip) {
    ext_->isMirror = 1, ext_->blendMode = 4, ext_->opacity = 0.75f, ext_->timeInterval = 33;
    CopyText(ext_->webmFile, "clip.webm");
    send();
    BlendAnimationFilter copy;
    copy.setType("BlendAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<BlendAnimationExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->pngPathArrCount, 2u);
    EXPECT_EQ(FieldText(back->pngPathArr[1]), FieldText(ext_->pngPathArr[1]));
    EXPECT_EQ(back->isMirror, 1);
    EXPECT_EQ(back->blendMode, 4);
    EXPECT_FLOAT_EQ(back->opacity, 0.75f);
    EXPECT_EQ(back->timeInterval, 33u);
    EXPECT_STREQ(back->webmFile, "clip.webm");
    EXPECT_TRUE(filter(f_)->paramf("PlaySpeed") != nullptr);
}

}  // namespace
