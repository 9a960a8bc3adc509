// Pupil swap on a synthetic face: the pupil squares blended inside the eye
// mask, closed eyes left alone, intensity and blend modes, and its record.
#include <cstring>
#include <initializer_list>

#include "effects/catalogue/PupilSwapFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/catalogue/tests/StateCallCount.h"
#include "effects/engine/FrameData.h"

using namespace catalogue_test;
using SaffraFilter::PupilSwapExtData;

namespace {

constexpr int W = 64, H = 48;

class PupilSwap : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        frame_ = std::make_unique<_SF_FrameData>();
        frame_->faceFrameDataArr.faceCount = 1;
        face().facePointsCount = 106;
        for (int i = 0; i < 106; ++i) set(i, 0.5f, 0.5f);
        // Each eye: corners 0.07 either side of its centre, lids 0.04 and 0.06
        // above and below, the pupil and mask centre in the middle.
        for (int e = 0; e < 2; ++e) {
            const float cx = e == 0 ? 0.35f : 0.65f;
            const int c = e == 0 ? 52 : 58;
            set(c, cx - 0.07f, 0.5f);
            set(c + 1, cx - 0.03f, 0.46f);
            set(c + 2, cx + 0.03f, 0.46f);
            set(c + 3, cx + 0.07f, 0.5f);
            set(c + 4, cx + 0.03f, 0.54f);
            set(c + 5, cx - 0.03f, 0.54f);
            set(e == 0 ? 72 : 75, cx, 0.44f);
            set(e == 0 ? 73 : 76, cx, 0.56f);
            set(e == 0 ? 74 : 77, cx, 0.49f);
            set(e == 0 ? 104 : 105, cx, 0.5f);
        }
        f_ = create("PupilSwapFilter");
        setFloat(f_, "Intensity", 1);
        setFloat(f_, "RadiusIntensity", 2);
        PupilSwapExtData ext{};
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext, sizeof ext), SF_Result_Success);
        strcpy(ext.leftPupilPath, png("left.png", UniformFrame(8, 8, 255, 0, 0, 255)).c_str());
        strcpy(ext.rightPupilPath, png("right.png", UniformFrame(8, 8, 0, 255, 0, 255)).c_str());
        strcpy(ext.maskPath, png("mask.png", UniformFrame(8, 8, 255, 255, 255, 255)).c_str());
        ext_ = ext;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    }
    _SF_FaceFrameData& face() { return frame_->faceFrameDataArr.faceItemArr[0]; }
    void set(int i, float x, float y) { face().facePoints[2 * i] = x, face().facePoints[2 * i + 1] = y; }
    std::string png(const std::string& name, const Image& img) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(SaffraFilter::SavePng(path.c_str(), img.px.data(), img.w, img.h, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    static const uint8_t* at(const Image& img, int x, int y) { return &img.px[(size_t(y) * img.w + x) * 4]; }
    // The frame of colour (30, 60, 90) through the filter, with the
    // landmarks given moved first.
    struct Move {
        int landmark;
        float x, y;
    };
    Image applyMoved(std::initializer_list<Move> moves) {
        for (const Move& m : moves) set(m.landmark, m.x, m.y);
        return apply(f_, UniformFrame(W, H, 30, 60, 90, 255), frame_.get());
    }
    std::unique_ptr<_SF_FrameData> frame_;
    unsigned f_ = 0;
    PupilSwapExtData ext_{};
};

TEST_F(PupilSwap, PupilsReplacedInsideTheEyes) {
    const Image in = UniformFrame(W, H, 30, 60, 90, 255);
    const Image got = apply(f_, in, frame_.get());
    // (20, 24) lies in the left eye's mask and square, (43, 24) in the right.
    EXPECT_EQ(at(got, 20, 24)[0], 255);
    EXPECT_EQ(at(got, 20, 24)[1], 0);
    EXPECT_EQ(at(got, 43, 24)[1], 255);
    EXPECT_EQ(at(got, 43, 24)[0], 0);
    // Outside the eyes the frame stays.
    EXPECT_EQ(at(got, 2, 2)[0], 30);
    EXPECT_EQ(at(got, 32, 40)[2], 90);

    // Intensity 0, or a blend mode past the table, leaves the frame as it is.
    setFloat(f_, "Intensity", 0);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    setFloat(f_, "Intensity", 1);
    ext_.blendMode = 9;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    // Multiply: red times the frame.
    ext_.blendMode = 2;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    const Image mul = apply(f_, in, frame_.get());
    EXPECT_EQ(at(mul, 20, 24)[0], 30);
    EXPECT_EQ(at(mul, 20, 24)[1], 0);
}

// The layers and the two pupil passes share one viewport and one switch of
// blending.
TEST_F(PupilSwap, ViewportAndBlendingAreSetOnceForAllItsDraws) {
    const Image in = UniformFrame(W, H, 30, 60, 90, 255);
    Image drawn;
    const StateCalls calls = CountFrame(context(), filter(f_), in, frame_.get(), &drawn);
    EXPECT_EQ(at(drawn, 20, 24)[0], 255);
    EXPECT_EQ(calls.viewports, 1);
    EXPECT_EQ(calls.blendOffs, 1);
}

// A nearly shut left lid: the left part of the frame up to landmark 43 is
// the input, the right pupil is still drawn.
TEST_F(PupilSwap, ClosedEyeIsLeftAlone) {
    const Image got = applyMoved({{72, 0.35f, 0.498f}, {73, 0.35f, 0.502f}});
    EXPECT_EQ(at(got, 20, 24)[0], 30);
    EXPECT_EQ(at(got, 43, 24)[1], 255);
}

// An eye whose corners coincide has an opening of no finite ratio to its
// width: it is not closed, and its pupil is drawn.
TEST_F(PupilSwap, AnEyeOfNoWidthIsNotClosed) {
    const Image got = applyMoved({{52, 0.35f, 0.5f}, {55, 0.35f, 0.5f}});
    // (23, 22) lies in the left eye's remaining mask triangles and square.
    EXPECT_EQ(at(got, 23, 22)[0], 255);
    EXPECT_EQ(at(got, 23, 22)[1], 0);
}

// The divisor of the square's half size is taken as it is: a negative one
// gives the same square (its corners turned half round), not a huge one.
TEST_F(PupilSwap, ANegativeRadiusIntensityGivesTheSameSquare) {
    const Image in = UniformFrame(W, H, 30, 60, 90, 255);
    setFloat(f_, "RadiusIntensity", 8);
    const Image plus = apply(f_, in, frame_.get());
    setFloat(f_, "RadiusIntensity", -8);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, plus.px).max, 0);
    setFloat(f_, "RadiusIntensity", 0.01f);
    EXPECT_GT(Compare(apply(f_, in, frame_.get()).px, plus.px).max, 0);
}

