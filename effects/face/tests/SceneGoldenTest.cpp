// The composite scenes compared with reviewed pictures (tests/golden): a
// clone scene over a disc-shaped person with a mirrored background and two
// clones, one of them mirrored, and a face segmentation scene whose face
// planes keep the faces while the rest is mirrored. ORVANE_UPDATE_GOLDENS=1
// rewrites the pictures instead; do that only on purpose, and look at them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "effects/engine/FrameData.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/foundation/ImageIO.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;

class SceneGolden : public FaceFilterTest {
protected:
    Image run(const std::string& scene) {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":1,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[" +
            scene + "]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        const Image in = GradientFrame(W, H);
        engine_test::HostTexture i(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        return Image(W, H, o.read());
    }
    void compare(const Image& got, const std::string& name) {
        const std::filesystem::path golden = std::filesystem::path(ORVANE_FACE_GOLDEN_DIR) / name;
        if (const char* update = std::getenv("ORVANE_UPDATE_GOLDENS"); update && std::string(update) == "1") {
            ASSERT_TRUE(SavePng(golden.c_str(), got.px.data(), W, H, SF_PIXEL_FORMAT_RGBA));
            return;
        }
        ImageIO image;
        ASSERT_TRUE(image.load(golden.string())) << golden;
        ASSERT_EQ(image.width(), W);
        ASSERT_EQ(image.height(), H);
        const auto* want = static_cast<const uint8_t*>(image.getBuffer());
        int worst = 0;
        for (size_t k = 0; k < got.px.size(); ++k) worst = std::max(worst, std::abs(int(got.px[k]) - int(want[k])));
        EXPECT_LE(worst, 2) << name;
    }
};

TEST_F(SceneGolden, CloneSceneOverADisc) {
    Image mask(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            memset(&mask.px[(size_t(y) * W + x) * 4],
                   std::hypot((x + 0.5) / W - 0.5, (y + 0.5) / H - 0.5) < 0.2 ? 255 : 0, 4);
    engine_test::HostTexture m(W, H, GL_RGBA, mask.px.data());
    frame_->segmentFrameData.segmentTexture = m.record();
    compare(run("{\"type\":\"CloneScene\",\"uuid\":\"cs\",\"duration\":100000,\"triggers\":16,"
                "\"backgroundFilterCount\":1,\"backgroundFilterList\":[\"m\"],\"cloneCount\":2,"
                "\"cloneTransformParams\":[0.25,0.25,0,0,0.2,-0.25,0.25,30],\"cloneFilterCountList\":[0,1],"
                "\"cloneFilterList\":[\"m\"]}"),
            "clone_scene.png");
}

TEST_F(SceneGolden, FaceSegmentSceneOverTwoFaces) {
    png("w.png", UniformFrame(16, 8, 255, 255, 255, 255));
    frame_->faceFrameDataArr.faceCount = 2;
    for (int i = 0; i < 2; ++i) {
        _SF_FaceFrameData& f = frame_->faceFrameDataArr.faceItemArr[i];
        const float s = 1 / 400.0f;
        const float mv[16] = {s, 0, 0, 0, 0, -s, 0, 0, 0, 0, s, 0, i == 0 ? -0.5f : 0.5f, i == 0 ? 0.2f : -0.2f, 0, 1};
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(f.headPose.modelViewMat, mv, sizeof mv);
        memcpy(f.headPose.projectionMat, id, sizeof id);
    }
    compare(run("{\"type\":\"FaceSegmentScene\",\"uuid\":\"fs\",\"duration\":100000,\"triggers\":16,"
                "\"weightMapPath\":\"w.png\",\"maskmaskTransformParams\":[200,0,0,0,25],"
                "\"backgroundFilterCount\":1,\"backgroundFilterList\":[\"m\"]}"),
            "face_segment_scene.png");
}

}  // namespace
