#include "effects/particles/ParticleFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

namespace SaffraFilter {

namespace {

constexpr float kDeg = 0.017453292f;

}  // namespace

struct ParticleFilterBase::State {
    _SF_ParticleFilterExtraData ext{};
    std::unique_ptr<ParticleSystemOld> system{new ParticleSystemOld(nullptr)};
    int params[11] = {};
    Vec3f translation{0, 0, -100};
    Quaternion rotation = Quaternion::identity();
    float scale = 1;
    uint64_t lastTimestamp = 0;
    bool track = false;
    Color color{1, 1, 1, 1};
};

namespace {

using Common = ParticleFilterBase::State;

void registerParams(BaseFilter& f, Common& c, bool colors) {
    c.params[0] = f.insertParamf("translate_x", -500, 500, 0, 0);
    c.params[1] = f.insertParamf("translate_y", -500, 500, 0, 0);
    c.params[2] = f.insertParamf("translate_z", -500, 500, -100, -100);
    c.params[3] = f.insertParamf("rotate_x", -180, 180, 0, 0);
    c.params[4] = f.insertParamf("rotate_y", -180, 180, 0, 0);
    c.params[5] = f.insertParamf("rotate_z", -180, 180, 0, 0);
    c.params[6] = f.insertParamf("scale", 0, 10, 1, 1);
    if (!colors) return;
    c.params[7] = f.insertParamf("color_r", 0, 1, 1, 1);
    c.params[8] = f.insertParamf("color_g", 0, 1, 1, 1);
    c.params[9] = f.insertParamf("color_b", 0, 1, 1, 1);
    c.params[10] = f.insertParamf("color_a", 0, 1, 1, 1);
}

float paramValue(BaseFilter& f, const char* name) {
    const _SF_Paramf* p = f.paramf(name);
    return p ? p->val : 0.0f;
}

// The name without its four-character extension is the cache key; the
// image is loaded into the cache once.
void loadTexture(BaseFilter& f, ParticleSystemOld& system, const std::string& name) {
    Context* ctx = f.context();
    if (name.size() <= 4 || !ctx) return;
    const std::string key = name.substr(0, name.size() - 4);
    Resource* cache = ctx->engine3d()->resource();
    if (!cache->getTexture(key)) {
        const std::string full = f.getResFullPath(name.c_str());
        if (Texture* t = ctx->loadTexture(full.c_str())) {
            if (!cache->addTexture(key, t)) t->decRef();
        }
    }
    system.renderer()->setTexture(key, ctx);
}

// Copies what the setter carries: the id, the index, the counted values
// (never more than the record holds) and the texture name.
void copySetting(_SF_ParticleFilterExtraData& to, const _SF_ParticleFilterExtraData& from) {
    to.paramId = from.paramId;
    to.index = from.index;
    to.valueCount = std::min<uint8_t>(from.valueCount, 20);
    std::memcpy(to.values, from.values, sizeof(float) * to.valueCount);
    std::memcpy(to.texture, from.texture, sizeof to.texture);
    to.texture[sizeof to.texture - 1] = '\0';
}

void applySetting(BaseFilter& f, Common& c) {
    SetParticleSystemParam(c.system.get(), &c.ext);
    if (c.ext.paramId == 12) loadTexture(f, *c.system, c.ext.texture);
}

// REFLECTMAT times the 60-degree perspective of aspect a from 1 to 200.
Matrix4f perspective(float a) {
    Matrix4f F;
    F.setZero();
    F.m[0] = 1.0f / (a * 0.57735026f);
    F.m[5] = 1.7320509f;
    F.m[10] = -1.0100503f;
    F.m[11] = -1;
    F.m[14] = -2.0100503f;
    return Matrix4f::REFLECTMAT * F;
}

// The common start of a frame: the input copied to the output, which stays
// bound for the particles; emission along +z.
float beginFrame(BaseFilter& f, ParticleSystemOld& system, Texture* in, Texture* out) {
    f.prepare();
    Context* ctx = f.context();
    ctx->copyTexture(in, out);
    const _SF_Texture record = out->toData();
    ctx->bindFBO(&record);
    glViewport(0, 0, GLsizei(out->width()), GLsizei(out->height()));
    system.emitter()->setEmissionDirection(Vec3f(0, 0, 1));
    return out->height() > 0 ? float(out->width()) / float(out->height()) : 1.0f;
}

void debugCopy(BaseFilter& f, ParticleSystemOld& system, Texture* in, Texture* debug, bool draw) {
    if (!f.isDebug() || !debug) return;
    Context* ctx = f.context();
    ctx->copyTexture(in, debug);
    const _SF_Texture record = debug->toData();
    ctx->bindFBO(&record);
    if (!draw) return;
    system.setDebugDrawEnable(true);
    system.render(ctx);
    system.setDebugDrawEnable(false);
}

}  // namespace

// ---- shared ----

ParticleFilterBase::ParticleFilterBase(bool track) : d_(std::make_unique<State>()) {
    d_->track = track;
    registerParams(*this, *d_, track);
}

ParticleFilterBase::~ParticleFilterBase() = default;
ParticleSystemOld* ParticleFilterBase::particleSystem() const { return d_->system.get(); }

void ParticleFilterBase::initRenderer() {
    d_->system->setContext(context());
    loadTexture(*this, *d_->system, d_->system->renderer()->textureName());
}

void ParticleFilterBase::restartAnimation() {
    d_->system->stop();
    d_->system->start();
}

std::string ParticleFilterBase::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        d_->system->writeObject(a);
        if (d_->track) a.writeBool("colorEnable", d_->ext.colorEnable != 0);
    });
}

