#include "effects/particles/ParticleSystemRendererNodeLegacy.h"

#include <cstdlib>
#include <cstring>

#include "effects/engine/GraphicsEngine.h"
#include "effects/foundation/BundleReader.h"
#include "effects/particles/ParticleFilters.h"
#include "effects/particles/TrackParticleSystemFilter.h"
#include "effects/foundation/Log.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleRender.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

using Vertex = ParticleSystemDataLegacy::Vertex;

// ---- batch renderer ----

ParticleSystemRendererLegacy::ParticleSystemRendererLegacy()
    : attributes_{{"aPosition", 3, 0}, {"aColor", 4, 12}, {"aTextureCoord", 2, 28}} {
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
}

ParticleSystemRendererLegacy::~ParticleSystemRendererLegacy() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_);
}

void ParticleSystemRendererLegacy::beginBatchRender(Camera* camera, MaterialLegacy* material, int materialIndex) {
    if (depth_++ > 0) return;
    viewProjection_ = camera->projMat() * camera->viewMat();
    eye_ = camera->eye();
    target_ = camera->target();
    up_ = camera->up();
    material_ = material;
    materialIndex_ = materialIndex;
    quadCount_ = 0;
}

void ParticleSystemRendererLegacy::endBatchRender() {
    // A script may close a batch it never opened: counted, that end would
    // leave every later batch one level deep, and no system drawn again.
    if (depth_ <= 0) return;
    if (--depth_ > 0) return;
    flushBufferIfNeeds();
    material_ = nullptr;
    materialIndex_ = 0;
    quadCount_ = 0;
}

void ParticleSystemRendererLegacy::reset() {
    depth_ = 0;
    material_ = nullptr;
    materialIndex_ = 0;
    quadCount_ = 0;
}

void ParticleSystemRendererLegacy::updateBuffer(const ParticleSystemDataLegacy* system, const ParticleList& list) {
    if (!system) return;
    // One system never brings more quads than 16-bit indices reach.
    const uint64_t count = uint64_t(system->drawnParticleCount());
    uint64_t n = quadCount_ + count;
    if (4 * n >= 65536) {
        flushBufferIfNeeds();
        n = count;
    }
    const uint64_t first = quadCount_;
    quadCount_ = n;
    const size_t need = size_t(n) * 4 * sizeof(Vertex);
    buffer_.resize(need);
    FillVertexBuffer(system, list, reinterpret_cast<Vertex*>(buffer_.data()) + 4 * first);
}

void ParticleSystemRendererLegacy::flushBufferIfNeeds() {
    if (quadCount_ == 0) return;
    const size_t vertexBytes = size_t(quadCount_) * 4 * sizeof(Vertex);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), buffer_.data(), GL_STATIC_DRAW);
    const uint64_t need = quadCount_ * 12;
    if (indexBytes_ < need) {
        indexBytes_ = need;
        // The vertices are uploaded: their block is the indices' scratch
        // memory (never smaller, as a quad's indices take 12 bytes of its
        // vertices' 144).
        buffer_.resize(size_t(need));
        FillIndexBuffer(quadCount_, reinterpret_cast<uint16_t*>(buffer_.data()));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(need), buffer_.data(), GL_STATIC_DRAW);
    }
    if (material_) {
        material_->render(materialIndex_, viewProjection_, vertexBuffer_, indexBuffer_, attributes_, 36, 0,
                          int(quadCount_ * 6));
        ++draws_;
    }
    quadCount_ = 0;
}

void ParticleSystemRendererLegacy::FillIndexBuffer(uint64_t quads, uint16_t* out) {
    for (uint64_t k = 0; k < quads; ++k) {
        const uint16_t b = uint16_t(4 * k);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(out + 6 * k, quad, sizeof quad);
    }
}

void ParticleSystemRendererLegacy::FillVertexBuffer(const ParticleSystemDataLegacy* system, const ParticleList&,
                                                    Vertex* out) {
    system->fillVertices(out, eye_, target_, up_);
}

// ---- node ----

struct ParticleSystemRendererNodeLegacy::Private {
    std::unique_ptr<ParticleSystemDataLegacy> system;
    int32_t materialIndex = -1;
};

ParticleSystemRendererNodeLegacy::ParticleSystemRendererNodeLegacy(Context* context)
    : RendererNode(context), d_(std::make_unique<Private>()) {}

// The system's generator is this node's: freed just before the system.
ParticleSystemRendererNodeLegacy::~ParticleSystemRendererNodeLegacy() {
    if (ParticleSystemDataLegacy* s = d_->system.get()) {
        delete s->random;
        s->random = nullptr;
    }
}

ParticleSystemDataLegacy* ParticleSystemRendererNodeLegacy::getParticleSystemData() const { return d_->system.get(); }
int32_t ParticleSystemRendererNodeLegacy::materialIndex() const { return d_->materialIndex; }

