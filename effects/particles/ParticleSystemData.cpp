#include "effects/particles/ParticleSystemData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/BundleReader.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

Color lerp(const Color& a, const Color& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

}  // namespace

// ---- values ----

float MinMaxCurve::Evaluate(float t, float r) const {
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

Color MinMaxGradient::Evaluate(float t, float r) const {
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

ParticleList::ParticleList() : head_(new Particle), freeHead_(new Particle) {
    head_->next = head_->prev = head_;
    freeHead_->next = freeHead_->prev = freeHead_;
}

ParticleList::~ParticleList() {
    for (Particle* ring : {head_, freeHead_}) {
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
    if (freeHead_->next != freeHead_) {
        record = freeHead_->next;
        unlink(record);
    } else {
        record = new Particle;
        ++allocated_;
    }
    std::memcpy(static_cast<void*>(record), &particle, sizeof(Particle));
    return record;
}

void ParticleList::deallocParticle(Particle* record) { linkBefore(freeHead_, record); }

void ParticleList::push_back(const Particle& particle) {
    Particle* record = allocParticle(particle);
    linkBefore(head_, record);
    ++count_;
}

ParticleList::ParticleListIteartor ParticleList::erase(ParticleListIteartor it) {
    if (it == head_) return head_;
    Particle* next = it->next;
    unlink(it);
    deallocParticle(it);
    --count_;
    return next;
}

void ParticleList::clear() {
    while (head_->next != head_) erase(head_->next);
}

int32_t ParticleList::freeCount() const {
    int32_t n = 0;
    for (Particle* p = freeHead_->next; p != freeHead_; p = p->next) ++n;
    return n;
}

// ---- the system ----

ParticleSystemData::ParticleSystemData() : modules(std::make_shared<Modules>()) {}

ParticleSystemData::~ParticleSystemData() {
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
}

PaRand& ParticleSystemData::rng() {
    if (!random) random = std::make_shared<PaRand>(randomSeed);
    return *random;
}

void ParticleSystemData::reseed(bool fresh) {
    // rand() is in [0, 2^31 - 1]; scaled onto the whole 32-bit range.
    if (fresh) randomSeed = uint32_t(double(std::rand()) * 4.656612873077393e-10 * 4294967295.0);
    random = std::make_shared<PaRand>(randomSeed);
}

void ParticleSystemData::play() {
    if (paused) {
        paused = false;
        const float shift = currentTime - pauseTime;
        startTime += shift;
        lastEmitTime += shift;
        for (Particle* p = particles.begin(); p != particles.end(); p = p->next) p->birthTime += shift;
    }
    if (stopped) {
        stopped = false;
        lastEmitTime = -1;
    }
}

void ParticleSystemData::pause() {
    if (paused) return;
    paused = true;
    pauseTime = currentTime;
}

void ParticleSystemData::stop() { stopped = true; }

void ParticleSystemData::restart() {
    startTime = -1;
    sampledStartDelay = 0;
    cycleTime = 0;
    lastEmitTime = -1;
    reseed(false);
}

ParticleSystemDataLegacy::~ParticleSystemDataLegacy() {
    if (instanceBuffer) glDeleteBuffers(1, &instanceBuffer);
}

void ParticleSystemDataLegacy::transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld,
                                               Vec3f& scaleLocal) const {
    world = ownerWorld;
    worldOld = ownerWorldOld;
    scaleWorld = ownerWorldScale;
    scaleLocal = ownerLocalScale;
}

}  // namespace SaffraFilter
