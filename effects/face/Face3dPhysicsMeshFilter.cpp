#include "effects/face/Face3dPhysicsMeshFilter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/model/Camera.h"
#include "effects/model/MeshData.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/Primitives.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/rendertree/RigidBody.h"

namespace SaffraFilter {

namespace {

constexpr float kDegrees = 3.1415927f / 180.0f;
const char* const kParamNames[31] = {"face_trans_x",
                                     "face_trans_y",
                                     "face_trans_z",
                                     "face_rot_x",
                                     "face_rot_y",
                                     "face_rot_z",
                                     "face_scale",
                                     "nose_height",
                                     "face_depth",
                                     "mouth_trans_x",
                                     "mouth_trans_y",
                                     "mouth_trans_z",
                                     "mouth_x_len",
                                     "mouth_y_len",
                                     "mouth_z_len",
                                     "cookie_trans_x",
                                     "cookie_trans_y",
                                     "cookie_trans_z",
                                     "cookie_rot_x",
                                     "cookie_rot_y",
                                     "cookie_rot_z",
                                     "cookie_scale",
                                     "physics_mass",
                                     "physics_gravity",
                                     "physics_gravity_rot",
                                     "physics_stiffness",
                                     "physics_damping",
                                     "physics_friction",
                                     "physics_rolling_friction",
                                     "physics_spinning_friction",
                                     "physics_restitution"};
enum Param {
    FaceTransX,
    FaceTransY,
    FaceTransZ,
    FaceRotX,
    FaceRotY,
    FaceRotZ,
    FaceScale,
    NoseHeight,
    FaceDepth,
    MouthTransX,
    MouthTransY,
    MouthTransZ,
    MouthXLen,
    MouthYLen,
    MouthZLen,
    CookieTransX,
    CookieTransY,
    CookieTransZ,
    CookieRotX,
    CookieRotY,
    CookieRotZ,
    CookieScale,
    Mass,
    Gravity,
    GravityRot,
    Stiffness,
    Damping,
    Friction,
    RollingFriction,
    SpinningFriction,
    Restitution
};
const float kRanges[31][3] = {
    {-500, 500, 0},  {-500, 500, 0},  {-500, 500, 0},   {-180, 180, 0}, {-180, 180, 0},  {-180, 180, 0}, {0.1f, 50, 1},
    {0.1f, 100, 30}, {0.1f, 100, 20}, {-100, 100, 0},   {-100, 100, 0}, {-100, 100, 0},  {-50, 50, 5},   {-50, 50, 5},
    {-50, 50, 5},    {-500, 500, 0},  {-500, 500, -30}, {-500, 500, 0}, {-180, 180, 0},  {-180, 180, 0}, {-180, 180, 0},
    {0.1f, 50, 1},   {0.1f, 50, 1},   {1, 50, 30},      {0, 90, 0},     {0, 10000, 100}, {0, 1, 0},      {0, 1, 0.1f},
    {0, 1, 0.8f},    {0, 1, 0.5f},    {0, 1, 0}};

Matrix4f RotationOf(const Quaternion& q) { return Matrix4f(q); }
Matrix4f Uniform(float s) { return Matrix4f::ScaleMat(s, s, s); }

// The rotation part of a matrix that may carry a uniform scale.
Quaternion RotationPart(const Matrix4f& m) {
    Matrix4f r = m;
    for (int c = 0; c < 3; ++c) {
        const float len =
            std::sqrt(r.m[4 * c] * r.m[4 * c] + r.m[4 * c + 1] * r.m[4 * c + 1] + r.m[4 * c + 2] * r.m[4 * c + 2]);
        if (len > 0)
            for (int k = 0; k < 3; ++k) r.m[4 * c + k] /= len;
    }
    r.m[12] = r.m[13] = r.m[14] = 0;
    return r.getQuat();
}

}  // namespace

Quaternion HeadRotationDegrees(float x, float y, float z) {
    return HeadRotation(x * kDegrees, y * kDegrees, z * kDegrees);
}

class Face3dPhysicsMeshFilterPrivate {
public:
    explicit Face3dPhysicsMeshFilterPrivate(Face3dPhysicsMeshFilter* f) : owner(f) {}

