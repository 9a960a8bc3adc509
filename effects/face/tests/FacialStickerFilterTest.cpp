// The facial sticker: a synthetic face whose landmarks are the sticker
// layout's texture coordinates lays each sticker texel on the same place
// of the frame, drawn over the frame with alpha or through a blend pass;
// the outline ring scales about its centre; descriptions round-trip.
#include "effects/face/FacialStickerFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 160, H = 160;

class FacialSticker : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        setFace(StickerLayout());
        f_ = create("FacialStickerFilter");
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext_, sizeof ext_), SF_Result_Success);
    }
    void setSticker(const Image& img) {
        strcpy(ext_.maskPath, png("sticker.png", img).c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    }
    unsigned f_ = 0;
    FacialStickerExtData ext_{};
};

TEST_F(FacialSticker, DefaultsAndPassThroughWithoutImage) {
    EXPECT_EQ(ext_.textureCoordsCount, 298u);
    EXPECT_EQ(ext_.indicesCount, 750u);
    EXPECT_EQ(ext_.landmarkMode, 106);
    EXPECT_EQ(ext_.CenterpointIndex, 0);
    const Image in = GradientFrame(W, H);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    strcpy(ext_.maskPath, "missing.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
}

struct PathCase {
    const char* name;
    int isBlendMode;
    float intensity;
};

class StickerPaths : public FacialSticker, public ::testing::WithParamInterface<PathCase> {};

// Alpha over the frame, or the normal blend pass at the filter's
// intensity; the sticker keeps its place on the face either way.
TEST_P(StickerPaths, StickerLandsOnItsOwnCoordinates) {
    const PathCase& p = GetParam();
    const Image in = UniformFrame(W, H, 40, 60, 200, 255), layer = CoordImage(64, 64, 180);
    ext_.isBlendMode = p.isBlendMode;
    setSticker(layer);
    setFloat(f_, "Intensity", p.intensity);
    const Image got = apply(f_, in, frame_.get());
    const auto centres = LandmarkCentres(StickerLayout(), W, H);
    ASSERT_GT(centres.size(), 60u);
    const double worst = WorstAtCentres(centres, got, layer, in, MixedAt(p.isBlendMode ? p.intensity : 1.0));

    EXPECT_LE(worst, 3.0);
    // Far from the face the frame is untouched.
    EXPECT_EQ(Compare(std::vector<uint8_t>(got.px.begin(), got.px.begin() + 4 * W),
                      std::vector<uint8_t>(in.px.begin(), in.px.begin() + 4 * W), false)
                  .max,
              0);
}

// Both paths leave the clear colour at transparent black, the alpha-over
// path too although it clears nothing: a later pass that clears without
// choosing a colour gets the same either way.
TEST_P(StickerPaths, LeavesTheClearColourTransparentBlack) {
    ext_.isBlendMode = GetParam().isBlendMode;
    setSticker(CoordImage(64, 64, 180));
    glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
    apply(f_, UniformFrame(W, H, 40, 60, 200, 255), frame_.get());
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (GLfloat c : clear) EXPECT_EQ(c, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Face, StickerPaths,
                         ::testing::Values(PathCase{"alphaOver", 0, 0.3f}, PathCase{"normalBlend", 1, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// With XScale 2 the ring lies twice as far from the centre landmark as the
// contour: a pixel between the contour and that ring is painted; with
// XScale 1 the ring collapses onto the contour and leaves it alone.
TEST_F(FacialSticker, OutlineRingScalesAboutTheCentre) {
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    setSticker(UniformFrame(8, 8, 255, 255, 255, 255));
    const _SF_FaceFrameData& f = face();
    const double cx = f.facePoints[2 * 43];
    const double px = f.facePoints[2 * 8], py = f.facePoints[2 * 8 + 1];
    // Left of contour point 8, 1.3 times its distance from the centre.
    const double u = cx + (px - cx) * 1.3;
    Image got = apply(f_, in, frame_.get());
    EXPECT_EQ(at(got, u, py)[0], 0.0);
    setFloat(f_, "XScale", 2);
    got = apply(f_, in, frame_.get());
    EXPECT_GT(at(got, u, py)[0], 0.9);
    // YScale alone leaves the sideways ring where it was.
    setFloat(f_, "XScale", 1);
    setFloat(f_, "YScale", 2);
    got = apply(f_, in, frame_.get());
    EXPECT_EQ(at(got, u, py)[0], 0.0);
}

// Eye widening moves the eye points away from their centres, so the
// sticker texels around the eyes land elsewhere; a face with fewer than
// 106 points is widened by the same rule as a full one.
class EyeWidening : public FacialSticker, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(EyeWidening, EyePointsMoveAwayFromTheirCentres) {
    face().facePointsCount = GetParam();
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    setSticker(CoordImage(64, 64, 255));
    const Image plain = apply(f_, in, frame_.get());
    setFloat(f_, "EyeXScale", 3);
    setFloat(f_, "EyeYScale", 3);
    const Image wide = apply(f_, in, frame_.get());
    // The box around the left eye's points (52..57, 72, 73) and centre 74.
    const _SF_FaceFrameData& f = face();
    double x0 = 1, x1 = 0, y0 = 1, y1 = 0;
    for (int i : {52, 53, 54, 55, 56, 57, 72, 73, 74}) {
        x0 = std::min<double>(x0, f.facePoints[2 * i]), x1 = std::max<double>(x1, f.facePoints[2 * i]);
        y0 = std::min<double>(y0, f.facePoints[2 * i + 1]), y1 = std::max<double>(y1, f.facePoints[2 * i + 1]);
    }
    int changed = 0;
    for (int y = int(y0 * H); y <= int(y1 * H); ++y)
        for (int x = int(x0 * W); x <= int(x1 * W); ++x)
            changed += std::abs(int(plain.px[(size_t(y) * W + x) * 4]) - int(wide.px[(size_t(y) * W + x) * 4])) > 8;
    EXPECT_GT(changed, 3);
}

INSTANTIATE_TEST_SUITE_P(Face, EyeWidening, ::testing::Values(106u, 100u));

TEST_F(FacialSticker, DescriptionRoundTripAndReaderDefaults) {
    ext_.blendMode = 7;
    ext_.isBlendMode = 1;
    ext_.landmarkMode = 106;
    ext_.CenterpointIndex = 3;
    strcpy(ext_.maskPath, "paint.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    const std::string json = filter(f_)->writeObject(false);
    FacialStickerFilter copy;
    copy.setType("FacialStickerFilter");
    ASSERT_EQ(copy.readObject(json), 0);
    FacialStickerExtData back{};
    copy.extData(&back, sizeof back);
    EXPECT_EQ(memcmp(&back, &ext_, offsetof(FacialStickerExtData, reserved)), 0);
    EXPECT_EQ(back.blendMode, 7);
    EXPECT_EQ(back.isBlendMode, 1);
    EXPECT_EQ(back.CenterpointIndex, 3);
    // Keys left out take the reader's own defaults.
    FacialStickerFilter bare;
    bare.setType("FacialStickerFilter");
    ASSERT_EQ(bare.readObject("{\"type\":\"FacialStickerFilter\",\"ext_data\":{\"maskPath\":\"x.png\"}}"), 0);
    bare.extData(&back, sizeof back);
    EXPECT_EQ(back.landmarkMode, 68);
    EXPECT_EQ(back.CenterpointIndex, 1);
    EXPECT_EQ(back.textureCoordsCount, 0u);
    EXPECT_STREQ(back.maskPath, "x.png");
    // Counts beyond the record are cut to it.
    ASSERT_EQ(bare.readObject("{\"type\":\"FacialStickerFilter\",\"ext_data\":{\"textureCoordsCount\":5000,"
                              "\"indicesCount\":90000}}"),
              0);
    bare.extData(&back, sizeof back);
    EXPECT_EQ(back.textureCoordsCount, 298u);
    EXPECT_EQ(back.indicesCount, 800u);
}

}  // namespace
