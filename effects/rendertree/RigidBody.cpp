#include "effects/rendertree/RigidBody.h"

#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <cfloat>

#include "effects/mesh/MeshLegacy.h"
#include "effects/model/MeshData.h"
#include "effects/render/Context.h"
#include "effects/render/Node.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/Primitives.h"

namespace SaffraFilter {

btTransform SFMatrix2btTransform(const Matrix4f& m) {
    btMatrix3x3 basis(m.m[0], m.m[4], m.m[8], m.m[1], m.m[5], m.m[9], m.m[2], m.m[6], m.m[10]);
    return btTransform(basis, btVector3(m.m[12], m.m[13], m.m[14]));
}

// ---- shapes ----

CollisionShape::~CollisionShape() {
    delete btShape_;
    mesh_.reset();
    for (CollisionShape* c : children_) delete c;
}

CollisionShape* CollisionShape::createBox(const Vec3f& h) {
    auto* s = new CollisionShape;
    s->btShape_ = new btBoxShape(ConvertTobtVector3(h));
    return s;
}

CollisionShape* CollisionShape::createSphere(float radius) {
    auto* s = new CollisionShape;
    s->btShape_ = new btSphereShape(radius);
    return s;
}

CollisionShape* CollisionShape::createCylinder(float diameter, float height) {
    auto* s = new CollisionShape;
    s->btShape_ = new btCylinderShape(btVector3(diameter / 2, height / 2, diameter / 2));
    return s;
}

CollisionShape* CollisionShape::createCapsule(float radius, float height) {
    auto* s = new CollisionShape;
    s->btShape_ = new btCapsuleShape(radius, height);
    return s;
}

CollisionShape* CollisionShape::createCone(float radius, float height) {
    auto* s = new CollisionShape;
    s->btShape_ = new btConeShape(radius, height);
    return s;
}

CollisionShape* CollisionShape::createCompoundShape(const std::vector<std::pair<CollisionShape*, Matrix4f>>& children) {
    auto* s = new CollisionShape;
    auto* compound = new btCompoundShape(true, 0);
    s->btShape_ = compound;
    for (const auto& [child, m] : children) {
        if (!child) continue;
        compound->addChildShape(SFMatrix2btTransform(m), child->btShape_);
        s->children_.push_back(child);
    }
    return s;
}

namespace {

// Where a mesh data's positions lie: floats per vertex, the position's
// first float, and the number of whole vertices; no vertices without a
// position or a stride of whole floats.
struct PositionLayout {
    size_t floats = 0, offset = 0, count = 0;
};

PositionLayout positionsOf(const MeshData& m) {
    int32_t stride = 0, offset = -1;
    for (const MeshVertexAttrib& a : m.attributes) {
        if (offset < 0 && a.attribute == 0) offset = stride;
        stride += a.sizeInBytes;
    }
    if (stride < 4 || offset < 0 || size_t(offset) / 4 + 3 > size_t(stride) / 4) return {};
    const size_t floats = size_t(stride) / 4;
    return {floats, size_t(offset) / 4, m.vertices.size() / floats};
}

// Every mesh's positions appended once, without merging, and its whole index
// triples offset by the vertices appended before it. Triangles that each
// brought their own three corners would run 16-bit indices past their range
// at a third of the vertices, so 32-bit ones are taken only when the
// vertices themselves outnumber 16 bits.
std::unique_ptr<btTriangleMesh> meshOf(const MeshDatas& meshes) {
    size_t total = 0;
    for (const MeshData* m : meshes.meshes)
        if (m) total += positionsOf(*m).count;
    auto mesh = std::make_unique<btTriangleMesh>(total > 65536, false);
    size_t base = 0;
    for (const MeshData* m : meshes.meshes) {
        if (!m) continue;
        const PositionLayout layout = positionsOf(*m);
        for (size_t v = 0; v < layout.count; ++v) {
            const float* p = &m->vertices[v * layout.floats + layout.offset];
            mesh->findOrAddVertex(btVector3(p[0], p[1], p[2]), false);
        }
        for (const auto& part : m->partIndices)
            for (size_t k = 0; k + 2 < part.size(); k += 3) {
                const size_t a = part[k], b = part[k + 1], c = part[k + 2];
                if (a < layout.count && b < layout.count && c < layout.count)
                    mesh->addTriangleIndices(int(base + a), int(base + b), int(base + c));
            }
        base += layout.count;
    }
    return mesh;
}

}  // namespace

CollisionShape* CollisionShape::createConvexMeshShape(const MeshDatas& meshes, float scale) {
    auto* s = new CollisionShape;
    s->mesh_ = meshOf(meshes);
    s->btShape_ = new btConvexTriangleMeshShape(s->mesh_.get(), true);
    s->btShape_->setLocalScaling(btVector3(scale, scale, scale));
    return s;
}

CollisionShape* CollisionShape::createConvexMeshShape(const Vec3f* vertices, int vertexCount, const uint16_t* indices,
                                                      int indexCount, float scale) {
    auto* s = new CollisionShape;
    s->mesh_ = std::make_unique<btTriangleMesh>(false, false);
    if (vertices)
        for (int v = 0; v < vertexCount; ++v) s->mesh_->findOrAddVertex(ConvertTobtVector3(vertices[v]), false);
    if (vertices && indices && indexCount > 2)
        for (int k = 0; k + 2 < indexCount; k += 3) {
            const int a = indices[k], b = indices[k + 1], c = indices[k + 2];
            if (a < vertexCount && b < vertexCount && c < vertexCount) s->mesh_->addTriangleIndices(a, b, c);
        }
    s->btShape_ = new btConvexTriangleMeshShape(s->mesh_.get(), true);
    s->btShape_->setLocalScaling(btVector3(scale, scale, scale));
    return s;
}

CollisionShape* CollisionShape::createConcaveMeshShape(const MeshDatas& meshes, float scale) {
    auto* s = new CollisionShape;
    s->mesh_ = meshOf(meshes);
    auto* shape = new btGImpactMeshShape(s->mesh_.get());
    shape->setLocalScaling(btVector3(scale, scale, scale));
    shape->updateBound();
    s->btShape_ = shape;
    return s;
}

namespace {

const MeshDatas* meshDatasOf(Model* model) {
    MeshLegacy* mesh = model ? model->getMesh() : nullptr;
    return mesh ? mesh->getMeshDatas() : nullptr;
}

}  // namespace

CollisionShape* CollisionShape::createConvexMeshShape(Model* model, float scale) {
    const MeshDatas* datas = meshDatasOf(model);
    return datas ? createConvexMeshShape(*datas, scale) : nullptr;
}

CollisionShape* CollisionShape::createConcaveMeshShape(Model* model, float scale) {
    const MeshDatas* datas = meshDatasOf(model);
    return datas ? createConcaveMeshShape(*datas, scale) : nullptr;
}

float CollisionShape::getChildShapeRadius() const {
    auto* compound = dynamic_cast<btCompoundShape*>(btShape_);
    if (!compound || compound->getNumChildShapes() == 0) return 0;
    auto* cylinder = dynamic_cast<btCylinderShape*>(compound->getChildShape(0));
    return cylinder ? float(cylinder->getRadius()) : 0.0f;
}

Vec3f CollisionShape::getChildShapeLocalScaling() const {
    auto* compound = dynamic_cast<btCompoundShape*>(btShape_);
    if (!compound || compound->getNumChildShapes() == 0) return Vec3f(0, 0, 0);
    return ConvertToVec3f(compound->getChildShape(0)->getLocalScaling());
}

// ---- objects ----

Vec3f PhysicsObject::getPosition() const { return node ? node->getPosition() : Vec3f(0, 0, 0); }
Quaternion PhysicsObject::getRotation() const { return node ? node->getRotation() : Quaternion(0, 0, 0, 1); }

void PhysicsObject::setTransform(const btTransform& t) {
    if (!node) return;
    node->setPosition(ConvertToVec3f(t.getOrigin()));
    const btQuaternion q = t.getRotation();
    node->setRotation(Quaternion(float(q.x()), float(q.y()), float(q.z()), float(q.w())));
}

void ObjectState::getWorldTransform(btTransform& t) const {
    const Quaternion q = object_->getRotation();
    t.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    t.setOrigin(ConvertTobtVector3(object_->getPosition()));
}

void ObjectState::setWorldTransform(const btTransform& t) {
    auto* body = dynamic_cast<RigidBody*>(object_);
    if (body && !body->useInterpolatedTransform)
        object_->setTransform(body->getBtRigidBody()->getWorldTransform());
    else
        object_->setTransform(t);
}

RigidBody::~RigidBody() {
    btBody_.reset();
    motionState_.reset();
    shape_.reset();
}

namespace {

DynamicsWorld* worldOf(Context* context) { return context ? context->engine3d()->physics()->world() : nullptr; }

}  // namespace

RigidBody* RigidBody::create(RigidBodyInfo* info, Context* context) {
    if (!info || !info->shape) return nullptr;
    DynamicsWorld* world = worldOf(context);
    if (!world) return nullptr;
    auto* body = new RigidBody;
    body->node = info->node;
    body->shape_.reset(info->shape);
    info->shape = nullptr;
    btVector3 inertia(0, 0, 0);
    if (info->mass != 0) body->shape_->getShape()->calculateLocalInertia(info->mass, inertia);
    if (info->node) {
        body->motionState_ = std::make_unique<ObjectState>(body);
    } else {
        btTransform start;
        start.setIdentity();
        start.setOrigin(ConvertTobtVector3(info->position));
        body->motionState_ = std::make_unique<btDefaultMotionState>(start);
    }
    btRigidBody::btRigidBodyConstructionInfo ci(info->mass, body->motionState_.get(), body->shape_->getShape(),
                                                inertia);
    body->btBody_ = std::make_unique<btRigidBody>(ci);
    world->addRigidObject(body);
    body->enabled_ = true;
    return body;
}

Vec3f RigidBody::getLinearVelocity() const { return ConvertToVec3f(btBody_->getLinearVelocity()); }
void RigidBody::setLinearVelocity(const Vec3f& v) { btBody_->setLinearVelocity(ConvertTobtVector3(v)); }
void RigidBody::setAngularVelocity(const Vec3f& v) { btBody_->setAngularVelocity(ConvertTobtVector3(v)); }

void RigidBody::setCenterOfMassTransform(const float* m) {
    if (!m) return;
    Matrix4f matrix;
    matrix.set(m);
    btBody_->setCenterOfMassTransform(SFMatrix2btTransform(matrix));
}

void RigidBody::setActivationState(int state) const { btBody_->setActivationState(state); }

void RigidBody::applyImpulse(const Vec3f& impulse, const Vec3f& relative) {
    btBody_->setActivationState(ACTIVE_TAG);
    btBody_->applyImpulse(ConvertTobtVector3(impulse), ConvertTobtVector3(relative));
}

void RigidBody::applyForce(const Vec3f& force, const Vec3f& relative) {
    btBody_->setActivationState(ACTIVE_TAG);
    btBody_->applyForce(ConvertTobtVector3(force), ConvertTobtVector3(relative));
}

void RigidBody::applyTorque(const Vec3f& torque) {
    btBody_->setActivationState(ACTIVE_TAG);
    btBody_->applyTorque(ConvertTobtVector3(torque));
}

void RigidBody::applyTorqueImpulse(const Vec3f& torque) {
    btBody_->setActivationState(ACTIVE_TAG);
    btBody_->applyTorqueImpulse(ConvertTobtVector3(torque));
}

void RigidBody::clearForces() { btBody_->clearForces(); }
void RigidBody::setRestitution(float r) { btBody_->setRestitution(r); }
void RigidBody::setContactStiffnessAndDamping(float s, float d) { btBody_->setContactStiffnessAndDamping(s, d); }

void RigidBody::syncNodeToPhysics() {
    if (!node) return;
    btTransform t;
    const Quaternion q = node->getRotation();
    t.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    t.setOrigin(ConvertTobtVector3(node->getPosition()));
    motionState_->setWorldTransform(t);
    btBody_->setMotionState(motionState_.get());
}

void RigidBody::setEnabled(bool on, Context* context) {
    if (on == enabled_) return;
    DynamicsWorld* world = worldOf(context);
    if (!world) return;
    if (on)
        world->getWorld()->addRigidBody(btBody_.get());
    else
        world->getWorld()->removeRigidBody(btBody_.get());
    enabled_ = on;
}

void RigidBody::setTrigger(bool on) {
    const int flags = btBody_->getCollisionFlags();
    btBody_->setCollisionFlags(on ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                  : flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void RigidBody::setUserPointer(void* p) { btBody_->setUserPointer(p); }
void* RigidBody::getUserPointer() const { return btBody_->getUserPointer(); }
void RigidBody::setUserIndex(int i) { btBody_->setUserIndex(i); }
int RigidBody::getUserIndex() const { return btBody_->getUserIndex(); }

void RigidBody::setCustomDebugColor(const Vec3f& c) { btBody_->setCustomDebugColor(ConvertTobtVector3(c)); }

// ---- constraints ----

Point2PointConstraint::Point2PointConstraint(RigidBody* a, const Vec3f& pivotA)
    : TypedConstraint(new btPoint2PointConstraint(*a->getBtRigidBody(), ConvertTobtVector3(pivotA))) {}

Point2PointConstraint::Point2PointConstraint(RigidBody* a, RigidBody* b, const Vec3f& pivotA, const Vec3f& pivotB)
    : TypedConstraint(new btPoint2PointConstraint(*a->getBtRigidBody(), *b->getBtRigidBody(),
                                                  ConvertTobtVector3(pivotA), ConvertTobtVector3(pivotB))) {}

void Point2PointConstraint::setTau(float v) { p2p()->m_setting.m_tau = v; }
void Point2PointConstraint::setDamping(float v) { p2p()->m_setting.m_damping = v; }
void Point2PointConstraint::setImpulseClamp(float v) { p2p()->m_setting.m_impulseClamp = v; }
void Point2PointConstraint::setPivotA(const Vec3f& p) { p2p()->setPivotA(ConvertTobtVector3(p)); }
void Point2PointConstraint::setPivotB(const Vec3f& p) { p2p()->setPivotB(ConvertTobtVector3(p)); }
Vec3f Point2PointConstraint::getPivotInA() const { return ConvertToVec3f(p2p()->getPivotInA()); }
Vec3f Point2PointConstraint::getPivotInB() const { return ConvertToVec3f(p2p()->getPivotInB()); }

Generic6DofConstraint::Generic6DofConstraint(RigidBody* a, RigidBody* b, const Matrix4f& fa, const Matrix4f& fb,
                                             bool useA)
    : TypedConstraint(new btGeneric6DofConstraint(*a->getBtRigidBody(), *b->getBtRigidBody(), SFMatrix2btTransform(fa),
                                                  SFMatrix2btTransform(fb), useA)) {}

Generic6DofConstraint::Generic6DofConstraint(RigidBody* b, const Matrix4f& fb, bool useB)
    : TypedConstraint(new btGeneric6DofConstraint(*b->getBtRigidBody(), SFMatrix2btTransform(fb), useB)) {}

Generic6DofSpringConstraint::Generic6DofSpringConstraint(RigidBody* a, RigidBody* b, const Matrix4f& fa,
                                                         const Matrix4f& fb, bool useA)
    : TypedConstraint(new btGeneric6DofSpringConstraint(*a->getBtRigidBody(), *b->getBtRigidBody(),
                                                        SFMatrix2btTransform(fa), SFMatrix2btTransform(fb), useA)) {}

Generic6DofSpringConstraint::Generic6DofSpringConstraint(RigidBody* b, const Matrix4f& fb, bool useB)
    : TypedConstraint(new btGeneric6DofSpringConstraint(*b->getBtRigidBody(), SFMatrix2btTransform(fb), useB)) {}

Generic6DofSpring2Constraint::Generic6DofSpring2Constraint(RigidBody* a, RigidBody* b, const Matrix4f& fa,
                                                           const Matrix4f& fb)
    : TypedConstraint(new btGeneric6DofSpring2Constraint(*a->getBtRigidBody(), *b->getBtRigidBody(),
                                                         SFMatrix2btTransform(fa), SFMatrix2btTransform(fb), RO_YXZ)) {}

Generic6DofSpring2Constraint::Generic6DofSpring2Constraint(RigidBody* b, const Matrix4f& fb)
    : TypedConstraint(new btGeneric6DofSpring2Constraint(*b->getBtRigidBody(), SFMatrix2btTransform(fb), RO_YXZ)) {}

namespace {

btVector3 wrapped(const Vec3f& v) {
    return btVector3(btNormalizeAngle(v.x), btNormalizeAngle(v.y), btNormalizeAngle(v.z));
}

}  // namespace

void Generic6DofSpring2Constraint::setAngularLowerLimit(const Vec3f& v) { spring2()->setAngularLowerLimit(wrapped(v)); }
void Generic6DofSpring2Constraint::setAngularUpperLimit(const Vec3f& v) { spring2()->setAngularUpperLimit(wrapped(v)); }
void Generic6DofSpring2Constraint::setMaxMotorForce(int axis, float v) { spring2()->setMaxMotorForce(axis, v); }
void Generic6DofSpring2Constraint::setTargetVelocity(int axis, float v) { spring2()->setTargetVelocity(axis, v); }
void Generic6DofSpring2Constraint::setServoTarget(int axis, float v) { spring2()->setServoTarget(axis, v); }
void Generic6DofSpring2Constraint::setServo(int axis, bool on) { spring2()->setServo(axis, on); }
void Generic6DofSpring2Constraint::enableMotor(int axis, bool on) { spring2()->enableMotor(axis, on); }
void Generic6DofSpring2Constraint::enableSpring(int axis, bool on) { spring2()->enableSpring(axis, on); }

}  // namespace SaffraFilter