void ParticleSystemRendererNodeLegacy::moveParticleSystemData(ParticleSystemDataLegacy*& data) {
    if (!data || d_->system) return;
    d_->system.reset(data);
    data = nullptr;
    d_->system->owner = this;
    if (!d_->system->random) d_->system->reseed(true);
}

void ParticleSystemRendererNodeLegacy::copyParticleSystemData(const ParticleSystemDataLegacy* s) {
    if (!s || d_->system) return;
    auto* c = new ParticleSystemDataLegacy;
    d_->system.reset(c);
    c->modules = s->modules;
    c->gravityRandom = s->gravityRandom;
    c->rateRandom = s->rateRandom;
    c->burstStates = s->burstStates;
    c->rendererEnabled = s->rendererEnabled;
    c->renderMode = s->renderMode;
    c->velocityScale = s->velocityScale;
    c->lengthScale = s->lengthScale;
    c->meshName = s->meshName;
    c->meshIndex = s->meshIndex;
    c->subMeshIndex = s->subMeshIndex;
    c->materialName = s->materialName;
    c->particles = s->particles;
    c->startTime = s->startTime;
    c->sampledStartDelay = s->sampledStartDelay;
    c->cycleTime = s->cycleTime;
    c->lastEmitTime = s->lastEmitTime;
    c->instanceMode = s->instanceMode;
    c->paused = s->paused;
    c->pauseTime = s->pauseTime;
    c->stopped = s->stopped;
    c->currentTime = s->currentTime;
    c->deltaTime = s->deltaTime;
    c->owner = this;
    c->reseed(true);
}

void ParticleSystemRendererNodeLegacy::play() {
    if (d_->system) d_->system->play();
}

void ParticleSystemRendererNodeLegacy::pause() {
    if (d_->system) d_->system->pause();
}

void ParticleSystemRendererNodeLegacy::stop() {
    if (d_->system) d_->system->stop();
}

void ParticleSystemRendererNodeLegacy::restart() {
    if (d_->system) d_->system->restart();
}

void ParticleSystemRendererNodeLegacy::enableInstanceRenderMode() {
    if (d_->system) d_->system->instanceMode = true;
}

void ParticleSystemRendererNodeLegacy::copyModules(ParticleSystemRendererNodeLegacy* other) {
    ParticleSystemDataLegacy* s = d_->system.get();
    if (!s || !other || !other->d_->system) return;
    if (!s->modules->emission.enabled || !s->rendererEnabled) return;
    s->modules = other->d_->system->modules;
    s->burstStates.assign(s->modules->emission.bursts.size(), ParticleSystemDataLegacy::EmissionBurstState{});
}

void ParticleSystemRendererNodeLegacy::update() {
    ParticleSystemDataLegacy* s = d_->system.get();
    if (!s) return;
    const float now = tree ? tree->getFrameTime() : 0.0f;
    s->deltaTime = s->currentTime >= 0 && now >= s->currentTime ? now - s->currentTime : 0;
    s->currentTime = now;
    if (!(s->startTime >= 0)) s->Start();
    if (s->rendererEnabled && !s->paused) {
        s->UpdateEmission();
        s->UpdateParticles();
    }
}

void ParticleSystemRendererNodeLegacy::render(Context* context, const Matrix4f&) {
    ParticleSystemDataLegacy* s = d_->system.get();
    if (!visible || !s || s->particles.empty() || !material || !context) return;
    if (d_->materialIndex < 0) material->findMaterial(s->materialName, d_->materialIndex);
    if (d_->materialIndex < 0 || !material->isMaterialValid(d_->materialIndex)) return;
    if (!s->rendererEnabled) return;
    s->Render(material, d_->materialIndex);
}

namespace {

const std::vector<VertexAttr>& vertexAttributes() {
    static const std::vector<VertexAttr> kVertex = {{"aPosition", 3, 0}, {"aColor", 4, 12}, {"aTextureCoord", 2, 28}};
    return kVertex;
}

}  // namespace

void ParticleSystemDataLegacy::Render(MaterialLegacy* material, int materialIndex) {
    if (particles.empty() || !rendererEnabled || !owner || !owner->context) return;
    if (instanceMode && owner->context->glChecker()->isSupportDrawInstanced())
        renderUseInstance(material, materialIndex);
    else
        renderNormal(material, materialIndex);
}

void ParticleSystemDataLegacy::renderNormal(MaterialLegacy* material, int materialIndex) {
    Context* context = owner->context;
    Camera* camera = context->engine3d()->camera();
    if (renderMode != 4) {
        ParticleSystemRendererLegacy* batch = context->sharedParticleSystemRenderer();
        batch->beginBatchRender(camera, material, materialIndex);
        batch->updateBuffer(this, particles);
        batch->endBatchRender();
        return;
    }
    // Mesh copies: nothing without the sub-mesh of the system's mesh name.
    if (meshIndex < 0 || subMeshIndex < 0 || particleMesh().positions.empty()) return;
    if (!paused) UpdateSingleBuffer();
    if (!vertexBuffer || !indexBuffer) return;
    material->render(materialIndex, camera->projMat() * camera->viewMat(), vertexBuffer, indexBuffer,
                     vertexAttributes(), 36, 0, indicesPerParticle() * drawnParticleCount());
}

