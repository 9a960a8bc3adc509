#include "effects/face/FacialMaskFilter.h"

#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/FacialMaskSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

class FacialMaskFilterPrivate {
public:
    FacialMaskFilterPrivate() { FacialMaskDraw::FillDefaults(ext); }
    FacialMaskDraw draw;
    int intensity = 0;
    Texture* maskTexture = nullptr;
    FacialMaskExtData ext{};
    bool updatePending = false;
};

FacialMaskFilter::FacialMaskFilter() : d_(new FacialMaskFilterPrivate) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
}
FacialMaskFilter::~FacialMaskFilter() = default;
SF_DEFINE_FILTER_FACTORY(FacialMaskFilter)

void FacialMaskFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    const int before = d_->ext.landmarkMode;
    memcpy(&d_->ext, data, sizeof d_->ext);
    if (d_->ext.landmarkMode != before) d_->draw.resetPoints();
    d_->updatePending = true;
    makeDirty();
}

void FacialMaskFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void FacialMaskFilter::initRenderer() { d_->draw.initRenderer(context()); }

void FacialMaskFilter::onApplyParams() {
    if (!d_->updatePending) return;
    const FacialMaskExtData& e = d_->ext;
    d_->draw.refreshMeshes(e);
    ReleaseTexture(d_->maskTexture);
    d_->maskTexture = LoadFilterImage(*this, FieldText(e.maskPath), GL_LINEAR);
    d_->draw.reloadWeight(*this, e.isSeamlessBlend == 1, FieldText(e.weightMapPath));
    d_->updatePending = false;
}

void FacialMaskFilter::tearDown() {
    ReleaseTexture(d_->maskTexture);
    d_->draw.release();
    BaseFaceFilter::tearDown();
}

void FacialMaskFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                       Texture* debug) {
    d_->draw.selectBlend(context(), d_->ext.blendMode);
    glViewport(0, 0, out->width(), out->height());
    glDisable(GL_BLEND);
    if (d_->maskTexture == nullptr || context()->sharedCopyPass() == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const float opacity = paramf(d_->intensity)->val;
    const FacialMaskExtData& e = d_->ext;
    d_->draw.drawFace(
        *this, face, d_->maskTexture, in, out, debug,
        {e.blendMode, e.isSeamlessBlend == 1, FacialMaskDraw::LandmarkMode(e.landmarkMode), opacity, opacity});
}

std::string FacialMaskFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const FacialMaskExtData& e = d_->ext;
        a.writeString("maskPath", FieldText(e.maskPath));
        a.writeString("weightMapPath", FieldText(e.weightMapPath));
        FacialMaskDraw::WriteMesh(a, e);
    });
}

int FacialMaskFilter::readObject(const std::string& json) {
    // A description without its own object leaves the record, and what was
    // loaded from it, as they were.
    if (ReadFaceWithExtData(*this, json, [this](Archive& a) {
            FacialMaskExtData& e = d_->ext;
            CopyText(e.maskPath, a.readString("maskPath", ""));
            CopyText(e.weightMapPath, a.readString("weightMapPath", ""));
            FacialMaskDraw::ReadMesh(a, e);
        })) {
        d_->updatePending = true;
        makeDirty();
    }
    return 0;
}

}  // namespace SaffraFilter
