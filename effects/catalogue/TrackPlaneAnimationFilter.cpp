#include "effects/catalogue/TrackPlaneAnimationFilter.h"

#include "effects/catalogue/TrackedPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(TrackPlaneAnimationFilter)

namespace {

constexpr const char* kTag = "SaffraFilter";
constexpr uint32_t kMaxFrames = 80;

}  // namespace

int TrackPlaneFrameIndex(uint64_t t, uint32_t ti, uint32_t n, bool tracking, uint32_t intro, uint32_t outro,
                         int32_t playMode, uint64_t trackEnd) {
    if (n == 0) return -1;
    const uint64_t step = ti > 0 ? ti : 1;  // a frame time below a millisecond counts as one
    if (tracking) {
        const uint64_t k = t / step;
        if (k < intro) return static_cast<int>(std::min<uint64_t>(k, n - 1));
        const int64_t loop = static_cast<int64_t>(n) - intro - outro;
        // Played once: the frame before the outro stays, which is the last
        // intro frame when there is no loop (held inside the frame list).
        if (playMode == 3 && static_cast<uint32_t>(t) / step >= n - 1)
            return static_cast<int>(std::clamp<int64_t>(intro + loop - 1, 0, n - 1));
        if (loop <= 0) return static_cast<int>(std::min<uint32_t>(intro, n - 1));
        return static_cast<int>(intro + (k - intro) % static_cast<uint64_t>(loop));
    }
    // The time since tracking ended, on the unsigned clock: one that reads
    // before that end counts as long past it, so no outro is drawn.
    const uint64_t k = (t - trackEnd) / step;
    if (trackEnd == 0 || k >= outro) return -1;
    return static_cast<int>(std::min<uint64_t>(n - outro + k, n - 1));
}

class TrackPlaneAnimationFilterPrivate {
public:
    explicit TrackPlaneAnimationFilterPrivate(TrackPlaneAnimationFilter* o) : owner(o) {
        memset(&extData, 0, sizeof extData);
        extData.opacity = 1.0f;
        extData.timeInterval = 200;
        extData.location_mode = 4;
    }
    // The location's base point joined to the translation (given in the
    // design frame when one is set).
    void updateTransformByLocation(float& x, float& y, int W, int H) const {
        StickerPlaceAtLocation(extData.location_mode, extData.designWidth, extData.designHeight, W, H, x, y);
    }
    TrackPlaneAnimationFilter* owner;
    _SF_TrackPlaneAnimationFilterExtData extData;
    std::vector<Texture*> frameTextures;
    int currentFrame = 0;
    Program* texProgram = nullptr;
    Program* texEtc1Program = nullptr;
    Program* blendProgram = nullptr;
    std::unique_ptr<PlaneRender> plane;
    float color[4] = {1, 1, 1, 1};
    int widthParam = 0, multipleParam = 0, translateXParam = 0, translateYParam = 0, translateZParam = 0,
        colorRParam = 0, colorGParam = 0, colorBParam = 0, colorAParam = 0, rotateParam = 0, sizeParam = 0;
    bool pngReload = true, svgaReload = true, webmReload = true;
    // The movie is the context's object, held by id (the context may end it
    // first).
    unsigned svgaId = 0;
    bool webmSource = false;
    int outputWidth = 0, outputHeight = 0;

    SVGA* svga() const {
        Context* c = owner->context();
        return c != nullptr && svgaId != 0 ? c->getSVGA(svgaId) : nullptr;
    }
    void releaseFrames() {
        for (Texture*& t : frameTextures) ReleaseTexture(t);
        frameTextures.clear();
    }
    void dynamicInitRender() {
        if (const char* name = BlendPassName(extData.blendMode)) blendProgram = owner->context()->shaderPass(name);
    }
    void updateSvgaDatas() {
        if (!svgaReload) return;
        svgaReload = false;
        Context* c = owner->context();
        if (SVGA* s = svga()) c->releaseSVGA(s);
        svgaId = 0;
        if (extData.svgaFile[0] == '\0') return;
        Effect* fx = owner->ownerEffect();
        const std::string path = owner->getResFullPath(FieldText(extData.svgaFile).c_str());
        if (SVGA* s = c->createSVGAFromFile(path.c_str(), fx != nullptr ? fx->resDir() : "", false)) svgaId = s->id();
    }
    void updateWebmDatas() {
        if (!webmReload) return;
        webmReload = false;
        webmSource = extData.webmFile[0] != '\0';
    }
    int calcCurrentFrameIndex(uint64_t t, uint32_t ti, uint32_t n, bool tracking) const {
        const uint64_t trackEnd = owner->ownerEffect() != nullptr ? owner->ownerEffect()->getTrackEndTimestamp() : 0;
        return TrackPlaneFrameIndex(t, ti, n, tracking, extData.framePartition[0], extData.framePartition[2],
                                    extData.animatorPlayMode, trackEnd);
    }
};

