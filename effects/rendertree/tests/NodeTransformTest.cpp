#include <gtest/gtest.h>

#include "effects/rendertree/NodeTransform.h"
#include "effects/rendertree/RendererNode.h"

using namespace SaffraFilter;

namespace {

void link(NodeTransform& parent, NodeTransform& child) {
    child.parent = &parent;
    parent.children.push_back(&child);
}

void expectMatrix(const Matrix4f& got, const Matrix4f& want) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-5f) << "element " << i;
}

}  // namespace

TEST(NodeTransform, WorldMatricesRecomputeDownTheDirtyChain) {
    NodeTransform root, arm, hand;
    root.name = "root";
    arm.name = "arm";
    hand.name = "hand";
    link(root, arm);
    link(arm, hand);
    EXPECT_TRUE(root.isMatrixDirty());
    root.localMatrix = Matrix4f::TransMat(1, 0, 0);
    expectMatrix(root.localToWorldMatrix(), root.localMatrix);
    EXPECT_FALSE(root.isMatrixDirty());

    arm.localMatrix = Matrix4f::ScaleMat(2, 2, 2);
    hand.localMatrix = Matrix4f::TransMat(0, 1, 0);
    expectMatrix(hand.localToWorldMatrix(), root.localMatrix * arm.localMatrix * hand.localMatrix);
    EXPECT_FALSE(hand.isMatrixDirty());

    root.updateTransform(Matrix4f::TransMat(0, 0, 5));
    EXPECT_TRUE(arm.matrixDirty);
    EXPECT_TRUE(hand.matrixDirty);
    // The grandchild recomputes although only the root changed its matrix.
    hand.matrixDirty = false;
    arm.matrixDirty = false;
    EXPECT_TRUE(hand.isMatrixDirty());
    expectMatrix(hand.localToWorldMatrix(), Matrix4f::TransMat(0, 0, 5) * arm.localMatrix * hand.localMatrix);
}

TEST(NodeTransform, ActiveScalePathsAndLookup) {
    NodeTransform root, arm, hand, twin, deep;
    root.name = "root";
    arm.name = "arm";
    hand.name = "hand";
    twin.name = "arm";
    deep.name = "b";
    link(root, arm);
    link(arm, hand);
    link(root, twin);
    link(twin, deep);
    EXPECT_EQ(Vec3f(0, 0, 0), hand.worldScale());
    root.localScale = Vec3f(1, 3, 1);
    arm.localScale = Vec3f(2, 2, 2);
    EXPECT_EQ(Vec3f(2, 6, 2), arm.worldScale());
    root.active = false;
    EXPECT_FALSE(hand.isActive());
    root.active = true;
    EXPECT_TRUE(hand.isActive());

    EXPECT_EQ(hand.getPath(), "root/arm/hand");
    EXPECT_EQ(root.find("arm/hand"), &hand);
    for (const char* miss : {"hand", "", "arm/", "root/arm", "arm/b"}) EXPECT_EQ(root.find(miss), nullptr) << miss;
}

// Each level multiplies its parent's world scale by its own rest scale, so
// the rounding follows the chain from the root down: with these scales the
// other order differs in the last bit.
TEST(NodeTransform, WorldScaleMultipliesFromTheRootDown) {
    const float a = 0.64015466f, b = 1.22494125f, c = 1.10212612f;
    NodeTransform root, arm, hand;
    link(root, arm);
    link(arm, hand);
    root.localScale = Vec3f(a, c, 1);
    arm.localScale = Vec3f(b, b, 1);
    hand.localScale = Vec3f(c, a, 1);
    const Vec3f s = hand.worldScale();
    EXPECT_EQ(s.x, (a * b) * c);
    EXPECT_EQ(s.y, (c * b) * a);
    EXPECT_NE((a * b) * c, (c * b) * a) << "the scales no longer tell the two orders apart";
}

TEST(RendererNode, PlainNodeDrawsNothing) {
    RendererNode node(nullptr);
    const BoundingBox& box = node.getBoundingBox();
    EXPECT_EQ(box.min, Vec3f(0, 0, 0));
    EXPECT_EQ(box.max, Vec3f(0, 0, 0));
    EXPECT_TRUE(node.visible);
    EXPECT_EQ(node.getTransform(), &node.transform);
    node.update();
    node.render(nullptr, Matrix4f());
    EXPECT_TRUE(node.transform.isMatrixDirty());
}
