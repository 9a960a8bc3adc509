// The legacy engine's physics: one Bullet world in single precision, stepped
// in at most one fixed 1/60 s sub-step, owning its bodies and reporting
// their contacts after every step; falls and catches repeat exactly.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/RigidBody.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"
#include "platform/opengl/GL.h"

using namespace SaffraFilter;

static_assert(sizeof(btScalar) == sizeof(float), "Bullet is built in single precision");
static_assert(sizeof(btVector3) == 4 * sizeof(float));

namespace {

class PhysicsTest : public effects_test::GLTest {};

// A plain node the bodies move.
class Marker : public Node {
public:
    Marker() : Node(nullptr) {}
    void render(Context*) override {}
};

RigidBody* ground(Context& ctx) {
    RigidBodyInfo info;
    info.shape = CollisionShape::createBox(Vec3f(10, 1, 10));
    info.position = Vec3f(0, -1, 0);
    return RigidBody::create(&info, &ctx);
}

RigidBody* ball(Context& ctx, Node* node, float y) {
    RigidBodyInfo info;
    info.node = node;
    info.position = Vec3f(0, y, 0);
    info.shape = CollisionShape::createSphere(1);
    info.mass = 1;
    return RigidBody::create(&info, &ctx);
}

// Heights of a ball dropped from 5 onto the ground, one per 17 ms step.
std::vector<float> drop(int frames, int* reports) {
    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    ground(ctx);
    RigidBody* b = ball(ctx, nullptr, 5);
    b->collisionCallback = [reports, b](const CollisionInfo& info) {
        ++*reports;
        EXPECT_TRUE(info.bodyA == b || info.bodyB == b);
        EXPECT_FALSE(info.points.empty());
    };
    std::vector<float> heights;
    for (int k = 0; k < frames; ++k) {
        world->stepSimulate(0.017f);
        heights.push_back(b->getBtRigidBody()->getCenterOfMassPosition().y());
    }
    return heights;
}

}  // namespace

