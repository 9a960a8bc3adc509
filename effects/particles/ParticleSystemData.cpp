#include "effects/particles/ParticleSystemData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/BundleReader.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/Context.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

Color lerp(const Color& a, const Color& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

}  // namespace

// ---- values ----

float ParticleSystemData::MinMaxCurve::Evaluate(float t, float r) const {
    t = clamp01(t);
    switch (mode) {
        case 0:
            return constantMin;
        case 1:
            return curveMin.evaluate(t) * curveMultiplier;
        case 2: {
            const float a = curveMin.evaluate(t), b = curveMax.evaluate(t);
            return (a + (b - a) * clamp01(r)) * curveMultiplier;
        }
        case 3:
            return constantMin + (constantMax - constantMin) * clamp01(r);
        default:
            return 0;
    }
}

Color ParticleSystemData::MinMaxGradient::Evaluate(float t, float r) const {
    t = clamp01(t);
    switch (mode) {
        case 0:
            return colorMin;
        case 1:
            return gradientMin.evaluate(t);
        case 2:
            return lerp(colorMin, colorMax, clamp01(r));
        case 3:
            return lerp(gradientMin.evaluate(t), gradientMax.evaluate(t), clamp01(r));
        case 4:
            return gradientMin.evaluate(r);
        default:
            return {1, 1, 1, 1};
    }
}

// ---- ParticleList ----

ParticleList::ParticleList() : head(new Particle), freeHead(new Particle) {
    head->next = head->prev = head;
    freeHead->next = freeHead->prev = freeHead;
}

ParticleList::~ParticleList() {
    for (Particle* ring : {head, freeHead}) {
        Particle* p = ring->next;
        while (p != ring) {
            Particle* next = p->next;
            delete p;
            p = next;
        }
        delete ring;
    }
}

ParticleList::ParticleList(const ParticleList& other) : ParticleList() {
    for (Particle* p = other.begin(); p != other.end(); p = p->next) push_back(*p);
}

ParticleList& ParticleList::operator=(const ParticleList& other) {
    if (this == &other) return *this;
    clear();
    for (Particle* p = other.begin(); p != other.end(); p = p->next) push_back(*p);
    return *this;
}

void ParticleList::linkBefore(Particle* ring, Particle* record) {
    record->prev = ring->prev;
    record->next = ring;
    ring->prev->next = record;
    ring->prev = record;
}

void ParticleList::unlink(Particle* record) {
    record->prev->next = record->next;
    record->next->prev = record->prev;
}

Particle* ParticleList::allocParticle(const Particle& particle) {
    Particle* record;
    if (freeHead->next != freeHead) {
        record = freeHead->next;
        unlink(record);
    } else {
        record = new Particle;
        ++allocated_;
    }
    std::memcpy(static_cast<void*>(record), &particle, sizeof(Particle));
    return record;
}

void ParticleList::deallocParticle(Particle* record) { linkBefore(freeHead, record); }

void ParticleList::push_back(const Particle& particle) {
    Particle* record = allocParticle(particle);
    linkBefore(head, record);
    ++count;
}

ParticleList::ParticleListIteartor ParticleList::erase(ParticleListIteartor it) {
    if (it == head) return head;
    Particle* next = it->next;
    unlink(it);
    deallocParticle(it);
    --count;
    return next;
}

void ParticleList::clear() {
    while (head->next != head) erase(head->next);
}

int32_t ParticleList::freeCount() const {
    int32_t n = 0;
    for (Particle* p = freeHead->next; p != freeHead; p = p->next) ++n;
    return n;
}

// ---- the systems ----

ParticleSystemData::ParticleSystemData() : modules(std::make_shared<Modules>()) {}

ParticleSystemData::~ParticleSystemData() {
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
}

namespace {

// rand() is in [0, 2^31 - 1]; scaled onto the whole 32-bit range.
uint32_t freshSeed() { return uint32_t(double(std::rand()) * 4.656612873077393e-10 * 4294967295.0); }

}  // namespace

PaRand& ParticleSystemData::rng() {
    if (!random) random = std::make_shared<PaRand>(randomSeed);
    return *random;
}

void ParticleSystemData::reseed(bool fresh) {
    if (fresh) randomSeed = freshSeed();
    random = std::make_shared<PaRand>(randomSeed);
}

