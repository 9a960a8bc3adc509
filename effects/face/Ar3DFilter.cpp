#include "effects/face/Ar3DFilter.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "effects/engine/FrameData.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/saffra3d/S3D.h"

namespace SaffraFilter {

bool ptInScreen(const Vec3f& p) { return p.x >= -1 && p.x <= 1 && p.y >= -1 && p.y <= 1; }

namespace {

constexpr float kDegrees = 3.1415927f / 180.0f;

std::mutex g_processorClockMutex;
std::function<uint64_t()> g_processorClock;

Matrix4f NodeMatrix(const Vec3f& t, const Vec3f& r, const Vec3f& s) {
    return Matrix4f::TransMat(t.x, t.y, t.z) * Matrix4f(HeadRotation(r.x * kDegrees, r.y * kDegrees, r.z * kDegrees)) *
           Matrix4f::ScaleMat(s.x, s.y, s.z);
}

}  // namespace

class Ar3DFilterPrivate {
public:
    explicit Ar3DFilterPrivate(Ar3DFilter* f) : owner(f) {}
    ~Ar3DFilterPrivate() { destroyParticles(); }

    void destroyParticles() {
        for (auto& [id, system] : particles) delete system;
        particles.clear();
    }
    void releaseScene() {
        if (scene >= 0) S3D_ReleaseScene(owner->context(), unsigned(scene));
        scene = -1;
    }
    std::string readFileToString(const std::string& path) const {
        Data data = GetDataFromFile(path);
        if (data.getBytes() == nullptr || data.getSize() == 0) return std::string();
        return std::string(reinterpret_cast<const char*>(data.getBytes()), size_t(data.getSize()));
    }

