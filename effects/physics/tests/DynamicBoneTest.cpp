// Dynamic bone chains on a scene world: the particles a hierarchy gives,
// fixed-rate stepping, gravity relative to the set-up pose, stiffness,
// colliders outside and inside, weight and distance switching.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/physics/DynamicBone.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Transform.h"
#include "effects/scene/tests/SceneTestSupport.h"

namespace SaffraFilter {
namespace {

void expectNear(const Vec3f& a, const Vec3f& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class DynamicBoneTest : public scene_test::SceneGLTest {
protected:
    // A chain hanging down the y axis: root at the origin, bones 1 apart.
    void SetUp() override {
        SceneGLTest::SetUp();
        holder_ = Entity::Create("holder");
        Transform* parent = holder_->getTransform();
        for (int i = 0; i < 3; ++i) {
            Entity* e = Entity::Create(("bone" + std::to_string(i)).c_str());
            e->getTransform()->setParent(parent);
            e->getTransform()->setLocalPosition({0, i == 0 ? 0.0f : -1.0f, 0});
            bones_[i] = e->getTransform();
            parent = bones_[i];
        }
        bone_ = holder_->addComponent<DynamicBone>();
        bone_->root = bones_[0];
    }
    Entity* holder_ = nullptr;
    Transform* bones_[3] = {};
    DynamicBone* bone_ = nullptr;
};

TEST_F(DynamicBoneTest, TheChainGivesOneParticlePerBoneAndAnEndPointWhenAsked) {
    bone_->setupParticles();
    ASSERT_EQ(bone_->particles().size(), 3u);
    EXPECT_EQ(bone_->particles()[2].parentIndex, 1);
    EXPECT_FLOAT_EQ(bone_->particles()[2].boneLength, 2);

    bone_->endLength = 1;
    bone_->setupParticles();
    ASSERT_EQ(bone_->particles().size(), 4u);
    const DynamicBone::Particle& end = bone_->particles()[3];
    EXPECT_EQ(end.transform, nullptr);
    expectNear(end.position, {0, -3, 0});  // the last bone, once more
    EXPECT_FLOAT_EQ(end.boneLength, 3);

    // An excluded only child: no end point and nothing below it.
    bone_->exclusions = {bones_[2]};
    bone_->setupParticles();
    EXPECT_EQ(bone_->particles().size(), 2u);
}

TEST_F(DynamicBoneTest, StepsRunAtTheUpdateRateAndAtMostThreeAFrame) {
    bone_->setupParticles();
    bone_->force = {1, 0, 0};
    bone_->stiffness = 0;
    bone_->elasticity = 0;
    bone_->setupParticles();
    bone_->updateDynamicBones(1.0f / 60);
    EXPECT_NEAR(bone_->accumulatedTime(), 1.0f / 60, 1e-6);
    expectNear(bone_->particles()[1].position, {0, -1, 0});  // no step yet
    bone_->updateDynamicBones(1.0f / 60);
    EXPECT_NEAR(bone_->accumulatedTime(), 0, 1e-6);
    EXPECT_GT(bone_->particles()[1].position.x, 0.0f);  // one step pushed it
    EXPECT_NEAR((bone_->particles()[1].position - bone_->particles()[0].position).length(), 1, 1e-4);
    bone_->updateDynamicBones(0.2f);
    EXPECT_EQ(bone_->accumulatedTime(), 0.0f);
}

TEST_F(DynamicBoneTest, GravityActsOnlyAsFarAsTheRootTurnedSinceSetUp) {
    bone_->gravity = {0, -9.8f, 0};
    bone_->damping = 0;
    bone_->setupParticles();
    bone_->updateParticles1();
    expectNear(bone_->particles()[2].position, {0, -2, 0});  // the rest pose already hangs
    bones_[0]->setLocalRotation(Quaternion::EulerDegree(0, 0, 180));
    bone_->resetParticlesPosition();
    const Vec3f before = bone_->particles()[2].position;
    bone_->updateParticles1();
    expectNear(bone_->particles()[2].position, before + Vec3f(0, -9.8f, 0));
}

TEST_F(DynamicBoneTest, FullStiffnessHoldsEveryParticleAtItsRestPosition) {
    bone_->stiffness = 1;
    bone_->force = {3, 0, 0};
    bone_->setupParticles();
    bone_->updateDynamicBones(0.05f);
    expectNear(bone_->particles()[2].position, {0, -2, 0});
    expectNear(bones_[2]->getPosition(), {0, -2, 0});
}

TEST_F(DynamicBoneTest, CollidersPushOutOfAndBackIntoTheirShapes) {
    struct Case {
        Vec3f at;
        float height;
        int32_t direction, bound;
        Vec3f want;
    } cases[] = {
        {{0.5f, 0, 0}, 0, 0, 0, {1.1f, 0, 0}},        // sphere, kept outside (radius 1 + 0.1)
        {{0.5f, 0, 0}, 1, 0, 0, {1.1f, 0, 0}},        // height of twice the radius or less: a sphere
        {{2, 0, 0}, 0, 0, 1, {0.9f, 0, 0}},           // inside: back onto the surface less the particle
        {{0.5f, 1.5f, 0}, 6, 1, 0, {1.1f, 1.5f, 0}},  // capsule along y, middle
        {{0, 2.5f, 0}, 6, 1, 0, {0, 3.1f, 0}},        // within the upper cap (end at y = 2)
        {{3, 0, 0}, 6, 1, 0, {3, 0, 0}},              // far outside: untouched
        {{0, 5, 0}, 6, 1, 1, {0, 2.9f, 0}},           // inside capsule: back within the upper cap
    };
    Entity* shape = Entity::Create("shape");
    auto* collider = shape->addComponent<DynamicBoneCollider>();
    collider->radius = 1;
    for (Case& c : cases) {
        collider->height = c.height;
        collider->direction = c.direction;
        collider->bound = c.bound;
        Vec3f p = c.at;
        collider->collide(p, 0.1f);
        expectNear(p, c.want);
    }
    EXPECT_EQ(DynamicBone::MirrorVector({1, 2, 3}, {0, 1, 0}).y, -2.0f);
}

TEST_F(DynamicBoneTest, WeightZeroRestoresTheRestPoseAndDistanceFreezesTheChain) {
    bone_->force = {1, 0, 0};
    bone_->stiffness = 0;
    bone_->updateRate = 0;
    world_->updateWithTime(0);
    world_->updateWithTime(0.1f);
    world_->updateWithTime(0.2f);
    EXPECT_GT(bones_[2]->getPosition().x, 0.0f);
    bone_->setWeight(0);
    expectNear(bones_[2]->getPosition(), {0, -2, 0});
    world_->updateWithTime(0.3f);
    expectNear(bones_[2]->getPosition(), {0, -2, 0});  // nothing runs at weight 0
    bone_->setWeight(1);
    expectNear(bone_->particles()[2].position, {0, -2, 0});  // reset to the bones

    Entity* watcher = Entity::Create("watcher");
    watcher->getTransform()->setLocalPosition({25, 0, 0});
    bone_->distantDisable = true;
    bone_->referenceObject = watcher->getTransform();
    world_->updateWithTime(0.4f);
    EXPECT_TRUE(bone_->distantDisabled());
    bones_[1]->setLocalPosition({0, -1, 5});
    world_->updateWithTime(0.5f);
    EXPECT_FLOAT_EQ(bones_[1]->getLocalPosition().z, 5);  // frozen: nothing restored
    watcher->getTransform()->setLocalPosition({10, 0, 0});
    bone_->checkDistance();
    EXPECT_FALSE(bone_->distantDisabled());
    expectNear(bone_->particles()[1].position, bones_[1]->getPosition());
}

TEST_F(DynamicBoneTest, SkippingFollowsTheRootAndKeepsBoneLengthsWithinTheStiffnessLimit) {
    bone_->setupParticles();
    bones_[0]->setLocalPosition({2, 0, 0});
    bone_->skipUpdateParticles();
    const auto& p = bone_->particles();
    expectNear(p[0].position, {2, 0, 0});
    expectNear(p[0].prevPosition, {0, 0, 0});
    EXPECT_NEAR((p[1].position - p[0].position).length(), 1, 1e-4);
    EXPECT_NEAR((p[2].position - p[1].position).length(), 1, 1e-4);
    // Dragged along rather than left where the chain was.
    EXPECT_GT(p[1].position.x, 0.0f);
    EXPECT_GT(p[2].position.x, 0.0f);
}

}  // namespace
}  // namespace SaffraFilter
