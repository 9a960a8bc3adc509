// The face segmentation scene: the face plane drawn on every face (or on
// the one the frame names) makes the mask the clone scene's chains join
// through; frames without faces or lists pass; its record.
#include <cstring>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/FaceSegmentScene.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;

// Its clone matrix: the quad's corners land at (tx + 0.5, ty + 0.5) plus
// the turned, scaled corner, in texture coordinates, each axis with its
// own scale.
TEST(FaceSegmentSceneMatrixTest, CornersLandWhereTheParametersSay) {
    const struct {
        float sx, sy, tx, ty, deg;
        float cx, cy;  // the corner
        double u, v;   // where it lands
    } cases[] = {{0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1},
                 {0.25f, 0.5f, 0, 0, 0, 1, 1, 0.75, 1},
                 {0.25f, 0.125f, 0.1f, -0.2f, 0, -1, 1, 0.35, 0.425},
                 {0.25f, 0.5f, 0, 0, 90, 1, 1, 0, 0.75},
                 {0.5f, 0.5f, -0.5f, 0.5f, 180, 1, -1, -0.5, 1.5}};
    for (const auto& c : cases) {
        const Vec4f p = FaceSegmentScene::buildMatrix(c.sx, c.sy, c.tx, c.ty, c.deg) * Vec4f(c.cx, c.cy, 0, 1);
        EXPECT_NEAR((p.x + 1) / 2, c.u, 1e-5) << c.sx << " " << c.sy << " " << c.deg;
        EXPECT_NEAR((p.y + 1) / 2, c.v, 1e-5) << c.sx << " " << c.sy << " " << c.deg;
        EXPECT_NEAR(p.w, 1, 1e-6);
    }
}

class FaceSegmentSceneTest : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        png("w.png", UniformFrame(16, 8, 255, 255, 255, 255));
        // Two faces: head units to clip space at 1/400, centred at a quarter
        // and three quarters across.
        frame_->faceFrameDataArr.faceCount = 2;
        for (int i = 0; i < 2; ++i) {
            _SF_FaceFrameData& f = frame_->faceFrameDataArr.faceItemArr[i];
            f = frame_->faceFrameDataArr.faceItemArr[0];
            const float s = 1 / 400.0f;
            const float mv[16] = {s, 0, 0, 0, 0, -s, 0, 0, 0, 0, s, 0, i == 0 ? -0.5f : 0.5f, 0, 0, 1};
            const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            memcpy(f.headPose.modelViewMat, mv, sizeof mv);
            memcpy(f.headPose.projectionMat, id, sizeof id);
        }
    }
    unsigned effect(const std::string& keys) {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":1,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[{\"type\":\"FaceSegmentScene\",\"uuid\":\"fs\",\"duration\":100000,"
            "\"triggers\":16" +
            keys + "}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        return id;
    }
    Image run(unsigned id, Image* debug = nullptr, const Image* debugBefore = nullptr) {
        const Image blank(W, H);
        engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr);
        engine_test::HostTexture d(W, H, GL_RGBA, (debugBefore ? *debugBefore : blank).px.data());
        _SF_Texture ir = i.record(), orr = o.record(), dr = d.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, debug ? &dr : nullptr, frame_.get()), SF_Result_Success);
        if (debug) *debug = Image(W, H, d.read());
        return Image(W, H, o.read());
    }
    static bool masked(const Image& mask, double u, double v) { return at(mask, u, v)[0] > 0.9; }
    Image in_ = GradientFrame(W, H);
};

TEST_F(FaceSegmentSceneTest, FramesWithoutFacesOrListsPass) {
    const unsigned id =
        effect(",\"weightMapPath\":\"w.png\",\"backgroundFilterCount\":1,\"backgroundFilterList\":[\"m\"]");
    const Image marker = UniformFrame(W, H, 1, 2, 3, 4);
    frame_->faceFrameDataArr.faceCount = 0;
    Image debug;
    EXPECT_EQ(Compare(run(id, &debug, &marker).px, in_.px).max, 0);
    EXPECT_EQ(Compare(debug.px, marker.px).max, 0);
    frame_->faceFrameDataArr.faceCount = 2;
    const unsigned bare = effect(",\"weightMapPath\":\"w.png\"");
    EXPECT_EQ(Compare(run(bare, &debug, &marker).px, in_.px).max, 0);
    EXPECT_EQ(Compare(debug.px, in_.px).max, 0);
}

// A 2:1 weight map 200 units high, turned a quarter turn: a plane 0.25
// wide and 0.5 high on each face.
TEST_F(FaceSegmentSceneTest, FaceMaskOnEveryFaceOrOne) {
    const std::string keys =
        ",\"weightMapPath\":\"w.png\",\"maskmaskTransformParams\":[200,0,0,0,50],"
        "\"backgroundFilterCount\":1,\"backgroundFilterList\":[\"m\"]";
    const unsigned every = effect(keys);
    Image mask;
    const Image got = run(every, &mask);
    for (double u : {0.25, 0.75}) {
        EXPECT_TRUE(masked(mask, u, 0.5)) << u;
        EXPECT_TRUE(masked(mask, u, 0.3)) << u;
        EXPECT_FALSE(masked(mask, u + 0.16, 0.5)) << u;
        // The faces keep the input; the background is mirrored.
        EXPECT_NEAR(at(got, u, 0.5)[0], at(in_, u, 0.5)[0], 0.03) << u;
    }
    EXPECT_FALSE(masked(mask, 0.5, 0.5));
    EXPECT_NEAR(at(got, 0.5, 0.1)[0], at(in_, 0.5, 0.1)[0], 0.03);
    EXPECT_NEAR(at(got, 0.05, 0.1)[0], at(in_, 0.95, 0.1)[0], 0.03);

    const unsigned single = effect(keys + ",\"isSingalFaceSegment\":true");
    frame_->faceFrameDataArr.faceUse = 2;
    run(single, &mask);
    EXPECT_FALSE(masked(mask, 0.25, 0.5));
    EXPECT_TRUE(masked(mask, 0.75, 0.5));
}

TEST_F(FaceSegmentSceneTest, RecordAndNewPath) {
    const unsigned id = effect(
        ",\"weightMapPath\":\"w.png\",\"cloneCount\":1,\"cloneTransformParams\":[0.5,0,0,0],"
        "\"cloneFilterCountList\":[1],\"cloneFilterList\":[\"m\"]");
    auto* s = dynamic_cast<FaceSegmentScene*>(GetContextEffect(context(), id)->getSceneFromUUID("fs"));
    ASSERT_NE(s, nullptr);
    auto r = std::make_unique<FaceSegmentSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_STREQ(r->weightMapPath, "w.png");
    EXPECT_FLOAT_EQ(r->maskmaskTransformParams[0], 200);
    EXPECT_EQ(r->cloneFilterCountList[0], 1u);
    EXPECT_EQ(s->requiredFrameData(), 3u);
    Image mask;
    run(id, &mask);
    EXPECT_TRUE(masked(mask, 0.25, 0.5));
    // A new path reaches the inner filter on the next frame.
    png("dark.png", UniformFrame(16, 8, 0, 0, 0, 255));
    CopyText(r->weightMapPath, "dark.png");
    s->setExtData(r.get());
    run(id, &mask);
    EXPECT_FALSE(masked(mask, 0.25, 0.5));
    FaceSegmentScene copy;
    ASSERT_EQ(copy.readObject(s->writeObject()), 0);
    copy.extData(r.get(), sizeof *r);
    EXPECT_STREQ(r->weightMapPath, "dark.png");
    EXPECT_STREQ(r->cloneFilterList[0], "m");
}

}  // namespace
