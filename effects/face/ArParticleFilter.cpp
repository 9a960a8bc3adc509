#include "effects/face/ArParticleFilter.h"

#include "effects/engine/FrameData.h"
#include "effects/face/ParticleAttachment.h"
#include "effects/filters/Archive.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

namespace SaffraFilter {

class ArParticleFilterPrivate {
public:
    ParticleAttachment particles;
};

ArParticleFilter::ArParticleFilter() : d_(new ArParticleFilterPrivate) { d_->particles.insertParams(*this); }
ArParticleFilter::~ArParticleFilter() = default;
SF_DEFINE_FILTER_FACTORY(ArParticleFilter)

ParticleSystemOld* ArParticleFilter::particleSystem() const { return d_->particles.system(); }

void ArParticleFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    d_->particles.store(*static_cast<const _SF_ParticleFilterExtraData*>(data));
    makeDirty();
}

// The caller's record names the setting it asks for and holds it whole.
void ArParticleFilter::extData(void* buffer, unsigned) {
    if (buffer == nullptr || !particleSystem()) return;
    GetParticleSystemParam(particleSystem(), static_cast<_SF_ParticleFilterExtraData*>(buffer));
}

void ArParticleFilter::initRenderer() { d_->particles.attach(*this); }
void ArParticleFilter::onApplyParams() { d_->particles.apply(*this); }
void ArParticleFilter::restartAnimation() { d_->particles.restart(); }

void ArParticleFilter::tearDown() {
    d_->particles.release();
    BaseFilter::tearDown();
}

void ArParticleFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    ParticleSystemOld* s = particleSystem();
    if (s == nullptr) {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        return;
    }
    s->emitter()->setEmissionDirection(Vec3f(0, 0, 1));
    // The tracked camera is the view; a 60-degree perspective from 1 to 200.
    Camera* camera = c->engine3d()->camera();
    const float aspect = out->height() > 0 ? static_cast<float>(out->width()) / static_cast<float>(out->height()) : 1;
    Matrix4f P;
    P.setZero();
    P.m[0] = 1.0f / (aspect * 0.57735026f);
    P.m[5] = 1.7320509f;
    P.m[10] = -1.0100503f;
    P.m[11] = -1;
    P.m[14] = -2.0100503f;
    const Matrix4f projection = Matrix4f::REFLECTMAT * P;
    Matrix4f view;
    if (frameData != nullptr) view.set(frameData->cameraMat);
    camera->setViewMatrix(view.m);
    camera->setProjectionMatrix(projection.m);
    d_->particles.render(*this, in, out, debug);
}

std::string ArParticleFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        if (particleSystem() != nullptr) particleSystem()->writeObject(a);
    });
}

int ArParticleFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        if (particleSystem() != nullptr) particleSystem()->readObject(a);
    });
}

}  // namespace SaffraFilter