TEST_F(PupilSwap, MissingImagesCopyAndRecordsAreBounded) {
    PupilSwapExtData ext = ext_;
    strcpy(ext.maskPath, (dir_ / "none.png").string().c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    const Image in = GradientFrame(W, H);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    // Counts beyond the block and triangles naming missing vertices.
    ext = ext_;
    ext.maskTextureCoordsCount = 100000;
    ext.maskIndicesCount = 100000;
    ext.maskIndices[0] = 999;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    apply(f_, in, frame_.get());
    std::vector<char> text(200000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f_, text.data(), int(text.size())), SF_Result_Success);
    const unsigned g = create("PupilSwapFilter");
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
    PupilSwapExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, g, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.maskTextureCoordsCount, 212u);
    EXPECT_EQ(back.maskIndicesCount, 132u);
    // A description without a blend mode blends as soft light.
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, "{\"type\":\"PupilSwapFilter\",\"ext_data\":{}}"), SF_Result_Success);
    ASSERT_EQ(SF_GetFilterExtData(ctx_, g, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.blendMode, 4u);
}

// The squares turn with the eye line only while the landmarks are read
// (mode 106); in another mode the last centres and size stay and the
// squares are upright. An eye line at 45 degrees: a point on the pupil's
// row beyond the upright square's half size but within the diagonal is
// covered only by the turned square.
TEST_F(PupilSwap, SquaresTurnOnlyWhileLandmarksAreRead) {
    set(61, 0.72f, 0.94f);
    setFloat(f_, "RadiusIntensity", 16);
    const Image in = UniformFrame(256, 192, 30, 60, 90, 255);
    // The left pupil at (89.6, 96); its square's half size is 9.6 pixels.
    const Image turned = apply(f_, in, frame_.get());
    EXPECT_EQ(at(turned, 89, 96)[0], 255);
    EXPECT_EQ(at(turned, 77, 96)[0], 255);
    ext_.faceLandmarkMode = 68;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    const Image upright = apply(f_, in, frame_.get());
    EXPECT_EQ(at(upright, 89, 96)[0], 255);
    EXPECT_EQ(at(upright, 77, 96)[0], 30);
    EXPECT_EQ(at(upright, 81, 96)[0], 255);
}

}  // namespace
