#pragma once
// The physics module of the legacy node engine: one Bullet world, made on
// first need, stepped once per rendered group in fixed 1/60 s sub-steps (at
// most one per step), and the conversions between the engine's vectors and
// Bullet's. Bullet is built in single precision here; its flags come from
// its pkg-config file.

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;
class RigidBody;
class TypedConstraint;

// Bullet's wire-frame lines collected and drawn in one call with the
// coloured lines pass through the legacy engine's camera.
class DebugDrawer : public btIDebugDraw {
public:
    DebugDrawer();
    ~DebugDrawer() override;
    DebugDrawer(const DebugDrawer&) = delete;
    DebugDrawer& operator=(const DebugDrawer&) = delete;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    int getDebugMode() const override { return 1; }
    void clear() { lines_.clear(); }
    void draw(Context* context);
    const std::vector<float>& lines() const { return lines_; }

private:
    unsigned vertexBuffer_ = 0;
    std::vector<float> lines_;
};

// One contact report: the two bodies of a manifold and its cached points.
struct CollisionInfo {
    struct CollisionPoint {
        Vec3f localPointA, positionWorldOnA, localPointB, positionWorldOnB, normalWorldOnB;
    };
    RigidBody* bodyA = nullptr;
    RigidBody* bodyB = nullptr;
    std::vector<CollisionPoint> points;
};

// The Bullet world with gravity (0, -10, 0): it owns the bodies and
// constraints added to it, steps in at most one fixed 1/60 s sub-step, and
// after every step reports each manifold with contacts between two of its
// bodies to their collision callbacks.
class DynamicsWorld {
public:
    DynamicsWorld();
    ~DynamicsWorld();
    DynamicsWorld(const DynamicsWorld&) = delete;
    DynamicsWorld& operator=(const DynamicsWorld&) = delete;

    void stepSimulate(float dt);
    void collisionChecking();
    btDiscreteDynamicsWorld* getWorld() const { return world_.get(); }
    void setGravity(const Vec3f& g);
    Vec3f getGravity() const;
    void addRigidObject(RigidBody* body);
    void removeRigidObject(RigidBody* body);
    void removeAllRigidObjects();
    void addConstraint(TypedConstraint* constraint);
    void removeConstraint(TypedConstraint* constraint);
    void removeAllConstraints();
    void setSplitImpulse(bool on);
    // On installs the drawer (made once), off installs none.
    void setDebugDrawEnable(bool on);
    bool isDebugDrawEnable() const { return debugDrawEnabled_; }
    // The wire frame of the world through the drawer, when it is on.
    void debugDraw(Context* context);
    DebugDrawer* debugDrawer() const { return debugDrawer_.get(); }
    RigidBody* getPhysicsObject(const btCollisionObject* object) const;
    const std::vector<RigidBody*>& rigidBodies() const { return rigidBodies_; }
    // Contact points found by the last collision pass.
    int contactCount() const { return contacts_; }

private:
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unique_ptr<DebugDrawer> debugDrawer_;
    bool debugDrawEnabled_ = false;
    std::vector<TypedConstraint*> constraints_;
    std::vector<RigidBody*> rigidBodies_;
    int contacts_ = 0;
};

class Physics {
public:
    void init();
    void exit();
    // Nothing without a world.
    void update(float dt);
    void debugDraw();
    DynamicsWorld* world() const { return world_.get(); }

private:
    std::unique_ptr<DynamicsWorld> world_;
};

Vec3f ConvertToVec3f(const btVector3& v);
btVector3 ConvertTobtVector3(const Vec3f& v);
// Colour channels of a GL pixel format.
int getChannel(int format);

}  // namespace SaffraFilter