int ParticleFilterBase::readObject(const std::string& json) {
    return ReadWithExtData(
        *this, json,
        [this](Archive& a) {
            d_->system->readObject(a);
            if (d_->track) d_->ext.colorEnable = a.readBool("colorEnable", false) ? 1 : 0;
        },
        nullptr);
}

// ---- path ----

namespace {
void makePathSystem(Common& c) {
    c.system.reset(new ParticleSystemOld(nullptr));
    c.system->setInWorldSpace(true);
    c.system->setFaceToCamera(true);
}
}  // namespace

PathParticleFilter::PathParticleFilter() : ParticleFilterBase(false) { makePathSystem(*d_); }
BaseFilter* PathParticleFilter::createPathParticleFilter() { return new PathParticleFilter; }
void PathParticleFilter::destroyPathParticleFilter(BaseFilter* f) {
    if (auto* self = dynamic_cast<PathParticleFilter*>(f)) {
        self->tearDown();
        delete self;
    }
}

void PathParticleFilter::onApplyParams() {
    d_->translation =
        Vec3f(paramValue(*this, "translate_x"), paramValue(*this, "translate_y"), paramValue(*this, "translate_z"));
    d_->rotation = Quaternion::EulerDegree(paramValue(*this, "rotate_x"), paramValue(*this, "rotate_y"),
                                           paramValue(*this, "rotate_z"));
    d_->scale = paramValue(*this, "scale");
    applySetting(*this, *d_);
}

void PathParticleFilter::setExtData(const void* data) {
    if (!data) return;
    copySetting(d_->ext, *static_cast<const _SF_ParticleFilterExtraData*>(data));
    makeDirty();
}

// The caller's record names the setting it asks for and holds it whole.
void PathParticleFilter::extData(void* buffer, unsigned) {
    if (!buffer) return;
    GetParticleSystemParam(d_->system.get(), static_cast<_SF_ParticleFilterExtraData*>(buffer));
}

void PathParticleFilter::tearDown() {
    makePathSystem(*d_);
    d_->lastTimestamp = 0;
    ParticleFilterBase::tearDown();
}

