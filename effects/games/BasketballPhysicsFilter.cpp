#include "effects/games/BasketballPhysicsFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/Primitives.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/rendertree/RigidBody.h"

namespace SaffraFilter {

namespace {

constexpr float kDeg = 0.017453292f;
constexpr float kTan30 = 0.57735026f;

const struct {
    const char* name;
    float min, max, def;
} kParams[BbParamCount] = {
    {"normal_impulse", 0, 5000, 400},
    {"closing_time", 0, 2, 0.15f},
    {"max_impulse", 0, 5000, 800},
    {"max_closing_time", 0, 5, 1},
    {"restitution", 0, 5, 0.5f},
    {"gravity", 0, 5000, 10},
    {"mouth_open_intensity", 0, 1, 0.35f},
    {"mouth_close_intensity", 0, 1, 0.25f},
    {"basket_rot_x", -180, 180, 0},
    {"basket_rot_y", -180, 180, 0},
    {"basket_rot_z", -180, 180, 0},
    {"basket_trans_x", -180, 180, 0},
    {"basket_trans_y", -150, 150, -30},
    {"basket_trans_z", -300, 0, -100},
    {"basket_scale", 0, 50, 1},
    {"basket_start_velocity", 0, 500, 0},
    {"basket_max_velocity", 0, 2000, 0},
    {"basket_acceleration", 0, 200, 0},
    {"basket_collision_trans_x", -100, 100, 0},
    {"basket_collision_trans_y", -100, 100, 0},
    {"basket_collision_trans_z", -100, 100, 0},
    {"basket_collision_angle", -180, 180, 0},
    {"backboard_trans_z", -180, 180, 0},
    {"ball_particle", 0, 10, 0},
    {"ball_rot_x", -180, 180, 0},
    {"ball_rot_y", -180, 180, 0},
    {"ball_rot_z", -180, 180, 0},
    {"ball_trans_x", -180, 180, 0},
    {"ball_trans_y", -150, 150, 0},
    {"ball_trans_z", -300, 0, -200},
    {"ball_scale", 0, 50, 1},
};

// The backups, in the order they are kept.
enum Backup {
    BkBasketRotX,
    BkBasketRotY,
    BkBasketRotZ,
    BkBasketTransX,
    BkBasketTransY,
    BkBasketTransZ,
    BkBasketScale,
    BkBallRotX,
    BkBallRotY,
    BkBallRotZ,
    BkBallTransX,
    BkBallTransY,
    BkBallTransZ,
    BkBallScale,
    BkBackboardZ,
    BkCollisionX,
    BkCollisionY,
    BkCollisionZ,
    BkCollisionAngle,
    BkCount
};
const int kBackupParam[BkCount] = {BbBasketRotX,      BbBasketRotY,      BbBasketRotZ,      BbBasketTransX,
                                   BbBasketTransY,    BbBasketTransZ,    BbBasketScale,     BbBallRotX,
                                   BbBallRotY,        BbBallRotZ,        BbBallTransX,      BbBallTransY,
                                   BbBallTransZ,      BbBallScale,       BbBackboardTransZ, BbCollisionTransX,
                                   BbCollisionTransY, BbCollisionTransZ, BbCollisionAngle};

// The name a resource is cached under: the path without its last four
// characters (a dot and a three-letter extension).
std::string ResourceName(const std::string& path) {
    return path.size() > 4 ? path.substr(0, path.size() - 4) : std::string();
}

float NodeWidth(const Node* node) {
    const BoundingBox& b = node->getBoundingBox();
    return b.max.x - b.min.x;
}

// A ball of scale 0 is a point; a node with no extent at all (a model that
// did not load has an empty, inverted box) would give Bullet an infinite or
// negative sphere, which it takes out of the simulation, so it gets one of
// radius 1.
float SphereRadius(float r) { return std::isfinite(r) && r >= 0 ? r : 1.0f; }

Matrix4f RotY(float deg) { return Matrix4f(Quaternion::AngleAxis(deg, Vec3f(0, 1, 0))); }
Matrix4f RotZ(float deg) { return Matrix4f(Quaternion::AngleAxis(deg, Vec3f(0, 0, 1))); }

}  // namespace

void callback_default(unsigned int, unsigned int, void*) {}

Quaternion BasketballRotation(float xDeg, float yDeg, float zDeg) {
    const float x = xDeg * kDeg / 2, y = yDeg * kDeg / 2, z = zDeg * kDeg / 2;
    const Quaternion qx(std::sin(x), 0, 0, std::cos(x));
    const Quaternion qy(0, std::sin(y), 0, std::cos(y));
    const Quaternion qz(0, 0, std::sin(z), std::cos(z));
    return qy * qx * qz;
}

float BasketballImpulse(float t, float N, float T, float M, float X) {
    if (t < T) return (X - N) * (T - t) / T + N;
    if (t < M) return (M - t) * N / (M - T);
    return 0;
}

std::vector<Matrix4f> BasketCollisionTransforms(float r, float a, const Vec3f& o) {
    std::vector<Matrix4f> out;
    const float r2 = r - 2;
    const Matrix4f T = Matrix4f::TransMat(o.x, o.y, o.z);
    for (int i = 0; i < 20; ++i) out.push_back(T * RotY((i + 1) * 18.0f) * Matrix4f::TransMat(0, 0, r2) * RotZ(90));
    const float sa = std::sin(a * kDeg), ca = std::cos(a * kDeg);
    for (int k = 0; k < 10; ++k) {
        const float az = k * 36.0f * kDeg;
        // Azimuth from +x, turned about +y.
        const Vec3f u(std::cos(az), 0, -std::sin(az));
        const Vec3f centre = u * (r2 * (1 - 0.5f * sa)) + Vec3f(0, -0.5f * r2 * ca, 0);
        const Vec3f axis = u * sa + Vec3f(0, ca, 0);
        const Quaternion q = Quaternion::FromToRotation(Vec3f(0, 1, 0), axis);
        out.push_back(T * Matrix4f::TransMat(centre.x, centre.y, centre.z) * Matrix4f(q));
    }
    return out;
}

CollisionShape* CreateBasketCollisionShape(float r, float a, const Vec3f& o) {
    const float r2 = r - 2;
    if (!(r2 > 0)) return nullptr;
    const std::vector<Matrix4f> placed = BasketCollisionTransforms(r, a, o);
    std::vector<std::pair<CollisionShape*, Matrix4f>> children;
    const float rim = 0.156434476f * 2 * r2;
    for (int i = 0; i < 20; ++i) children.push_back({CollisionShape::createCylinder(3, rim), placed[i]});
    for (int k = 0; k < 10; ++k) children.push_back({CollisionShape::createCylinder(1, r2), placed[20 + k]});
    return CollisionShape::createCompoundShape(children);
}

void MouthIntensityRecord::log(float x) {
    if (!intensities.empty() && peak < intensities.size() && x > intensities[peak]) peak = intensities.size();
    intensities.push_back(x);
    times.push_back(CurrentTime());
}

class BasketballPhysicsFilterPrivate {
public:
    struct BallData {
        uint32_t number = 0;
        Node* node = nullptr;
        RigidBody* body = nullptr;
        ParticleSystemOld* particle = nullptr;
        bool scored = false;
        uint32_t lastEvent = 0;
    };

