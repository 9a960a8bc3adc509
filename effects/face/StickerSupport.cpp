#include "effects/face/StickerSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/FixedStickersSVGAFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

// Truncation towards zero, held within a range where the sums below cannot
// overflow (anchors in a record may be any float, sizes any int32).
int64_t Trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
}

}  // namespace

bool FullScreenCorners(int32_t imageWidth, int32_t imageHeight, const float portraitOffset[2],
                       const float landscapeOffset[2], int W, int H, float corners[4][2]) {
    if (W <= 0 || H <= 0 || imageHeight == 0) return false;
    const bool landscape = H <= W;
    const float* o = landscape ? landscapeOffset : portraitOffset;
    const double iw = imageWidth, ih = imageHeight;
    // Anchor times size in float arithmetic (0.95 of 400 is 380, not 379).
    const int64_t cx = Trunc(o[0] * static_cast<float>(W)), cy = Trunc(o[1] * static_cast<float>(H));
    int64_t left = Trunc(cx - iw / 2), top = Trunc(cy - ih / 2);
    int64_t right = Trunc(left + iw), bottom = Trunc(top + ih);
    if (left < 0 || top < 0 || right > W || bottom > H) {
        const double a = iw / ih;
        const int64_t dx = o[0] > 0.5f ? right - W : -left;
        const int64_t dy = o[1] > 0.5f ? bottom - H : -top;
        if (dx / a > dy) {
            left += dx, right -= dx;
            const double half = (right - left) / a / 2;
            top = Trunc(cy - half), bottom = Trunc(cy + half);
        } else {
            top += dy, bottom -= dy;
            const double half = a * (bottom - top) / 2;
            left = Trunc(cx - half), right = Trunc(cx + half);
        }
    }
    const float l = static_cast<float>(left) / W, r = static_cast<float>(right) / W;
    const float t = static_cast<float>(top) / H, b = static_cast<float>(bottom) / H;
    const float c[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    memcpy(corners, c, sizeof c);
    return true;
}

uint32_t FrameInterval(uint32_t ms, float playSpeed) {
    // Single-precision division, as packages were timed with: 200 ms at
    // 0.8 times speed is 250 ms a frame, where a wider division gives 249.
    const float v = static_cast<float>(ms) / playSpeed;
    if (!(v >= 1.0f)) return 1;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

uint32_t SequenceFrame(uint64_t t, uint32_t ms, float playSpeed, uint32_t count, int32_t pinned, bool holdLast) {
    if (count == 0) return 0;
    if (pinned >= 0) return std::min(static_cast<uint32_t>(pinned), count - 1);
    const uint64_t k = t / FrameInterval(ms, playSpeed);
    return holdLast && k >= count ? count - 1 : static_cast<uint32_t>(k % count);
}

void PassThrough(BaseFilter& filter, Texture* in, Texture* out, Texture* debug) {
    Context* c = filter.context();
    if (in->textureID() != out->textureID()) c->copyTexture(in, out);
    if (filter.isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

void FrameList::reset(uint32_t count, uint32_t capacity) {
    release();
    slots_.assign(std::min(count, capacity), nullptr);
}

void FrameList::release() {
    for (Texture*& t : slots_) ReleaseTexture(t);
    slots_.clear();
}

Texture* FrameList::get(BaseFilter& filter, const char (*paths)[1024], uint32_t i) {
    if (i >= slots_.size()) return nullptr;
    if (slots_[i] == nullptr) slots_[i] = LoadFilterImage(filter, FieldText(paths[i]), GL_LINEAR);
    if (slots_[i] == nullptr) _LogError("SaffraFilter", "Current frame texture is NULL!");
    return slots_[i];
}

TextureSheet* SheetHandle::get(Context* c) const {
    return c != nullptr && id_ != 0 ? c->getTextureSheet(id_) : nullptr;
}

void SheetHandle::drop(Context* c) {
    if (TextureSheet* s = get(c)) c->destroyTextureSheet(s);
    id_ = 0;
}

void SheetHandle::reload(Context* c, const char (*paths)[1024], uint32_t count, const char* resDir, unsigned interval) {
    drop(c);
    if (TextureSheet* s = c->createTextureSheet(&id_))
        s->load(paths, count, resDir, interval, c->config()->isAsyncLoadIO != 0);
}

StickerSvga::StickerSvga() = default;
StickerSvga::~StickerSvga() { drop(); }

void StickerSvga::drop() {
    if (source_ == nullptr) return;
    source_->tearDown();
    delete source_;
    source_ = nullptr;
}

void StickerSvga::update(BaseFilter& owner, const char (&svgaFile)[256], const StickerSvgaRecord& r) {
    if (svgaFile[0] == '\0') {
        drop();
        return;
    }
    if (source_ == nullptr) {
        source_ = new FixedStickersSVGAFilter;
        source_->setType("FixedStickersSVGAFilter");
        source_->setContext(owner.context());
        source_->setOwnerEffect(owner.ownerEffect());
        source_->setDuration(owner.duration());
        source_->setStartTime(owner.getStartTime());
    }
    FixedStickersSVGAExtData e{};
    e.fixedFrames = r.frames;
    e.fixedFrameIdx = -1;
    e.imageWidth = r.imageWidth;
    e.imageHeight = r.imageHeight;
    memcpy(e.portraitOffset, r.portraitOffset, sizeof e.portraitOffset);
    memcpy(e.landscapeOffset, r.landscapeOffset, sizeof e.landscapeOffset);
    e.blendMode = r.blendMode;
    e.playMode = 0;
    e.opacity = r.opacity;
    e.timeInterval = r.timeInterval;
    e.triggers = r.triggers;
    static_assert(sizeof e.svgaFile == sizeof svgaFile, "the source's name field is the owner's");
    memcpy(e.svgaFile, svgaFile, sizeof e.svgaFile);
    source_->setExtData(&e);
}

void StickerSvga::setTimeInterval(uint32_t ms) {
    if (source_ != nullptr) source_->setTimeInterval(ms);
}

Texture* StickerSvga::render(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug, bool customInterval,
                             uint32_t interval) {
    if (source_ == nullptr) return nullptr;
    if (customInterval) source_->setTimeInterval(interval);
    source_->applyRGBA(frameData, in, out, debug);
    return source_->getSvgaTexture();
}

void DrawStickerQuad(Context* c, Program* blend, Mesh2dRender* quad, Texture* frame, Texture* in, Texture* out,
                     int32_t blendMode, float opacity) {
    const int W = out->width(), H = out->height();
    const bool same = in->textureID() == out->textureID();
    glViewport(0, 0, W, H);
    if (blendMode == 0 && opacity > 0.99f) {
        if (!same) c->copyTexture(in, out);
        glViewport(0, 0, W, H);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        WarpImage(c, out, quad, frame, false);
        glDisable(GL_BLEND);
        return;
    }
    glDisable(GL_BLEND);
    if (blend == nullptr) {
        if (!same) c->copyTexture(in, out);
        return;
    }
    PooledTextures t(c, W, H, 2);
    WarpImage(c, t[0], quad, frame, true);
    Texture* base = in;
    if (same) {
        c->copyTexture(in, t[1]);
        base = t[1];
    }
    DrawBlendPass(c, blend, base, t[0], out, opacity);
}

}  // namespace SaffraFilter