    Ar3DFilter* owner;
    GLuint framebuffer = 0, depth = 0;
    Program* copy = nullptr;
    int scene = -1;
    unsigned nodeCount = 0;
    std::string current;
    Matrix4f view;
    std::string sceneFile, resourceDir;
    std::map<std::string, Ar3DNodeRecord> nodes;
    std::map<uint32_t, ParticleSystemOld*> particles;
    int width = 0, height = 0;
    AROperation pick{0, 0, 0, 0, -1};
    int32_t step = 0, phase = 0;
    float dirA = -1, dirB = 1;
    // The processor clock at the previous frame's particle step, 0 before.
    uint64_t lastClock = 0;
};

Ar3DFilter::Ar3DFilter() : d_(new Ar3DFilterPrivate(this)) {}
Ar3DFilter::Ar3DFilter(const std::string& sceneFile, const std::string& resourceDir) : Ar3DFilter() {
    d_->sceneFile = sceneFile;
    d_->resourceDir = resourceDir;
}
Ar3DFilter::~Ar3DFilter() = default;
SF_DEFINE_FILTER_FACTORY(Ar3DFilter)

const std::string& Ar3DFilter::currentNode() const { return d_->current; }
int Ar3DFilter::sceneId() const { return d_->scene; }
const std::map<std::string, Ar3DNodeRecord>& Ar3DFilter::nodesMap() const { return d_->nodes; }
size_t Ar3DFilter::particleSystemCount() const { return d_->particles.size(); }

size_t Ar3DFilter::liveParticles(uint32_t nodeId) const {
    auto it = d_->particles.find(nodeId);
    return it == d_->particles.end() ? 0 : it->second->getParticlePool().liveList.size();
}

void Ar3DFilter::setProcessorClock(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(g_processorClockMutex);
    g_processorClock = std::move(clock);
}

uint64_t Ar3DFilter::processorClock() {
    {
        std::lock_guard<std::mutex> lock(g_processorClockMutex);
        if (g_processorClock) return g_processorClock();
    }
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint32_t Ar3DFilter::getNodeId(const std::string& name) const {
    auto it = d_->nodes.find(name);
    return it == d_->nodes.end() ? 0 : it->second.id;
}

float Ar3DFilter::randomFloatBetween(float a, float b) {
    const uint32_t r = RandomNext() & 0x7FFFFFFFu;
    return a + float(double(r) / 2147483648.0) * (b - a);
}

void Ar3DFilter::setCurrentNode(const std::string& name) {
    auto it = d_->nodes.find(name);
    if (it == d_->nodes.end()) return;
    d_->current = name;
    const Ar3DNodeRecord& r = it->second;
    const std::pair<const char*, float> values[] = {{"tx", r.position.x}, {"ty", r.position.y}, {"tz", r.position.z},
                                                    {"rx", r.rotation.x}, {"ry", r.rotation.y}, {"rz", r.rotation.z},
                                                    {"scale", r.scale.x}};
    for (const auto& [key, value] : values)
        if (paramf(key) != nullptr) setParamfValue(key, value);
}

void Ar3DFilter::setExtData(const void* data) {
    d_->releaseScene();
    if (data == nullptr) return;
    const auto* e = static_cast<const Ar3DExtData*>(data);
    const std::string file(e->sceneFile, strnlen(e->sceneFile, sizeof e->sceneFile));
    const std::string dir(e->resourceDir, strnlen(e->resourceDir, sizeof e->resourceDir));
    if (e->mode != 1 || file.empty() || dir.empty()) return;
    d_->sceneFile = file;
    d_->resourceDir = dir;
    _LogError("SaffraFilter", "%s,%d", "setExtData", 300);
    loadScene();
}

bool Ar3DFilter::loadScene() {
    Context* c = context();
    _LogError("SaffraFilter", "start load scene [%s%s]...", d_->resourceDir.c_str(), d_->sceneFile.c_str());
    const std::string text = d_->readFileToString(d_->resourceDir + d_->sceneFile);
    int id = -1;
    if (c == nullptr || S3D_LoadScene(c, text.c_str(), d_->resourceDir.c_str(), &id) != 0) {
        _LogError("SaffraFilter", "load scene [%s] failed!", d_->sceneFile.c_str());
        return false;
    }
    d_->scene = id;
    _LogInfo("SaffraFilter", "load scene [%s] success!", d_->sceneFile.c_str());
    unsigned count = 0;
    S3D_GetNodeCount(c, unsigned(id), &count);
    d_->nodeCount = count;
    _LogInfo("SaffraFilter", "S3D_GetNodeCount success! nodecount :%d", int(count));
    if (count == 0) return false;
    std::vector<S3D_NodeInfo> list(count);
    S3D_GetNodeList(c, unsigned(id), list.data(), count);
    for (S3D_NodeInfo& n : list) n.name[sizeof n.name - 1] = '\0';
    if (count >= 2) d_->current = list[1].name;
    d_->destroyParticles();
    d_->nodes.clear();
    for (const S3D_NodeInfo& n : list) {
        Ar3DNodeRecord r;
        r.id = uint32_t(n.id);
        S3D_GetNodeTransform(c, unsigned(id), n.id, &r.position.x, &r.position.y, &r.position.z, &r.rotation.x,
                             &r.rotation.y, &r.rotation.z, &r.scale.x, &r.scale.y, &r.scale.z);
        r.matrix = NodeMatrix(r.position, r.rotation, r.scale);
        d_->nodes.emplace(n.name, r);
        auto* system = new ParticleSystemOld(c);
        system->loadFromFile((d_->resourceDir + "flare.sfparticle").c_str());
        system->emitter()->setEmissionDirection(Vec3f(0, 0, 1));
        if (!d_->particles.emplace(r.id, system).second) delete system;
    }
    Resource* cache = c->engine3d()->resource();
    for (auto& [nodeId, system] : d_->particles) {
        const std::string name = system->renderer()->textureName();
        if (name.size() <= 4) continue;
        const std::string key = name.substr(0, name.size() - 4);
        if (cache->getTexture(key) == nullptr) {
            Texture* t = c->loadTexture((d_->resourceDir + name).c_str());
            if (t != nullptr && !cache->addTexture(key, t)) c->destroyTexture(t);
        }
        system->renderer()->setTexture(key, c);
    }
    return true;
}

void Ar3DFilter::initRenderer() {
    if (d_->framebuffer == 0) glGenFramebuffers(1, &d_->framebuffer);
    if (d_->depth == 0) glGenRenderbuffers(1, &d_->depth);
    d_->copy = context()->shaderPass("copy_pass");
}

void Ar3DFilter::tearDown() {
    d_->destroyParticles();
    d_->releaseScene();
    if (d_->framebuffer != 0) glDeleteFramebuffers(1, &d_->framebuffer);
    if (d_->depth != 0) glDeleteRenderbuffers(1, &d_->depth);
    d_->framebuffer = d_->depth = 0;
    d_->width = d_->height = 0;
    BaseFilter::tearDown();
}

void Ar3DFilter::updateMVMatrix(const _SF_FrameData* frame) {
    Context* c = context();
    d_->view.set(frame->cameraMat);
    const float aspect = d_->height > 0 ? float(d_->width) / float(d_->height) : 1.0f;
    Matrix4f P;
    P.setZero();
    P.m[0] = 1.0f / (aspect * 0.57735026f);
    P.m[5] = 1.7320509f;
    P.m[10] = -1.0100503f;
    P.m[11] = -1;
    P.m[14] = -2.0100503f;
    const Matrix4f projection = Matrix4f::REFLECTMAT * P;
    const unsigned scene = unsigned(d_->scene);
    S3D_SetCameraMatrix(c, scene, d_->view.m, projection.m);
    Camera* camera = c->engine3d()->camera();
    camera->setViewMatrix(d_->view.m);
    camera->setProjectionMatrix(projection.m);

    Matrix4f spin;
    spin.m[0] = 0.999968f, spin.m[2] = -0.00799991f, spin.m[8] = 0.00799991f, spin.m[10] = 0.999968f;
    static const float kDirections[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (auto& [name, r] : d_->nodes) {
        const int32_t turn = d_->step % 360;
        d_->step = turn;
        if (turn == 359) {
            d_->phase = (d_->phase + 1) % 4;
            d_->dirA = kDirections[d_->phase][0], d_->dirB = kDirections[d_->phase][1];
        }
        const int id = int(r.id);
        S3D_GetNodeTransform(c, scene, id, &r.position.x, &r.position.y, &r.position.z, &r.rotation.x, &r.rotation.y,
                             &r.rotation.z, &r.scale.x, &r.scale.y, &r.scale.z);
        const float bx = float(2.5 * d_->dirA * std::sin(turn * 3.14159265358979 / 180.0));
        const float by = float(2.0 * d_->dirB * std::sin(double(bx)));
        r.matrix = r.matrix * spin;
        S3D_SetNodeTransformMatrix(c, scene, id, r.matrix.m);
        ++d_->step;
        r.matrix = Matrix4f::TransMat(0.15f * bx, 0.1f * by, 0) * r.matrix;
        S3D_SetNodeTransformMatrix(c, scene, id, r.matrix.m);
        auto p = d_->particles.find(r.id);
        if (p != d_->particles.end()) {
            p->second->setPosition(r.matrix.getTrans());
            p->second->setRotation(Quaternion(0, 0, 0.00399999f, 0.99999201f));
        }
    }
}

void Ar3DFilter::applyRGBA(_SF_FrameData* frame, Texture* in, Texture* out, Texture*) {
    if (frame == nullptr || in == nullptr || out == nullptr) {
        _LogError("SaffraFilter", "invalid param, null pointer");
        return;
    }
    prepare();
    Context* c = context();
    QuadRender* quad = c->sharedQuadRender();
    const int W = in->width(), H = in->height();
    if (GLenum e = glGetError()) _LogError("SaffraFilter", "enter filter opengl draw error : %d", int(e));
    if (W != d_->width || H != d_->height) {
        glBindRenderbuffer(GL_RENDERBUFFER, d_->depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, W, H);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        d_->width = W, d_->height = H;
    }
    glViewport(0, 0, W, H);
    const bool loaded = d_->scene >= 0;
    if (loaded) {
        S3D_SetViewport(c, unsigned(d_->scene), 0, 0, unsigned(W), unsigned(H));
        d_->pick = AROperation{uint8_t(frame->pickOn != 0 ? 1 : 0), 0, frame->pickPoint[0], frame->pickPoint[1], -1};
    }
    out->bindFBO(d_->framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d_->depth);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (d_->copy != nullptr) {
        d_->copy->use();
        d_->copy->setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D);
        quad->draw(d_->copy, false);
    }
    if (GLenum e = glGetError()) _LogError("SaffraFilter", "opengl draw video error : %d", int(e));
    if (loaded) {
        updateMVMatrix(frame);
        glDisable(GL_BLEND);
        S3D_Render(c, unsigned(d_->scene), 5, &d_->pick);
        const AROperation& op = d_->pick;
        if (op.nodeId > 0 && ptInScreen(Vec3f(op.x, op.y, 0)))
            _LogError("SaffraFilter", "AR exist on Screen: id: %d  pt(%f, %f)", op.nodeId, double(op.x), double(op.y));
        glDisable(GL_DEPTH_TEST);
        // The flares step on the process's processor time; the first frame
        // steps by about nothing.
        const uint64_t now = processorClock();
        if (d_->lastClock == 0) d_->lastClock = now;
        const float dt = now > d_->lastClock ? float(double(now - d_->lastClock) / 1000000.0) : 0.0f;
        d_->lastClock = now;
        for (auto& [id, system] : d_->particles) {
            system->update(dt);
            system->render(c);
        }
        glEnable(GL_DEPTH_TEST);
        if (GLenum e = glGetError())
            _LogError("SaffraFilter", "$$$$$$opengl draw animation or effects error : %d", int(e));
        frame->pickResult = op.hit;
        frame->pickPoint[0] = op.x, frame->pickPoint[1] = op.y;
        frame->curNode = op.nodeId;
        if (op.hit != 0) {
            _LogError("SaffraFilter", "AR Treasure Catched ￥￥￥ : %d", op.nodeId);
            S3D_RemoveSceneNode(c, unsigned(d_->scene), op.nodeId);
            auto p = d_->particles.find(uint32_t(op.nodeId));
            if (p != d_->particles.end()) {
                delete p->second;
                d_->particles.erase(p);
            }
        }
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
}

}  // namespace SaffraFilter