    explicit BasketballPhysicsFilterPrivate(BasketballPhysicsFilter* f) : owner(f) {
        memset(&ext, 0, sizeof ext);
        ext.callback = &callback_default;
    }
    ~BasketballPhysicsFilterPrivate() { releaseBallArray(); }

    float p(int i) const { return owner->paramf(params[i])->val; }
    Context* context() const { return owner->context(); }
    Engine* engine() const { return context()->engine3d(); }
    DynamicsWorld* world() const {
        Physics* physics = engine()->physics();
        return physics != nullptr ? physics->world() : nullptr;
    }
    void removeBody(RigidBody*& body) {
        if (body != nullptr)
            if (DynamicsWorld* w = world()) w->removeRigidObject(body);
        body = nullptr;
    }

    void initParamBackup() {
        for (int i = 0; i < BkCount; ++i) backup[i] = p(kBackupParam[i]);
    }
    bool moved(int b) const { return std::fabs(p(kBackupParam[b]) - backup[b]) >= 0.0001f; }
    bool rescaled(int b) const {
        const float v = p(kBackupParam[b]);
        return !(v > backup[b] - 0.001f && v < backup[b] + 0.001f);
    }

    void sendEvent(BallData* ball, uint32_t event) {
        if (ball == nullptr || ball->lastEvent == event) return;
        ball->lastEvent = event;
        if (ext.callback != nullptr) ext.callback(event, ball->number, ext.userData);
    }
    BallData* getBallDataByRigid(const RigidBody* body) {
        for (BallData& b : ballArray)
            if (b.body == body) return &b;
        return nullptr;
    }
    uint32_t getBallNoByRigid(const RigidBody* body) {
        BallData* b = getBallDataByRigid(body);
        return b != nullptr ? b->number : 0;
    }

    RigidBody* makeBody(Node* node, CollisionShape* shape, float mass) {
        if (shape == nullptr) return nullptr;
        RigidBodyInfo info;
        info.node = node;
        info.position = node->getPosition();
        info.shape = shape;
        info.mass = mass;
        RigidBody* body = RigidBody::create(&info, context());
        delete info.shape;  // left when no world took it
        return body;
    }
    RigidBody* createBallRigidBody(Node* node) {
        RigidBody* body =
            makeBody(node, CollisionShape::createSphere(SphereRadius(node->getScale() * NodeWidth(node) / 2)), 1);
        if (body != nullptr) body->setRestitution(restitution);
        return body;
    }
    void adoptBall(RigidBody* body) {
        body->collisionCallback = CollisionCallBack();
        body->setUserPointer(this);
    }