    float p(int i) const { return owner->paramf(params[i])->val; }
    Context* context() const { return owner->context(); }
    DynamicsWorld* world() const {
        Physics* physics = context()->engine3d()->physics();
        return physics != nullptr ? physics->world() : nullptr;
    }
    Scene3D* scene() const { return context()->engine3d()->scene(); }
    // Takes a body out of the world, which deletes it.
    void removeBody(RigidBody*& body) {
        if (body != nullptr)
            if (DynamicsWorld* w = world()) w->removeRigidObject(body);
        body = nullptr;
    }
    void removeNode(Node*& node) {
        if (node != nullptr) scene()->removeNode(node, group);
        node = nullptr;
    }

    RigidBody* makeBody(Node* node, CollisionShape* shape, float mass) {
        RigidBodyInfo info;
        info.node = node;
        info.position = node->getPosition();
        info.shape = shape;
        info.mass = mass;
        RigidBody* body = RigidBody::create(&info, context());
        delete info.shape;  // left when no world took it
        return body;
    }

    void createFaceCollisionShape() {
        Matrix4f box = Matrix4f::TransMat(0, 0, 45);
        const Matrix4f nose = RotationOf(HeadRotationDegrees(0, 0, 180)) * Matrix4f::TransMat(0, 25, 3);
        CollisionShape* shape = CollisionShape::createCompoundShape(
            {{CollisionShape::createBox(Vec3f(100, 100, 45)), box}, {CollisionShape::createCone(25, 55), nose}});
        faceBody = makeBody(faceNode, shape, 0);
        if (faceBody == nullptr) return;
        faceBody->setRestitution(0);
        faceBody->setCustomDebugColor(Vec3f(0.8f, 0.8f, 0.8f));
    }
    void createMouthCollisionShape() {
        // Bullet boxes need positive half sizes.
        const Vec3f half(std::fabs(mouthLen[0]), std::fabs(mouthLen[1]), std::fabs(mouthLen[2]));
        mouthBody = makeBody(mouthNode, CollisionShape::createBox(half), 0);
        if (mouthBody == nullptr) return;
        mouthBody->setCustomDebugColor(Vec3f(0, 1, 0));
        mouthBody->setTrigger(true);
        mouthBody->collisionCallback = [this](const CollisionInfo& info) { onPhysicsCollision(info); };
    }
    // A flat cylinder as wide as the model; none for a model without
    // geometry, whose extent is no usable size.
    RigidBody* createCookieCollisionShape(Node* node) {
        const BoundingBox& box = node->getBoundingBox();
        const float r = (box.max.x - box.min.x) * p(CookieScale) / 2;
        if (!std::isfinite(r) || r <= 0) {
            _LogError("SaffraFilter", "Face3dPhysicsMeshFilter: the cookie model has no extent, no collider");
            return nullptr;
        }
        RigidBody* body = makeBody(node, CollisionShape::createCylinder(2 * r, r / 2), p(Mass));
        if (body == nullptr) return nullptr;
        body->setCustomDebugColor(Vec3f(1, 1, 0));
        body->useInterpolatedTransform = false;
        body->applyImpulse(Vec3f(0, -20 * p(Mass), 0), Vec3f(0, 0, 0));
        return body;
    }
    void createCookieModel() {
        auto* node = new RendererTreeNode(context());
        node->setName("cookieNode");
        node->loadModel(owner->getResFullPath(FieldText(ext.cookie_path).c_str()));
        cookie = node;
        scene()->addNode(node, group);
    }

    void sharedPhysics(RigidBody* body) {
        if (body == nullptr) return;
        body->setContactStiffnessAndDamping(p(Stiffness), p(Damping));
        btRigidBody* b = body->getBtRigidBody();
        b->setFriction(p(Friction));
        b->setRollingFriction(p(RollingFriction));
        b->setSpinningFriction(p(SpinningFriction));
        body->setRestitution(p(Restitution));
    }
    void updateFacePhysicsParams() { sharedPhysics(faceBody); }
    void updateCookiePhysicsParams() {
        if (cookieBody == nullptr) return;
        sharedPhysics(cookieBody);
        const float g = -9.8f * p(Gravity), t = p(GravityRot) * kDegrees;
        cookieBody->getBtRigidBody()->setGravity(btVector3(0, g * std::cos(t), g * std::sin(t)));
    }

