// A model written as a binary bundle with its companion clip bundle, read
// back, turned into renderer nodes linked by their transforms and posed by
// the clip player at fixed times.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/model/Bundle3D.h"
#include "effects/model/tests/BundleWriter.h"
#include "effects/rendertree/AnimationLegacy.h"
#include "effects/rendertree/RendererNode.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using model_test::binaryBundle;
using model_test::Bytes;

namespace {

// Builds one renderer node per record, linked parent to child.
void build(const NodeData& record, NodeTransform* parent, std::vector<std::unique_ptr<RendererNode>>& out) {
    out.push_back(std::make_unique<RendererNode>(nullptr));
    NodeTransform& t = out.back()->transform;
    t.setFromModel(record.id, record.transform, record.localPosition, record.localRotation, record.localScale,
                   record.active);
    t.renderer = out.back().get();
    t.parent = parent;
    if (parent) parent->children.push_back(&t);
    for (const NodeData* c : record.children) build(*c, &t, out);
}

}  // namespace

TEST(ModelPlayback, CompanionClipPosesTheNodeTreeAtFixedTimes) {
    orvane::testing::TempDir dir;
    const std::string model = (dir.path() / "arm.sfmodel").string();
    const std::string clips = (dir.path() / "arm.sfanim").string();
    model_test::writeFile(
        model,
        binaryBundle(2, 5,
                     {{"nodes", 2,
                       Bytes().u32(1).bytes(model_test::node25(
                           "shoulder", Vec3f(0, 1, 0), "", {model_test::node25("elbow", Vec3f(2, 0, 0), "", {})}))}}));
    // "wave": the shoulder turns 90° about z over 2 s; the elbow slides along x.
    const float h = std::sqrt(0.5f);
    Bytes wave;
    wave.str("wave").f32(2).u32(2);
    wave.str("shoulder").u32(2).f32(0).u8(1).floats({0, 0, 0, 1}).f32(2).u8(1).floats({0, 0, h, h});
    wave.str("elbow").u32(2).f32(0).u8(4).floats({2, 0, 0}).f32(2).u8(4).floats({4, 0, 0});
    model_test::writeFile(clips, binaryBundle(2, 5, {{"waveanimation", 3, wave}}));

    std::unique_ptr<Bundle3D, void (*)(Bundle3D*)> bundle(Bundle3D::createBundle(), Bundle3D::destroyBundle);
    ASSERT_TRUE(bundle->load(model));
    NodeDatas records;
    ASSERT_TRUE(bundle->loadNodes(records));
    ASSERT_EQ(records.nodes.size(), 1u);
    std::vector<std::unique_ptr<RendererNode>> nodes;
    build(*records.nodes[0], nullptr, nodes);

    std::unique_ptr<Bundle3D, void (*)(Bundle3D*)> anim(Bundle3D::createBundle(), Bundle3D::destroyBundle);
    ASSERT_TRUE(anim->load(clips));
    AnimationLegacy player;
    for (const std::string& name : anim->getAnimationNames()) {
        auto* data = new Animation3DData;
        ASSERT_TRUE(anim->loadAnimationData(name, data));
        ASSERT_TRUE(player.addClip(name, data));
    }
    EXPECT_EQ(player.getClips(), std::vector<std::string>{"wave"});
    std::vector<RendererNode*> raw;
    for (auto& n : nodes) raw.push_back(n.get());
    player.initBones(raw);

    NodeTransform& shoulder = nodes[0]->transform;
    NodeTransform& elbow = nodes[1]->transform;
    struct Case {
        float time;
        float angle;  // shoulder about z, radians
        float slide;  // elbow x
    } cases[] = {{0, 0, 2}, {1, 0.7853982f, 3}, {2, 1.5707964f, 4}, {5, 1.5707964f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        player.updateBones("wave", c.time);
        // The elbow's world position: the shoulder's rest offset plus its
        // rotation applied to the elbow's slide.
        const Matrix4f& world = elbow.localToWorldMatrix();
        EXPECT_NEAR(world.m[12], c.slide * std::cos(c.angle), 1e-4f);
        EXPECT_NEAR(world.m[13], 1 + c.slide * std::sin(c.angle), 1e-4f);
        EXPECT_NEAR(shoulder.localToWorldMatrix().m[13], 1, 1e-6f);
        EXPECT_FALSE(elbow.isMatrixDirty());
    }
}

// A JSON model whose clip keys only the shoulder's rotation: the channels
// it leaves out hold the nodes' own transforms, so the arm turns about the
// shoulder's place instead of collapsing onto the origin.
TEST(ModelPlayback, JsonModelKeepsItsRestTransformInChannelsTheClipLeavesOut) {
    orvane::testing::TempDir dir;
    const std::string model = (dir.path() / "arm.c3t").string();
    model_test::writeFile(model, R"({"version":"0.7","nodes":[
    {"id":"shoulder","transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1],
     "children":[{"id":"elbow","transform":[1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1]}]}],
    "animations":[{"id":"wave","length":2,"bones":[{"boneId":"shoulder","keyframes":[
      {"keytime":0,"rotation":[0,0,0,1]},{"keytime":2,"rotation":[0,0,0.70710678,0.70710678]}]}]}]})");
    std::unique_ptr<Bundle3D, void (*)(Bundle3D*)> bundle(Bundle3D::createBundle(), Bundle3D::destroyBundle);
    ASSERT_TRUE(bundle->load(model));
    NodeDatas records;
    ASSERT_TRUE(bundle->loadNodes(records));
    ASSERT_EQ(records.nodes.size(), 1u);
    std::vector<std::unique_ptr<RendererNode>> nodes;
    build(*records.nodes[0], nullptr, nodes);
    ASSERT_EQ(nodes.size(), 2u);

    AnimationLegacy player;
    auto* data = new Animation3DData;
    ASSERT_TRUE(bundle->loadAnimationData("wave", data));
    ASSERT_TRUE(player.addClip("wave", data));
    std::vector<RendererNode*> raw;
    for (auto& n : nodes) raw.push_back(n.get());
    player.initBones(raw);

    const struct {
        float time, x, y;  // the elbow's world position
    } cases[] = {{0, 2, 1}, {2, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        player.updateBones("wave", c.time);
        const Matrix4f& world = nodes[1]->transform.localToWorldMatrix();
        EXPECT_NEAR(world.m[12], c.x, 1e-4f);
        EXPECT_NEAR(world.m[13], c.y, 1e-4f);
        EXPECT_NEAR(nodes[0]->transform.localToWorldMatrix().getScaleLen().x, 1, 1e-4f);
    }
}