    CollisionShape* createBasketCollisionShape(float radius, float angle, const Vec3f& offset) const {
        return CreateBasketCollisionShape(radius, angle, offset);
    }
    // Obj balls show the mesh and texture cached under one name.
    void updateBallName(const std::string& name) {
        for (BallData& b : ballArray)
            if (auto* model = dynamic_cast<Model*>(b.node)) model->update(name, name);
    }
    void updateBasketScale(float s) {
        if (basketNode == nullptr) return;
        basketNode->setScale(s);
        const float r = s * NodeWidth(basketNode) / 2;
        CollisionShape* shape = createBasketCollisionShape(
            r, p(BbCollisionAngle), Vec3f(p(BbCollisionTransX), p(BbCollisionTransY), p(BbCollisionTransZ)));
        if (shape == nullptr) _LogError("SaffraFilter", "basketballphysicsfilter - basket too small for a rim");
        RigidBody* body = makeBody(basketNode, shape, 0);
        if (body != nullptr) body->setRestitution(p(BbRestitution));
        RigidBody* old = basketBody;
        basketBody = body;
        removeBody(old);
    }
    void updateBallScale(float s) {
        for (BallData& b : ballArray) {
            b.node->setScale(s);
            RigidBody* body = createBallRigidBody(b.node);
            if (body == nullptr) continue;
            adoptBall(body);
            const bool enabled = b.body != nullptr && b.body->isEnabled();
            if (!enabled) body->setEnabled(false, context());
            RigidBody* old = b.body;
            b.body = body;
            if (currentBody == old) currentBody = body;
            removeBody(old);
        }
    }

    void onApplyBallParams(bool force) {
        if (currentNode == nullptr) return;
        const bool rot = moved(BkBallRotX) || moved(BkBallRotY) || moved(BkBallRotZ);
        const bool trans = moved(BkBallTransX) || moved(BkBallTransY) || moved(BkBallTransZ);
        if (force || rot) currentNode->setRotation(BasketballRotation(p(BbBallRotX), p(BbBallRotY), p(BbBallRotZ)));
        if (force || trans) currentNode->setPosition(Vec3f(p(BbBallTransX), p(BbBallTransY), p(BbBallTransZ)));
        if (force || rescaled(BkBallScale)) {
            updateBallScale(p(BbBallScale));
            if (currentBody != nullptr) currentBody->syncNodeToPhysics();
        } else if ((rot || trans) && currentBody != nullptr) {
            currentBody->syncNodeToPhysics();
        }
    }
    void removeFlyingBalls() {
        for (BallData& b : ballArray)
            if (b.body != nullptr && b.body->isEnabled()) {
                b.node->setVisible(false);
                b.body->setEnabled(false, context());
                sendEvent(&b, BallEventGone);
            }
    }
    void onApplyBasketParams(bool force) {
        if (basketNode == nullptr) return;
        const bool rot = moved(BkBasketRotX) || moved(BkBasketRotY) || moved(BkBasketRotZ);
        const bool scale = rescaled(BkBasketScale);
        const bool trans = moved(BkBasketTransX) || moved(BkBasketTransY) || moved(BkBasketTransZ);
        if (force || rot)
            basketNode->setRotation(BasketballRotation(p(BbBasketRotX), p(BbBasketRotY), p(BbBasketRotZ)));
        if (force || scale) updateBasketScale(p(BbBasketScale));
        const bool place = force || trans || ext.command != 0;
        if (place) {
            ext.command &= ~1;
            if (ext.command & 2) removeFlyingBalls();
            ext.command = 0;
            basketNode->setPosition(Vec3f(p(BbBasketTransX), p(BbBasketTransY), p(BbBasketTransZ)));
        }
        if ((place || rot || scale) && basketBody != nullptr) basketBody->syncNodeToPhysics();
    }
    void onApplyBasketCollisionParams(bool force) {
        if (basketNode == nullptr) return;
        if (force || moved(BkCollisionX) || moved(BkCollisionY) || moved(BkCollisionZ) || rescaled(BkCollisionAngle))
            updateBasketScale(basketNode->getScale());
    }
    void onApplyBackboardParams(bool force) {
        if (backboardNode == nullptr || backboardBody == nullptr) return;
        if (!force && !rescaled(BkBackboardZ)) return;
        backboardNode->setPosition(Vec3f(0, 0, p(BbBackboardTransZ) + 100));
        backboardBody->setRestitution(restitution);
        backboardBody->syncNodeToPhysics();
    }

    bool loadMesh(const std::string& path) {
        if (path.size() < 5) return false;
        const std::string name = ResourceName(path);
        Resource* res = engine()->resource();
        if (res->getMesh(name) != nullptr) return true;
        auto* mesh = new MeshLegacy(context());
        if (!mesh->loadObj(owner->getResFullPath(path.c_str()), false) || !res->addMesh(name, mesh)) {
            delete mesh;
            return false;
        }
        return true;
    }
    bool loadImage(const std::string& path) {
        if (path.size() < 5) return false;
        const std::string name = ResourceName(path);
        Resource* res = engine()->resource();
        if (res->getTexture(name) != nullptr) return true;
        Texture* t = context()->loadTexture(owner->getResFullPath((name + ".png").c_str()).c_str());
        if (t == nullptr) return false;
        if (!res->addTexture(name, t)) {
            context()->destroyTexture(t);
            return false;
        }
        return true;
    }

