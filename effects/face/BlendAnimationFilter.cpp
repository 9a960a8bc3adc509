#include "effects/face/BlendAnimationFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/Effect.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

const Vec2f kPlainUv[4] = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), Vec2f(1, 1)};
const Vec2f kMirroredUv[4] = {Vec2f(1, 0), Vec2f(0, 0), Vec2f(1, 1), Vec2f(0, 1)};

}  // namespace

class BlendAnimationFilterPrivate {
public:
    BlendAnimationFilterPrivate() {
        ext.opacity = 1;
        ext.timeInterval = 200;
    }
    std::unique_ptr<Mesh2dRender> quad;
    Program* blend = nullptr;
    BlendAnimationExtData ext{};
    bool sheetReload = true, svgaReload = true, webmReload = true, quadMirrored = true;
    StickerSvga svga;
    SheetHandle sheet;
    // A named WebM file stands here, whether or not its name resolves:
    // nothing decodes it.
    bool webm = false;
    std::string webmPath;
    int playSpeed = -1;

    uint32_t frameCount() const { return std::min(ext.pngPathArrCount, kMaxStickerFrames); }
};

BlendAnimationFilter::BlendAnimationFilter() : d_(new BlendAnimationFilterPrivate) {
    d_->playSpeed = insertParamf("PlaySpeed", 0.1f, 3.0f, 1.0f, 1.0f);
}
BlendAnimationFilter::~BlendAnimationFilter() { d_->sheet.drop(context()); }
SF_DEFINE_FILTER_FACTORY(BlendAnimationFilter)

bool BlendAnimationFilter::isAllowSameInputOutput() const { return d_->ext.blendMode == 0 && d_->ext.opacity > 0.99f; }

void BlendAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    d_->sheetReload = true;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->svgaReload = d_->webmReload = true;
    if (ownerEffect() != nullptr) ownerEffect()->restartAnimation();
    makeDirty();
}

void BlendAnimationFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

// The sheet's interval at this speed, divided in single precision and
// truncated (the sheet counts 0 as 1).
static unsigned SheetInterval(uint32_t ms, float speed) {
    const float v = speed > 0 ? static_cast<float>(ms) / speed : 0;
    return v >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<unsigned>(v);
}

void BlendAnimationFilter::onApplyParams() {
    const unsigned interval = SheetInterval(d_->ext.timeInterval, paramf(d_->playSpeed)->val);
    if (TextureSheet* s = d_->sheet.get(context())) s->setFrameInterval(interval);
    d_->svga.setTimeInterval(interval);
}

void BlendAnimationFilter::initRenderer() {
    const bool mirrored = IsMirror(*this) ? d_->ext.isMirror != 0 : d_->ext.isMirror == 0;
    const Vec2f pos[4] = {Vec2f(-1, -1), Vec2f(1, -1), Vec2f(-1, 1), Vec2f(1, 1)};
    const Vec3us tris[2] = {Vec3us(0, 1, 2), Vec3us(2, 1, 3)};
    d_->quad = std::make_unique<Mesh2dRender>(pos, mirrored ? kMirroredUv : kPlainUv, 4, tris, 2);
    d_->quadMirrored = mirrored;
}

void BlendAnimationFilter::tearDown() {
    d_->quad.reset();
    d_->sheet.drop(context());
    d_->svga.drop();
    d_->webm = false;
    d_->webmPath.clear();
    BaseFilter::tearDown();
}

void BlendAnimationFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    BlendAnimationExtData& e = d_->ext;
    if (Program* p = BlendPassOf(c, e.blendMode)) d_->blend = p;
    StickerSvgaRecord r;
    r.blendMode = e.blendMode, r.opacity = e.opacity, r.timeInterval = e.timeInterval;
    d_->svga.reload(d_->svgaReload, *this, e.svgaFile, r);
    if (d_->webmReload) {
        d_->webmReload = false;
        d_->webm = e.webmFile[0] != '\0';
        d_->webmPath = d_->webm ? getResFullPath(FieldText(e.webmFile).c_str()) : std::string();
    }
    const uint32_t count = d_->frameCount();
    if (!d_->svga.active() && !d_->webm && count == 0) return PassThrough(*this, in, out, debug);

    auto missing = [&] {
        _LogError("SaffraFilter", "BlendAnimationFilter::applyRGBA, frameTex == SF_NULL");
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
    };
    Texture* frame = nullptr;
    if (d_->svga.active()) {
        frame = d_->svga.render(nullptr, in, out, debug, e.SvgaUseCustomTimeInterval == 1, e.timeInterval);
    } else if (d_->webm) {
        return missing();
    } else {
        if (d_->sheetReload) {
            d_->sheet.reload(c, e.pngPathArr, count, getEffectResDir(),
                             SheetInterval(e.timeInterval, paramf(d_->playSpeed)->val));
            d_->sheetReload = false;
        }
        TextureSheet* s = d_->sheet.get(c);
        if (s == nullptr || !s->isLoaded()) {
            if (in->textureID() != out->textureID()) c->copyTexture(in, out);
            return;
        }
        frame = s->frame(static_cast<unsigned long long>(filterTimestamp()));
    }
    if (frame == nullptr || frame->textureID() == 0) return missing();

    const int W = out->width(), H = out->height();
    const bool mirrored = IsMirror(*this) ? e.isMirror != 0 : e.isMirror == 0;
    glViewport(0, 0, W, H);
    if (e.blendMode == 0 && e.opacity > 0.99f) {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        glViewport(0, 0, W, H);
        glEnable(GL_BLEND);
        // The frame's alpha stays what it was.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        if (!d_->quad) initRenderer();
        if (mirrored != d_->quadMirrored) {
            d_->quad->updateSubTexureCoords(mirrored ? kMirroredUv : kPlainUv, 4);
            d_->quadMirrored = mirrored;
        }
        WarpImage(c, out, d_->quad.get(), frame, false);
        glDisable(GL_BLEND);
    } else if (d_->blend != nullptr) {
        glDisable(GL_BLEND);
        PooledTextures t(c, in->width(), in->height(), 1);
        Texture* base = in;
        if (in->textureID() == out->textureID()) {
            c->copyTexture(in, t[0]);
            base = t[0];
        }
        DrawBlendPass(c, d_->blend, base, frame, out, e.opacity, mirrored);
    } else if (in->textureID() != out->textureID()) {
        c->copyTexture(in, out);
    }
    if (isDebug() && debug != nullptr) c->copyTexture(frame, debug);
}

std::string BlendAnimationFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const BlendAnimationExtData& e = d_->ext;
        a.writeUInt32("pngPathArrCount", d_->frameCount());
        a.writePathArray("pngPathArr", e.pngPathArr, d_->frameCount());
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeBool("SvgaUseCustomTimeInterval", e.SvgaUseCustomTimeInterval != 0);
        a.writeInt32("blendMode", e.blendMode);
        a.writeBool("isMirror", e.isMirror == 1);
        a.writeString("svgaFile", FieldText(e.svgaFile));
        a.writeString("webmFile", FieldText(e.webmFile));
    });
}

int BlendAnimationFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        BlendAnimationExtData& e = d_->ext;
        e.opacity = a.readFloat("opacity", 1);
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.SvgaUseCustomTimeInterval = a.readBool("SvgaUseCustomTimeInterval", false) ? 1 : 0;
        e.blendMode = a.readInt32("blendMode", 0);
        e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxStickerFrames);
        memset(e.pngPathArr, 0, sizeof e.pngPathArr);
        a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        e.isMirror = a.readBool("isMirror", false) ? 1 : 0;
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        CopyText(e.webmFile, a.readString("webmFile", ""));
        d_->sheetReload = d_->svgaReload = d_->webmReload = true;
    });
}

}  // namespace SaffraFilter
