#pragma once
// Bullet rigid bodies of legacy scene nodes: the body owns its Bullet body,
// motion state and collision shape, moves its node through the motion state
// and carries the collision callback its world calls; collision shapes wrap
// boxes, spheres, cylinders, capsules, cones, compounds and convex or
// concave triangle meshes; constraints are owned by the world like bodies.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "effects/foundation/MathTypes.h"

class btTriangleIndexVertexArray;

namespace SaffraFilter {

class Context;
struct MeshDatas;
class Model;
class Node;
struct CollisionInfo;

btTransform SFMatrix2btTransform(const Matrix4f& m);

class CollisionShape {
public:
    ~CollisionShape();
    CollisionShape(const CollisionShape&) = delete;
    CollisionShape& operator=(const CollisionShape&) = delete;

    static CollisionShape* createBox(const Vec3f& halfExtents);
    static CollisionShape* createSphere(float radius);
    static CollisionShape* createCylinder(float diameter, float height);
    static CollisionShape* createCapsule(float radius, float height);
    static CollisionShape* createCone(float radius, float height);
    // Takes the child shapes.
    static CollisionShape* createCompoundShape(const std::vector<std::pair<CollisionShape*, Matrix4f>>& children);
    static CollisionShape* createConvexMeshShape(const MeshDatas& meshes, float scale);
    static CollisionShape* createConvexMeshShape(const Vec3f* vertices, int vertexCount, const uint16_t* indices,
                                                 int indexCount, float scale);
    static CollisionShape* createConcaveMeshShape(const MeshDatas& meshes, float scale);
    // The model's mesh data; none without a model, a mesh or kept data.
    static CollisionShape* createConvexMeshShape(Model* model, float scale);
    static CollisionShape* createConcaveMeshShape(Model* model, float scale);
    btCollisionShape* getShape() const { return btShape_; }
    float getChildShapeRadius() const;
    Vec3f getChildShapeLocalScaling() const;
    size_t childCount() const { return children_.size(); }

private:
    CollisionShape() = default;
    btCollisionShape* btShape_ = nullptr;
    std::vector<CollisionShape*> children_;
    std::unique_ptr<btTriangleMesh> mesh_;
};

struct RigidBodyInfo {
    Node* node = nullptr;
    Vec3f position{0, 0, 0};
    CollisionShape* shape = nullptr;
    float mass = 0;
};

class PhysicsObject {
public:
    virtual ~PhysicsObject() = default;
    virtual void setTrigger(bool on) = 0;
    Vec3f getPosition() const;
    Quaternion getRotation() const;
    void setTransform(const btTransform& t);

    Node* node = nullptr;
    std::function<void(const CollisionInfo&)> collisionCallback;
    bool useInterpolatedTransform = true;
};

class ObjectState : public btMotionState {
public:
    explicit ObjectState(PhysicsObject* object) : object_(object) {}
    void getWorldTransform(btTransform& t) const override;
    void setWorldTransform(const btTransform& t) override;

private:
    PhysicsObject* object_;
};

class RigidBody : public PhysicsObject {
public:
    ~RigidBody() override;
    // A body added to the world of the context's legacy engine; it takes the
    // info's shape.
    static RigidBody* create(RigidBodyInfo* info, Context* context);
    btRigidBody* getBtRigidBody() const { return btBody_.get(); }
    Vec3f getLinearVelocity() const;
    void setLinearVelocity(const Vec3f& v);
    void setAngularVelocity(const Vec3f& v);
    void setCenterOfMassTransform(const float* m);
    void setActivationState(int state) const;
    void applyImpulse(const Vec3f& impulse, const Vec3f& relative);
    void applyForce(const Vec3f& force, const Vec3f& relative);
    void applyTorque(const Vec3f& torque);
    void applyTorqueImpulse(const Vec3f& torque);
    void clearForces();
    void setRestitution(float r);
    void setContactStiffnessAndDamping(float stiffness, float damping);
    void syncNodeToPhysics();
    void setEnabled(bool on, Context* context);
    bool isEnabled() const { return enabled_; }
    void setTrigger(bool on) override;
    void setUserPointer(void* p);
    void* getUserPointer() const;
    void setUserIndex(int i);
    int getUserIndex() const;
    void setCustomDebugColor(const Vec3f& c);
    CollisionShape* shape() const { return shape_.get(); }

private:
    RigidBody() = default;
    std::unique_ptr<btMotionState> motionState_;
    std::unique_ptr<btRigidBody> btBody_;
    std::unique_ptr<CollisionShape> shape_;
    bool enabled_ = false;
};

// A constraint owned by a world: its Bullet constraint, deleted with it.
class TypedConstraint {
public:
    explicit TypedConstraint(btTypedConstraint* constraint) : constraint_(constraint) {}
    virtual ~TypedConstraint() = default;
    TypedConstraint(const TypedConstraint&) = delete;
    TypedConstraint& operator=(const TypedConstraint&) = delete;
    btTypedConstraint* getBtConstraint() const { return constraint_.get(); }
    btTypedConstraint* getConstraint() const { return constraint_.get(); }

private:
    std::unique_ptr<btTypedConstraint> constraint_;
};

// Ball-socket joints: one body to a fixed world point, or two bodies.
class Point2PointConstraint : public TypedConstraint {
public:
    Point2PointConstraint(RigidBody* a, const Vec3f& pivotA);
    Point2PointConstraint(RigidBody* a, RigidBody* b, const Vec3f& pivotA, const Vec3f& pivotB);
    void setTau(float v);
    void setDamping(float v);
    void setImpulseClamp(float v);
    void setPivotA(const Vec3f& p);
    void setPivotB(const Vec3f& p);
    Vec3f getPivotInA() const;
    Vec3f getPivotInB() const;

private:
    btPoint2PointConstraint* p2p() const { return static_cast<btPoint2PointConstraint*>(getBtConstraint()); }
};

class Generic6DofConstraint : public TypedConstraint {
public:
    Generic6DofConstraint(RigidBody* a, RigidBody* b, const Matrix4f& frameA, const Matrix4f& frameB, bool useA);
    Generic6DofConstraint(RigidBody* b, const Matrix4f& frameB, bool useB);
};

class Generic6DofSpringConstraint : public TypedConstraint {
public:
    Generic6DofSpringConstraint(RigidBody* a, RigidBody* b, const Matrix4f& frameA, const Matrix4f& frameB, bool useA);
    Generic6DofSpringConstraint(RigidBody* b, const Matrix4f& frameB, bool useB);
};

// Rotation order YXZ; axes 0 to 2 linear, 3 to 5 angular.
class Generic6DofSpring2Constraint : public TypedConstraint {
public:
    Generic6DofSpring2Constraint(RigidBody* a, RigidBody* b, const Matrix4f& frameA, const Matrix4f& frameB);
    Generic6DofSpring2Constraint(RigidBody* b, const Matrix4f& frameB);
    // Each component brought into -pi..pi.
    void setAngularLowerLimit(const Vec3f& v);
    void setAngularUpperLimit(const Vec3f& v);
    void setMaxMotorForce(int axis, float v);
    void setTargetVelocity(int axis, float v);
    void setServoTarget(int axis, float v);
    void setServo(int axis, bool on);
    void enableMotor(int axis, bool on);
    void enableSpring(int axis, bool on);
    btGeneric6DofSpring2Constraint* spring2() const {
        return static_cast<btGeneric6DofSpring2Constraint*>(getBtConstraint());
    }
};

}  // namespace SaffraFilter