    ParticleSystemOld* createBallParticle() {
        auto* system = new ParticleSystemOld(context());
        system->loadFromFile(owner->getResFullPath(FieldText(ext.ballParticlePath).c_str()).c_str());
        if (ParticleEmitter* e = system->emitter()) e->setEmissionDirection(Vec3f(0, 0, -1));
        if (ParticleRender* r = system->renderer()) {
            const std::string t = r->textureName();
            if (t.size() > 4) {
                const std::string key = t.substr(0, t.size() - 4);
                Resource* res = engine()->resource();
                if (res->getTexture(key) == nullptr) {
                    std::string file;
                    PathJoin(file, owner->getEffectResDir(), t.c_str());
                    if (Texture* tex = context()->loadTexture(file.c_str()))
                        if (!res->addTexture(key, tex)) context()->destroyTexture(tex);
                }
                r->setTexture(key, context());
            }
        }
        return system;
    }
    void updateBallParticle(BallData* b) {
        if (ballParticle >= 1) {
            if (b->particle == nullptr) b->particle = createBallParticle();
        } else {
            delete b->particle;
            b->particle = nullptr;
        }
    }
    void renderBallParticle(float dt) {
        for (BallData& b : ballArray) {
            if (b.node == nullptr || b.particle == nullptr) continue;
            b.particle->setPosition(b.node->getPosition());
            glDisable(GL_DEPTH_TEST);
            engine()->render(context(), b.particle, dt);
            glEnable(GL_DEPTH_TEST);
        }
    }
    void releaseBallArray() {
        for (BallData& b : ballArray) delete b.particle;
        ballArray.clear();
    }

    unsigned getValidBallIndex() {
        for (size_t i = 0; i < ballArray.size(); ++i) {
            BallData& b = ballArray[i];
            if (b.body == nullptr || b.body->isEnabled()) continue;
            b.number = ++ballCounter;
            b.scored = false;
            b.node->setVisible(true);
            delete b.particle;
            b.particle = nullptr;
            if (ballParticle >= 1) b.particle = createBallParticle();
            sendEvent(&b, BallEventReady);
            return static_cast<unsigned>(i);
        }
        Node* node;
        if (objMode) {
            auto* ball = new Ball(context());
            ball->copy(ballTemplate.get());
            node = ball;
        } else {
            auto* tree = new RendererTreeNode(context());
            tree->copy(ballModel.get());
            node = tree;
        }
        node->setPosition(Vec3f(p(BbBallTransX), p(BbBallTransY), p(BbBallTransZ)));
        node->setScale(p(BbBallScale));
        BallData b;
        b.node = node;
        b.body = createBallRigidBody(node);
        if (b.body != nullptr) {
            b.body->setEnabled(false, context());
            adoptBall(b.body);
        }
        b.number = ++ballCounter;
        node->setVisible(true);
        if (ballParticle >= 1) b.particle = createBallParticle();
        b.lastEvent = BallEventReady;
        if (ext.callback != nullptr) ext.callback(BallEventReady, b.number, ext.userData);
        ballArray.push_back(b);
        return static_cast<unsigned>(ballArray.size() - 1);
    }

    float viewAspect(float w, float h) const { return ext.clipMode == 1 ? 2.0f / 3.0f : w / h; }

    void updateBasketPosition(float dt, float w, float h) {
        if (basketNode == nullptr) return;
        const float H = -kTan30 * p(BbBasketTransZ) * viewAspect(w, h);
        const float L = H - basketNode->getScale() * NodeWidth(basketNode) / 2;
        if (L < 0) return;
        const float s = velocity >= 0 ? 1.0f : -1.0f;
        // The gain is kept, so the basket speeds up frame by frame until the
        // limit below holds it.
        const float v = velocity + acceleration * dt * s;
        velocity = v;
        if (v == 0) return;
        const bool over = std::fabs(v) > maxVelocity;
        float u = over ? s * maxVelocity : v;
        const float x = basketNode->getPosition().x;
        const float x1 = x + u * dt;
        bool crossed = false;
        float x2 = x1;
        if (x1 > L) {
            u = -u;
            x2 = L;
            crossed = true;
        }
        if (x2 < -L) {
            u = -u;
            x2 = -L;
            crossed = true;
        }
        if (over || crossed) velocity = u;
        direction = u >= 0 ? 1.0f : -1.0f;
        if (std::fabs(x2 - x) < 0.0001f) return;
        Vec3f at = basketNode->getPosition();
        at.x = x2;
        basketNode->setPosition(at);
        basketNode->setRotation(BasketballRotation(p(BbBasketRotX), p(BbBasketRotY), p(BbBasketRotZ)));
        if (basketBody != nullptr) basketBody->syncNodeToPhysics();
    }

    void goalBox(BoundingBox& box) const {
        box = basketNode->getBoundingBox();
        const float s = basketNode->getScale();
        box.transform(Matrix4f::ScaleMat(s, s, s));
        box.transform(Matrix4f(basketNode->getRotation()));
        const Vec3f t = basketNode->getPosition();
        box.transform(Matrix4f::TransMat(t.x, t.y, t.z));
        for (int i = 0; i < 3; ++i) {
            float& lo = (&box.min.x)[i];
            float& hi = (&box.max.x)[i];
            const float e = hi - lo;
            lo = lo + 0.25f * e;
            hi = hi - 0.25f * (hi - lo);
        }
    }
    void updateScore() {
        if (basketNode == nullptr) return;
        BoundingBox box;
        goalBox(box);
        for (BallData& b : ballArray) {
            const Vec3f at = b.node->getPosition();
            const bool inside = at.x > box.min.x && at.x < box.max.x && at.y > box.min.y && at.y < box.max.y &&
                                at.z > box.min.z && at.z < box.max.z;
            if (inside && !b.scored) {
                b.scored = true;
                sendEvent(&b, BallEventGoal);
            }
        }
    }
    void updateBallState(bool force) {
        if (!force) return;
        for (BallData& b : ballArray)
            if (b.body != nullptr && b.body->isEnabled() && b.node->getPosition().y < -200) {
                b.node->setVisible(false);
                b.body->setEnabled(false, context());
                sendEvent(&b, BallEventGone);
            }
    }

