#include "effects/catalogue/StampScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/SceneChain.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

namespace {

constexpr uint32_t kMaxFrames = 80, kMaxFilters = kSceneMaxFilters;

}  // namespace

class StampScenePrivate {
public:
    explicit StampScenePrivate(StampScene* o) : owner(o) {
        memset(&ext, 0, sizeof ext);
        ext.timeInterval = 200;
        ext.scale = 1;
        ext.opacity = 1;
        ext.locationMode = 4;
    }
    ~StampScenePrivate() {
        Context* c = owner->context();
        if (c != nullptr && sheetId != 0 && c->getTextureSheet(sheetId) != nullptr) c->destroyTextureSheet(sheetId);
        if (c != nullptr && svgaId != 0)
            if (SVGA* s = c->getSVGA(svgaId)) c->releaseSVGA(s);
    }
    StampScene* owner;
    StampSceneExtData ext;
    // The frame sequence and the animation are the context's objects, held
    // by id: the context may end them before the scene.
    unsigned sheetId = 0;
    Program* meshTex = nullptr;
    Program* blend = nullptr;
    std::unique_ptr<PlaneRender> quad;
    bool reloadFrames = true, reloadSvga = true, reloadWebm = true;
    unsigned svgaId = 0;
    bool webm = false;

    TextureSheet* sheet() const {
        Context* c = owner->context();
        return c != nullptr && sheetId != 0 ? c->getTextureSheet(sheetId) : nullptr;
    }
    SVGA* svga() const {
        Context* c = owner->context();
        return c != nullptr && svgaId != 0 ? c->getSVGA(svgaId) : nullptr;
    }
    void clampCounts() {
        ext.pngArrCount = std::min(ext.pngArrCount, kMaxFrames);
        ext.stampFilterCount = std::min(ext.stampFilterCount, kMaxFilters);
        ext.postFilterCount = std::min(ext.postFilterCount, kMaxFilters);
        ext.preFilterCount = std::min(ext.preFilterCount, kMaxFilters);
    }
};

StampScene::StampScene() : d_(new StampScenePrivate(this)) {
    setTriggers(16);
    setDuration(80000000);
}
StampScene::~StampScene() = default;

void StampScene::setExtData(const void* data) {
    if (data == nullptr) return;
    const auto* r = static_cast<const StampSceneExtData*>(data);
    if (strncmp(r->svgaFile, d_->ext.svgaFile, sizeof r->svgaFile) != 0) d_->reloadSvga = true;
    if (strncmp(r->webmFile, d_->ext.webmFile, sizeof r->webmFile) != 0) d_->reloadWebm = true;
    memcpy(&d_->ext, r, sizeof d_->ext);
    d_->clampCounts();
    d_->reloadFrames = true;
    setDuration(d_->ext.duration);
    setTriggers(d_->ext.triggers);
}

void StampScene::extData(void* buffer, uint32_t size) {
    if (buffer != nullptr) memcpy(buffer, &d_->ext, std::min<size_t>(size, sizeof d_->ext));
}

std::string StampScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    const StampSceneExtData& e = d_->ext;
    a.writeUInt32("pngArrCount", e.pngArrCount);
    a.writePathArray("pngArr", e.pngArr, e.pngArrCount);
    a.writeString("svgaFile", std::string(e.svgaFile, strnlen(e.svgaFile, sizeof e.svgaFile)));
    a.writeString("webmFile", std::string(e.webmFile, strnlen(e.webmFile, sizeof e.webmFile)));
    a.writeInt32("animatorPlayMode", e.animatorPlayMode);
    a.writeUInt32("timeInterval", e.timeInterval);
    a.writeFloat("xOffset", Finite(e.xOffset));
    a.writeFloat("yOffset", Finite(e.yOffset));
    a.writeFloat("scale", Finite(e.scale));
    a.writeInt32("blendMode", e.blendMode);
    a.writeFloat("opacity", Finite(e.opacity));
    a.writeInt32("locationMode", e.locationMode);
    WriteUuids(a, "stampFilterCount", "stampFilterList", e.stampFilterCount, e.stampFilterList);
    WriteUuids(a, "postFilterCount", "postFilterList", e.postFilterCount, e.postFilterList);
    WriteUuids(a, "preFilterCount", "preFilterList", e.preFilterCount, e.preFilterList);
    a.writeFloat("rotate", Finite(e.rotate));
    a.writeBool("trackable", e.trackable != 0);
    return a.toString(false);
}

int StampScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    StampSceneExtData& e = d_->ext;
    e.duration = duration();
    e.triggers = triggers();
    Archive a;
    if (a.parse(json) != 0) return result;
    e.pngArrCount = std::min(a.readUInt32("pngArrCount", 0), kMaxFrames);
    a.readPathArray("pngArr", e.pngArr, e.pngArrCount);
    CopyText(e.svgaFile, sizeof e.svgaFile, a.readString("svgaFile", ""));
    CopyText(e.webmFile, sizeof e.webmFile, a.readString("webmFile", ""));
    e.animatorPlayMode = a.readInt32("animatorPlayMode", 0);
    e.timeInterval = a.readUInt32("timeInterval", 200);
    e.xOffset = a.readFloat("xOffset", 0);
    e.yOffset = a.readFloat("yOffset", 0);
    e.scale = a.readFloat("scale", 1);
    e.blendMode = a.readInt32("blendMode", 0);
    e.opacity = a.readFloat("opacity", 1);
    e.locationMode = a.readInt32("locationMode", 0);
    ReadUuids(a, "stampFilterCount", "stampFilterList", e.stampFilterCount, e.stampFilterList);
    ReadUuids(a, "postFilterCount", "postFilterList", e.postFilterCount, e.postFilterList);
    ReadUuids(a, "preFilterCount", "preFilterList", e.preFilterCount, e.preFilterList);
    e.rotate = a.readFloat("rotate", 0);
    e.trackable = a.readBool("trackable", false) ? 1 : 0;
    return result;
}

bool StampScene::hasFilter(uint32_t filterId, bool remove) {
    StampSceneExtData& e = d_->ext;
    return FindFilterInLists(effect(), filterId, remove,
                             {{&e.preFilterCount, e.preFilterList},
                              {&e.stampFilterCount, e.stampFilterList},
                              {&e.postFilterCount, e.postFilterList}});
}