TrackPlaneAnimationFilter::TrackPlaneAnimationFilter() : d_(new TrackPlaneAnimationFilterPrivate(this)) {
    d_->widthParam = insertParamf("Width", 0.01f, 1, 0.2f, 0.2f);
    d_->multipleParam = insertParamf("Multiple", 0.01f, 10, 1, 1);
    d_->translateXParam = insertParamf("TranslateX", -1000, 1000, 0, 0);
    d_->translateYParam = insertParamf("TranslateY", -1000, 1000, 0, 0);
    d_->translateZParam = insertParamf("TranslateZ", -1000, 1000, 0, 0);
    d_->rotateParam = insertParamf("Rotate", -3.1415927f, 3.1415927f, 0, 0);
    d_->colorRParam = insertParamf("ColorR", 0, 1, 1, 1);
    d_->colorGParam = insertParamf("ColorG", 0, 1, 1, 1);
    d_->colorBParam = insertParamf("ColorB", 0, 1, 1, 1);
    d_->colorAParam = insertParamf("ColorA", 0, 1, 1, 1);
    d_->sizeParam = insertParamf("Size", 0, 1000, -1, -1);
}

TrackPlaneAnimationFilter::~TrackPlaneAnimationFilter() {
    if (context() != nullptr) tearDown();
}

bool TrackPlaneAnimationFilter::isAllowSameInputOutput() const {
    return d_->extData.blendMode == 0 && d_->extData.opacity > 0.99f;
}

void TrackPlaneAnimationFilter::initRenderer() {
    d_->texProgram = context()->shaderPass("mesh3d_tex_pass");
    d_->texEtc1Program = context()->shaderPass("mesh3d_tex_etc1_pass");
}

void TrackPlaneAnimationFilter::onApplyParams() {
    const bool tint = d_->extData.colorEnable != 0;
    const int idx[4] = {d_->colorRParam, d_->colorGParam, d_->colorBParam, d_->colorAParam};
    for (int i = 0; i < 4; ++i) d_->color[i] = tint ? paramf(idx[i])->val : 1.0f;
    d_->pngReload = true;
}

void TrackPlaneAnimationFilter::tearDown() {
    d_->plane.reset();
    d_->releaseFrames();
    if (SVGA* s = d_->svga()) context()->releaseSVGA(s);
    d_->svgaId = 0;
    d_->webmSource = false;
    d_->pngReload = d_->svgaReload = d_->webmReload = true;
    BaseFilter::tearDown();
}

void TrackPlaneAnimationFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    d_->dynamicInitRender();
    d_->updateSvgaDatas();
    d_->updateWebmDatas();
    Context* c = context();
    _SF_TrackPlaneAnimationFilterExtData& e = d_->extData;
    const int W = out->width(), H = out->height();
    if (W != d_->outputWidth || H != d_->outputHeight) {
        d_->plane.reset();
        d_->outputWidth = W, d_->outputHeight = H;
    }
    const uint32_t count = std::min(e.pngPathArrCount, kMaxFrames);
    SVGA* movie = d_->svga();
    auto finish = [&] {
        if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
    };
    if (movie == nullptr && !d_->webmSource && count == 0) {
        c->copyTexture(in, out);
        _LogError(kTag, "No animation data!");
        finish();
        return;
    }
    if (d_->pngReload) {
        d_->releaseFrames();
        d_->frameTextures.assign(count, nullptr);
        d_->plane.reset();
        d_->pngReload = false;
    }

    const bool tracking = frameData != nullptr && frameData->trackOn != 0;
    const uint64_t t = filterTimestamp();
    const float speed = c->config()->animation2DPlaySpeed;
    int index = d_->currentFrame;
    bool outroOver = false;
    if (!d_->webmSource) {
        uint32_t ti = 0, n = count;
        if (movie != nullptr) {
            const int fps = movie->FPS();
            const float frameMs =
                fps > 0 ? static_cast<float>(static_cast<int>(1000.0f / static_cast<float>(fps))) : 0.0f;
            const float v = frameMs / speed;
            ti = std::isfinite(v) && v > 0 ? static_cast<uint32_t>(std::min(v, 4e9f)) : 0;
            n = static_cast<uint32_t>(std::max(0, movie->frames()));
        } else {
            const float v = static_cast<float>(e.timeInterval) / speed;
            ti = std::isfinite(v) && v > 0 ? static_cast<uint32_t>(std::min(v, 4e9f)) : 0;
        }
        index = d_->calcCurrentFrameIndex(t, ti, n, tracking);
        if (n == 0) {
            c->copyTexture(in, out);
            finish();
            return;
        }
        // Not tracked and the outro over (or never started): the last frame
        // is still chosen and made ready (a requested size is taken from
        // it); the input passes once the plane stands.
        outroOver = index < 0;
        if (outroOver) index = static_cast<int>(n - 1);
        d_->currentFrame = index;
        if (movie == nullptr)
            _LogDebug(kTag, "t:%d, ti:%d, cnt:%d, track:%d, frame:%d", static_cast<int>(t), static_cast<int>(ti),
                      static_cast<int>(n), frameData != nullptr ? static_cast<int>(frameData->trackOn) : 0, index);
    }

    TexturePool* pool = c->texturePool();
    Texture* borrowedFrame = nullptr;
    Texture* image = nullptr;
    float ratio = 0;
    if (d_->webmSource) {
        // No video decoder: nothing to draw.
        c->copyTexture(in, out);
        finish();
        return;
    } else if (movie != nullptr) {
        borrowedFrame = pool->getUnoccupiedTexture(std::max(1, movie->viewWidth()), std::max(1, movie->viewHeight()),
                                                   GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        _SF_Texture record = borrowedFrame->toData();
        movie->applyRGBA(&record, index);
        image = borrowedFrame;
        ratio = static_cast<float>(movie->viewHeight()) / static_cast<float>(std::max(1, movie->viewWidth()));
    } else {
        Texture*& slot = d_->frameTextures[static_cast<size_t>(index)];
        bool loaded = false;
        if (slot == nullptr) {
            slot = LoadFilterImage(*this, FieldText(e.pngPathArr[index]),
                                   e.useNearestPointFilter != 0 ? GL_NEAREST : GL_LINEAR);
            loaded = slot != nullptr;
        }
        if (slot == nullptr) {
            _LogError(kTag, "Current frame texture is NULL!");
            if (in->textureID() != out->textureID()) c->copyTexture(in, out);
            return;
        }
        image = slot;
        // A compressed picture's stored size need not be its shape: the
        // record's ratio says it when it gives one.
        ratio = image->isCompressed() && e.pngHeightWidthRatio > 0
                    ? e.pngHeightWidthRatio
                    : static_cast<float>(image->height()) / static_cast<float>(std::max(1, image->width()));
        if (loaded && paramf(d_->sizeParam)->val > 0 && ratio > 0) {
            setParamfValue(d_->widthParam, paramf(d_->sizeParam)->val / ratio / static_cast<float>(W));
            setParamfValue(d_->multipleParam, 1);
            setParamfValue(d_->sizeParam, -1);
            d_->plane.reset();
        }
    }
    if (!d_->plane) {
        const float w = static_cast<float>(W) * paramf(d_->widthParam)->val;
        const float h = ratio * w * paramf(d_->multipleParam)->val;
        d_->plane = std::make_unique<PlaneRender>(w, h, 0.0f, 0.0f, false);
    }
    if (outroOver) {
        c->copyTexture(in, out);
        finish();
        if (borrowedFrame) pool->releaseTextureOccupied(borrowedFrame);
        return;
    }

    // Matrices: pixels about the output's centre, the tracked pose, then
    // the placement.
    const Matrix4f P = StickerProjection(W, H);
    const Matrix4f T = frameData != nullptr ? StickerTrackedPose(frameData->cameraMat, W, H) : Matrix4f();
    float x = paramf(d_->translateXParam)->val, y = paramf(d_->translateYParam)->val;
    d_->updateTransformByLocation(x, y, W, H);
    const Matrix4f M =
        Matrix4f::TransMat(x, y, paramf(d_->translateZParam)->val) * StickerTurn(paramf(d_->rotateParam)->val);
    const Matrix4f mvp = P * T * M;

    const _SF_Texture frameRecord = image->toData();
    Program* draw = frameRecord.textureID_a != 0 ? d_->texEtc1Program : d_->texProgram;
    if (CopiedForMissingPass(c, in, out, {draw})) {
        if (borrowedFrame) pool->releaseTextureOccupied(borrowedFrame);
        return;
    }
    auto drawPlane = [&](Texture* target) {
        target->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, W, H);
        draw->use();
        draw->setUniform1i("uIsMirror", isMirror() ? 1 : 0);
        draw->setTexture("uTexture", 0, &frameRecord);
        draw->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        draw->setUniform4f("uColor", d_->color[0], d_->color[1], d_->color[2], d_->color[3]);
        d_->plane->draw(draw, false);
    };
    DrawStickerLayer(c, in, out, e.blendMode == 0 && e.opacity > 0.99f, d_->blendProgram, e.opacity, e.use_alpha != 0,
                     false, drawPlane);
    finish();
    if (borrowedFrame) pool->releaseTextureOccupied(borrowedFrame);
}

void TrackPlaneAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    const auto* r = static_cast<const _SF_TrackPlaneAnimationFilterExtData*>(data);
    d_->pngReload = true;
    if (strncmp(r->svgaFile, d_->extData.svgaFile, sizeof r->svgaFile) != 0) d_->svgaReload = true;
    if (strncmp(r->webmFile, d_->extData.webmFile, sizeof r->webmFile) != 0) d_->webmReload = true;
    memcpy(&d_->extData, r, sizeof d_->extData);
    _SF_TrackPlaneAnimationFilterExtData& e = d_->extData;
    e.pngPathArrCount = std::min(e.pngPathArrCount, kMaxFrames);
    makeDirty();
}

void TrackPlaneAnimationFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->extData); }

std::string TrackPlaneAnimationFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const _SF_TrackPlaneAnimationFilterExtData& e = d_->extData;
        const uint32_t n = std::min(e.pngPathArrCount, kMaxFrames);
        a.writeUInt32("pngPathArrCount", n);
        a.writePathArray("pngPathArr", e.pngPathArr, n);
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeInt32("blendMode", e.blendMode);
        a.writeInt32("animatorPlayMode", e.animatorPlayMode);
        a.writeBool("useNearestPointFilter", e.useNearestPointFilter != 0);
        a.writeBool("colorEnable", e.colorEnable != 0);
        a.writeString("svgaFile", FieldText(e.svgaFile));
        a.writeString("webmFile", FieldText(e.webmFile));
        a.writeUInt32Array("framePartition", e.framePartition, 3);
        char music[3][1024] = {};
        for (int i = 0; i < 3; ++i) strncpy(music[i], e.musicFiles[i], 255);
        a.writePathArray("musicFiles", music, 3);
        a.writeUInt32("location_mode", e.location_mode);
        a.writeBool("use_alpha", e.use_alpha != 0);
        a.writeInt32("designWidth", e.designWidth);
        a.writeInt32("designHeight", e.designHeight);
        a.writeFloat("pngHeightWidthRatio", Finite(e.pngHeightWidthRatio));
    });
}

int TrackPlaneAnimationFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        _SF_TrackPlaneAnimationFilterExtData& e = d_->extData;
        e.opacity = a.readFloat("opacity", 1.0f);
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.blendMode = a.readInt32("blendMode", 0);
        e.animatorPlayMode = a.readInt32("animatorPlayMode", 0);
        e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxFrames);
        for (uint32_t i = 0; i < e.pngPathArrCount; ++i) memset(e.pngPathArr[i], 0, sizeof e.pngPathArr[i]);
        a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        e.useNearestPointFilter = a.readBool("useNearestPointFilter", false) ? 1 : 0;
        e.colorEnable = a.readBool("colorEnable", false) ? 1 : 0;
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        CopyText(e.webmFile, a.readString("webmFile", ""));
        a.readUInt32Array("framePartition", e.framePartition, 3);
        char music[3][1024] = {};
        if (a.readPathArray("musicFiles", music, 3) > 0)
            for (int i = 0; i < 3; ++i) CopyText(e.musicFiles[i], std::string(music[i], strnlen(music[i], 1024)));
        e.location_mode = a.readUInt32("location_mode", 4);
        e.use_alpha = a.readBool("use_alpha", false) ? 1 : 0;
        e.designWidth = a.readInt32("designWidth", 0);
        e.designHeight = a.readInt32("designHeight", 0);
        e.pngHeightWidthRatio = a.readFloat("pngHeightWidthRatio", 0);
        d_->pngReload = d_->svgaReload = d_->webmReload = true;
        makeDirty();
    });
}

}  // namespace SaffraFilter
