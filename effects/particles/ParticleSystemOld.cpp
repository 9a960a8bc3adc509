#include "effects/particles/ParticleSystemOld.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/engine/Effect.h"
#include "effects/foundation/Log.h"
#include "effects/particles/ParticleAffector.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/rendertree/Attribute.h"

namespace SaffraFilter {

namespace {

// The most records one system keeps, whatever its file asks for.
constexpr uint32_t kMaxQuota = 100000;
// The seed-0 state of the generator.
constexpr uint32_t kInitialState[4] = {0, 1, 0x6C078966u, 0x714ACB3Fu};

ParticleSystemOld*& current() {
    static ParticleSystemOld* system = nullptr;
    return system;
}

}  // namespace

void pa_set(ParticleSystemOld* system) {
    current() = system;
    SetParticleRandomState(system ? system->paRand() : nullptr);
}

struct ParticleSystemOld::Private {
    std::unique_ptr<ParticleEmitter> emitter{new ParticleEmitterPoint};
    std::unique_ptr<ParticleRender> renderer{new ParticleRender};
    DataPool<ParticleBase> pool;
    uint32_t particleQuota = 0;
    bool debugDraw = false;
    bool paused = false;
    bool inWorldSpace = false;
    bool faceToCamera = false;
    Quaternion worldRotation = Quaternion::identity();
    std::vector<std::unique_ptr<ParticleAffector>> affectors;
    uint32_t randomState[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
    float emitTime = 0;
    bool emitting = false;
    Effect* trackEffect = nullptr;
    float trackAspect = 0, trackHalfHeight = 0;
    Vec3f trackOffset{0, 0, 0};
};

ParticleSystemOld::ParticleSystemOld(Context* context) : Node(context), d_(std::make_unique<Private>()) {}

ParticleSystemOld::~ParticleSystemOld() {
    // A destroyed system is never drawn from again.
    if (current() == this) pa_set(nullptr);
}

void ParticleSystemOld::start() { d_->paused = false; }
void ParticleSystemOld::pause() { d_->paused = true; }

void ParticleSystemOld::stop() {
    DataPool<ParticleBase>& pool = d_->pool;
    pool.freeList.splice(pool.freeList.end(), pool.liveList);
    pool.cursor = pool.liveList.end();
    d_->paused = true;
    std::copy(std::begin(kInitialState), std::end(kInitialState), d_->randomState);
    d_->emitter->reset();
    d_->emitTime = 0;
    d_->emitting = false;
}

void ParticleSystemOld::setParticleQuota(uint32_t quota) {
    quota = std::min(quota, kMaxQuota);
    const uint32_t q = d_->particleQuota;
    if (quota == q) return;
    if (quota > q) {
        for (uint32_t k = q; k < quota; ++k) d_->pool.freeList.push_back(new (std::nothrow) ParticleBase);
    } else {
        d_->pool.removeAllDatas();
        for (uint32_t k = 0; k < quota; ++k) d_->pool.freeList.push_back(new (std::nothrow) ParticleBase);
    }
    d_->particleQuota = quota;
}

uint32_t ParticleSystemOld::getParticleQuota() const { return d_->particleQuota; }
DataPool<ParticleBase>& ParticleSystemOld::getParticlePool() { return d_->pool; }
uint32_t* ParticleSystemOld::paRand() { return d_->randomState; }
ParticleEmitter* ParticleSystemOld::emitter() const { return d_->emitter.get(); }
void ParticleSystemOld::setEmitter(ParticleEmitter* emitter) {
    if (emitter) d_->emitter.reset(emitter);
}
ParticleRender* ParticleSystemOld::renderer() const { return d_->renderer.get(); }
void ParticleSystemOld::setRenderer(ParticleRender* renderer) {
    if (renderer) d_->renderer.reset(renderer);
}
uint32_t ParticleSystemOld::affectorCount() const { return uint32_t(d_->affectors.size()); }
ParticleAffector* ParticleSystemOld::affector(uint32_t i) const {
    return i < d_->affectors.size() ? d_->affectors[i].get() : nullptr;
}
void ParticleSystemOld::addAffector(ParticleAffector* affector) {
    if (!affector) return;
    d_->affectors.emplace_back(affector);
    d_->renderer->resetState();
}
void ParticleSystemOld::removeAffector(uint32_t i) {
    if (i >= d_->affectors.size()) return;
    d_->affectors.erase(d_->affectors.begin() + i);
    d_->renderer->resetState();
}
void ParticleSystemOld::setInWorldSpace(bool on) { d_->inWorldSpace = on; }
bool ParticleSystemOld::isInWorldSpace() const { return d_->inWorldSpace; }
void ParticleSystemOld::setWorldRotation(const Quaternion& q) { d_->worldRotation = q; }
Quaternion ParticleSystemOld::worldRotation() const { return d_->worldRotation; }
void ParticleSystemOld::setFaceToCamera(bool on) { d_->faceToCamera = on; }
bool ParticleSystemOld::isFaceToCamera() const { return d_->faceToCamera; }
void ParticleSystemOld::setDebugDrawEnable(bool on) { d_->debugDraw = on; }
void ParticleSystemOld::setTrackData(Effect* effect, float aspect, float halfHeight, const Vec3f& offset) {
    d_->trackEffect = effect;
    d_->trackAspect = aspect;
    d_->trackHalfHeight = halfHeight;
    d_->trackOffset = offset;
}
bool ParticleSystemOld::isPaused() const { return d_->paused; }
float ParticleSystemOld::emitTime() const { return d_->emitTime; }

void ParticleSystemOld::update(float dt) {
    if (d_->paused) return;
    pa_set(this);
    emit(dt);
    advance(dt);
}

void ParticleSystemOld::emit(float dt) {
    ParticleEmitter* emitter = d_->emitter.get();
    const float t0 = d_->emitTime;
    const float r = emitter->remainderTime();
    d_->emitTime += dt;
    if (!emitter->isEnabled()) return;
    DataPool<ParticleBase>& pool = d_->pool;
    if (pool.liveList.empty()) {
        d_->emitting = false;
        emitter->reset();
    }
    // Without a rate there is no interval: the head particle comes with no
    // step of the clock.
    const float interval = emitter->emissionRate() != 0 ? 1.0f / emitter->emissionRate() : 0.0f;
    uint64_t n = emitter->calculateRequestedParticles(dt);
    if (!d_->emitting) {
        n += 1;
        d_->emitTime += interval;
    }
    if (n == 0) return;
    n = std::min<uint64_t>(n, d_->particleQuota);
    if (n == 0) {
        d_->emitting = true;
        return;
    }
    float age = d_->emitting ? interval : 0.0f;
    float t = t0 - r;
    for (uint64_t k = 0; k < n; ++k) {
        if (pool.freeList.empty()) return;
        ParticleBase* p = pool.freeList.front();
        pool.liveList.splice(pool.liveList.end(), pool.freeList, pool.freeList.begin());
        if (!p) return;
        p->color = p->startColor = Vec4f(255, 255, 255, 255);
        p->system = this;
        emitter->initParticle(p);
        p->position = p->position + p->velocity * age;
        if (d_->inWorldSpace) {
            Vec3f anchor = position_;
            float x = 0, y = 0;
            bool found = false;
            if (d_->trackEffect && t >= 0 && d_->trackEffect->getTrackPosition(uint64_t(t * 1000), &x, &y, &found))
                anchor = Vec3f(x * d_->trackAspect * d_->trackHalfHeight + d_->trackOffset.x,
                               y * d_->trackHalfHeight + d_->trackOffset.y, d_->trackOffset.z);
            const Matrix4f M = Matrix4f::TransMat(anchor.x, anchor.y, anchor.z) * Matrix4f(rotation_);
            p->position = M.multiplyPoint3x4(p->position);
        }
        age += interval;
        t += interval;
    }
    d_->emitting = true;
}

void ParticleSystemOld::advance(float dt) {
    DataPool<ParticleBase>& pool = d_->pool;
    pool.cursor = pool.liveList.begin();
    while (pool.cursor != pool.liveList.end() && *pool.cursor) {
        ParticleBase* p = *pool.cursor;
        if (dt > p->timeToLive) {
            p->timeToLive = 0;
            auto dead = pool.cursor++;
            pool.freeList.splice(pool.freeList.end(), pool.liveList, dead);
            continue;
        }
        d_->emitter->updateParticle(this, p, dt);
        for (auto& a : d_->affectors)
            if (a) a->apply(p);
        p->timeToLive -= dt;
        ++pool.cursor;
    }
}

void ParticleSystemOld::render(Context* context) {
    if (!visible_) return;
    if (d_->debugDraw) d_->emitter->draw(this, context);
    d_->renderer->render(this, context);
}

int ParticleSystemOld::writeObject(Archive& a) {
    a.writeUInt32("max_particle_num", d_->particleQuota);
    a.beginWriteObject("emitter");
    d_->emitter->writeObject(a);
    a.endWriteObject();
    if (!d_->affectors.empty()) {
        a.beginWriteObject("affector");
        a.writeInt32("affector_count", int32_t(d_->affectors.size()));
        a.beginWriteArray("affector_list");
        for (auto& affector : d_->affectors) {
            a.beginWriteArrayItem();
            affector->writeObject(a);
            a.endWriteArrayItem();
        }
        a.endWriteArray();
        a.endWriteObject();
    }
    a.beginWriteObject("render");
    d_->renderer->writeObject(a);
    a.endWriteObject();
    return 0;
}

int ParticleSystemOld::readObject(Archive& a) {
    setParticleQuota(a.readUInt32("max_particle_num", 0));
    if (a.beginReadObject("emitter")) {
        const std::string type = a.readString("type", "");
        if (ParticleEmitter* e = CreateParticleEmitter(type))
            d_->emitter.reset(e);
        else
            _LogError("SaffraFilter", "Emitter type [%s] not exist!", type.c_str());
        d_->emitter->readObject(a);
        a.endReadObject();
    }
    if (a.beginReadObject("affector")) {
        // A count of 0 (or none) leaves the list unread, and unmissed.
        const int32_t count = a.readInt32("affector_count", 0);
        if (count > 0) {
            const uint32_t items = a.beginReadArray("affector_list");
            for (int32_t k = 0; k < count && uint32_t(k) < items; ++k) {
                a.beginReadArrayItem();
                if (ParticleAffector* affector = CreateParticleAffector(a.readString("type", ""))) {
                    affector->readObject(a);
                    d_->affectors.emplace_back(affector);
                }
                a.endReadArrayItem();
            }
            a.endReadArray();
        }
        a.endReadObject();
    }
    if (a.beginReadObject("render")) {
        d_->renderer->readObject(a);
        a.endReadObject();
    }
    return 0;
}

bool ParticleSystemOld::loadFromFile(const char* path) {
    if (Archive::loadFromJsonFile(*this, path) == 0) return true;
    _LogError("SaffraFilter", "ParticleSystemOld loadFromFile failed!");
    return false;
}

bool ParticleSystemOld::saveToFile(const char* path) {
    if (Archive::saveToJsonFile(this, path, false) == 0) return true;
    _LogError("SaffraFilter", "ParticleSystemOld saveToFile failed!");
    return false;
}

}  // namespace SaffraFilter
