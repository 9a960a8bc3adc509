// The animated facial mask: its frames step over the face on the filter's
// clock at the context's play speed, the intensity weighs the blend passes
// but not the seamless blend, a filter without frames passes the frame
// through, and its description.
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 160, H = 160;

class FacialMaskAnimation : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("FacialMaskAnimationFilter");
        ext_ = std::make_unique<FacialMaskAnimationExtData>();
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, ext_.get(), sizeof *ext_), SF_Result_Success);
        EXPECT_EQ(ext_->timeInterval, 200u);
        EXPECT_EQ(ext_->reserved0, -1);
        EXPECT_EQ(ext_->indicesCount, 522u);
        const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (int i = 0; i < 3; ++i)
            CopyText(ext_->maskPngArr[i], png("m" + std::to_string(i) + ".png",
                                              UniformFrame(8, 8, colours[i][0], colours[i][1], colours[i][2], 255)));
        ext_->maskPngArrCount = 3;
        ext_->timeInterval = 100;
        centres_ = LandmarkCentres(MaskLayout(), W, H);
        ASSERT_GT(centres_.size(), 60u);
    }
    void send() { ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success); }
    void speed(float s) { context()->setConfig(SF_ConfigKey_Animation2DPlaySpeed, &s); }
    // The strongest channel at every landmark centre, or -1 when they differ.
    int channel(const Image& got) {
        int seen = -2;
        for (const Centre& c : centres_) {
            const Rgba p = at(got, c.u, c.v);
            const int k = p[0] > 0.9 ? 0 : p[1] > 0.9 ? 1 : p[2] > 0.9 ? 2 : -1;
            if (seen != -2 && k != seen) return -1;
            seen = k;
        }
        return seen;
    }
    unsigned f_ = 0;
    std::unique_ptr<FacialMaskAnimationExtData> ext_;
    std::vector<Centre> centres_;
};

TEST_F(FacialMaskAnimation, FramesStepAtThePlaySpeed) {
    send();
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i, now_ += 100) seen.push_back(channel(apply(f_, in, frame_.get())));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    // Twice the speed: 50 ms a frame, and the images are not reloaded.
    speed(2);
    seen.clear();
    for (int i = 0; i < 3; ++i, now_ += 50) seen.push_back(channel(apply(f_, in, frame_.get())));
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 1}));
}

TEST_F(FacialMaskAnimation, WithoutFramesTheFramePassesThrough) {
    ext_->maskPngArrCount = 0;
    send();
    const Image in = GradientFrame(W, H);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
}

// Intensity 0 hides the mask in the blend pass; the seamless blend still
// draws it at full strength.
TEST_F(FacialMaskAnimation, IntensityWeighsOnlyTheBlendPasses) {
    const Image in = UniformFrame(W, H, 60, 90, 120, 255);
    const Image layer = CoordImage(64, 64, 255), weight = UniformFrame(8, 8, 255, 255, 255, 255);
    CopyText(ext_->maskPngArr[0], png("coords.png", layer));
    ext_->maskPngArrCount = 1;
    send();
    setFloat(f_, "Intensity", 0);
    EXPECT_LE(Compare(apply(f_, in, frame_.get()).px, in.px, false).max, 1);
    CopyText(ext_->weightMapPath, png("weight.png", weight));
    ext_->isSeamlessBlend = 1;
    send();
    const Image got = apply(f_, in, frame_.get());
    int checked = 0;
    EXPECT_LE(SeamlessWorst(got, layer, in, MaskLayout(), {0, -1, 1, -5, 5, -9, 9, -13, 13, -17, 17}, 1.0, &checked),
              3.0);
    EXPECT_GT(checked, 20);
}

TEST_F(FacialMaskAnimation, DescriptionRoundTrip) {
    ext_->blendMode = 5, ext_->isSeamlessBlend = 1, ext_->landmarkMode = 68;
    CopyText(ext_->weightMapPath, "w.png");
    send();
    FacialMaskAnimationFilter copy;
    copy.setType("FacialMaskAnimationFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<FacialMaskAnimationExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->maskPngArrCount, 3u);
    EXPECT_EQ(FieldText(back->maskPngArr[2]), FieldText(ext_->maskPngArr[2]));
    EXPECT_STREQ(back->weightMapPath, "w.png");
    EXPECT_EQ(back->timeInterval, 100u);
    EXPECT_EQ(back->blendMode, 5);
    EXPECT_EQ(back->isSeamlessBlend, 1);
    EXPECT_EQ(back->landmarkMode, 68);
    EXPECT_EQ(memcmp(back->indices, ext_->indices, sizeof back->indices), 0);
    // Without "ext_data" nothing changes.
    ASSERT_EQ(copy.readObject("{\"type\":\"FacialMaskAnimationFilter\"}"), 0);
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->maskPngArrCount, 3u);
}

}  // namespace
