#include "effects/face/FixedStickersSVGAFilter.h"

#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/Effect.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

class FixedStickersSVGAFilterPrivate {
public:
    FixedStickersSVGAFilterPrivate() {
        ext.fixedFrames = -1;
        ext.fixedFrameIdx = -1;
        ext.imageWidth = ext.imageHeight = 500;
        ext.portraitOffset[0] = ext.portraitOffset[1] = 0.5f;
        ext.landscapeOffset[0] = ext.landscapeOffset[1] = 0.5f;
        ext.opacity = 1;
        ext.timeInterval = 200;
        ext.triggers = -1;
    }
    FixedStickersSVGAExtData ext{};
    int frame = 0;
    bool rebuild = true, reload = true, composite = false;
    // Chosen by the record's blend mode for the compositing switch.
    Program* blend = nullptr;
    Texture* texture = nullptr;
    // The player is a context object: held by its id, since a context that
    // ends destroys it before the filters made earlier.
    unsigned playerId = 0;
    int outWidth = 0, outHeight = 0;

    SVGA* player(Context* c) const {
        return c != nullptr && playerId != 0 ? dynamic_cast<SVGA*>(c->getBaseObject(playerId)) : nullptr;
    }
    void releasePlayer(Context* c) {
        if (SVGA* p = player(c)) c->releaseSVGA(p);
        playerId = 0;
    }
};

FixedStickersSVGAFilter::FixedStickersSVGAFilter() : d_(new FixedStickersSVGAFilterPrivate) {}
FixedStickersSVGAFilter::~FixedStickersSVGAFilter() {
    ReleaseTexture(d_->texture);
    d_->releasePlayer(context());
}
SF_DEFINE_FILTER_FACTORY(FixedStickersSVGAFilter)

void FixedStickersSVGAFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    FixedStickersSVGAExtData next;
    memcpy(&next, data, sizeof next);
    if (next.fixedFrameIdx >= 0) {
        d_->ext.fixedFrameIdx = next.fixedFrameIdx;
        return;
    }
    d_->ext = next;
    d_->rebuild = d_->reload = true;
    makeDirty();
}

// The owners and the application read this record whole, into a record of
// its own type: the size they pass is not needed.
void FixedStickersSVGAFilter::extData(void* buffer, unsigned) { memcpy(buffer, &d_->ext, sizeof d_->ext); }

int FixedStickersSVGAFilter::setSVGAFromFile(const char* path, const char* resDir) {
    if (context() == nullptr || path == nullptr) return 1;
    SVGA* player = context()->createSVGAFromFile(path, resDir, false);
    if (player == nullptr) return 1;
    d_->releasePlayer(context());
    d_->playerId = player->id();
    d_->ext.imageWidth = player->viewWidth();
    d_->ext.imageHeight = player->viewHeight();
    d_->ext.fixedFrames = player->frames();
    const int fps = player->FPS();
    // 1000 / 0 (or a negative rate) has no 32-bit interval: the record's stays.
    if (fps > 0) d_->ext.timeInterval = static_cast<uint32_t>(1000.0f / static_cast<float>(fps));
    d_->rebuild = true;
    return 0;
}

void FixedStickersSVGAFilter::tearDown() {
    ReleaseTexture(d_->texture);
    d_->releasePlayer(context());
    BaseFilter::tearDown();
}

void FixedStickersSVGAFilter::onApplyParams() { d_->rebuild = true; }

Texture* FixedStickersSVGAFilter::getSvgaTexture() const { return d_->texture; }
unsigned FixedStickersSVGAFilter::getSvgaTextureId() const { return d_->texture ? d_->texture->textureID() : 0; }
void FixedStickersSVGAFilter::setTimeInterval(unsigned ms) { d_->ext.timeInterval = ms; }
void FixedStickersSVGAFilter::setSvgaTextureBlendEnabled(bool on) { d_->composite = on; }
int FixedStickersSVGAFilter::currentFrame() const { return d_->frame; }

