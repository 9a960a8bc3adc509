// The facial mask: a synthetic face whose landmarks are the mask layout's
// texture coordinates lays each mask texel on the same place of the frame;
// the blend pass mixes it in at the filter's intensity, the seamless blend
// keeps the mask's detail over the frame's blurred colour inside the
// weight map's region; 68-point layouts take the reduction table; the
// description's defaults and bounds; a blend mode outside the table keeps
// the pass of the last good one, for the still and the animated mask; a
// mesh with no triangles draws nothing, but the blend still runs.
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/FacialMaskFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 160, H = 160;

class FacialMask : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("FacialMaskFilter");
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext_, sizeof ext_), SF_Result_Success);
    }
    void setMask(const Image& img, const Image* weight = nullptr) {
        strcpy(ext_.maskPath, png("mask.png", img).c_str());
        if (weight) strcpy(ext_.weightMapPath, png("weight.png", *weight).c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    }
    unsigned f_ = 0;
    FacialMaskExtData ext_{};
};

TEST_F(FacialMask, DefaultsAndPassThroughWithoutImage) {
    EXPECT_EQ(ext_.textureCoordsCount, 222u);
    EXPECT_EQ(ext_.indicesCount, 522u);
    EXPECT_EQ(ext_.weightMapIndicesCount, 546u);
    EXPECT_EQ(ext_.landmarkMode, 106);
    const Image in = GradientFrame(W, H);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
}

TEST_F(FacialMask, BlendPassAtIntensity) {
    const Image in = UniformFrame(W, H, 40, 60, 200, 255), layer = CoordImage(64, 64, 200);
    setMask(layer);
    setFloat(f_, "Intensity", 0.6f);
    const Image got = apply(f_, in, frame_.get());
    const auto centres = LandmarkCentres(MaskLayout(), W, H);
    ASSERT_GT(centres.size(), 60u);
    EXPECT_LE(WorstAtCentres(centres, got, layer, in, MixedAt(0.6)), 3.0);
    for (size_t i = 3; i < got.px.size(); i += 4) ASSERT_EQ(got.px[i], 255);
}

// Deep inside the face (every blur sample inside the mask), the seamless
// result is the mask's detail over the frame: mask + frame - blurred mask.
TEST_F(FacialMask, SeamlessBlendKeepsTheMaskDetailOverTheFrame) {
    const Image in = UniformFrame(W, H, 60, 90, 120, 255), layer = CoordImage(64, 64, 255);
    const Image weight = UniformFrame(8, 8, 255, 255, 255, 255);
    ext_.isSeamlessBlend = 1;
    setMask(layer, &weight);
    setFloat(f_, "Intensity", 0.8f);
    const Image got = apply(f_, in, frame_.get());
    int checked = 0;
    EXPECT_LE(SeamlessWorst(got, layer, in, MaskLayout(), {0, -1, 1, -5, 5, -9, 9, -13, 13, -17, 17}, 0.8, &checked),
              3.0);
    EXPECT_GT(checked, 20);
    // Outside the face the frame is untouched.
    EXPECT_EQ(Compare(std::vector<uint8_t>(got.px.begin(), got.px.begin() + 4 * W),
                      std::vector<uint8_t>(in.px.begin(), in.px.begin() + 4 * W), false)
                  .max,
              0);
}

struct ZeroCase {
    const char* name;
    int seamless;
    bool weightImage;
};
class MaskAtZero : public FacialMask, public ::testing::WithParamInterface<ZeroCase> {};

// At intensity 0 every branch gives the frame back (alpha made opaque),
// the seamless one without a weight image falling back to the blend pass.
TEST_P(MaskAtZero, FrameComesBack) {
    const Image in = GradientFrame(W, H), weight = UniformFrame(8, 8, 255, 255, 255, 255);
    ext_.isSeamlessBlend = GetParam().seamless;
    setMask(CoordImage(32, 32, 255), GetParam().weightImage ? &weight : nullptr);
    setFloat(f_, "Intensity", 0);
    EXPECT_LE(Compare(apply(f_, in, frame_.get()).px, in.px, false).max, 1);
}

