#include "effects/face/ParticleAttachment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

namespace SaffraFilter {

namespace {

Quaternion Turn(float degrees, float ax, float ay, float az) {
    const float h = degrees * 0.017453292f / 2, s = std::sin(h);
    return Quaternion(ax * s, ay * s, az * s, std::cos(h));
}

}  // namespace

Quaternion ParticleNodeRotation(float x, float y, float z) {
    return Turn(y, 0, 1, 0) * Turn(x, 1, 0, 0) * Turn(z, 0, 0, 1);
}

ParticleAttachment::ParticleAttachment() : system_(std::make_unique<ParticleSystemOld>(nullptr)) {
    memset(&ext_, 0, sizeof ext_);
}
ParticleAttachment::~ParticleAttachment() = default;

void ParticleAttachment::insertParams(BaseFilter& f) {
    const char* names[3] = {"translate_x", "translate_y", "translate_z"};
    for (int i = 0; i < 3; ++i) params_[i] = f.insertParamf(names[i], -500, 500, 0, 0);
    const char* turns[3] = {"rotate_x", "rotate_y", "rotate_z"};
    for (int i = 0; i < 3; ++i) params_[3 + i] = f.insertParamf(turns[i], -180, 180, 0, 0);
    params_[6] = f.insertParamf("scale", 0, 10, 1, 1);
}

void ParticleAttachment::store(const _SF_ParticleFilterExtraData& r) {
    ext_.paramId = r.paramId;
    ext_.index = r.index;
    ext_.valueCount = std::min<uint8_t>(r.valueCount, 20);
    memcpy(ext_.values, r.values, sizeof(float) * ext_.valueCount);
    memcpy(ext_.texture, r.texture, sizeof ext_.texture);
    ext_.texture[sizeof ext_.texture - 1] = '\0';
    if (r.paramId == 0) {
        ext_.triggers = r.triggers;
        ext_.openMouthThreshold = r.openMouthThreshold;
    }
}

// The name without its four-character extension is the cache key; the
// image is loaded into the engine's cache once.
void ParticleAttachment::useTexture(BaseFilter& f, const std::string& name) {
    Context* c = f.context();
    if (name.size() <= 4 || c == nullptr || !system_) return;
    const std::string key = name.substr(0, name.size() - 4);
    Resource* cache = c->engine3d()->resource();
    if (cache->getTexture(key) == nullptr) {
        const std::string full = f.getResFullPath(name.c_str());
        if (Texture* t = c->loadTexture(full.c_str()))
            if (!cache->addTexture(key, t)) t->decRef();
    }
    system_->renderer()->setTexture(key, c);
}

void ParticleAttachment::attach(BaseFilter& f) {
    if (!system_) return;
    system_->setContext(f.context());
    useTexture(f, system_->renderer()->textureName());
}

void ParticleAttachment::apply(BaseFilter& f) {
    if (!system_) return;
    auto v = [&](int i) { return f.paramf(params_[i])->val; };
    system_->setPosition(Vec3f(v(0), v(1), v(2)));
    system_->setRotation(ParticleNodeRotation(v(3), v(4), v(5)));
    system_->setScale(v(6));
    if (!SetParticleSystemParam(system_.get(), &ext_) && ext_.paramId == 12)
        useTexture(f, std::string(ext_.texture, strnlen(ext_.texture, sizeof ext_.texture)));
}

void ParticleAttachment::render(BaseFilter& f, Texture* in, Texture* out, Texture* debug) {
    Context* c = f.context();
    if (in->textureID() != out->textureID()) c->copyTexture(in, out);
    if (!system_) return;
    const _SF_Texture target = out->toData();
    c->bindFBO(&target);
    glViewport(0, 0, out->width(), out->height());
    c->engine3d()->render(c, system_.get(), f.deltaTime());
    if (f.isDebug() && debug != nullptr) {
        c->copyTexture(in, debug);
        const _SF_Texture d = debug->toData();
        c->bindFBO(&d);
        glViewport(0, 0, debug->width(), debug->height());
        system_->setDebugDrawEnable(true);
        c->engine3d()->render(c, system_.get(), f.deltaTime());
        system_->setDebugDrawEnable(false);
    }
}

void ParticleAttachment::restart() {
    if (!system_) return;
    system_->stop();
    system_->start();
}

void ParticleAttachment::release() { system_.reset(); }

}  // namespace SaffraFilter