void ParticleSystemDataLegacy::renderUseInstance(MaterialLegacy* material, int materialIndex) {
    // Mesh mode without the sub-mesh of the system's mesh name builds no
    // shared geometry and so draws nothing.
    if (!paused) {
        UpdateInstanceStaticBuffer();
        UpdateInstanceDynamicBuffer();
    }
    const std::string pass = material->getProgramName(materialIndex);
    if (pass != "particle_add_pass" && pass != "particle_blend_pass") {
        _LogError("SaffraFilter", "particle shader not support instance mode.");
        return;
    }
    material->replacePass(materialIndex, "particle_add_instance_pass");
    if (!vertexBuffer || !indexBuffer || !instanceBuffer) return;
    static const std::vector<VertexAttr> kInstance = {
        {"aMat0", 4, 0}, {"aMat1", 4, 16}, {"aMat2", 4, 32}, {"aInstColor", 4, 48}, {"aUVScaleOffset", 4, 64}};
    Camera* camera = owner->context->engine3d()->camera();
    material->renderInstance(materialIndex, camera->projMat() * camera->viewMat(), vertexBuffer, indexBuffer,
                             vertexAttributes(), 36, 0, indexBufferSize / 2, instanceBuffer, kInstance, 80,
                             particles.size());
}

// ---- hooks ----

namespace {

ParticleSystemDataLegacy* readFromBundle(BundleReader& reader, bool v23) {
    return v23 ? ReadParticleSystemData_2_3(reader) : ReadParticleSystemData(reader);
}

ParticleSystemRendererNodeLegacy* asParticle(RendererNode* n) {
    return dynamic_cast<ParticleSystemRendererNodeLegacy*>(n);
}

const ParticleNodeHooks kHooks = {
    [](Context* context, ParticleSystemDataLegacy*& data) -> RendererNode* {
        auto* node = new ParticleSystemRendererNodeLegacy(context);
        node->moveParticleSystemData(data);
        return node;
    },
    [](Context* context, RendererNode* source) -> RendererNode* {
        auto* node = new ParticleSystemRendererNodeLegacy(context);
        if (ParticleSystemRendererNodeLegacy* s = asParticle(source)) {
            node->copyParticleSystemData(s->getParticleSystemData());
            node->visible = s->visible;
            node->material = s->material;
        }
        return node;
    },
    &asParticle,
    [](ParticleSystemRendererNodeLegacy* n) { n->play(); },
    [](ParticleSystemRendererNodeLegacy* n) { n->pause(); },
    [](ParticleSystemRendererNodeLegacy* n) { n->stop(); },
    [](ParticleSystemRendererNodeLegacy* n) { n->restart(); },
    [](ParticleSystemRendererNodeLegacy* n) { n->enableInstanceRenderMode(); },
    [](Context* c, MaterialLegacy* m, int32_t i) {
        c->sharedParticleSystemRenderer()->beginBatchRender(c->engine3d()->camera(), m, i);
    },
    [](Context* c) { c->sharedParticleSystemRenderer()->endBatchRender(); },
};

void provideFilters(GraphicsEngine& engine) {
    engine.replaceFilter("PathParticleFilter", &PathParticleFilter::createPathParticleFilter,
                         &PathParticleFilter::destroyPathParticleFilter);
    engine.replaceFilter("ScreenParticleFilter", &ScreenParticleFilter::createScreenParticleFilter,
                         &ScreenParticleFilter::destroyScreenParticleFilter);
    engine.replaceFilter("TrackParticleFilter", &TrackParticleFilter::createTrackParticleFilter,
                         &TrackParticleFilter::destroyTrackParticleFilter);
    engine.replaceFilter("TrackParticleSystemFilter", &TrackParticleSystemFilter::createTrackParticleSystemFilter,
                         &TrackParticleSystemFilter::destroyTrackParticleSystemFilter);
}

}  // namespace

void RegisterParticleSystems() {
    SetParticleSystemBundleReader(&readFromBundle, &ReleaseParticleSystemData);
    SetParticleNodeHooks(&kHooks);
    ProvideParticlePasses();
    AddCatalogueProvider(&provideFilters);
}

ParticleSystemRendererLegacy* Context::sharedParticleSystemRenderer() {
    if (!particleRenderer_)
        particleRenderer_ = {new ParticleSystemRendererLegacy, [](ParticleSystemRendererLegacy* r) { delete r; }};
    return particleRenderer_.get();
}

}  // namespace SaffraFilter
