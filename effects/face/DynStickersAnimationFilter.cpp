#include "effects/face/DynStickersAnimationFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

bool DynStickerVertices(const DynStickersExtData& e, float ox, float oy, int W, int H, int sw, int sh, Vec2f out[4]) {
    if (W <= 0 || H <= 0 || e.designWidth <= 0 || e.designHeight <= 0) return false;
    const double w = double(int64_t(W) * e.imageWidth) / e.designWidth;
    const double h = double(int64_t(H) * e.imageHeight) / e.designHeight;
    const double left = double(ox) * W - w / 2, top = double(oy) * H - h / 2;
    const double right = left + w, bottom = top + h;
    double x[4] = {2 * left / W - 1, 2 * right / W - 1, 2 * right / W - 1, 2 * left / W - 1};
    double y[4] = {1 - 2 * top / H, 1 - 2 * top / H, 1 - 2 * bottom / H, 1 - 2 * bottom / H};
    if (e.clip2x3 == 1) {
        const double r = double(H) / W;
        auto scale = [](double(&v)[4], double k) {
            for (double& c : v) c *= k;
        };
        if (sw != 0 && sh != 0) {
            const double G = double(sh) / sw;
            if (G > r)
                scale(x, H / (G * W));
            else
                scale(y, G * W / H);
            if (G > 1.5)
                scale(y, 1.5 / G);
            else
                scale(x, G / 1.5);
        } else if (r > 1.5) {
            scale(y, 1.5 / r);
        } else {
            scale(x, r / 1.5);
        }
    }
    for (int i = 0; i < 4; ++i) out[i] = Vec2f(static_cast<float>(x[i]), static_cast<float>(y[i]));
    return true;
}

class DynStickersAnimationFilterPrivate {
public:
    DynStickersAnimationFilterPrivate() {
        ext.imageWidth = ext.imageHeight = 500;
        ext.designWidth = 750;
        ext.designHeight = 1334;
        ext.opacity = 1;
        ext.timeInterval = 200;
        ext.fixedFrame = -1;
    }
    DynStickersExtData ext{};
    bool rebuild = true, paramsChanged = false, svgaReload = true;
    std::unique_ptr<Mesh2dRender> quad;
    int frame = -1;
    FrameList frames;
    Program* blend = nullptr;
    int outWidth = 0, outHeight = 0, screenWidth = 0, screenHeight = 0;
    int offsetX = -1, offsetY = -1, opacity = -1;
    StickerSvga svga;

    uint32_t frameCount() const { return std::min(ext.pngPathArrCount, kMaxStickerFrames); }
};

DynStickersAnimationFilter::DynStickersAnimationFilter() : d_(new DynStickersAnimationFilterPrivate) {
    d_->offsetX = insertParamf("offset_x", -0.5f, 1.5f, 0.5f, 0.5f);
    d_->offsetY = insertParamf("offset_y", -0.5f, 1.5f, 0.5f, 0.5f);
    d_->opacity = insertParamf("opacity", -0.5f, 3.0f, 1.0f, 1.0f);
}
DynStickersAnimationFilter::~DynStickersAnimationFilter() = default;
SF_DEFINE_FILTER_FACTORY(DynStickersAnimationFilter)

void DynStickersAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    auto next = std::make_unique<DynStickersExtData>();
    memcpy(next.get(), data, sizeof *next);
    DynStickersExtData& e = d_->ext;
    const bool changed = next->imageWidth != e.imageWidth || next->imageHeight != e.imageHeight ||
                         memcmp(next->texCoords, e.texCoords, sizeof e.texCoords) != 0;
    bool partial = false;
    if (next->fixedFrame >= 0) {
        e.fixedFrame = next->fixedFrame;
        partial = true;
    } else if (next->holdLastFrame != 0) {
        e.holdLastFrame = next->holdLastFrame;
        partial = true;
    }
    if (partial && !changed) return;
    e = *next;
    makeDirty();
    d_->rebuild = d_->svgaReload = true;
}

void DynStickersAnimationFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void DynStickersAnimationFilter::onApplyParams() {
    d_->paramsChanged = true;
    const _SF_Paramf* p = paramf(d_->opacity);
    const float v = p != nullptr ? p->val : 1.0f;
    d_->ext.opacity = v == v ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
}

void DynStickersAnimationFilter::tearDown() {
    d_->quad.reset();
    d_->frames.release();
    d_->svga.drop();
    BaseFilter::tearDown();
}

void DynStickersAnimationFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    DynStickersExtData& e = d_->ext;
    if (Program* p = BlendPassOf(c, e.blendMode)) d_->blend = p;
    StickerSvgaRecord r;
    r.imageWidth = e.imageWidth, r.imageHeight = e.imageHeight;
    r.opacity = e.opacity, r.timeInterval = e.timeInterval;
    d_->svga.reload(d_->svgaReload, *this, e.svgaFile, r);
    const int W = out->width(), H = out->height();
    const uint32_t count = d_->frameCount();
    if (!d_->svga.active() && count == 0) return PassThrough(*this, in, out, debug);

    Texture* frame = nullptr;
    if (d_->svga.active()) {
        frame = d_->svga.render(frameData, in, out, debug, e.SvgaUseCustomTimeInterval == 1, e.timeInterval);
    } else {
        d_->frame = static_cast<int>(SequenceFrame(filterTimestamp(), e.timeInterval, c->config()->animation2DPlaySpeed,
                                                   count, e.fixedFrame, e.holdLastFrame != 0));
    }

    const int sw = c->config()->screenWidth, sh = c->config()->screenHeight;
    const float ox = paramf(d_->offsetX)->val, oy = paramf(d_->offsetY)->val;
    Vec2f pos[4];
    if (d_->rebuild || W != d_->outWidth || H != d_->outHeight || sw != d_->screenWidth || sh != d_->screenHeight) {
        d_->outWidth = W, d_->outHeight = H, d_->screenWidth = sw, d_->screenHeight = sh;
        d_->frames.reset(count);
        d_->quad.reset();
        if (DynStickerVertices(e, ox, oy, W, H, sw, sh, pos)) {
            const float plain[8] = {0, 1, 1, 1, 1, 0, 0, 0}, mirrored[8] = {1, 1, 0, 1, 0, 0, 1, 0};
            const float* t = e.customTexCoords == 1 ? e.texCoords : IsMirror(*this) ? mirrored : plain;
            Vec2f uv[4];
            for (int i = 0; i < 4; ++i) uv[i] = Vec2f(t[2 * i], t[2 * i + 1]);
            const Vec3us tris[2] = {Vec3us(0, 3, 2), Vec3us(0, 2, 1)};
            d_->quad = std::make_unique<Mesh2dRender>(pos, uv, 4, tris, 2);
        }
        d_->rebuild = d_->paramsChanged = false;
    } else if (d_->paramsChanged && d_->quad) {
        // Moving the sticker only rewrites its corners.
        d_->paramsChanged = false;
        if (DynStickerVertices(e, ox, oy, W, H, sw, sh, pos)) d_->quad->updateSubPositions(pos, 4);
    }

    if (!d_->svga.active()) {
        frame = d_->frames.get(*this, e.pngPathArr, static_cast<uint32_t>(d_->frame));
        if (frame == nullptr) {
            if (in->textureID() != out->textureID()) c->copyTexture(in, out);
            return;
        }
    }
    if (frame == nullptr || !d_->quad) {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        return;
    }
    DrawStickerQuad(c, d_->blend, d_->quad.get(), frame, in, out, e.blendMode, e.opacity);
    if (isDebug() && debug != nullptr) c->copyTexture(out, debug);
}

std::string DynStickersAnimationFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const DynStickersExtData& e = d_->ext;
        a.writeUInt32("pngPathArrCount", d_->frameCount());
        a.writePathArray("pngPathArr", e.pngPathArr, d_->frameCount());
        a.writeInt32("imageWidth", e.imageWidth);
        a.writeInt32("imageHeight", e.imageHeight);
        a.writeInt32("designWidth", e.designWidth);
        a.writeInt32("designHeight", e.designHeight);
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeBool("SvgaUseCustomTimeInterval", e.SvgaUseCustomTimeInterval != 0);
        a.writeInt32("blendMode", e.blendMode);
        a.writeBool("clip2x3", e.clip2x3 == 1);
        a.writeString("svgaFile", FieldText(e.svgaFile));
    });
}

int DynStickersAnimationFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        DynStickersExtData& e = d_->ext;
        e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxStickerFrames);
        memset(e.pngPathArr, 0, sizeof e.pngPathArr);
        a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        e.imageWidth = a.readInt32("imageWidth", 500);
        e.imageHeight = a.readInt32("imageHeight", 500);
        e.designWidth = a.readInt32("designWidth", 750);
        e.designHeight = a.readInt32("designHeight", 1334);
        e.opacity = a.readFloat("opacity", 1);
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.SvgaUseCustomTimeInterval = a.readBool("SvgaUseCustomTimeInterval", false) ? 1 : 0;
        e.blendMode = a.readInt32("blendMode", 0);
        e.clip2x3 = a.readBool("clip2x3", false) ? 1 : 0;
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        e.fixedFrame = -1;
        // The frame list follows the paths just read.
        d_->rebuild = d_->svgaReload = true;
    });
}

}  // namespace SaffraFilter