    // Both sides' screen ratios (height over width) for the clip region.
    bool screenRatio(float& v) const {
        const Config* c = context()->config();
        if (c->screenWidth == 0 || c->screenHeight == 0) return false;
        v = static_cast<float>(c->screenHeight) / static_cast<float>(c->screenWidth);
        return true;
    }
    void adjustGLViewport(int w, int h, int out[4]) const {
        float left = -w / 2.0f, right = w / 2.0f, bottom = -h / 2.0f, top = h / 2.0f;
        const float r = static_cast<float>(h) / static_cast<float>(w);
        float v = r;
        if (screenRatio(v)) {
            if (v > r) {
                const float k = (h / v) / w;
                left *= k, right *= k;
            } else {
                const float k = v * w / h;
                bottom *= k, top *= k;
            }
        }
        if (v > 1.5f) {
            bottom *= 1.5f / v, top *= 1.5f / v;
        } else {
            left *= v / 1.5f, right *= v / 1.5f;
        }
        out[0] = static_cast<int>(w / 2.0f + left);
        out[1] = static_cast<int>(h / 2.0f + bottom);
        out[2] = static_cast<int>(w / 2.0f + right) - out[0];
        out[3] = static_cast<int>(h / 2.0f + top) - out[1];
    }
    Vec3f calculateBallPosition(Vec2f pt, float w, float h) const {
        float ratio = h / w;
        if (ext.clipMode == 1) {
            const float r = h / w;
            float v = r;
            if (screenRatio(v)) {
                if (v > r)
                    pt.x *= v / r;
                else
                    pt.y *= r / v;
            }
            if (v > 1.5f)
                pt.y *= v / 1.5f;
            else
                pt.x *= 1.5f / v;
            ratio = 1.5f;
        }
        const float z = p(BbBallTransZ);
        const float k = kTan30 * z;
        return Vec3f(-(k / ratio) * pt.x, k * pt.y, z);
    }

    float calculateIntensityDiff(const _SF_FaceFrameData& face) const {
        Matrix4f mv;
        mv.set(face.headPose.modelViewMat);
        Vec3f t, r, s;
        mv.decompose(t, r, s);
        const float yaw = r.y * 57.29578f;
        return (180 - std::fabs(yaw)) * 0.2f / 90;
    }
    float calculateImpulse(float t) const {
        return BasketballImpulse(t, normalImpulse, closingTime, maxClosingTime, maxImpulse);
    }

    void shoot(const float* mv) {
        const Vec3f d = Vec3f(mv[8], mv[9], mv[10]) * lastShotImpulse;
        if (currentBody == nullptr) return;
        currentBody->setEnabled(true, context());
        currentBody->applyImpulse(Vec3f(-d.x, -d.y, -d.z), Vec3f(0, 0, 0));
        currentBody->applyTorqueImpulse(Vec3f(-500, -500, 0));
    }

    void faceStep(const _SF_FaceFrameData& face, float w, float h) {
        const int n = static_cast<int>(std::min<uint32_t>(face.facePointsCount, 106));
        for (int i = 0; i < n; ++i) {
            facePoints[2 * i] = 2 * face.facePoints[2 * i] - 1;
            facePoints[2 * i + 1] = 2 * face.facePoints[2 * i + 1] - 1;
        }
        const float allowance = calculateIntensityDiff(face);
        const float open = p(BbMouthOpenIntensity) + allowance, close = p(BbMouthCloseIntensity) + allowance;
        const float m = face.openMouthIntensity;
        if (m > open && !holding) {
            const unsigned index = getValidBallIndex();
            BallData& b = ballArray[index];
            currentNode = b.node;
            currentBody = b.body;
            currentNode->setPosition(Vec3f(0, 0, p(BbBallTransZ)));
            if (currentBody != nullptr) {
                currentBody->setLinearVelocity(Vec3f(0, 0, 0));
                currentBody->setAngularVelocity(Vec3f(0, 0, 0));
            }
            engine()->scene()->addNode(currentNode, group);
            holding = true;
            mouth.log(m);
            currentIndex = static_cast<int>(index);
        } else if (m < close && holding) {
            float t = 0;
            if (!mouth.intensities.empty()) {
                const uint64_t peakTime = mouth.times[std::min<size_t>(mouth.peak, mouth.times.size() - 1)];
                t = static_cast<float>(mouth.times.back() - peakTime) / 1000.0f;
            }
            mouth.clear();
            lastShotImpulse = calculateImpulse(t);
            shoot(face.headPose.modelViewMat);
            holding = false;
            if (currentIndex >= 0 && currentIndex < static_cast<int>(ballArray.size()))
                sendEvent(&ballArray[currentIndex], BallEventShot);
        }
        if (holding && currentNode != nullptr) {
            const Vec2f mouthPoint((facePoints[2 * 84] + facePoints[2 * 90]) / 2,
                                   (facePoints[2 * 84 + 1] + facePoints[2 * 90 + 1]) / 2);
            currentNode->setPosition(calculateBallPosition(mouthPoint, w, h));
            if (currentBody != nullptr) currentBody->syncNodeToPhysics();
            mouth.log(m);
        }
    }