void PathParticleFilter::applyRGBA(_SF_FrameData* frame, Texture* in, Texture* out, Texture* debug) {
    if (!context() || !in || !out) return;
    ParticleSystemOld& s = *d_->system;
    const float a = beginFrame(*this, s, in, out);
    Camera* camera = context()->engine3d()->camera();
    // The camera matrix as given, then the view without its translation (the
    // caller's record keeps the change).
    Matrix4f M;
    if (frame) M.set(frame->cameraMat);
    Matrix4f view = M;
    if (frame) {
        frame->cameraMat[12] = frame->cameraMat[13] = frame->cameraMat[14] = 0;
        view.set(frame->cameraMat);
    }
    camera->setViewMatrix(view.m);
    camera->setProjectionMatrix(perspective(a).m);
    const bool trackOn = frame && frame->trackOn != 0;
    if (trackOn) {
        Vec3f t, e, sc;
        M.decompose(t, e, sc);
        const float columns = std::max({Vec3f(M.m[0], M.m[1], M.m[2]).length(), Vec3f(M.m[4], M.m[5], M.m[6]).length(),
                                        Vec3f(M.m[8], M.m[9], M.m[10]).length()});
        const bool pickOn = frame->pickOn != 0;
        const Vec2f anchor = pickOn ? Vec2f(-frame->pickPoint[0], -frame->pickPoint[1]) : Vec2f(M.m[12], M.m[13]);
        s.setRotation(Quaternion::EulerRadians(e.x, e.y, e.z) * d_->rotation);
        s.setScale(columns * d_->scale);
        s.emitter()->setEnabled(pickOn);

        Effect* effect = ownerEffect();
        const Matrix4f toWorld = view.inverted();
        auto place = [&](uint64_t k) {
            // The track's point, also its last one once it has ended; the
            // anchor only while the effect holds no track at all.
            float x = anchor.x, y = anchor.y;
            if (effect == nullptr || !effect->getTrackPosition(k, &x, &y, nullptr)) {
                x = anchor.x;
                y = anchor.y;
            }
            const Vec4f p = toWorld * Vec4f(x * a * 28.867514f + d_->translation.x, y * 28.867514f + d_->translation.y,
                                            d_->translation.z - 50.0f, 1.0f);
            s.setPosition(Vec3f(p.x, p.y, p.z));
            if (s.emitter()->emitterType() == ParticleEmitter::Path)
                static_cast<ParticleEmitterPath*>(s.emitter())->setCurEmitPos(Vec3f(p.x, p.y, p.z));
        };
        const uint64_t ts = filterTimestamp(), L = d_->lastTimestamp;
        float remaining;
        uint64_t k;
        if (ts < L) {
            // Time went back: re-simulate from 0 without emission.
            s.emitter()->setEnabled(false);
            restartAnimation();
            srand(1);
            remaining = float(ts) / 1000.0f;
            k = 0;
        } else {
            remaining = float(ts - L) / 1000.0f;
            k = L;
        }
        const float step = 1.0f / 24.0f;
        while (remaining > step) {
            remaining -= step;
            k += 41;
            place(k);
            s.update(step);
        }
        if (remaining > 0) {
            k += uint64_t(remaining * 1000.0f);
            place(k);
            s.update(remaining);
        }
        // Recorded every frame: an interval used up by whole steps is not
        // simulated a second time.
        d_->lastTimestamp = ts;
        s.render(context());
    }
    debugCopy(*this, s, in, debug, trackOn);
    context()->unbindFBO();
}

// ---- screen ----

ScreenParticleFilter::ScreenParticleFilter() : ParticleFilterBase(false) {}
BaseFilter* ScreenParticleFilter::createScreenParticleFilter() { return new ScreenParticleFilter; }
void ScreenParticleFilter::destroyScreenParticleFilter(BaseFilter* f) {
    if (auto* self = dynamic_cast<ScreenParticleFilter*>(f)) {
        self->tearDown();
        delete self;
    }
}

