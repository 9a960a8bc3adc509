#include "effects/face/FaceParticleFilter.h"

#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/ParticleAttachment.h"
#include "effects/filters/Archive.h"
#include "effects/model/Camera.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/rendertree/Engine.h"

namespace SaffraFilter {

class FaceParticleFilterPrivate {
public:
    FaceParticleFilterPrivate() {
        particles.record().triggers = 3;
        particles.record().openMouthThreshold = 0.35f;
    }
    ParticleAttachment particles;
};

FaceParticleFilter::FaceParticleFilter() : d_(new FaceParticleFilterPrivate) { d_->particles.insertParams(*this); }
FaceParticleFilter::~FaceParticleFilter() = default;
SF_DEFINE_FILTER_FACTORY(FaceParticleFilter)

ParticleSystemOld* FaceParticleFilter::particleSystem() const { return d_->particles.system(); }

void FaceParticleFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    d_->particles.store(*static_cast<const _SF_ParticleFilterExtraData*>(data));
    makeDirty();
}

// The particle setting the record names; for id 0 (or one the system does
// not know) the stored record, which carries the trigger settings.
void FaceParticleFilter::extData(void* buffer, unsigned) {
    if (buffer == nullptr) return;
    auto* r = static_cast<_SF_ParticleFilterExtraData*>(buffer);
    if (r->paramId != 0 && GetParticleSystemParam(d_->particles.system(), r)) return;
    memcpy(r, &d_->particles.record(), sizeof *r);
    r->paramId = 0;
}

void FaceParticleFilter::initRenderer() { d_->particles.attach(*this); }
void FaceParticleFilter::onApplyParams() { d_->particles.apply(*this); }
void FaceParticleFilter::restartAnimation() { d_->particles.restart(); }
// The filter owns no GL objects of its own and stays ready: the particle
// system keeps its context and texture for as long as the filter lives.
void FaceParticleFilter::tearDown() {}

void FaceParticleFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                         Texture* debug) {
    Context* c = context();
    const _SF_ParticleFilterExtraData& e = d_->particles.record();
    const bool open = face.openMouthIntensity > e.openMouthThreshold;
    const bool runs = e.triggers == 0xFFFFFFFFu || (open ? (e.triggers & 1) != 0 : (e.triggers & 2) != 0);
    ParticleSystemOld& s = *d_->particles.system();
    if (!runs) {
        s.setVisible(false);
        copyThrough(in, out, debug);
        return;
    }
    s.setVisible(true);
    Camera* camera = c->engine3d()->camera();
    Matrix4f P;
    P.set(face.headPose.projectionMat);
    const Matrix4f projection = Matrix4f::REFLECTMAT * P;
    camera->setViewMatrix(face.headPose.modelViewMat);
    camera->setProjectionMatrix(projection.m);
    d_->particles.render(*this, in, out, debug);
}

std::string FaceParticleFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeUInt32("triggers", d_->particles.record().triggers);
        a.writeFloat("open_mouth_threshold", Finite(d_->particles.record().openMouthThreshold));
        d_->particles.system()->writeObject(a);
    });
}

int FaceParticleFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        d_->particles.record().triggers = a.readUInt32("triggers", 3);
        d_->particles.record().openMouthThreshold = a.readFloat("open_mouth_threshold", 0.35f);
        d_->particles.system()->readObject(a);
    });
}

}  // namespace SaffraFilter