void FixedStickersSVGAFilter::applyRGBA(_SF_FrameData*, Texture*, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    FixedStickersSVGAExtData& e = d_->ext;
    if (Program* p = BlendPassOf(c, e.blendMode)) d_->blend = p;
    if (d_->reload && e.svgaFile[0] != '\0') {
        d_->reload = false;
        const std::string full = getResFullPath(FieldText(e.svgaFile).c_str());
        d_->releasePlayer(c);
        setSVGAFromFile(full.c_str(), getEffectResDir());
    }
    // Frame index from the filter clock.
    const uint32_t t = static_cast<uint32_t>(filterTimestamp());
    const uint32_t k = t / FrameInterval(e.timeInterval, c->config()->animation2DPlaySpeed);
    const int32_t n = e.fixedFrames;
    // Played once: the last frame is found by an unsigned comparison (in
    // unsigned arithmetic, so that no count overflows), which a record without
    // frames meets only at the end of the 32-bit clock.
    const uint32_t last = static_cast<uint32_t>(n) - 1u;
    if (e.playMode == 3 && k >= last)
        d_->frame = static_cast<int32_t>(last);
    else if (n > 0)
        d_->frame = static_cast<int>(k % static_cast<uint32_t>(n));
    // A pinned frame beyond the animation holds its last one.
    if (e.fixedFrameIdx >= 0) d_->frame = n > 0 ? std::min(e.fixedFrameIdx, n - 1) : e.fixedFrameIdx;

    if (d_->rebuild || out == nullptr || out->width() != d_->outWidth || out->height() != d_->outHeight) {
        ReleaseTexture(d_->texture);
        d_->texture = new Texture(c, GL_TEXTURE_2D);
        d_->texture->create(e.imageWidth, e.imageHeight, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        d_->rebuild = false;
        d_->outWidth = out ? out->width() : 0;
        d_->outHeight = out ? out->height() : 0;
    }
    SVGA* player = d_->player(c);
    if (player == nullptr) return;
    _SF_Texture target = d_->texture->toData();
    player->applyRGBA(&target, d_->frame);
}

std::string FixedStickersSVGAFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const FixedStickersSVGAExtData& e = d_->ext;
        a.writeInt32("fixedFrames", e.fixedFrames);
        a.writeInt32("fixedFrameIdx", e.fixedFrameIdx);
        a.writeInt32("imageWidth", e.imageWidth);
        a.writeInt32("imageHeight", e.imageHeight);
        const float po[2] = {Finite(e.portraitOffset[0]), Finite(e.portraitOffset[1])};
        const float lo[2] = {Finite(e.landscapeOffset[0]), Finite(e.landscapeOffset[1])};
        a.writeFloatArray("portraitOffset", po, 2);
        a.writeFloatArray("landscapeOffset", lo, 2);
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeInt32("blendMode", e.blendMode);
        a.writeInt32("triggers", e.triggers);
        a.writeString("svgaFile", FieldText(e.svgaFile));
    });
}

int FixedStickersSVGAFilter::readObject(const std::string& json) {
    const int result = ReadWithExtData(*this, json, [this](Archive& a) {
        FixedStickersSVGAExtData& e = d_->ext;
        e.opacity = a.readFloat("opacity", 1);
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.blendMode = a.readInt32("blendMode", 0);
        e.triggers = a.readInt32("triggers", -1);
        e.fixedFrames = a.readInt32("fixedFrames", 0);
        e.fixedFrameIdx = a.readInt32("fixedFrameIdx", -1);
        e.imageWidth = a.readInt32("imageWidth", 500);
        e.imageHeight = a.readInt32("imageHeight", 500);
        a.readFloatArray("portraitOffset", e.portraitOffset, 2);
        a.readFloatArray("landscapeOffset", e.landscapeOffset, 2);
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        d_->rebuild = d_->reload = true;
        if (ownerEffect() != nullptr) ownerEffect()->setDuration(0);
    });
    return result;
}

}  // namespace SaffraFilter