void ScreenParticleFilter::onApplyParams() {
    ParticleSystemOld& s = *d_->system;
    s.setPosition(
        Vec3f(paramValue(*this, "translate_x"), paramValue(*this, "translate_y"), paramValue(*this, "translate_z")));
    s.setRotation(Quaternion::EulerDegree(paramValue(*this, "rotate_x"), paramValue(*this, "rotate_y"),
                                          paramValue(*this, "rotate_z")));
    s.setScale(paramValue(*this, "scale"));
    applySetting(*this, *d_);
}

void ScreenParticleFilter::setExtData(const void* data) {
    if (!data) return;
    copySetting(d_->ext, *static_cast<const _SF_ParticleFilterExtraData*>(data));
    makeDirty();
}

void ScreenParticleFilter::extData(void* buffer, unsigned) {
    if (!buffer) return;
    GetParticleSystemParam(d_->system.get(), static_cast<_SF_ParticleFilterExtraData*>(buffer));
}

void ScreenParticleFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    if (!context() || !in || !out) return;
    ParticleSystemOld& s = *d_->system;
    const float a = beginFrame(*this, s, in, out);
    Camera* camera = context()->engine3d()->camera();
    const Matrix4f identity;
    camera->setViewMatrix(identity.m);
    camera->setProjectionMatrix(perspective(a).m);
    context()->engine3d()->render(context(), &s, deltaTime());
    if (isDebug() && debug) {
        debugCopy(*this, s, in, debug, false);
        s.setDebugDrawEnable(true);
        context()->engine3d()->render(context(), &s, deltaTime());
        s.setDebugDrawEnable(false);
    }
    context()->unbindFBO();
}

// ---- track ----

TrackParticleFilter::TrackParticleFilter() : ParticleFilterBase(true) { d_->system->setInWorldSpace(true); }
BaseFilter* TrackParticleFilter::createTrackParticleFilter() { return new TrackParticleFilter; }
void TrackParticleFilter::destroyTrackParticleFilter(BaseFilter* f) {
    if (auto* self = dynamic_cast<TrackParticleFilter*>(f)) {
        self->tearDown();
        delete self;
    }
}

void TrackParticleFilter::onApplyParams() {
    d_->translation =
        Vec3f(paramValue(*this, "translate_x"), paramValue(*this, "translate_y"), paramValue(*this, "translate_z"));
    d_->rotation = Quaternion::EulerDegree(paramValue(*this, "rotate_x"), paramValue(*this, "rotate_y"),
                                           paramValue(*this, "rotate_z"));
    d_->scale = paramValue(*this, "scale");
    d_->color = Color(paramValue(*this, "color_r"), paramValue(*this, "color_g"), paramValue(*this, "color_b"),
                      paramValue(*this, "color_a"));
    applySetting(*this, *d_);
    d_->system->renderer()->setColor(d_->ext.colorEnable ? d_->color : Color(1, 1, 1, 1));
    if (!ownerEffect() || !ownerEffect()->isTrackable()) d_->lastTimestamp = filterTimestamp();
}

void TrackParticleFilter::setExtData(const void* data) {
    if (!data) return;
    const auto& from = *static_cast<const _SF_ParticleFilterExtraData*>(data);
    if (from.paramId != 0) copySetting(d_->ext, from);
    d_->ext.colorEnable = from.colorEnable;
    makeDirty();
}

void TrackParticleFilter::extData(void* buffer, unsigned) {
    if (!buffer) return;
    auto* out = static_cast<_SF_ParticleFilterExtraData*>(buffer);
    GetParticleSystemParam(d_->system.get(), out);
    out->colorEnable = d_->ext.colorEnable;
}

void TrackParticleFilter::restartAnimation() {
    _LogDebug("SaffraFilter", "TrackParticleFilter::restartAnimation");
    ParticleFilterBase::restartAnimation();
    d_->lastTimestamp = filterTimestamp();
}