    void onContact(const CollisionInfo& info) {
        auto ball = [this](RigidBody* b) { return getBallDataByRigid(b); };
        if (basketBody != nullptr && info.bodyA == basketBody) sendEvent(ball(info.bodyB), BallEventBasket);
        if (basketBody != nullptr && info.bodyB == basketBody) sendEvent(ball(info.bodyA), BallEventBasket);
        if (backboardBody != nullptr && info.bodyA == backboardBody) sendEvent(ball(info.bodyB), BallEventBackboard);
        if (backboardBody != nullptr && info.bodyB == backboardBody) sendEvent(ball(info.bodyA), BallEventBackboard);
    }

    BasketballPhysicsFilter* owner;
    BasketballExtData ext;
    float backup[BkCount] = {};
    float facePoints[212] = {};
    std::unique_ptr<RendererTreeNode> ballModel;
    std::unique_ptr<Ball> ballTemplate;
    Node* currentNode = nullptr;
    RigidBody* currentBody = nullptr;
    std::vector<BallData> ballArray;
    int currentIndex = -1;
    Node* basketNode = nullptr;
    RigidBody* basketBody = nullptr;
    std::unique_ptr<Box> backboardNode;
    RigidBody* backboardBody = nullptr;
    bool objMode = false;
    float direction = 1, velocity = 5, acceleration = 0, maxVelocity = 20;
    int params[BbParamCount] = {};
    bool holding = false, modelChanged = false;
    MouthIntensityRecord mouth;
    float normalImpulse = 400, closingTime = 0.15f, maxClosingTime = 1, maxImpulse = 800, lastShotImpulse = 500,
          restitution = 0.5f, gravity = 10, ballParticle = 0;
    GLuint depth = 0;
    int depthWidth = 0, depthHeight = 0;
    uint32_t ballCounter = 0;
    unsigned group = 0;
    bool hasGroup = false;
};

void CollisionCallBack::operator()(const CollisionInfo& info) const {
    void* owner = info.bodyA != nullptr ? info.bodyA->getUserPointer() : nullptr;
    if (owner == nullptr && info.bodyB != nullptr) owner = info.bodyB->getUserPointer();
    if (owner == nullptr) return;
    static_cast<BasketballPhysicsFilterPrivate*>(owner)->onContact(info);
}

BasketballPhysicsFilter::BasketballPhysicsFilter() : d_(new BasketballPhysicsFilterPrivate(this)) {
    for (int i = 0; i < BbParamCount; ++i)
        d_->params[i] = insertParamf(kParams[i].name, kParams[i].min, kParams[i].max, kParams[i].def, kParams[i].def);
    d_->initParamBackup();
}

BasketballPhysicsFilter::~BasketballPhysicsFilter() = default;
SF_DEFINE_FILTER_FACTORY(BasketballPhysicsFilter)

void BasketballPhysicsFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    BasketballExtData in;
    memcpy(&in, data, sizeof in);
    if (in.command != 0) {
        d_->ext.command = in.command;
        return;
    }
    BasketballExtData& ext = d_->ext;
    // A path may fill its whole field without a terminator: it is compared,
    // like every other read of it, no further than the field.
    const auto differs = [](const char(&a)[1024], const char(&b)[1024]) { return strncmp(a, b, sizeof a) != 0; };
    if (differs(in.ballPath, ext.ballPath) || differs(in.ballParticlePath, ext.ballParticlePath) ||
        differs(in.basketPath, ext.basketPath)) {
        memcpy(ext.ballPath, in.ballPath, sizeof ext.ballPath);
        memcpy(ext.ballParticlePath, in.ballParticlePath, sizeof ext.ballParticlePath);
        memcpy(ext.basketPath, in.basketPath, sizeof ext.basketPath);
        makeDirty();
        d_->modelChanged = true;
    }
    if (in.callback != nullptr && in.callback != ext.callback) ext.callback = in.callback;
    if (in.userData != nullptr && in.userData != ext.userData) ext.userData = in.userData;
}

void BasketballPhysicsFilter::extData(void* buffer, unsigned size) { CopyOut(buffer, size, d_->ext); }