void ParticleSystemData::transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld,
                                         Vec3f& scaleLocal) const {
    world = worldOld = localToWorld;
    scaleWorld = worldScale;
    scaleLocal = localScale;
}

Vec3f ParticleSystemData::sizeScale() const { return modules->main.particleSizeScale; }

ParticleSystemData::MeshView ParticleSystemData::particleMesh() const {
    return {meshPositions, meshUVs, meshColors, meshIndices};
}

void ParticleSystemData::cameraFrame(Vec3f& eye, Vec3f& target, Vec3f& up) const {
    eye = cameraPosition;
    target = cameraTarget;
    up = cameraUp;
}

ParticleSystemDataLegacy::ParticleSystemDataLegacy() : modules(std::make_shared<Modules>()) {}

ParticleSystemDataLegacy::~ParticleSystemDataLegacy() {
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
    if (instanceBuffer) glDeleteBuffers(1, &instanceBuffer);
}

// The owner node makes the generator when it takes the system; one that is
// simulated before that gets its generator here, and the node frees it.
PaRand& ParticleSystemDataLegacy::rng() {
    if (!random) random = new PaRand(randomSeed);
    return *random;
}

void ParticleSystemDataLegacy::reseed(bool fresh) {
    if (fresh) randomSeed = freshSeed();
    delete random;
    random = new PaRand(randomSeed);
}

// The owner's placement: the tree's root times the node's own matrix (and
// the root's previous matrix for the previous step), both scales.
void ParticleSystemDataLegacy::transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld,
                                               Vec3f& scaleLocal) const {
    if (!owner) {
        world = worldOld = Matrix4f();
        scaleWorld = scaleLocal = Vec3f(1, 1, 1);
        return;
    }
    NodeTransform& t = owner->transform;
    const Matrix4f local = t.localToWorldMatrix();
    if (owner->tree) {
        world = owner->tree->rootWorldMatrix() * local;
        worldOld = owner->tree->rootWorldMatrixOld() * local;
        const Vec3f a = owner->tree->rootWorldScale(), b = t.worldScale();
        scaleWorld = Vec3f(a.x * b.x, a.y * b.y, a.z * b.z);
    } else {
        world = worldOld = local;
        scaleWorld = t.worldScale();
    }
    scaleLocal = t.localScale;
}

Vec3f ParticleSystemDataLegacy::sizeScale() const { return {1, 1, 1}; }

// The sub-mesh of the owner tree's mesh found at the last start; nothing
// until one is found.
ParticleSystemDataLegacy::MeshView ParticleSystemDataLegacy::particleMesh() const {
    static const std::vector<Vec3f> kNoPositions;
    static const std::vector<Vec2f> kNoUVs;
    static const std::vector<Color> kNoColors;
    static const std::vector<uint16_t> kNoIndices;
    const MeshLegacy* mesh = owner && owner->tree ? owner->tree->getMesh() : nullptr;
    if (!mesh || meshIndex < 0 || subMeshIndex < 0) return {kNoPositions, kNoUVs, kNoColors, kNoIndices};
    return {mesh->getSubMeshVertices(meshIndex, subMeshIndex), mesh->getSubMeshUVs(meshIndex, subMeshIndex),
            mesh->getSubMeshColors(meshIndex, subMeshIndex), mesh->getSubMeshIndices(meshIndex, subMeshIndex)};
}

// The context's 3D engine camera.
void ParticleSystemDataLegacy::cameraFrame(Vec3f& eye, Vec3f& target, Vec3f& up) const {
    Camera* camera =
        owner && owner->context && owner->context->engine3d() ? owner->context->engine3d()->camera() : nullptr;
    if (!camera) {
        eye = target = up = Vec3f(0, 0, 0);
        return;
    }
    eye = camera->eye();
    target = camera->target();
    up = camera->up();
}

void ParticleSystemDataLegacy::Start() {
    beginCycle(currentTime);
    meshIndex = subMeshIndex = -1;
    // Mesh mode draws the owner tree mesh's sub-mesh of the system's mesh
    // name, looked up at each start.
    if (renderMode != 4 || meshName.empty() || !owner || !owner->tree || !owner->tree->getMesh()) return;
    int mesh = -1, sub = -1;
    if (!owner->tree->getMesh()->findSubMesh(meshName, mesh, sub)) return;
    meshIndex = mesh;
    subMeshIndex = sub;
}

}  // namespace SaffraFilter