    void computeFaceLocal() {
        faceLocal = RotationOf(HeadRotationDegrees(p(FaceRotX), p(FaceRotY), p(FaceRotZ))) * Uniform(p(FaceScale)) *
                    Matrix4f::TransMat(p(FaceTransX), p(FaceTransY), p(FaceTransZ));
    }
    void computeMouthLocal() {
        mouthLocal = Uniform(p(FaceScale)) * Matrix4f::TransMat(p(MouthTransX), p(MouthTransY), p(MouthTransZ));
    }
    void computeCookieLocal() {
        cookieLocal = Matrix4f::TransMat(p(CookieTransX), p(CookieTransY), p(CookieTransZ)) *
                      RotationOf(HeadRotationDegrees(p(CookieRotX), p(CookieRotY), p(CookieRotZ))) *
                      Uniform(p(CookieScale));
    }

    // Places a node by a matrix and moves its body along.
    static void place(Node* node, RigidBody* body, const Matrix4f& w) {
        node->setRotation(RotationPart(w));
        node->setPosition(w.getTrans());
        if (body != nullptr) body->syncNodeToPhysics();
    }
    void updateFaceScale(float s) {
        faceNode->setScale(s);
        if (std::fabs(s - faceScale) < 0.001f && faceBody != nullptr) return;
        faceScale = s;
        removeBody(faceBody);
        createFaceCollisionShape();
        updateFacePhysicsParams();
    }
    void updateFacePose() {
        const Matrix4f w = head * faceLocal;
        updateFaceScale(p(FaceScale));
        place(faceNode, faceBody, w);
    }
    void updateMouthPose() {
        const Matrix4f w = head * faceLocal * mouthLocal;
        const float s = p(FaceScale);
        mouthNode->setScale(s);
        if (std::fabs(s - mouthScale) >= 0.001f || mouthBody == nullptr) {
            mouthScale = s;
            removeBody(mouthBody);
            // The body starts where the node is now.
            mouthNode->setRotation(RotationPart(w));
            mouthNode->setPosition(w.getTrans());
            createMouthCollisionShape();
        }
        place(mouthNode, mouthBody, w);
    }
    // The start: the offset turned with the head, the cookie's own turn and
    // scale.
    void resetCookiePosition() {
        cookie->setPosition(head.multiplyPoint3x4(cookieLocal.getTrans()));
        cookie->setRotation(RotationPart(cookieLocal));
        cookie->setScale(p(CookieScale));
    }
    void updateCookiePose() {
        if (!cookiePosePending || cookie == nullptr) return;
        cookiePosePending = false;
        resetCookiePosition();
        removeBody(cookieBody);
        cookieBody = createCookieCollisionShape(cookie);
        updateCookiePhysicsParams();
        if (cookieBody != nullptr) cookieBody->syncNodeToPhysics();
    }

    void clearFace() {
        removeBody(faceBody);
        removeNode(faceNode);
    }
    void clearMouth() {
        removeBody(mouthBody);
        removeNode(mouthNode);
    }
    void clearCookie() {
        removeBody(cookieBody);
        Node* node = cookie;
        removeNode(node);
        cookie = nullptr;
    }

    void onPhysicsCollision(const CollisionInfo& info) {
        if (cookieHitMouth || info.bodyA == nullptr || info.bodyB == nullptr) return;
        const Node* a = info.bodyA->node;
        const Node* b = info.bodyB->node;
        if (a == nullptr || b == nullptr) return;
        cookieHitMouth = (a->name() == "mouthNode" && b->name() == "cookieNode") ||
                         (a->name() == "cookieNode" && b->name() == "mouthNode");
    }