void TrackParticleFilter::applyRGBA(_SF_FrameData* frame, Texture* in, Texture* out, Texture* debug) {
    if (!context() || !in || !out) return;
    ParticleSystemOld& s = *d_->system;
    const float a = beginFrame(*this, s, in, out);
    Camera* camera = context()->engine3d()->camera();
    Matrix4f view;
    Matrix4f::LookAt(view, 0, 0, 0, 0, 0, -1, 0, 1, 0);
    camera->setViewMatrix(view.m);
    Matrix4f O;
    O.setZero();
    O.m[0] = 2.0f / (100.0f * a);
    O.m[5] = 0.02f;
    O.m[10] = -0.002f;
    O.m[15] = 1;
    camera->setProjectionMatrix((Matrix4f::REFLECTMAT * O).m);

    const bool trackOn = frame && frame->trackOn != 0;
    s.emitter()->setEnabled(trackOn);
    Effect* effect = ownerEffect();
    s.setTrackData(effect, a, 50, d_->translation);
    Matrix4f cam;
    if (frame) cam.set(frame->cameraMat);
    Vec3f t, e, sc;
    cam.decompose(t, e, sc);
    s.setWorldRotation(Quaternion::EulerRadians(e.x, e.y, e.z));
    s.setRotation(d_->rotation);
    const float columns =
        std::max({Vec3f(cam.m[0], cam.m[1], cam.m[2]).length(), Vec3f(cam.m[4], cam.m[5], cam.m[6]).length(),
                  Vec3f(cam.m[8], cam.m[9], cam.m[10]).length()});
    s.setScale(columns * d_->scale);
    const Vec2f fallback(cam.m[12], cam.m[13]);

    const uint64_t ts = filterTimestamp(), L = d_->lastTimestamp;
    if (ts != L) {
        _LogDebug("SaffraFilter", "track %d, %d, %d", frame ? int(frame->trackOn) : 0, int(uint32_t(ts)),
                  int(uint32_t(L)));
        if (effect) effect->showDebugInfo();
    }
    bool found = false;
    auto place = [&](uint64_t k) {
        // As the path filter: the track's last point once it has ended.
        float x = fallback.x, y = fallback.y;
        found = false;
        if (effect == nullptr || !effect->getTrackPosition(k, &x, &y, &found)) {
            x = fallback.x;
            y = fallback.y;
        }
        s.setPosition(Vec3f(x * 50 * a + d_->translation.x, y * 50 + d_->translation.y, d_->translation.z));
    };
    if (effect && effect->isTrackable()) {
        uint64_t k = L;
        uint64_t elapsed = ts - L;
        if (ts < L) {
            restartAnimation();
            elapsed = ts;
            k = 0;
        }
        float remaining = float(elapsed) / 1000.0f;
        const float step = 1.0f / 30.0f;
        while (remaining > step) {
            place(k + 33);
            const uint64_t end = effect->getTrackEndTimestamp();
            if (end < k || found) {
                s.emitter()->setEnabled(found);
                s.update(step);
                remaining -= step;
            } else {
                const float part = float(end - k) / 1000.0f;
                s.emitter()->setEnabled(true);
                s.update(part);
                remaining -= part;
            }
            k += 33;
        }
        if (remaining > 0) {
            place(k + uint64_t(remaining * 1000));
            const uint64_t end = effect->getTrackEndTimestamp();
            if (end >= k && !found) {
                const float part = float(end - k) / 1000.0f;
                s.emitter()->setEnabled(true);
                s.update(part);
                remaining -= part;
            }
            s.emitter()->setEnabled(found);
            s.update(std::max(remaining, 0.0f));
        }
    } else {
        place(ts);
        s.update(ts >= L ? float(ts - L) / 1000.0f : 0.0f);
    }
    d_->lastTimestamp = ts;
    s.render(context());
    debugCopy(*this, s, in, debug, trackOn);
    context()->unbindFBO();
}

}  // namespace SaffraFilter
