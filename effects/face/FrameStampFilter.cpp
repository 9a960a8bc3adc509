#include "effects/face/FrameStampFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

bool FrameStampCorners(uint32_t layoutMode, uint32_t locationMode, int W, int H, int tw, int th,
                       const FrameStampParams& p, Vec2f out[4]) {
    if (layoutMode > 4 || locationMode > 3 || W <= 0 || H <= 0 || tw <= 0 || th <= 0) return false;
    const double s = p.scale;
    const bool pixels = layoutMode == 0 || layoutMode == 3;
    const double ox = pixels ? p.xOffset / double(W) : p.xOffset / 500.0;
    const double oy = pixels ? p.yOffset / double(H) : p.yOffset / 500.0;
    double sw, sh;
    if (layoutMode == 1 || layoutMode == 3) {
        const double R = p.widthRatio;
        sw = s * R;
        sh = s * R * W * th / double(int64_t(tw) * H);
    } else if (layoutMode == 4) {
        // In float, as the ratio is given: a hundredth of 1000 x 1000 is 100
        // pixels across, not 99.
        const float v0 = std::sqrt(p.areaRatio * static_cast<float>(W) * static_cast<float>(H) *
                                   static_cast<float>(th) / static_cast<float>(tw));
        const double U = std::trunc(v0 * (static_cast<float>(tw) / static_cast<float>(th))), V = std::trunc(v0);
        sw = s * U / W;
        sh = s * V / H;
    } else {
        sw = s * tw / W;
        sh = s * th / H;
    }
    const bool farX = locationMode <= 1, farY = locationMode == 0 || locationMode == 2;
    const double x0 = farX ? 1 - ox - sw : ox, x1 = x0 + sw;
    const double y0 = farY ? 1 - oy - sh : oy, y1 = y0 + sh;
    auto ndc = [](double f) { return static_cast<float>(2 * f - 1); };
    out[0] = Vec2f(ndc(x0), ndc(y0));
    out[1] = Vec2f(ndc(x1), ndc(y0));
    out[2] = Vec2f(ndc(x0), ndc(y1));
    out[3] = Vec2f(ndc(x1), ndc(y1));
    return true;
}

class FrameStampFilterPrivate {
public:
    FrameStampFilterPrivate() {
        ext.timeInterval = 200;
        ext.opacity = 1;
    }
    FrameStampExtData ext{};
    FrameList frames;
    std::unique_ptr<Mesh2dRender> quad;
    Program* blend = nullptr;
    Vec2f positions[4] = {};
    bool rebuildFrames = true, svgaReload = true, geometryDirty = true;
    int xOffset = -1, yOffset = -1, scale = -1, widthRatio = -1, areaRatio = -1;
    int outWidth = 0, outHeight = 0;
    FrameStampParams used;
    StickerSvga svga;

    uint32_t frameCount() const { return std::min(ext.pngPathArrCount, kMaxStickerFrames); }
};

FrameStampFilter::FrameStampFilter() : d_(new FrameStampFilterPrivate) {
    d_->xOffset = insertParamf("XOffset", 0, 500, 50, 50);
    d_->yOffset = insertParamf("YOffset", 0, 600, 50, 50);
    d_->scale = insertParamf("Scale", 0, 10, 1, 1);
    d_->widthRatio = insertParamf("WidthRatio", 0.01f, 0.2f, 0.1f, 0.1f);
    d_->areaRatio = insertParamf("AreaRatio", 0.0001f, 0.2f, 0.01f, 0.01f);
}
FrameStampFilter::~FrameStampFilter() = default;
SF_DEFINE_FILTER_FACTORY(FrameStampFilter)

bool FrameStampFilter::isAllowSameInputOutput() const { return d_->ext.blendMode == 0 && d_->ext.opacity > 0.99f; }

void FrameStampFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->rebuildFrames = d_->svgaReload = d_->geometryDirty = true;
    makeDirty();
}

void FrameStampFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

// Parameters only move or size the stamp: the corners follow them on the
// next frame (their values are compared there) and the frames stay loaded.
void FrameStampFilter::onApplyParams() {}

void FrameStampFilter::initRenderer() {
    if (d_->quad) return;
    const Vec2f uv[4] = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), Vec2f(1, 1)};
    const Vec3us tris[2] = {Vec3us(0, 1, 2), Vec3us(1, 2, 3)};
    d_->quad = std::make_unique<Mesh2dRender>(d_->positions, uv, 4, tris, 2);
}