    Face3dPhysicsMeshFilter* owner;
    GLuint depth = 0;
    int depthWidth = 0, depthHeight = 0;
    Face3dPhysicsMeshExtData ext{};
    int params[31] = {};
    bool reloadCookie = false;
    unsigned group = 0;
    bool hasGroup = false;
    Node* faceNode = nullptr;
    RigidBody* faceBody = nullptr;
    Matrix4f faceLocal;
    float faceScale = 0;
    Node* mouthNode = nullptr;
    RigidBody* mouthBody = nullptr;
    Matrix4f mouthLocal;
    float mouthScale = 0;
    float mouthLen[3] = {};
    RendererTreeNode* cookie = nullptr;
    RigidBody* cookieBody = nullptr;
    Matrix4f cookieLocal;
    bool cookiePosePending = true;
    Matrix4f modelView, projection;
    // The head's rotation without its position: the frame the game runs in.
    Matrix4f head;
    // Each filter keeps its own catch, so two games in one process do not
    // see each other's.
    bool cookieHitMouth = false;
};

Face3dPhysicsMeshFilter::Face3dPhysicsMeshFilter() : d_(new Face3dPhysicsMeshFilterPrivate(this)) {
    for (int i = 0; i < 31; ++i)
        d_->params[i] = insertParamf(kParamNames[i], kRanges[i][0], kRanges[i][1], kRanges[i][2], kRanges[i][2]);
}

Face3dPhysicsMeshFilter::~Face3dPhysicsMeshFilter() {
    if (context() != nullptr && (d_->faceNode || d_->mouthNode || d_->cookie)) {
        d_->clearFace();
        d_->clearMouth();
        d_->clearCookie();
    }
}
SF_DEFINE_FILTER_FACTORY(Face3dPhysicsMeshFilter)

RendererTreeNode* Face3dPhysicsMeshFilter::cookie() const { return d_->cookie; }
RigidBody* Face3dPhysicsMeshFilter::cookieBody() const { return d_->cookieBody; }
RigidBody* Face3dPhysicsMeshFilter::faceBody() const { return d_->faceBody; }
RigidBody* Face3dPhysicsMeshFilter::mouthBody() const { return d_->mouthBody; }
Node* Face3dPhysicsMeshFilter::mouth() const { return d_->mouthNode; }
bool Face3dPhysicsMeshFilter::cookieHitMouth() const { return d_->cookieHitMouth; }

void Face3dPhysicsMeshFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    makeDirty();
    d_->reloadCookie = true;
}

void Face3dPhysicsMeshFilter::extData(void* buffer, unsigned size) { CopyOut(buffer, size, d_->ext); }

void Face3dPhysicsMeshFilter::initRenderer() {
    Context* c = context();
    Engine* engine = c->engine3d();
    engine->physics();
    d_->group = engine->scene()->createGroup();
    d_->hasGroup = true;
    if (d_->depth == 0) glGenRenderbuffers(1, &d_->depth);
    for (const auto& path : d_->ext.texturePaths) {
        const std::string name = FieldText(path);
        if (name.empty()) continue;
        Texture* t = c->loadTexture(getResFullPath(name.c_str()).c_str());
        if (t == nullptr) continue;
        const std::string key = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        if (!engine->resource()->addTexture(key, t)) c->destroyTexture(t);
    }
    d_->faceNode = new Model("", "", c);
    d_->computeFaceLocal();
    engine->scene()->addNode(d_->faceNode, d_->group);
    for (int k = 0; k < 3; ++k) d_->mouthLen[k] = d_->p(MouthXLen + k);
    const Vec3f half(d_->mouthLen[0] / 2, d_->mouthLen[1] / 2, d_->mouthLen[2] / 2);
    BoundingBox box;
    box.min = Vec3f(-half.x, -half.y, -half.z);
    box.max = half;
    d_->mouthNode = new BBox(box, c);
    d_->mouthNode->setName("mouthNode");
    engine->scene()->addNode(d_->mouthNode, d_->group);
    d_->computeMouthLocal();
    d_->createCookieModel();
    d_->computeCookieLocal();
    if (DynamicsWorld* w = d_->world()) w->setSplitImpulse(false);
}

void Face3dPhysicsMeshFilter::onApplyParams() {
    if (d_->faceNode != nullptr) {
        d_->computeFaceLocal();
        d_->updateFacePhysicsParams();
    }
    if (d_->mouthNode != nullptr) {
        d_->computeMouthLocal();
        for (int k = 0; k < 3; ++k) d_->mouthLen[k] = d_->p(MouthXLen + k);
        d_->mouthScale = 0;
    }
    if (d_->hasGroup) {
        if (d_->cookie == nullptr) {
            d_->createCookieModel();
            d_->reloadCookie = false;
        } else if (d_->reloadCookie) {
            d_->cookie->loadModel(getResFullPath(FieldText(d_->ext.cookie_path).c_str()));
            d_->reloadCookie = false;
        }
    }
    if (d_->cookie != nullptr) {
        d_->computeCookieLocal();
        d_->cookiePosePending = true;
        d_->updateCookiePhysicsParams();
    }
    d_->cookieHitMouth = false;
}

