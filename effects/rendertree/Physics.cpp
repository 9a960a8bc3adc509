#include "effects/rendertree/Physics.h"

#include <algorithm>

#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/RigidBody.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

DynamicsWorld::DynamicsWorld()
    : configuration_(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher_(std::make_unique<btCollisionDispatcher>(configuration_.get())),
      broadphase_(std::make_unique<btDbvtBroadphase>()),
      solver_(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world_(std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                       configuration_.get())) {
    world_->setGravity(btVector3(0, -10, 0));
}

DynamicsWorld::~DynamicsWorld() {
    removeAllConstraints();
    removeAllRigidObjects();
    // Anything a caller added to the Bullet world directly goes too.
    for (int i = world_->getNumConstraints() - 1; i >= 0; --i) world_->removeConstraint(world_->getConstraint(i));
    for (int i = world_->getNumCollisionObjects() - 1; i >= 0; --i)
        world_->removeCollisionObject(world_->getCollisionObjectArray()[i]);
    world_->setDebugDrawer(nullptr);
    // The world before what it uses.
    world_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    configuration_.reset();
    debugDrawer_.reset();
}

void DynamicsWorld::setDebugDrawEnable(bool on) {
    if (on && !debugDrawer_) debugDrawer_ = std::make_unique<DebugDrawer>();
    world_->setDebugDrawer(on ? debugDrawer_.get() : nullptr);
    debugDrawEnabled_ = on;
}

void DynamicsWorld::debugDraw(Context* context) {
    if (!debugDrawer_ || !debugDrawEnabled_) return;
    debugDrawer_->clear();
    world_->debugDrawWorld();
    debugDrawer_->draw(context);
}

void DynamicsWorld::stepSimulate(float dt) {
    world_->stepSimulation(dt, 1, btScalar(1.0 / 60.0));
    collisionChecking();
}

void DynamicsWorld::collisionChecking() {
    contacts_ = 0;
    const int manifolds = dispatcher_->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const int n = m->getNumContacts();
        if (n < 1) continue;
        contacts_ += n;
        RigidBody* a = getPhysicsObject(m->getBody0());
        RigidBody* b = getPhysicsObject(m->getBody1());
        if (!a || !b || (!a->collisionCallback && !b->collisionCallback)) continue;
        CollisionInfo info;
        info.bodyA = a;
        info.bodyB = b;
        for (int k = 0; k < n; ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            info.points.push_back({ConvertToVec3f(p.m_localPointA), ConvertToVec3f(p.getPositionWorldOnA()),
                                   ConvertToVec3f(p.m_localPointB), ConvertToVec3f(p.getPositionWorldOnB()),
                                   ConvertToVec3f(p.m_normalWorldOnB)});
        }
        if (a->collisionCallback) a->collisionCallback(info);
        if (b->collisionCallback) b->collisionCallback(info);
    }
}

void DynamicsWorld::setGravity(const Vec3f& g) { world_->setGravity(ConvertTobtVector3(g)); }
Vec3f DynamicsWorld::getGravity() const { return ConvertToVec3f(world_->getGravity()); }

void DynamicsWorld::addRigidObject(RigidBody* body) {
    if (!body || std::find(rigidBodies_.begin(), rigidBodies_.end(), body) != rigidBodies_.end()) return;
    world_->addRigidBody(body->getBtRigidBody());
    rigidBodies_.push_back(body);
}

void DynamicsWorld::removeRigidObject(RigidBody* body) {
    auto it = std::find(rigidBodies_.begin(), rigidBodies_.end(), body);
    if (it == rigidBodies_.end()) return;
    world_->removeRigidBody(body->getBtRigidBody());
    rigidBodies_.erase(it);
    delete body;
}

void DynamicsWorld::removeAllRigidObjects() {
    for (RigidBody* body : rigidBodies_) {
        world_->removeRigidBody(body->getBtRigidBody());
        delete body;
    }
    rigidBodies_.clear();
}

void DynamicsWorld::addConstraint(TypedConstraint* c) {
    if (!c || std::find(constraints_.begin(), constraints_.end(), c) != constraints_.end()) return;
    world_->addConstraint(c->getConstraint(), false);
    constraints_.push_back(c);
}

void DynamicsWorld::removeConstraint(TypedConstraint* c) {
    auto it = std::find(constraints_.begin(), constraints_.end(), c);
    if (it == constraints_.end()) return;
    world_->removeConstraint(c->getConstraint());
    constraints_.erase(it);
    delete c;
}

void DynamicsWorld::removeAllConstraints() {
    for (TypedConstraint* c : constraints_) {
        world_->removeConstraint(c->getConstraint());
        delete c;
    }
    constraints_.clear();
}

void DynamicsWorld::setSplitImpulse(bool on) { world_->getSolverInfo().m_splitImpulse = on ? 1 : 0; }

RigidBody* DynamicsWorld::getPhysicsObject(const btCollisionObject* object) const {
    for (RigidBody* body : rigidBodies_)
        if (body->getBtRigidBody() == object) return body;
    return nullptr;
}

// ---- debug drawing ----

DebugDrawer::DebugDrawer() { glGenBuffers(1, &vertexBuffer_); }

DebugDrawer::~DebugDrawer() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
}

void DebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color) {
    lines_.insert(lines_.end(), {float(from.x()), float(from.y()), float(from.z()), float(color.x()), float(color.y()),
                                 float(color.z()), float(to.x()), float(to.y()), float(to.z()), float(color.x()),
                                 float(color.y()), float(color.z())});
}

void DebugDrawer::draw(Context* context) {
    if (lines_.empty() || !context) return;
    Program* program = context->shaderPass("lines_pass");
    if (!program) return;
    program->use();
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lines_.size() * sizeof(float)), lines_.data(), GL_STREAM_DRAW);
    Camera* camera = context->engine3d()->camera();
    const Matrix4f mvp = camera->projMat() * camera->viewMat();
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    program->setVertexAttrib("aPosition", 3, GL_FLOAT, false, 24, 0);
    program->setVertexAttrib("aColor", 3, GL_FLOAT, false, 24, 12);
    glDrawArrays(GL_LINES, 0, GLsizei(lines_.size() / 6));
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Physics::init() { world_ = std::make_unique<DynamicsWorld>(); }
void Physics::exit() { world_.reset(); }

void Physics::update(float dt) {
    if (world_) world_->stepSimulate(dt);
}

void Physics::debugDraw() {
    if (world_) world_->getWorld()->debugDrawWorld();
}

Vec3f ConvertToVec3f(const btVector3& v) { return Vec3f(float(v.x()), float(v.y()), float(v.z())); }
btVector3 ConvertTobtVector3(const Vec3f& v) { return btVector3(v.x, v.y, v.z); }

int getChannel(int format) {
    if (format == GL_RGB) return 3;
    if (format >= 0x1903 && format <= 0x1906) return 1;
    return 4;
}

}  // namespace SaffraFilter