void FrameStampFilter::tearDown() {
    d_->frames.release();
    d_->quad.reset();
    d_->svga.drop();
    BaseFilter::tearDown();
}

void FrameStampFilter::setSubPoints(uint32_t layoutMode, uint32_t locationMode, int W, int H, Texture* frame) {
    if (frame == nullptr) {
        _LogError("SaffraFilter", "Current frame texture is NULL!");
        return;
    }
    FrameStampCorners(layoutMode, locationMode, W, H, frame->width(), frame->height(), d_->used, d_->positions);
}

void FrameStampFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    FrameStampExtData& e = d_->ext;
    if (Program* p = BlendPassOf(c, e.blendMode)) d_->blend = p;
    StickerSvgaRecord r;
    r.timeInterval = e.timeInterval;
    d_->svga.reload(d_->svgaReload, *this, e.svgaFile, r);
    const uint32_t count = d_->frameCount();
    if (!d_->svga.active() && count == 0) return PassThrough(*this, in, out, debug);

    Texture* frame = nullptr;
    if (d_->svga.active()) {
        frame = d_->svga.render(nullptr, in, out, debug, e.SvgaUseCustomTimeInterval == 1, e.timeInterval);
    } else {
        if (d_->rebuildFrames) {
            d_->frames.reset(count);
            d_->rebuildFrames = false;
        }
        // No play-speed factor for stamps.
        const uint32_t i = SequenceFrame(filterTimestamp(), e.timeInterval, 1.0f, count, -1, false);
        frame = d_->frames.get(*this, e.pngPathArr, i);
        if (frame == nullptr) {
            if (in->textureID() != out->textureID()) c->copyTexture(in, out);
            return;
        }
    }

    const int W = out->width(), H = out->height();
    FrameStampParams now;
    now.xOffset = paramf(d_->xOffset)->val, now.yOffset = paramf(d_->yOffset)->val;
    now.scale = paramf(d_->scale)->val;
    now.widthRatio = paramf(d_->widthRatio)->val, now.areaRatio = paramf(d_->areaRatio)->val;
    if (!d_->quad) initRenderer();
    if (W != d_->outWidth || H != d_->outHeight || d_->geometryDirty || !(now == d_->used)) {
        d_->used = now;
        setSubPoints(e.layoutMode, e.locationMode, W, H, frame);
        d_->quad->updateSubPositions(d_->positions, 4);
        d_->geometryDirty = false;
        d_->outWidth = W, d_->outHeight = H;
    }
    if (frame == nullptr) return PassThrough(*this, in, out, debug);
    // Transparent black on both paths, the plain-alpha one clearing nothing,
    // so later passes meet one state.
    glClearColor(0, 0, 0, 0);
    DrawStickerQuad(c, d_->blend, d_->quad.get(), frame, in, out, e.blendMode, e.opacity);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

std::string FrameStampFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const FrameStampExtData& e = d_->ext;
        a.writeUInt32("pngPathArrCount", d_->frameCount());
        a.writePathArray("pngPathArr", e.pngPathArr, d_->frameCount());
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeBool("SvgaUseCustomTimeInterval", e.SvgaUseCustomTimeInterval != 0);
        a.writeUInt32("locationMode", e.locationMode);
        a.writeUInt32("layoutMode", e.layoutMode);
        a.writeString("svgaFile", FieldText(e.svgaFile));
        a.writeInt32("blendMode", e.blendMode);
        a.writeFloat("opacity", Finite(e.opacity));
    });
}

int FrameStampFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        FrameStampExtData& e = d_->ext;
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.SvgaUseCustomTimeInterval = a.readBool("SvgaUseCustomTimeInterval", false) ? 1 : 0;
        e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxStickerFrames);
        memset(e.pngPathArr, 0, sizeof e.pngPathArr);
        a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        e.locationMode = a.readUInt32("locationMode", 0);
        e.layoutMode = a.readUInt32("layoutMode", 0);
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        e.opacity = a.readFloat("opacity", 1);
        e.blendMode = a.readInt32("blendMode", 0);
        d_->rebuildFrames = d_->svgaReload = d_->geometryDirty = true;
    });
}

}  // namespace SaffraFilter
