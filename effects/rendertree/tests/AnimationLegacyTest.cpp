#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects/rendertree/AnimationLegacy.h"
#include "effects/rendertree/RendererNode.h"

using namespace SaffraFilter;

namespace {

struct Model {
    Model() {
        for (const char* name : {"hip", "arm", "spare"}) {
            nodes.push_back(std::make_unique<RendererNode>(nullptr));
            nodes.back()->transform.name = name;
            nodes.back()->transform.localPosition = Vec3f(1, 2, 3);
            nodes.back()->transform.localRotation = Quaternion(0, 0, 0, 1);
            nodes.back()->transform.localScale = Vec3f(1, 1, 1);
            raw.push_back(nodes.back().get());
        }
    }
    NodeTransform& t(int i) { return nodes[size_t(i)]->transform; }
    std::vector<std::unique_ptr<RendererNode>> nodes;
    std::vector<RendererNode*> raw;
};

void expectMatrix(const Matrix4f& got, const Matrix4f& want) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-5f) << "element " << i;
}

}  // namespace

TEST(AnimationLegacy, ClipsByNameAndBoneBinding) {
    AnimationLegacy player;
    auto* walk = new Animation3DData;
    walk->translationKeys["hip"] = {{0, Vec3f(0, 0, 0)}, {10, Vec3f(20, 0, 0)}};
    walk->rotationKeys["ghost"] = {{0, Quaternion(0, 0, 0, 1)}};  // no node of that name
    auto* idle = new Animation3DData;
    idle->scaleKeys["arm"] = {};
    EXPECT_TRUE(player.addClip("walk", walk));
    EXPECT_TRUE(player.addClip("idle", idle));
    Animation3DData second;
    EXPECT_FALSE(player.addClip("walk", &second));  // first kept; the caller keeps this one
    EXPECT_EQ(player.getClip("walk"), walk);
    EXPECT_EQ(player.getClips(), (std::vector<std::string>{"idle", "walk"}));
    EXPECT_FALSE(player.hasClip("run"));
    EXPECT_EQ(player.getClip("run"), nullptr);

    Model model;
    player.initBones(model.raw);
    struct Case {
        float time;
        float x;
    } cases[] = {{2.5f, 5}, {-1, 0}, {12, 20}, {10, 20}};
    for (const Case& c : cases) {
        player.updateBones("walk", c.time);
        expectMatrix(model.t(0).localMatrix, Matrix4f::TransMat(c.x, 0, 0));
        EXPECT_EQ(model.t(0).localPosition, Vec3f(1, 2, 3));  // rest values untouched
    }
    // The arm is keyed (with an empty list) only in the other clip: posed at rest.
    model.t(1).localMatrix = Matrix4f::TransMat(9, 9, 9);
    player.updateBones("walk", 1);
    expectMatrix(model.t(1).localMatrix, Matrix4f::TransMat(1, 2, 3));
    // Not a bone: untouched.
    expectMatrix(model.t(2).localMatrix, Matrix4f());
    // Unknown clip: nothing happens.
    model.t(0).localMatrix = Matrix4f();
    player.updateBones("run", 1);
    expectMatrix(model.t(0).localMatrix, Matrix4f());
}

TEST(AnimationLegacy, RotationKeysInterpolateAlongTheShorterArc) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Quaternion a, b;
        float t;
        Quaternion want;
    } cases[] = {
        // 90° about z, half way: 45°.
        {"slerp", Quaternion(0, 0, 0, 1), Quaternion(0, 0, h, h), 0.5f,
         Quaternion(0, 0, std::sin(0.3926991f), std::cos(0.3926991f))},
        // The same end written negated: the shorter arc gives the same result.
        {"negated", Quaternion(0, 0, 0, 1), Quaternion(0, 0, -h, -h), 0.5f,
         Quaternion(0, 0, std::sin(0.3926991f), std::cos(0.3926991f))},
        // Closer than the threshold: linear weights, not normalised.
        {"linear", Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0.04f, 0.9992f), 0.5f, Quaternion(0, 0, 0.02f, 0.9996f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationLegacy player;
        auto* clip = new Animation3DData;
        clip->rotationKeys["hip"] = {{0, c.a}, {1, c.b}};
        player.addClip("c", clip);
        Model model;
        model.t(0).localPosition = Vec3f(0, 0, 0);
        player.initBones(model.raw);
        player.updateBones("c", c.t);
        expectMatrix(model.t(0).localMatrix, Matrix4f::TRS(Vec3f(0, 0, 0), c.want, Vec3f(1, 1, 1)));
    }

    // One rotation key: that rotation at every time.
    AnimationLegacy player;
    auto* clip = new Animation3DData;
    clip->rotationKeys["hip"] = {{3, Quaternion(0, 0, h, h)}};
    player.addClip("one", clip);
    Model model;
    player.initBones(model.raw);
    for (float t : {-5.0f, 3.0f, 50.0f}) {
        player.updateBones("one", t);
        expectMatrix(model.t(0).localMatrix, Matrix4f::TRS(Vec3f(1, 2, 3), Quaternion(0, 0, h, h), Vec3f(1, 1, 1)));
    }
}