void BasketballPhysicsFilter::initRenderer() {
    BasketballPhysicsFilterPrivate& d = *d_;
    Context* c = context();
    Engine* engine = c->engine3d();
    engine->physics();
    d.group = engine->scene()->createGroup();
    d.hasGroup = true;
    if (d.depth == 0) glGenRenderbuffers(1, &d.depth);
    std::string ext = GetFileExtension(FieldText(d.ext.ballPath));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    d.objMode = ext == ".obj";
    d.restitution = d.p(BbRestitution);
    const std::string ballPath = FieldText(d.ext.ballPath), basketPath = FieldText(d.ext.basketPath);
    if (d.objMode) {
        const std::string texture = FieldText(d.ext.ballTexturePath);
        d.loadImage(texture);
        if (d.loadMesh(ballPath))
            d.ballTemplate = std::make_unique<Ball>(ResourceName(ballPath), ResourceName(ballPath), c);
        else
            d.ballTemplate = std::make_unique<Ball>(10.0f, c);
        d.loadMesh(basketPath);
        d.loadImage(basketPath);
        d.basketNode = new Model(ResourceName(basketPath), ResourceName(basketPath), c);
    } else {
        d.ballModel = std::make_unique<RendererTreeNode>(c);
        d.ballModel->loadModel(getResFullPath(ballPath.c_str()));
        auto* basket = new RendererTreeNode(c);
        basket->loadModel(getResFullPath(basketPath.c_str()));
        d.basketNode = basket;
    }
    d.onApplyBasketParams(true);
    engine->scene()->addNode(d.basketNode, d.group);
    d.backboardNode = std::make_unique<Box>(200.0f, c);
    d.backboardBody = d.makeBody(d.backboardNode.get(), CollisionShape::createBox(Vec3f(100, 100, 100)), 0);
    if (d.backboardBody != nullptr) d.backboardBody->setRestitution(d.restitution);
    d.onApplyBackboardParams(true);
    d.gravity = d.p(BbGravity);
    if (DynamicsWorld* w = d.world()) {
        w->setGravity(Vec3f(0, -d.gravity, 0));
        w->setSplitImpulse(false);
    }
    d.initParamBackup();
}

void BasketballPhysicsFilter::onApplyParams() {
    BasketballPhysicsFilterPrivate& d = *d_;
    d.velocity = d.p(BbBasketStartVelocity) * d.direction;
    d.maxVelocity = d.p(BbBasketMaxVelocity);
    d.acceleration = d.p(BbBasketAcceleration);
    d.normalImpulse = d.p(BbNormalImpulse);
    d.closingTime = d.p(BbClosingTime);
    d.maxClosingTime = d.p(BbMaxClosingTime);
    d.maxImpulse = d.p(BbMaxImpulse);
    d.restitution = d.p(BbRestitution);
    d.gravity = d.p(BbGravity);
    if (context() != nullptr)
        if (DynamicsWorld* w = d.world()) w->setGravity(Vec3f(0, -d.gravity, 0));
    if (static_cast<int>(d.p(BbBallParticle)) != static_cast<int>(d.ballParticle)) d.ballParticle = d.p(BbBallParticle);
    if (d.modelChanged) {
        _LogInfo("SaffraFilter", "basketballphysicsfilter - model changed");
        d.modelChanged = false;
    }
    if (d.ballModel != nullptr && d.currentBody != nullptr) d.onApplyBallParams(false);
    if (d.basketNode != nullptr && d.basketBody != nullptr) {
        d.onApplyBasketParams(false);
        d.onApplyBasketCollisionParams(false);
    }
    if (d.backboardNode != nullptr) d.onApplyBackboardParams(false);
    d.initParamBackup();
}

void BasketballPhysicsFilter::tearDown() {
    BasketballPhysicsFilterPrivate& d = *d_;
    if (d.depth != 0) glDeleteRenderbuffers(1, &d.depth);
    d.depth = 0;
    d.depthWidth = d.depthHeight = 0;
    if (context() != nullptr) {
        for (auto& b : d.ballArray) {
            delete b.particle;
            b.particle = nullptr;
            d.removeBody(b.body);
        }
        d.removeBody(d.basketBody);
        d.removeBody(d.backboardBody);
        d.ballArray.clear();
        d.backboardNode.reset();
        d.ballModel.reset();
        d.ballTemplate.reset();
        if (d.hasGroup) context()->engine3d()->scene()->removeGroup(d.group);
    }
    d.hasGroup = false;
    d.basketNode = nullptr;
    d.currentNode = nullptr;
    d.currentBody = nullptr;
    d.currentIndex = -1;
    d.holding = false;
    BaseFaceFilter::tearDown();
}

void BasketballPhysicsFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                              Texture* debug) {
    BasketballPhysicsFilterPrivate& d = *d_;
    Context* c = context();
    const int W = out->width(), H = out->height();
    const float dt = deltaTime();
    d.updateBasketPosition(dt, static_cast<float>(W), static_cast<float>(H));
    d.updateScore();
    d.updateBallState(true);
    if (W != d.depthWidth || H != d.depthHeight) {
        glBindRenderbuffer(GL_RENDERBUFFER, d.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, W, H);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        d.depthWidth = W, d.depthHeight = H;
    }
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    d.faceStep(face, static_cast<float>(W), static_cast<float>(H));

    Engine* engine = c->engine3d();
    int clip[4] = {0, 0, W, H};
    if (d.ext.clipMode == 1) d.adjustGLViewport(W, H, clip);
    auto begin = [&](Texture* target) {
        target->bindFBO(c->sharedFrameBufferID());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d.depth);
        if (in->textureID() != target->textureID())
            if (Program* copy = c->sharedCopyPass()) {
                copy->use();
                copy->setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
                c->sharedQuadRender()->draw(copy, false);
            }
        if (d.ext.clipMode == 1) glViewport(clip[0], clip[1], clip[2], clip[3]);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
    };
    begin(out);
    Matrix4f P = Matrix4f::ZERO;
    const float b = d.ext.clipMode == 1 ? 0.38490018f : (static_cast<float>(W) / H) * kTan30;
    P.m[0] = 1 / b;
    P.m[5] = 1.7320508f;
    P.m[10] = -1.006689f;
    P.m[11] = -1;
    P.m[14] = -2.006689f;
    const Matrix4f projection = Matrix4f::REFLECTMAT * P;
    Camera* camera = engine->camera();
    camera->setViewMatrix(Matrix4f::IDENTITY.m);
    camera->setProjectionMatrix(projection.m);
    glEnable(GL_DEPTH_TEST);
    if (d.hasGroup) engine->render(c, dt, d.group);
    d.renderBallParticle(dt);
    glDisable(GL_DEPTH_TEST);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);

    if (isDebug() && debug != nullptr) {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 0);
        begin(debug);
        DynamicsWorld* world = d.world();
        if (world != nullptr) world->setDebugDrawEnable(true);
        glEnable(GL_DEPTH_TEST);
        // The drawer is installed for the second pass, which only runs the
        // collision check again; a host that wants the wire frame draws it.
        if (d.hasGroup) engine->render(c, 0, d.group);
        glDisable(GL_DEPTH_TEST);
        if (world != nullptr) world->setDebugDrawEnable(false);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    if (d.ext.clipMode == 1) glViewport(0, 0, W, H);
}

std::string BasketballPhysicsFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("ball_texture", FieldText(d_->ext.ballTexturePath));
        a.writeString("ball_path", FieldText(d_->ext.ballPath));
        a.writeString("ball_particle", FieldText(d_->ext.ballParticlePath));
        a.writeString("basket_path", FieldText(d_->ext.basketPath));
        a.writeBool("clip2x3", d_->ext.clipMode == 1);
    });
}

int BasketballPhysicsFilter::readObject(const std::string& json) {
    ReadWithExtData(*this, json, [this](Archive& a) {
        BasketballExtData& ext = d_->ext;
        CopyText(ext.ballTexturePath, a.readString("ball_texture", ""));
        CopyText(ext.ballPath, a.readString("ball_path", ""));
        CopyText(ext.ballParticlePath, a.readString("ball_particle", ""));
        CopyText(ext.basketPath, a.readString("basket_path", ""));
        ext.clipMode = a.readBool("clip2x3", false) ? 1 : 0;
    });
    return 0;
}

void BasketballPhysicsFilter::trigger(unsigned kind, const _SF_FaceFrameData* face) {
    BasketballPhysicsFilterPrivate& d = *d_;
    if (kind == 1 && face != nullptr) {
        d.shoot(face->headPose.modelViewMat);
    } else if (kind == 2 && d.currentNode != nullptr) {
        d.currentNode->setPosition(Vec3f(0, 0, d.p(BbBallTransZ)));
        if (d.currentBody != nullptr) {
            d.currentBody->setLinearVelocity(Vec3f(0, 0, 0));
            d.currentBody->setAngularVelocity(Vec3f(0, 0, 0));
        }
    }
}

RigidBody* BasketballPhysicsFilter::addBox(float size, const Vec3f& position, bool physicsOnly) {
    Node* node = nullptr;
    if (!physicsOnly) {
        node = new Box(size, context());
        node->setPosition(position);
        context()->engine3d()->scene()->addNode(node, d_->group);
    }
    RigidBodyInfo info;
    info.node = node;
    info.position = position;
    info.shape = CollisionShape::createBox(Vec3f(size / 2, size / 2, size / 2));
    info.mass = 0;
    RigidBody* body = RigidBody::create(&info, context());
    delete info.shape;
    return body;
}

std::vector<BasketballPhysicsFilter::BallView> BasketballPhysicsFilter::balls() const {
    std::vector<BallView> out;
    for (const auto& b : d_->ballArray)
        out.push_back({b.number, b.node, b.body, b.scored, b.lastEvent, b.particle != nullptr});
    return out;
}
Node* BasketballPhysicsFilter::basketNode() const { return d_->basketNode; }
RigidBody* BasketballPhysicsFilter::basketBody() const { return d_->basketBody; }
RigidBody* BasketballPhysicsFilter::backboardBody() const { return d_->backboardBody; }
bool BasketballPhysicsFilter::isHolding() const { return d_->holding; }
bool BasketballPhysicsFilter::isObjMode() const { return d_->objMode; }
float BasketballPhysicsFilter::lastShotImpulse() const { return d_->lastShotImpulse; }
float BasketballPhysicsFilter::basketVelocity() const { return d_->velocity; }
void BasketballPhysicsFilter::clipViewport(int width, int height, int out[4]) const {
    d_->adjustGLViewport(width, height, out);
}
Vec3f BasketballPhysicsFilter::ballPositionFor(const Vec2f& mouth, float width, float height) const {
    return d_->calculateBallPosition(mouth, width, height);
}

}  // namespace SaffraFilter
