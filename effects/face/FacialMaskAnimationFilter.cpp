#include "effects/face/FacialMaskAnimationFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/FacialMaskSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render2d/TextureSheet.h"

namespace SaffraFilter {

class FacialMaskAnimationFilterPrivate {
public:
    FacialMaskAnimationFilterPrivate() {
        FacialMaskDraw::FillDefaults(ext);
        ext.timeInterval = 200;
        ext.reserved0 = -1;
        ext.reserved1 = 0.35f;
    }
    FacialMaskDraw draw;
    int intensity = 0;
    SheetHandle sheet;
    FacialMaskAnimationExtData ext{};
    // A new filter loads its frames on its first face.
    bool updatePending = true;

    uint32_t frameCount() const { return std::min(ext.maskPngArrCount, kMaxStickerFrames); }
};

FacialMaskAnimationFilter::FacialMaskAnimationFilter() : d_(new FacialMaskAnimationFilterPrivate) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
}
FacialMaskAnimationFilter::~FacialMaskAnimationFilter() { d_->sheet.drop(context()); }
SF_DEFINE_FILTER_FACTORY(FacialMaskAnimationFilter)

void FacialMaskAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    const int before = d_->ext.landmarkMode;
    memcpy(&d_->ext, data, sizeof d_->ext);
    if (d_->ext.landmarkMode != before) d_->draw.resetPoints();
    d_->updatePending = true;
    makeDirty();
}

void FacialMaskAnimationFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void FacialMaskAnimationFilter::initRenderer() { d_->draw.initRenderer(context()); }

// Meshes and the weight map; the frames are reloaded by the next face,
// which clears the pending mark.
void FacialMaskAnimationFilter::onApplyParams() {
    if (!d_->updatePending) return;
    const FacialMaskAnimationExtData& e = d_->ext;
    d_->draw.refreshMeshes(e);
    d_->draw.reloadWeight(*this, e.isSeamlessBlend == 1, FieldText(e.weightMapPath));
}

void FacialMaskAnimationFilter::tearDown() {
    d_->draw.release();
    d_->sheet.drop(context());
    BaseFaceFilter::tearDown();
}

void FacialMaskAnimationFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                                Texture* debug) {
    Context* c = context();
    const FacialMaskAnimationExtData& e = d_->ext;
    d_->draw.selectBlend(c, e.blendMode);
    const uint32_t count = d_->frameCount();
    if (count == 0) {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        _LogError("SaffraFilter", "No animation data!");
        return;
    }
    glViewport(0, 0, out->width(), out->height());
    glDisable(GL_BLEND);
    if (d_->updatePending) {
        d_->sheet.reload(c, e.maskPngArr, count, getEffectResDir(), e.timeInterval);
        d_->updatePending = false;
    }
    TextureSheet* s = d_->sheet.get(c);
    if (s == nullptr || !s->isLoaded()) {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        return;
    }
    // Only the low 32 bits of the filter's time count.
    const uint32_t t = static_cast<uint32_t>(filterTimestamp());
    Texture* frame = s->frame(
        static_cast<int>(SequenceFrame(t, e.timeInterval, c->config()->animation2DPlaySpeed, count, -1, false)));
    if (frame == nullptr) {
        _LogError("SaffraFilter", "FacialMaskAnimationFilter: no texture for the current frame");
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        return;
    }
    if (frame->textureID() == 0 || c->sharedCopyPass() == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    // The seamless blend draws at full strength: the intensity weighs the
    // blend passes only.
    d_->draw.drawFace(*this, face, frame, in, out, debug,
                      {e.blendMode, e.isSeamlessBlend == 1, FacialMaskDraw::LandmarkMode(e.landmarkMode),
                       paramf(d_->intensity)->val, 1.0f});
}

std::string FacialMaskAnimationFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const FacialMaskAnimationExtData& e = d_->ext;
        a.writeUInt32("maskPngArrCount", d_->frameCount());
        a.writePathArray("maskPngArr", e.maskPngArr, d_->frameCount());
        a.writeString("weightMapPath", FieldText(e.weightMapPath));
        a.writeUInt32("timeInterval", e.timeInterval);
        FacialMaskDraw::WriteMesh(a, e);
    });
}

int FacialMaskAnimationFilter::readObject(const std::string& json) {
    if (ReadFaceWithExtData(*this, json, [this](Archive& a) {
            FacialMaskAnimationExtData& e = d_->ext;
            CopyText(e.weightMapPath, a.readString("weightMapPath", ""));
            e.maskPngArrCount = std::min(a.readUInt32("maskPngArrCount", 0), kMaxStickerFrames);
            for (uint32_t i = 0; i < e.maskPngArrCount; ++i) memset(e.maskPngArr[i], 0, sizeof e.maskPngArr[i]);
            a.readPathArray("maskPngArr", e.maskPngArr, e.maskPngArrCount);
            e.timeInterval = a.readUInt32("timeInterval", 200);
            FacialMaskDraw::ReadMesh(a, e);
        })) {
        d_->updatePending = true;
        makeDirty();
    }
    return 0;
}

}  // namespace SaffraFilter