_SF_Result StampScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    StampSceneExtData& e = d_->ext;
    Effect* fx = effect();
    const std::string resDir = fx != nullptr ? fx->resDir() : "";
    const int W = out->width, H = out->height;
    TexturePool* pool = c->texturePool();
    std::vector<Texture*> borrowed;
    auto borrow = [&](int w, int h) {
        Texture* t = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        borrowed.push_back(t);
        return t;
    };
    struct Return {
        TexturePool* pool;
        std::vector<Texture*>& list;
        ~Return() {
            for (Texture* t : list) pool->releaseTextureOccupied(t);
        }
    } giveBack{pool, borrowed};

    // 1. Resources.
    if (d_->reloadSvga) {
        d_->reloadSvga = false;
        if (SVGA* s = d_->svga()) c->releaseSVGA(s);
        d_->svgaId = 0;
        if (e.svgaFile[0] != '\0') {
            // The name may fill its field with no terminator.
            const std::string name = FieldText(e.svgaFile);
            std::string path = name;
            if (!FileIsExist(path.c_str())) PathJoin(path, resDir, name);
            if (SVGA* s = c->createSVGAFromFile(path.c_str(), resDir.c_str(), false)) d_->svgaId = s->id();
        }
    }
    if (d_->reloadWebm) {
        d_->reloadWebm = false;
        d_->webm = e.webmFile[0] != '\0';
    }
    if (e.blendMode >= 0 && e.blendMode <= 19) d_->blend = c->shaderPass(BlendPassName(e.blendMode));
    if (d_->meshTex == nullptr) d_->meshTex = c->shaderPass("mesh3d_tex_pass");

    // 2. Pre filters; their picture is copied back into the caller's input texture, which carries
    // it from here on. Later steps read A, which holds the same picture, so an input that is also
    // the output is never sampled while it is drawn into.
    _SF_Texture base = *in;
    Texture *A = nullptr, *B = nullptr;
    if (e.preFilterCount != 0 || e.postFilterCount != 0) {
        A = borrow(W, H);
        B = borrow(W, H);
    }
    if (e.preFilterCount != 0) {
        RunFilterChain(c, fx, Uuids(e.preFilterCount, e.preFilterList), *in, A->toData(), B->toData(), debug,
                       frameData);
        base = A->toData();
        c->copyTexture(&base, in);
    }

    // 3. The frame sequence.
    if (d_->reloadFrames) {
        if (d_->sheet() != nullptr) c->destroyTextureSheet(d_->sheetId);
        d_->sheetId = 0;
        if (e.pngArrCount != 0) {
            TextureSheet* sheet = c->createTextureSheet(&d_->sheetId);
            if (sheet != nullptr)
                sheet->load(e.pngArr, std::min(e.pngArrCount, kMaxFrames), resDir.c_str(), e.timeInterval,
                            c->config()->isAsyncLoadIO != 0);
        }
        d_->reloadFrames = false;
        d_->quad.reset();
    }

    // 4. Frame index; a step that rounds to nothing counts as one.
    const float speed = c->config()->animation2DPlaySpeed;
    const float stepF = static_cast<float>(std::max<uint32_t>(e.timeInterval, 1)) / speed;
    const uint32_t step = stepF >= 1.0f && std::isfinite(stepF) ? static_cast<uint32_t>(std::min(stepF, 4e9f)) : 1u;
    const uint32_t t = fx != nullptr ? static_cast<uint32_t>(fx->timestamp()) : 0u;
    auto indexOf = [&](uint32_t n) -> int {
        if (n == 0) return 0;
        if (e.animatorPlayMode == 3 && t / step >= n) return static_cast<int>(n - 1);
        return static_cast<int>((t / step) % n);
    };

    // 5. The stamp image.
    Texture* image = nullptr;
    if (SVGA* s = d_->svga()) {
        image = borrow(std::max(1, s->viewWidth()), std::max(1, s->viewHeight()));
        _SF_Texture record = image->toData();
        s->applyRGBA(&record, indexOf(static_cast<uint32_t>(std::max(0, s->frames()))));
    } else if (d_->webm) {
        // No video decoder here: an empty picture, stamped like any other.
        image = borrow(0, 0);
    } else if (e.pngArrCount == 0) {
        image = borrow(W, H);
        image->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        TextureSheet* sheet = d_->sheet();
        image = sheet != nullptr ? sheet->frame(indexOf(e.pngArrCount)) : nullptr;
        if (image == nullptr) {
            c->copyTexture(&base, out);
            return SF_Result_Failed;
        }
    }
    // 12. Post filters, also over a frame that got no stamp.
    auto postFilters = [&] {
        if (e.postFilterCount == 0) return;
        RunFilterChain(c, fx, Uuids(e.postFilterCount, e.postFilterList), *out, A->toData(), B->toData(), debug,
                       frameData);
        const _SF_Texture a = A->toData();
        c->copyTexture(&a, out);
    };
    // No program to stamp with: the frame goes on as it is.
    if (d_->meshTex == nullptr) {
        c->copyTexture(&base, out);
        postFilters();
        return SF_Result_Success;
    }
    const int iw = image->width(), ih = image->height();
    // The quad is sized by the first picture after the frames were loaded;
    // it is rebuilt only when they are loaded again.
    if (!d_->quad)
        d_->quad = std::make_unique<PlaneRender>(static_cast<float>(iw), static_cast<float>(ih), 0.0f, 0.0f, false);

    // 7, 8. Stamp filters, with the camera matrix put aside while tracking.
    const bool tracking = e.trackable != 0 && frameData != nullptr && frameData->trackOn != 0;
    float savedCamera[16];
    if (tracking) {
        memcpy(savedCamera, frameData->cameraMat, sizeof savedCamera);
        memcpy(frameData->cameraMat, Matrix4f::IDENTITY.m, sizeof savedCamera);
    }
    Texture* S = borrow(iw, ih);
    if (e.stampFilterCount == 0)
        c->copyTexture(image, S);
    else
        RunFilterChain(c, fx, Uuids(e.stampFilterCount, e.stampFilterList), image->toData(), S->toData(),
                       borrow(iw, ih)->toData(), debug, frameData);
    if (tracking) memcpy(frameData->cameraMat, savedCamera, sizeof savedCamera);

    // 9. Matrices.
    const float halfH = static_cast<float>(H / 2 > 0 ? H / 2 : 1);
    const float halfW = static_cast<float>(W) / static_cast<float>(H) * halfH;
    Matrix4f P;
    P.m[0] = 1.0f / halfW, P.m[5] = 1.0f / halfH, P.m[10] = -0.01f;
    const float w2 = static_cast<float>(W) / 2, h2 = static_cast<float>(H) / 2;
    Matrix4f scale;
    scale.m[0] = scale.m[5] = scale.m[10] = e.scale;
    Matrix4f mvp;
    if (!tracking) {
        const float corners[4][2] = {{w2, h2}, {w2, -h2}, {-w2, h2}, {-w2, -h2}};
        Matrix4f corner;
        if (e.locationMode >= 0 && e.locationMode <= 3)
            corner = Matrix4f::TransMat(corners[e.locationMode][0], corners[e.locationMode][1], 0);
        mvp = P * corner * Matrix4f::TransMat(e.xOffset, e.yOffset, 0) * scale;
    } else {
        Matrix4f camera;
        camera.set(frameData->cameraMat);
        const float c12 = camera.m[12], c13 = camera.m[13], c14 = camera.m[14];
        const Matrix4f K = Matrix4f::TransMat(c12 * (halfW - 1), -c13 * (halfH + 1), -c14) * camera;
        const float corners[4][2] = {{-w2, -h2}, {-w2, h2}, {w2, -h2}, {w2, h2}};
        Matrix4f corner;
        if (e.locationMode >= 0 && e.locationMode <= 3)
            corner = Matrix4f::TransMat(corners[e.locationMode][0], corners[e.locationMode][1], 0);
        Matrix4f rz;
        rz.m[0] = rz.m[5] = std::cos(e.rotate);
        rz.m[1] = std::sin(e.rotate), rz.m[4] = -std::sin(e.rotate);
        mvp = P * K * corner * Matrix4f::TransMat(e.xOffset, e.yOffset, 0) * scale * rz;
    }

    // 10, 11. Stamping.
    Texture* target = borrow(W, H);
    c->copyTexture(&base, out);
    auto drawStamp = [&](Texture* into) {
        into->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, W, H);
        Program* p = d_->meshTex;
        p->use();
        p->setUniform1i("uIsMirror", 0);
        p->setUniformTexture("uTexture", 0, S->textureID(), GL_TEXTURE_2D);
        p->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        p->setUniform4f("uColor", 1, 1, 1, 1);
        d_->quad->draw(p, false);
    };
    Texture outTexture(c, out->target);
    outTexture.createFromRef(W, H, static_cast<int>(out->format), out->target, out->textureID);
    if (e.blendMode == 0 && e.opacity > 0.99f) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        drawStamp(&outTexture);
        glDisable(GL_BLEND);
    } else if (d_->blend != nullptr) {
        glDisable(GL_BLEND);
        target->bindFBO(c->sharedFrameBufferID());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        drawStamp(target);
        outTexture.bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, W, H);
        Program* b = d_->blend;
        b->use();
        b->setUniformTexture("uTexture0", 0, base.textureID, GL_TEXTURE_2D);
        b->setUniformTexture("uTexture1", 1, target->textureID(), GL_TEXTURE_2D);
        b->setUniform1f("uOpacity", e.opacity);
        b->setUniform1i("uIsMirror", 0);
        c->sharedQuadRender()->draw(b, false);
    }

    postFilters();
    return SF_Result_Success;
}

}  // namespace SaffraFilter