TEST_F(PhysicsTest, FallsAndCatchesRepeatAndStepAtMostOneSubStep) {
    int first = 0, second = 0;
    const std::vector<float> a = drop(150, &first), b = drop(150, &second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    EXPECT_GT(first, 50);                // reported on every step while resting
    EXPECT_NEAR(a.back(), 1.0f, 0.05f);  // resting on the ground

    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    EXPECT_EQ(world->getGravity().y, -10.0f);
    RigidBody* body = ball(ctx, nullptr, 5);
    world->stepSimulate(0.01f);  // less than one sub-step: not moved
    EXPECT_EQ(body->getBtRigidBody()->getCenterOfMassPosition().y(), 5.0f);
    world->stepSimulate(0.01f);
    const float once = body->getBtRigidBody()->getCenterOfMassPosition().y();
    EXPECT_NEAR(once, 5.0f - 10.0f / 3600.0f, 1e-4);
    world->stepSimulate(0.5f);  // one sub-step, not thirty
    EXPECT_NEAR(body->getBtRigidBody()->getCenterOfMassPosition().y(), once - 2 * 10.0f / 3600.0f, 1e-4);
    world->addRigidObject(body);
    EXPECT_EQ(world->rigidBodies().size(), 1u);
    world->removeRigidObject(body);
    EXPECT_TRUE(world->rigidBodies().empty());
    world->removeRigidObject(body);  // not listed any more: nothing
}

TEST_F(PhysicsTest, BodiesMoveTheirNodesAndSettingsStick) {
    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    Marker node;
    node.setPosition(Vec3f(0, 3, 0));
    RigidBody* b = ball(ctx, &node, 99);  // the node's pose wins over the position
    EXPECT_EQ(b->getBtRigidBody()->getCenterOfMassPosition().y(), 3.0f);
    RigidBody* fixed = ground(ctx);
    EXPECT_EQ(fixed->getBtRigidBody()->getInvMass(), 0.0f);
    for (int k = 0; k < 3; ++k) world->stepSimulate(1.0f / 60);
    EXPECT_LT(node.getPosition().y, 3.0f);  // the motion state moved the node
    EXPECT_EQ(fixed->getBtRigidBody()->getCenterOfMassPosition().y(), -1.0f);

    const int flags = b->getBtRigidBody()->getCollisionFlags();
    b->setTrigger(true);
    EXPECT_TRUE(b->getBtRigidBody()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
    b->setTrigger(false);
    EXPECT_EQ(b->getBtRigidBody()->getCollisionFlags(), flags);
    b->setContactStiffnessAndDamping(0, 1);
    EXPECT_EQ(b->getBtRigidBody()->getContactStiffness(), FLT_EPSILON);
    b->setEnabled(false, &ctx);
    b->setEnabled(false, &ctx);
    EXPECT_EQ(world->getWorld()->getNumCollisionObjects(), 1);
    b->setEnabled(true, &ctx);
    EXPECT_EQ(world->getWorld()->getNumCollisionObjects(), 2);

    CollisionShape* cylinder = CollisionShape::createCylinder(2, 4);
    auto* c = static_cast<btCylinderShape*>(cylinder->getShape());
    EXPECT_EQ(c->getRadius(), 1.0f);
    EXPECT_EQ(c->getHalfExtentsWithMargin().y(), 2.0f);
    CollisionShape* compound = CollisionShape::createCompoundShape(
        {{cylinder, Matrix4f()}, {CollisionShape::createBox(Vec3f(1, 1, 1)), Matrix4f()}});
    EXPECT_EQ(compound->childCount(), 2u);
    EXPECT_EQ(compound->getChildShapeRadius(), 1.0f);
    delete compound;  // and its children

    const Vec3f v[4] = {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)};
    const uint16_t idx[12] = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
    CollisionShape* mesh = CollisionShape::createConvexMeshShape(v, 4, idx, 12, 2);
    EXPECT_EQ(mesh->getShape()->getLocalScaling().x(), 2.0f);
    delete mesh;
}

TEST(Physics, ConversionsAndChannels) {
    const Vec3f v(1.5f, -2, 3.25f);
    const btVector3 b = ConvertTobtVector3(v);
    EXPECT_EQ(b.w(), 0.0f);
    const Vec3f back = ConvertToVec3f(b);
    EXPECT_EQ(back.x, v.x);
    EXPECT_EQ(back.y, v.y);
    EXPECT_EQ(back.z, v.z);
    struct Case {
        int format, channels;
    } cases[] = {{GL_RGBA, 4}, {GL_LUMINANCE, 4}, {GL_LUMINANCE_ALPHA, 4}, {GL_ALPHA, 1}, {GL_RED, 1}, {GL_RGB, 3}};
    for (const Case& c : cases) EXPECT_EQ(getChannel(c.format), c.channels) << c.format;
    Physics none;
    none.exit();
    none.update(0.1f);  // without a world: nothing
    none.debugDraw();
}

TEST_F(PhysicsTest, ConstraintsHoldAndTheWireFrameIsCollected) {
    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    RigidBody* b = ball(ctx, nullptr, 5);
    auto* pin = new Point2PointConstraint(b, Vec3f(0, 1, 0));  // the top of the ball held at (0, 6, 0)
    world->addConstraint(pin);
    world->addConstraint(pin);
    EXPECT_EQ(world->getWorld()->getNumConstraints(), 1);
    for (int k = 0; k < 120; ++k) world->stepSimulate(1.0f / 60);
    EXPECT_NEAR(b->getBtRigidBody()->getCenterOfMassPosition().y(), 5.0f, 0.05f);
    EXPECT_EQ(pin->getPivotInA().y, 1.0f);

    auto* spring = new Generic6DofSpring2Constraint(b, Matrix4f());
    spring->setAngularLowerLimit(Vec3f(4, 0, 0));
    btVector3 lower;
    spring->spring2()->getAngularLowerLimit(lower);
    EXPECT_NEAR(lower.x(), 4 - 2 * 3.14159265f, 1e-5);
    world->addConstraint(spring);

    EXPECT_FALSE(world->isDebugDrawEnable());
    world->setDebugDrawEnable(true);
    DebugDrawer* drawer = world->debugDrawer();
    ASSERT_NE(drawer, nullptr);
    world->setDebugDrawEnable(false);
    world->setDebugDrawEnable(true);
    EXPECT_EQ(world->debugDrawer(), drawer);  // made once
    EXPECT_EQ(drawer->getDebugMode(), 1);
    drawer->setDebugMode(0);
    EXPECT_EQ(drawer->getDebugMode(), 1);
    drawer->clear();
    drawer->drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 0, 0));
    EXPECT_EQ(drawer->lines(), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    s3d_test::TestFramebuffer target(8);
    world->debugDraw(&ctx);
    EXPECT_GT(drawer->lines().size(), 12u);
    glUseProgram(0);  // the sphere's wire frame replaced the line
                      // Removed with the world, constraints first.
}
