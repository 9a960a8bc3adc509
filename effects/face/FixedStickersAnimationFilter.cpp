#include "effects/face/FixedStickersAnimationFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/Effect.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

bool FixedStickerCorners(const FixedStickersExtData& e, int W, int H, float corners[4][2]) {
    return FullScreenCorners(e.imageWidth, e.imageHeight, e.portraitOffset, e.landscapeOffset, W, H, corners);
}

class FixedStickersAnimationFilterPrivate {
public:
    FixedStickersAnimationFilterPrivate() {
        ext.imageWidth = ext.imageHeight = 500;
        ext.portraitOffset[0] = ext.portraitOffset[1] = 0.5f;
        ext.landscapeOffset[0] = ext.landscapeOffset[1] = 0.5f;
        ext.opacity = 1;
        ext.timeInterval = 200;
        ext.triggers = -1;
        ext.fixedFrame = -1;
    }
    FixedStickersExtData ext{};
    FrameList frames;
    int frame = 0;
    bool rebuild = true, svgaReload = true;
    Program* blend = nullptr;
    std::unique_ptr<Mesh2dRender> quad;
    int quadWidth = 0, quadHeight = 0;
    StickerSvga svga;

    uint32_t frameCount() const { return std::min(ext.pngPathArrCount, kMaxStickerFrames); }
};

FixedStickersAnimationFilter::FixedStickersAnimationFilter() : d_(new FixedStickersAnimationFilterPrivate) {}
FixedStickersAnimationFilter::~FixedStickersAnimationFilter() = default;
SF_DEFINE_FILTER_FACTORY(FixedStickersAnimationFilter)

void FixedStickersAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    const auto* next = static_cast<const FixedStickersExtData*>(data);
    int32_t fixedFrame;
    memcpy(&fixedFrame, &next->fixedFrame, sizeof fixedFrame);
    if (fixedFrame >= 0) {
        d_->ext.fixedFrame = fixedFrame;
        return;
    }
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->rebuild = d_->svgaReload = true;
    if (ownerEffect() != nullptr) ownerEffect()->restartAnimation();
    makeDirty();
}

void FixedStickersAnimationFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void FixedStickersAnimationFilter::onApplyParams() { d_->rebuild = true; }

void FixedStickersAnimationFilter::tearDown() {
    d_->quad.reset();
    d_->frames.release();
    d_->svga.drop();
    BaseFilter::tearDown();
}

void FixedStickersAnimationFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    FixedStickersExtData& e = d_->ext;
    if (Program* p = BlendPassOf(c, e.blendMode)) d_->blend = p;
    StickerSvgaRecord r;
    r.imageWidth = e.imageWidth, r.imageHeight = e.imageHeight;
    memcpy(r.portraitOffset, e.portraitOffset, sizeof r.portraitOffset);
    memcpy(r.landscapeOffset, e.landscapeOffset, sizeof r.landscapeOffset);
    r.opacity = e.opacity, r.timeInterval = e.timeInterval, r.triggers = e.triggers;
    d_->svga.reload(d_->svgaReload, *this, e.svgaFile, r);
    const int W = out->width(), H = out->height();
    auto passThrough = [&] { PassThrough(*this, in, out, debug); };
    // Orientation: bit value 8 shows the sticker on landscape output, 4 on
    // portrait (a square output counts as portrait here).
    if (e.triggers != -1 && !(((e.triggers & 8) && W > H) || ((e.triggers & 4) && W <= H))) return passThrough();
    const uint32_t count = d_->frameCount();
    if (!d_->svga.active() && count == 0) return passThrough();

    if (d_->rebuild || W != d_->quadWidth || H != d_->quadHeight) {
        d_->frames.reset(count);
        d_->quad.reset();
        float k[4][2];
        if (FixedStickerCorners(e, W, H, k)) {
            Vec2f pos[4], uv[4];
            const bool mirror = IsMirror(*this);
            const float u[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, um[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int i = 0; i < 4; ++i) {
                pos[i] = Vec2f(1 - 2 * k[i][0], 2 * k[i][1] - 1);
                uv[i] = mirror ? Vec2f(um[i][0], um[i][1]) : Vec2f(u[i][0], u[i][1]);
            }
            const Vec3us tris[2] = {Vec3us(0, 3, 2), Vec3us(0, 2, 1)};
            d_->quad = std::make_unique<Mesh2dRender>(pos, uv, 4, tris, 2);
        }
        d_->rebuild = false;
        d_->quadWidth = W, d_->quadHeight = H;
    }

    Texture* frame = nullptr;
    if (d_->svga.active()) {
        frame = d_->svga.render(frameData, in, out, debug, e.SvgaUseCustomTimeInterval == 1, e.timeInterval);
    } else {
        d_->frame = static_cast<int>(SequenceFrame(filterTimestamp(), e.timeInterval, c->config()->animation2DPlaySpeed,
                                                   count, e.fixedFrame, false));
        frame = d_->frames.get(*this, e.pngPathArr, static_cast<uint32_t>(d_->frame));
        if (frame == nullptr) {
            if (in->textureID() != out->textureID()) c->copyTexture(in, out);
            return;
        }
    }
    if (frame == nullptr || !d_->quad) return passThrough();
    DrawStickerQuad(c, d_->blend, d_->quad.get(), frame, in, out, e.blendMode, e.opacity);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

std::string FixedStickersAnimationFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const FixedStickersExtData& e = d_->ext;
        a.writeUInt32("pngPathArrCount", d_->frameCount());
        a.writePathArray("pngPathArr", e.pngPathArr, d_->frameCount());
        a.writeInt32("imageWidth", e.imageWidth);
        a.writeInt32("imageHeight", e.imageHeight);
        const float po[2] = {Finite(e.portraitOffset[0]), Finite(e.portraitOffset[1])};
        const float lo[2] = {Finite(e.landscapeOffset[0]), Finite(e.landscapeOffset[1])};
        a.writeFloatArray("portraitOffset", po, 2);
        a.writeFloatArray("landscapeOffset", lo, 2);
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeBool("SvgaUseCustomTimeInterval", e.SvgaUseCustomTimeInterval != 0);
        a.writeInt32("blendMode", e.blendMode);
        a.writeInt32("triggers", e.triggers);
        a.writeString("svgaFile", FieldText(e.svgaFile));
        a.writeString("webmFile", FieldText(e.webmFile));
    });
}

int FixedStickersAnimationFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        FixedStickersExtData& e = d_->ext;
        e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxStickerFrames);
        memset(e.pngPathArr, 0, sizeof e.pngPathArr);
        a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        e.imageWidth = a.readInt32("imageWidth", 500);
        e.imageHeight = a.readInt32("imageHeight", 500);
        a.readFloatArray("portraitOffset", e.portraitOffset, 2);
        a.readFloatArray("landscapeOffset", e.landscapeOffset, 2);
        e.opacity = a.readFloat("opacity", 1);
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.SvgaUseCustomTimeInterval = a.readBool("SvgaUseCustomTimeInterval", false) ? 1 : 0;
        e.blendMode = a.readInt32("blendMode", 0);
        e.triggers = a.readInt32("triggers", -1);
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        CopyText(e.webmFile, a.readString("webmFile", ""));
        e.fixedFrame = -1;
        d_->rebuild = d_->svgaReload = true;
    });
}

}  // namespace SaffraFilter
