// The face plane: the weight map drawn as a plane in head space through
// the head pose, sized by its aspect and "Size", moved and turned by its
// parameters, blended over what the output holds (never copying the input
// in), nothing drawn without an image, and its description.
#include <cmath>
#include <functional>
#include <memory>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/FaceSegmentFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 160, H = 160;

TEST(FacePlane, TurnThenTranslate) {
    const Matrix4f L = FacePlaneTransform(10, 20, 30, 3.1415927f / 2);
    const Vec3f p = L * Vec3f(1, 0, 0);
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 21, 1e-5);
    EXPECT_NEAR(p.z, 30, 1e-5);
}

class FaceSegment : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("FaceSegmentFilter");
        // Head units to clip space: 200 units span half the frame.
        _SF_FaceFrameData& f = face();
        const float mv[16] = {1 / 200.0f, 0, 0, 0, 0, -1 / 200.0f, 0, 0, 0, 0, 1 / 200.0f, 0, 0, 0, 0, 1};
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(f.headPose.modelViewMat, mv, sizeof mv);
        memcpy(f.headPose.projectionMat, id, sizeof id);
    }
    void weightMap(const Image& img) {
        char path[1024] = {};
        CopyText(path, png("weight.png", img));
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, path), SF_Result_Success);
    }
    // The filter drawn onto an output that already holds `under`.
    Image onto(const Image& in, const Image& under) {
        engine_test::HostTexture i(in.w, in.h, GL_RGBA, in.px.data()), o(under.w, under.h, GL_RGBA, under.px.data());
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyFilterRGBA(ctx_, f_, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        return Image(in.w, in.h, o.read());
    }
    static bool red(const Image& img, double u, double v) { return at(img, u, v)[0] > 0.9; }
    unsigned f_ = 0;
};

struct PlaneCase {
    const char* name;
    int mapW, mapH;
    float tx, rotate;
    // The plane's extent in the frame.
    double u0, u1, v0, v1;
};

TEST_F(FaceSegment, PlaneFollowsSizeAspectOffsetAndTurn) {
    const PlaneCase cases[] = {
        {"square", 8, 8, 0, 0, 0.25, 0.75, 0.25, 0.75},
        {"wide", 16, 8, 0, 0, 0.0, 1.0, 0.25, 0.75},
        {"moved", 8, 8, 100, 0, 0.5, 1.0, 0.25, 0.75},
        {"wideTurned", 16, 8, 0, 3.1415927f / 2, 0.25, 0.75, 0.0, 1.0},
    };
    const Image in = GradientFrame(W, H), under = UniformFrame(W, H, 0, 0, 255, 255);
    for (const PlaneCase& c : cases) {
        weightMap(UniformFrame(c.mapW, c.mapH, 255, 0, 0, 255));
        setFloat(f_, "TranslateX", c.tx);
        setFloat(f_, "Rotate", c.rotate);
        const Image got = onto(in, under);
        const double du = 0.04;
        EXPECT_TRUE(red(got, (c.u0 + c.u1) / 2, (c.v0 + c.v1) / 2)) << c.name;
        EXPECT_TRUE(red(got, c.u0 + du, c.v0 + du)) << c.name;
        EXPECT_TRUE(red(got, c.u1 - du, c.v1 - du)) << c.name;
        if (c.u0 > du) {
            EXPECT_FALSE(red(got, c.u0 - du, (c.v0 + c.v1) / 2)) << c.name;
        }
        if (c.v1 < 1 - du) {
            EXPECT_FALSE(red(got, (c.u0 + c.u1) / 2, c.v1 + du)) << c.name;
        }
        // Outside the plane the output keeps what it held.
        EXPECT_NEAR(at(got, 0.02, 0.02)[2], c.u0 < 0.02 && c.v0 < 0.02 ? 0 : 1, 0.01) << c.name;
    }
}

// A half-transparent weight map is blended over the output by its alpha.
TEST_F(FaceSegment, BlendedOverTheOutputsContent) {
    weightMap(UniformFrame(8, 8, 255, 0, 0, 128));
    const Image got = onto(GradientFrame(W, H), UniformFrame(W, H, 0, 0, 200, 255));
    const Rgba c = at(got, 0.5, 0.5);
    EXPECT_NEAR(c[0] * 255, 128, 2);
    EXPECT_NEAR(c[2] * 255, 200 * (1 - 128 / 255.0), 2);
}

TEST_F(FaceSegment, NothingDrawnWithoutAnImage) {
    const Image under = UniformFrame(W, H, 10, 20, 30, 255);
    EXPECT_EQ(Compare(onto(GradientFrame(W, H), under).px, under.px).max, 0);
    char path[1024] = "missing.png";
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, path), SF_Result_Success);
    EXPECT_EQ(Compare(onto(GradientFrame(W, H), under).px, under.px).max, 0);
}

// The debug image marks the face's own landmarks only: a 68-point face
// shows 68 points, not what the record holds past them. Both head-plane
// filters, each given a picture so that it draws.
TEST_F(FaceSegment, DebugPointsAreTheFacesOwn) {
    const std::string picture = png("plane.png", UniformFrame(8, 8, 255, 0, 0, 255));
    const struct {
        const char* type;
        std::function<void(unsigned)> give;
    } cases[] = {
        {"FaceSegmentFilter",
         [&](unsigned id) {
             char path[1024] = {};
             CopyText(path, picture);
             ASSERT_EQ(SF_SetFilterExtData(ctx_, id, path), SF_Result_Success);
         }},
        {"Face3dPlaneAnimationFilter",
         [&](unsigned id) {
             auto e = std::make_unique<Face3dPlaneAnimationExtData>();
             ASSERT_EQ(SF_GetFilterExtData(ctx_, id, e.get(), sizeof *e), SF_Result_Success);
             CopyText(e->pngPathArr[0], picture);
             e->pngPathArrCount = 1;
             ASSERT_EQ(SF_SetFilterExtData(ctx_, id, e.get()), SF_Result_Success);
         }},
    };
    _SF_FaceFrameData& f = face();
    f.facePointsCount = 68;
    for (int i = 0; i < 106; ++i) {
        // The face's points near the top left corner, the rest at the centre.
        f.facePoints[2 * i] = i < 68 ? 0.1f : 0.5f;
        f.facePoints[2 * i + 1] = i < 68 ? 0.1f : 0.5f;
    }
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    for (const auto& c : cases) {
        const unsigned id = create(c.type);
        c.give(id);
        filter(id)->setDebug(true);
        Image debug;
        apply(id, in, frame_.get(), &debug);
        EXPECT_GT(at(debug, 0.1, 0.1)[1], 0.9) << c.type;
        EXPECT_LT(at(debug, 0.5, 0.5)[1], 0.1) << c.type;
    }
}

TEST_F(FaceSegment, DescriptionRoundTrip) {
    char path[1024] = "faces/weight.png";
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, path), SF_Result_Success);
    FaceSegmentFilter copy;
    copy.setType("FaceSegmentFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    char back[1024] = {};
    copy.extData(back, sizeof back);
    EXPECT_STREQ(back, "faces/weight.png");
    // Without "ext_data" the path stays.
    ASSERT_EQ(copy.readObject("{\"type\":\"FaceSegmentFilter\"}"), 0);
    copy.extData(back, sizeof back);
    EXPECT_STREQ(back, "faces/weight.png");
}

}  // namespace
