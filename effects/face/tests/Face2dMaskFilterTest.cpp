// The plain 2D face mask: straight over the frame with alpha for the
// normal mode at full intensity, through the blend pass otherwise; a
// 68-point layout on a 106-point face follows this filter's own reduction
// order; a mesh with no triangles draws nothing, but the blend pass and
// the debug view still run.
#include <map>

#include "effects/face/Face2dMaskFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 160, H = 160;

class Face2dMask : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        setFace(LandmarkLayout());
        f_ = create("Face2dMaskFilter");
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext_, sizeof ext_), SF_Result_Success);
    }
    void setMask(const Image& img) {
        strcpy(ext_.faceMaskPath, png("mask.png", img).c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    }
    unsigned f_ = 0;
    Face2dMaskExtData ext_{};
};

struct PathCase {
    const char* name;
    float intensity;
    bool direct;
};
class Face2dPaths : public Face2dMask, public ::testing::WithParamInterface<PathCase> {};

// Above 0.99 the normal mode draws with GL blending (alpha: a^2 + frame
// alpha x (1 - a)); at 0.99 it takes the blend pass (alpha 1).
TEST_P(Face2dPaths, MaskLandsOnItsOwnCoordinates) {
    EXPECT_EQ(ext_.indicesCount, 489u);
    const Image in = UniformFrame(W, H, 40, 60, 200, 128), layer = CoordImage(64, 64, 160);
    setMask(layer);
    setFloat(f_, "Intensity", GetParam().intensity);
    const Image got = apply(f_, in, frame_.get());
    const auto centres = LandmarkCentres(LandmarkLayout(), W, H);
    ASSERT_GT(centres.size(), 60u);
    EXPECT_LE(WorstAtCentres(centres, got, layer, in, MixedAt(GetParam().intensity)), 3.0);
    const double a = 160 / 255.0;
    const double alpha = GetParam().direct ? a * a + (128 / 255.0) * (1 - a) : 1.0;
    EXPECT_NEAR(at(got, centres[0].u, centres[0].v)[3], alpha, 2 / 255.0);
}

INSTANTIATE_TEST_SUITE_P(Face, Face2dPaths,
                         ::testing::Values(PathCase{"direct", 0.995f, true}, PathCase{"blendPass", 0.99f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 68-vertex layout made from the reference coordinates in this filter's
// reduction order lands on its own coordinates again.
TEST_F(Face2dMask, SixtyEightPointLayoutFollowsItsReductionOrder) {
    const FaceLayout full = LandmarkLayout();
    std::map<int, int> vertexOf;
    std::vector<float> coords;
    for (int i = 0; i < 68; ++i) {
        vertexOf[Face2dReduction68[i]] = i;
        coords.push_back(full.coords[2 * Face2dReduction68[i]]);
        coords.push_back(full.coords[2 * Face2dReduction68[i] + 1]);
    }
    std::vector<uint16_t> indices;
    for (int t = 0; t < full.triangles; ++t) {
        const uint16_t* i = &full.indices[3 * t];
        if (vertexOf.count(i[0]) && vertexOf.count(i[1]) && vertexOf.count(i[2]))
            for (int k = 0; k < 3; ++k) indices.push_back(static_cast<uint16_t>(vertexOf[i[k]]));
    }
    ASSERT_GT(indices.size(), 90u);
    std::copy(coords.begin(), coords.end(), ext_.textureCoords);
    ext_.textureCoordsCount = static_cast<uint32_t>(coords.size());
    std::copy(indices.begin(), indices.end(), ext_.indices);
    ext_.indicesCount = static_cast<uint32_t>(indices.size());
    ext_.landmarkMode = 68;
    const Image in = UniformFrame(W, H, 0, 0, 0, 255), layer = CoordImage(64, 64, 255);
    setMask(layer);
    const Image got = apply(f_, in, frame_.get());
    std::vector<Centre> centres;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        double u = 0, v = 0;
        for (int k = 0; k < 3; ++k) u += coords[2 * indices[t + k]] / 3, v += coords[2 * indices[t + k] + 1] / 3;
        centres.push_back({u, v});
    }
    EXPECT_LE(WorstAtCentres(centres, got, layer, in, MixedAt(1.0)), 3.0);
}

TEST_F(Face2dMask, DescriptionDefaultsAndBounds) {
    ext_.blendMode = 12;
    strcpy(ext_.faceMaskPath, "m.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    Face2dMaskFilter copy;
    copy.setType("Face2dMaskFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    Face2dMaskExtData back{};
    copy.extData(&back, sizeof back);
    EXPECT_EQ(memcmp(&back, &ext_, sizeof back), 0);
    ASSERT_EQ(copy.readObject("{\"type\":\"Face2dMaskFilter\",\"ext_data\":{\"textureCoordsCount\":999}}"), 0);
    copy.extData(&back, sizeof back);
    EXPECT_EQ(back.landmarkMode, 68);
    EXPECT_EQ(back.textureCoordsCount, 212u);
    EXPECT_EQ(back.indicesCount, 0u);
    // Nothing to draw: the frame passes through.
    const Image in = GradientFrame(W, H);
    ext_ = back;
    strcpy(ext_.faceMaskPath, png("m2.png", CoordImage(8, 8, 255)).c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
}

TEST_F(Face2dMask, NoTrianglesStillBlendTheFrame) {
    filter(f_)->setDebug(true);
    ext_.indicesCount = 0;
    setMask(CoordImage(64, 64, 255));
    setFloat(f_, "Intensity", 0.5f);
    const Image in = UniformFrame(W, H, 40, 60, 200, 128);
    Image debug;
    const Image got = apply(f_, in, frame_.get(), &debug);
    Image opaque = in;
    for (size_t i = 3; i < opaque.px.size(); i += 4) opaque.px[i] = 255;
    EXPECT_LE(Compare(got.px, opaque.px).max, 1);
    const _SF_FaceFrameData& fp = face();
    EXPECT_GT(at(debug, fp.facePoints[2 * 30], fp.facePoints[2 * 30 + 1])[1], 0.9);
}

}  // namespace
