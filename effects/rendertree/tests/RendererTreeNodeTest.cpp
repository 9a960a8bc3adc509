// A model bundle with a mesh, a material and a node tree, plus its companion
// clip bundle, loaded into a tree node; clips played at fixed frame times.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/model/tests/BundleWriter.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/AnimationLegacy.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/MeshRendererNode.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using model_test::binaryBundle;
using model_test::Bytes;

namespace {

class RendererTreeNodeTest : public GLTest {
protected:
    // arm.sfmodel: a triangle part on "elbow" under "shoulder"; arm.sfanim:
    // "wave" of length 2 sliding the elbow from x 0 to x 4.
    std::string writeModel(float clipLength = 2) {
        const std::string model = (dir_.path() / "arm.sfmodel").string();
        Bytes mesh;
        mesh.u32(1)
            .u32(1)
            .u32(3)
            .str("GL_FLOAT")
            .str("VERTEX_ATTRIB_POSITION")
            .u32(9)
            .floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        mesh.u32(1).str("tri").u32(3).u16(0).u16(1).u16(2).floats({0, 0, 0, 1, 1, 0});
        Bytes material;
        material.u32(1).str("mat");
        for (int i = 0; i < 14; ++i) material.f32(0);
        material.u32(0);
        Bytes ext;
        ext.i32(1)
            .str("mat")
            .str("copy_pass")
            .str("OFF")
            .str("OFF")
            .str("ON")
            .str("LEQUAL")
            .str("CCW")
            .i32(2000)
            .i32(0);
        Bytes tree = Bytes().u32(1).bytes(model_test::node25("shoulder", Vec3f(0, 1, 0), "",
                                                             {model_test::node25("elbow", Vec3f(2, 0, 0), "tri", {})}));
        model_test::writeFile(
            model, binaryBundle(2, 5, {{"m", 34, mesh}, {"mt", 16, material}, {"me", 17, ext}, {"n", 2, tree}}));
        Bytes wave;
        wave.str("wave")
            .f32(clipLength)
            .u32(1)
            .str("elbow")
            .u32(2)
            .f32(0)
            .u8(4)
            .floats({0, 0, 0})
            .f32(2)
            .u8(4)
            .floats({4, 0, 0});
        model_test::writeFile((dir_.path() / "arm.sfanim").string(), binaryBundle(2, 5, {{"waveanimation", 3, wave}}));
        return model;
    }
    orvane::testing::TempDir dir_;
};

}  // namespace