// Only this filter's own bodies and nodes go: other filters of the context
// keep theirs in the shared world.
void Face3dPhysicsMeshFilter::tearDown() {
    if (d_->depth != 0) glDeleteRenderbuffers(1, &d_->depth);
    d_->depth = 0;
    d_->depthWidth = d_->depthHeight = 0;
    if (context() != nullptr) {
        d_->removeBody(d_->faceBody);
        d_->removeBody(d_->mouthBody);
        d_->removeBody(d_->cookieBody);
        if (d_->hasGroup) context()->engine3d()->scene()->removeGroup(d_->group);
    }
    d_->hasGroup = false;
    d_->faceNode = d_->mouthNode = nullptr;
    d_->cookie = nullptr;
    BaseFaceFilter::tearDown();
}

void Face3dPhysicsMeshFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                              Texture* debug) {
    Context* c = context();
    Face3dPhysicsMeshFilterPrivate& d = *d_;
    d.modelView.set(face.headPose.modelViewMat);
    d.projection.set(face.headPose.projectionMat);
    d.head = d.modelView;
    d.head.m[12] = d.head.m[13] = d.head.m[14] = 0;
    const int W = out->width(), H = out->height();
    if (W != d.depthWidth || H != d.depthHeight) {
        glBindRenderbuffer(GL_RENDERBUFFER, d.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, W, H);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        d.depthWidth = W, d.depthHeight = H;
    }
    Camera* camera = c->engine3d()->camera();
    const Matrix4f view = Matrix4f::TransMat(d.modelView.m[12], d.modelView.m[13], d.modelView.m[14]);
    const Matrix4f projection = Matrix4f::REFLECTMAT * d.projection;
    camera->setViewMatrix(view.m);
    camera->setProjectionMatrix(projection.m);

    auto replaceCookie = [&](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
        d.clearCookie();
        d.cookieHitMouth = false;
        onApplyParams();
    };
    if (d.cookieHitMouth && face.openMouthIntensity >= 0.35f) replaceCookie("Bingo~~~~~Cookie eat!!!");
    if (d.cookie != nullptr && d.cookie->getPosition().y <= -80) replaceCookie("Ohhh!! Cookie missing!!!");
    if (d.faceNode != nullptr) d.updateFacePose();
    if (d.mouthNode != nullptr) d.updateMouthPose();
    d.updateCookiePose();

    auto frameWithDepth = [&](Texture* target) {
        glViewport(0, 0, W, H);
        glDisable(GL_BLEND);
        target->bindFBO(c->sharedFrameBufferID());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d.depth);
        Program* copy = c->sharedCopyPass();
        if (copy != nullptr) {
            copy->use();
            copy->setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
            c->sharedQuadRender()->draw(copy, false);
        }
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
    };
    Engine* engine = c->engine3d();
    frameWithDepth(out);
    if (d.faceNode != nullptr) d.faceNode->setVisible(false);
    glEnable(GL_DEPTH_TEST);
    if (d.hasGroup) engine->render(c, deltaTime(), d.group);
    glDisable(GL_DEPTH_TEST);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);

    if (isDebug() && debug != nullptr) {
        glClearColor(0, 0, 0, 0);
        frameWithDepth(debug);
        if (d.faceNode != nullptr) d.faceNode->setVisible(true);
        DynamicsWorld* world = d.world();
        if (world != nullptr) world->setDebugDrawEnable(true);
        glEnable(GL_DEPTH_TEST);
        if (d.hasGroup) engine->render(c, 0, d.group);
        if (world != nullptr) world->debugDraw(c);
        glDisable(GL_DEPTH_TEST);
        if (world != nullptr) world->setDebugDrawEnable(false);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
}

std::string Face3dPhysicsMeshFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("face_path", FieldText(d_->ext.face_path));
        a.writeString("cookie_path", FieldText(d_->ext.cookie_path));
    });
}

// A description replaces the whole record: one without "ext_data" leaves
// it empty, texture paths included.
int Face3dPhysicsMeshFilter::readObject(const std::string& json) {
    return ReadWithExtData(
        *this, json,
        [this](Archive& a) {
            memset(&d_->ext, 0, sizeof d_->ext);
            CopyText(d_->ext.face_path, a.readString("face_path", ""));
            CopyText(d_->ext.cookie_path, a.readString("cookie_path", ""));
            // The cookie in the air keeps its model; the next one to drop is
            // made from the path read here.
            makeDirty();
        },
        [this] { memset(&d_->ext, 0, sizeof d_->ext); });
}

}  // namespace SaffraFilter