INSTANTIATE_TEST_SUITE_P(Face, MaskAtZero,
                         ::testing::Values(ZeroCase{"blend", 0, false}, ZeroCase{"seamless", 1, true},
                                           ZeroCase{"seamlessWithoutWeight", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Debug points show which landmarks the mesh took: a 68-point layout on a
// 106-point face skips the odd contour points.
TEST_F(FacialMask, SixtyEightPointLayoutTakesTheReductionTable) {
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    setMask(UniformFrame(8, 8, 0, 0, 0, 0));
    filter(f_)->setDebug(true);
    const _SF_FaceFrameData& f = face();
    auto greenAt = [&](const Image& d, int point) {
        return at(d, f.facePoints[2 * point], f.facePoints[2 * point + 1])[1] > 0.9;
    };
    Image debug;
    apply(f_, in, frame_.get(), &debug);
    EXPECT_TRUE(greenAt(debug, 1));
    EXPECT_TRUE(greenAt(debug, 104));
    ext_.landmarkMode = 68;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    apply(f_, in, frame_.get(), &debug);
    EXPECT_FALSE(greenAt(debug, 1));
    EXPECT_TRUE(greenAt(debug, 2));
    EXPECT_TRUE(greenAt(debug, 33));
    EXPECT_TRUE(greenAt(debug, 84));
    EXPECT_FALSE(greenAt(debug, 104));
}

// The forehead follows the landmark mode: with mode 50 the mesh's vertices
// 50..54 are the forehead and 55 points are shown, so the pupils (face points
// 104 and 105) are not among them. A mode past the vertex array is taken as 106.
TEST_F(FacialMask, TheForeheadFollowsTheLandmarkMode) {
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    setMask(UniformFrame(8, 8, 0, 0, 0, 0));
    filter(f_)->setDebug(true);
    const _SF_FaceFrameData& f = face();
    const FaceLayout& layout = MaskLayout();
    struct Case {
        int32_t mode;
        bool pupils;
    };
    for (const Case& c : {Case{50, false}, Case{120, true}, Case{106, true}}) {
        SCOPED_TRACE(c.mode);
        ext_.landmarkMode = c.mode;
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
        Image debug;
        apply(f_, in, frame_.get(), &debug);
        auto greenAt = [&](double u, double v) { return at(debug, u, v)[1] > 0.9; };
        for (int point : {104, 105}) EXPECT_EQ(greenAt(f.facePoints[2 * point], f.facePoints[2 * point + 1]), c.pupils);
        EXPECT_TRUE(greenAt(f.facePoints[2 * 30], f.facePoints[2 * 30 + 1]));
        // The middle forehead point, where the pose puts the layout's vertex 108.
        EXPECT_TRUE(greenAt(layout.coords[2 * 108], layout.coords[2 * 108 + 1] + 0.01));
    }
}

TEST_F(FacialMask, DescriptionDefaultsAndBounds) {
    ext_.blendMode = 3;
    ext_.isSeamlessBlend = 1;
    strcpy(ext_.weightMapPath, "w.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    FacialMaskFilter copy;
    copy.setType("FacialMaskFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    FacialMaskExtData back{};
    copy.extData(&back, sizeof back);
    EXPECT_EQ(memcmp(&back, &ext_, sizeof back), 0);
    // Left-out keys: landmark mode 68, the weight layout kept.
    FacialMaskFilter bare;
    bare.setType("FacialMaskFilter");
    ASSERT_EQ(bare.readObject("{\"type\":\"FacialMaskFilter\",\"ext_data\":{\"indicesCount\":70000,"
                              "\"textureCoordsCount\":4000000000}}"),
              0);
    bare.extData(&back, sizeof back);
    EXPECT_EQ(back.landmarkMode, 68);
    EXPECT_EQ(back.weightMapIndicesCount, 546u);
    EXPECT_EQ(back.weightMapTextureCoordsCount, 222u);
    EXPECT_EQ(back.indicesCount, 600u);
    EXPECT_EQ(back.textureCoordsCount, 222u);
}

// Torn down, the filter passes frames through until a record or a
// description with its own object comes; a description without one
// changes nothing.
TEST_F(FacialMask, DescriptionWithoutItsObjectChangesNothing) {
    const Image in = UniformFrame(W, H, 40, 60, 200, 255), layer = CoordImage(64, 64, 200);
    setMask(layer);
    const auto centres = LandmarkCentres(MaskLayout(), W, H);
    auto drawn = [&](const Image& got) { return WorstAtCentres(centres, got, layer, in, MixedAt(1.0)) <= 3.0; };
    ASSERT_TRUE(drawn(apply(f_, in, frame_.get())));
    const std::string description = filter(f_)->writeObject(false);
    filter(f_)->tearDown();
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    ASSERT_EQ(filter(f_)->readObject("{\"type\":\"FacialMaskFilter\"}"), 0);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    ASSERT_EQ(filter(f_)->readObject(description), 0);
    EXPECT_TRUE(drawn(apply(f_, in, frame_.get())));
}

// Sends a record of the filter's own with a blend mode and, unless the
// path is empty, that mask image (the animated mask's only frame).
using SendMask = void (*)(unsigned ctx, unsigned f, int32_t mode, const std::string& image);

void SendStillMask(unsigned ctx, unsigned f, int32_t mode, const std::string& image) {
    FacialMaskExtData e{};
    ASSERT_EQ(SF_GetFilterExtData(ctx, f, &e, sizeof e), SF_Result_Success);
    e.blendMode = mode;
    CopyText(e.maskPath, image);
    ASSERT_EQ(SF_SetFilterExtData(ctx, f, &e), SF_Result_Success);
}

void SendAnimatedMask(unsigned ctx, unsigned f, int32_t mode, const std::string& image) {
    auto e = std::make_unique<FacialMaskAnimationExtData>();
    ASSERT_EQ(SF_GetFilterExtData(ctx, f, e.get(), sizeof *e), SF_Result_Success);
    e->blendMode = mode;
    e->maskPngArrCount = image.empty() ? 0 : 1;
    CopyText(e->maskPngArr[0], image);
    ASSERT_EQ(SF_SetFilterExtData(ctx, f, e.get()), SF_Result_Success);
}

struct KeptModeCase {
    const char* name;
    const char* filter;
    SendMask send;
};
class KeptBlendMode : public FaceFilterTest, public ::testing::WithParamInterface<KeptModeCase> {};

// The pass of a good mode is taken with every face, also while there is
// no image to draw; a later mode outside the table draws with it.
TEST_P(KeptBlendMode, ModeOutsideTheTableKeepsTheEarlierPass) {
    const KeptModeCase& c = GetParam();
    const unsigned f = create(c.filter);
    const Image in = UniformFrame(W, H, 40, 60, 200, 255), layer = CoordImage(64, 64, 200);
    c.send(ctx_, f, 0, "");
    EXPECT_EQ(Compare(apply(f, in, frame_.get()).px, in.px).max, 0);
    c.send(ctx_, f, 25, png("mask.png", layer));
    setFloat(f, "Intensity", 0.6f);
    const auto centres = LandmarkCentres(MaskLayout(), W, H);
    EXPECT_LE(WorstAtCentres(centres, apply(f, in, frame_.get()), layer, in, MixedAt(0.6)), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Face, KeptBlendMode,
                         ::testing::Values(KeptModeCase{"still", "FacialMaskFilter", &SendStillMask},
                                           KeptModeCase{"animated", "FacialMaskAnimationFilter", &SendAnimatedMask}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends a record of the filter's own with `image` as its mask (the
// animated mask's only frame), the seamless blend over `weight` unless that
// is empty, and the mask's or the weight map's triangles left out.
struct Emptied {
    bool mask, weight;
};
using SendEmptied = void (*)(unsigned ctx, unsigned f, const std::string& image, const std::string& weight,
                             Emptied empty);

template <typename Ext>
void SendEmptiedMesh(unsigned ctx, unsigned f, const std::string& image, const std::string& weight, Emptied empty) {
    auto e = std::make_unique<Ext>();
    ASSERT_EQ(SF_GetFilterExtData(ctx, f, e.get(), sizeof *e), SF_Result_Success);
    if constexpr (std::is_same_v<Ext, FacialMaskExtData>) {
        CopyText(e->maskPath, image);
    } else {
        e->maskPngArrCount = 1;
        CopyText(e->maskPngArr[0], image);
    }
    CopyText(e->weightMapPath, weight);
    e->isSeamlessBlend = weight.empty() ? 0 : 1;
    if (empty.mask) e->indicesCount = 0;
    if (empty.weight) e->weightMapIndicesCount = 0;
    ASSERT_EQ(SF_SetFilterExtData(ctx, f, e.get()), SF_Result_Success);
}

struct EmptiedCase {
    const char* name;
    const char* filter;
    SendEmptied send;
};
class EmptiedMesh : public FaceFilterTest, public ::testing::WithParamInterface<EmptiedCase> {};

// With no mask triangles the blend pass still writes the frame (opaque) and
// the debug view still shows the landmarks.
TEST_P(EmptiedMesh, NoMaskTrianglesStillBlendTheFrame) {
    const EmptiedCase& c = GetParam();
    const unsigned f = create(c.filter);
    filter(f)->setDebug(true);
    const Image in = UniformFrame(W, H, 40, 60, 200, 128);
    c.send(ctx_, f, png("mask.png", CoordImage(64, 64, 255)), "", {true, false});
    Image debug;
    const Image got = apply(f, in, frame_.get(), &debug);
    Image opaque = in;
    for (size_t i = 3; i < opaque.px.size(); i += 4) opaque.px[i] = 255;
    EXPECT_LE(Compare(got.px, opaque.px).max, 1);
    const _SF_FaceFrameData& fp = face();
    EXPECT_GT(at(debug, fp.facePoints[2 * 30], fp.facePoints[2 * 30 + 1])[1], 0.9);
}

// A weight map without triangles is an empty region: the seamless blend
// leaves the frame as it is, rather than drawing the mask another way.
TEST_P(EmptiedMesh, NoWeightTrianglesLeaveAnEmptyRegion) {
    const EmptiedCase& c = GetParam();
    const unsigned f = create(c.filter);
    const Image in = UniformFrame(W, H, 40, 60, 200, 255);
    c.send(ctx_, f, png("mask.png", CoordImage(64, 64, 255)), png("weight.png", UniformFrame(8, 8, 255, 255, 255, 255)),
           {false, true});
    EXPECT_LE(Compare(apply(f, in, frame_.get()).px, in.px).max, 1);
}

INSTANTIATE_TEST_SUITE_P(Face, EmptiedMesh,
                         ::testing::Values(EmptiedCase{"still", "FacialMaskFilter",
                                                       &SendEmptiedMesh<FacialMaskExtData>},
                                           EmptiedCase{"animated", "FacialMaskAnimationFilter",
                                                       &SendEmptiedMesh<FacialMaskAnimationExtData>}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