TEST_F(RendererTreeNodeTest, LoadsTheTreeAndPlaysClipsByWrapMode) {
    const std::string model = writeModel();
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(model);
    ASSERT_EQ(tree.nodes().size(), 2u);
    EXPECT_EQ(tree.nodes()[0]->transform.name, "shoulder");  // plain nodes first
    auto* elbow = dynamic_cast<MeshRendererNode*>(tree.nodes()[1]);
    ASSERT_NE(elbow, nullptr);
    EXPECT_EQ(elbow->getMeshNodeData().passIndex, 0);
    // Mesh nodes draw with the tree's material; the plain shoulder has none.
    EXPECT_EQ(elbow->material, tree.getMaterial());
    EXPECT_EQ(tree.nodes()[0]->material, nullptr);
    EXPECT_EQ(tree.getRootNode(), tree.nodes()[0]);
    EXPECT_EQ(elbow->transform.parent, &tree.nodes()[0]->transform);
    EXPECT_EQ(tree.getAnimationClipNames(), std::vector<std::string>{"wave"});
    EXPECT_EQ(tree.getSubmeshIndices(), std::vector<int32_t>{1});
    EXPECT_FALSE(tree.isTransparent());

    struct Case {
        int32_t mode;
        float frame;
        float sampled;
    } cases[] = {{AnimationWrapLoop, 13.5f, 1.5f},
                 {AnimationWrapOnce, 13.5f, 0},
                 {AnimationWrapClamp, 13.5f, 2},
                 {AnimationWrapOnce, 11.0f, 1},
                 {7, 13.5f, 3.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        tree.setFrameTimes(10, 0.033f);
        tree.playAnimation("wave", c.mode);
        tree.setFrameTimes(c.frame, 0.033f);
        tree.update(123);  // the argument is not read
        EXPECT_FLOAT_EQ(tree.clipTime(), c.sampled);
        // x = 2 · clamped sample time (keys 0 → 0, 2 → 4); the unanimated
        // shoulder keeps the file's (identity) matrix, not its rest values.
        const Matrix4f& world = elbow->transform.localToWorldMatrix();
        EXPECT_NEAR(world.m[12], 2 * std::min(c.sampled, 2.0f), 1e-5f);
        EXPECT_NEAR(world.m[13], 0, 1e-5f);
    }
    tree.playAnimation("jump", AnimationWrapLoop);  // unknown: the current clip goes on
    tree.setFrameTimes(11, 0.033f);
    tree.update(0);
    EXPECT_FLOAT_EQ(tree.clipTime(), 1);

    // An inactive parent keeps its subtree from updating and drawing.
    tree.nodes()[0]->transform.active = false;
    tree.setFrameTimes(10.5f, 0.033f);
    tree.update(0);
    EXPECT_FALSE(elbow->transform.isActive());
    tree.nodes()[0]->transform.active = true;

    // The same path again loads nothing new; a copy shares the model.
    RendererNode* before = tree.getRootNode();
    tree.loadModel(model);
    EXPECT_EQ(tree.getRootNode(), before);
    RendererTreeNode copy(&ctx);
    copy.copy(&tree);
    EXPECT_EQ(copy.getMesh(), tree.getMesh());
    ASSERT_EQ(copy.nodes().size(), 2u);
    EXPECT_EQ(copy.nodes()[1]->transform.parent, &copy.nodes()[0]->transform);
    EXPECT_NE(copy.nodes()[1], tree.nodes()[1]);

    tree.loadModel((dir_.path() / "missing.sfmodel").string());
    EXPECT_EQ(tree.getRootNode(), nullptr);
    EXPECT_EQ(tree.getBlendShapeCount(), 0);
}

TEST_F(RendererTreeNodeTest, PlacementMatrices) {
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.setPosition(Vec3f(1, 2, 3));
    tree.setScale(2);
    const Matrix4f root = tree.rootWorldMatrix();
    EXPECT_EQ(root.m[0], 2);
    EXPECT_EQ(root.m[12], 1);
    EXPECT_EQ(root.m[14], 3);
    const Matrix4f m1 = Matrix4f::TransMat(5, 0, 0), m2 = Matrix4f::TransMat(6, 0, 0);
    tree.setWorldMatrixExt(m1);
    EXPECT_EQ(tree.rootWorldMatrixOld().m[12], 5 + 1);
    tree.setWorldMatrixExt(m2);
    EXPECT_EQ(tree.rootWorldMatrixOld().m[12], 5 + 1);
    EXPECT_EQ(tree.rootWorldMatrix().m[12], 6 + 1);
    EXPECT_EQ(tree.rootWorldScale(), Vec3f(2, 2, 2));
    // After a stop the next matrix starts old and current afresh.
    tree.stopParticleSystems();
    const Matrix4f m3 = Matrix4f::TransMat(7, 0, 0);
    tree.setWorldMatrixExt(m3);
    EXPECT_EQ(tree.rootWorldMatrixOld().m[12], 7 + 1);
    EXPECT_EQ(tree.getSubmeshBoundingBox(0).min.x, BoundingBox().min.x);  // no nodes: the empty box
}

// A file of none of the model formats leaves the tree empty and is no
// error: nothing reads it, so nothing is logged.
class RendererTreeNodeLogTest : public effects_test::LoggingGLTest {
protected:
    orvane::testing::TempDir dir_;
};

TEST_F(RendererTreeNodeLogTest, AFileOfNoModelFormatLeavesTheTreeEmptyAndLogsNothing) {
    Context ctx;
    for (const char* name : {"notes.txt", "arm.obj.bak"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir_.path() / name).string();
        model_test::writeFile(path, "no model");
        RendererTreeNode tree(&ctx);
        tree.loadModel(path);
        EXPECT_EQ(tree.getRootNode(), nullptr);
        EXPECT_TRUE(tree.nodes().empty());
        EXPECT_TRUE(lines_.empty()) << lines_.front();
    }
}

// A copy plays its clips on its own nodes and keeps the model it shares
// when the source loads another model or goes.
TEST_F(RendererTreeNodeTest, ACopyOutlivesItsSourceAndMovesOnlyItsOwnNodes) {
    const std::string model = writeModel();
    Context ctx;
    auto source = std::make_unique<RendererTreeNode>(&ctx);
    source->loadModel(model);
    RendererTreeNode copy(&ctx);
    copy.copy(source.get());
    ASSERT_EQ(copy.nodes().size(), 2u);
    const float sourceX = source->nodes()[1]->transform.localToWorldMatrix().m[12];

    copy.setFrameTimes(10, 0.033f);
    copy.playAnimation("wave", AnimationWrapClamp);
    copy.setFrameTimes(11.5f, 0.033f);
    copy.update(0);
    EXPECT_NEAR(copy.nodes()[1]->transform.localToWorldMatrix().m[12], 3, 1e-5f);
    source->update(0);
    EXPECT_NEAR(source->nodes()[1]->transform.localToWorldMatrix().m[12], sourceX, 1e-5f);

    const BoundingBox before = copy.getSubmeshBoundingBox(1);
    source->loadModel((dir_.path() / "missing.sfmodel").string());
    source.reset();
    ASSERT_NE(copy.getMesh(), nullptr);
    EXPECT_EQ(copy.getSubmeshIndices(), std::vector<int32_t>{1});
    const BoundingBox after = copy.getSubmeshBoundingBox(1);
    EXPECT_EQ(after.min, before.min);
    EXPECT_EQ(after.max, before.max);
    copy.setFrameTimes(12, 0.033f);
    copy.update(0);
    EXPECT_NEAR(copy.nodes()[1]->transform.localToWorldMatrix().m[12], 4, 1e-5f);
}

// A looping clip of no length has no time to wrap into: it holds its first
// pose, where the remainder of a division by nothing would give no number
// and no pose at all.
TEST_F(RendererTreeNodeTest, ALoopingClipOfNoLengthHoldsItsFirstPose) {
    const std::string model = writeModel(0);
    Context ctx;
    RendererTreeNode tree(&ctx);
    tree.loadModel(model);
    ASSERT_EQ(tree.nodes().size(), 2u);
    tree.setFrameTimes(10, 0.033f);
    tree.playAnimation("wave", AnimationWrapLoop);
    tree.setFrameTimes(13.5f, 0.033f);
    tree.update(0);
    EXPECT_EQ(tree.clipTime(), 0);
    const float x = tree.nodes()[1]->transform.localToWorldMatrix().m[12];
    EXPECT_FALSE(std::isnan(x));
    EXPECT_NEAR(x, 0, 1e-5f);
}
