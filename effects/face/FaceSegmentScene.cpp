#include "effects/face/FaceSegmentScene.h"

#include <cstring>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/face/CloneScene.h"
#include "effects/filters/Archive.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

class FaceSegmentScenePrivate {
public:
    FaceSegmentScenePrivate() {
        memset(&ext, 0, sizeof ext);
        ext.maskmaskTransformParams[0] = 200.0f;
    }
    FaceSegmentSceneExtData ext;
    unsigned filterId = 0;
    bool dirty = true;
};

FaceSegmentScene::FaceSegmentScene() : d_(new FaceSegmentScenePrivate) {}

Matrix4f FaceSegmentScene::buildMatrix(float sx, float sy, float tx, float ty, float degrees) {
    return CloneMatrix(sx, sy, tx, ty, degrees);
}
FaceSegmentScene::~FaceSegmentScene() {
    // By id: a context that ends may have destroyed the filter already.
    if (d_->filterId != 0 && context() != nullptr && context()->getBaseObject(d_->filterId) != nullptr)
        context()->destroyFilter(d_->filterId);
}

// Face landmarks and head pose for the plane, and what the triggers need;
// no segmentation.
unsigned FaceSegmentScene::requiredFrameData() const { return 3u | FrameDataOfTriggers(triggers()); }

void FaceSegmentScene::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    ClampCloneCounts(d_->ext);
    d_->dirty = true;
    setDuration(d_->ext.duration);
    setTriggers(d_->ext.triggers);
}

void FaceSegmentScene::extData(void* buffer, uint32_t size) {
    if (buffer == nullptr) return;
    FaceSegmentSceneExtData copy = d_->ext;
    copy.duration = duration();
    copy.triggers = triggers();
    CopyOut(buffer, size, copy);
}

std::string FaceSegmentScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    const FaceSegmentSceneExtData& e = d_->ext;
    WriteCloneKeys(a, e);
    a.writeString("weightMapPath", FieldText(e.weightMapPath));
    a.writeBool("isSingalFaceSegment", e.isSingalFaceSegment != 0);
    float params[5];
    for (int i = 0; i < 5; ++i) params[i] = Finite(e.maskmaskTransformParams[i]);
    a.writeFloatArray("maskmaskTransformParams", params, 5);
    return a.toString(false);
}

int FaceSegmentScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    FaceSegmentSceneExtData& e = d_->ext;
    e.duration = duration();
    e.triggers = triggers();
    d_->dirty = true;
    Archive a;
    if (a.parse(json) != 0) return result;
    ReadCloneKeys(a, e);
    CopyText(e.weightMapPath, a.readString("weightMapPath", ""));
    e.isSingalFaceSegment = a.readBool("isSingalFaceSegment", false) ? 1 : 0;
    a.readFloatArray("maskmaskTransformParams", e.maskmaskTransformParams, 5);
    return result;
}

bool FaceSegmentScene::hasFilter(uint32_t filterId, bool remove) {
    return FindFilterInCloneLists(effect(), d_->ext, filterId, remove);
}

_SF_Result FaceSegmentScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug,
                                       _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    const FaceSegmentSceneExtData& e = d_->ext;
    const uint32_t faces =
        frameData != nullptr ? std::min<uint32_t>(frameData->faceFrameDataArr.faceCount, SF_MAX_FACES) : 0;
    if (faces == 0 || e.weightMapPath[0] == '\0') {
        if (in->textureID != out->textureID) c->copyTexture(in, out);
        return SF_Result_Success;
    }
    const CloneLists lists = CloneListsOf(e);
    if (lists.foreground.empty() && lists.background.empty() && lists.post.empty() && lists.clones.empty()) {
        if (in->textureID != out->textureID) c->copyTexture(in, out);
        if (debug != nullptr) c->copyTexture(in, debug);
        return SF_Result_Success;
    }
    if (d_->filterId == 0 || c->findFilter(d_->filterId) == nullptr) {
        BaseFilter* f = c->createFilter("FaceSegmentFilter", &d_->filterId);
        if (f == nullptr) {
            d_->filterId = 0;
            return SF_Result_InvalidFilter;
        }
        f->setOwnerEffect(effect());
        d_->dirty = true;
    }
    BaseFilter* f = c->findFilter(d_->filterId);
    if (d_->dirty) {
        char path[1024];
        memcpy(path, e.weightMapPath, sizeof path);
        f->setExtData(path);
        for (int i = 0; i < 4; ++i) f->setParamfValue(i, e.maskmaskTransformParams[i]);
        f->setParamfValue(4, e.maskmaskTransformParams[4] * 3.1415927f / 100);
        SetFilterFaceExclusive(c->id(), d_->filterId, e.isSingalFaceSegment != 0);
        d_->dirty = false;
    }

    TexturePool* pool = c->texturePool();
    Texture* t[4];
    for (Texture*& x : t)
        x = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture W4 = t[3]->toData();
    c->bindFBO(&W4);
    glViewport(0, 0, W4.width, W4.height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    _SF_Texture target = W4;
    if (e.isSingalFaceSegment != 0) {
        c->applyRGBA(d_->filterId, frameData, in, &target, debug);
    } else {
        // One face at a time, each in a frame of its own.
        auto one = std::make_unique<_SF_FrameData>(*frameData);
        for (uint32_t i = 0; i < faces; ++i) {
            one->faceFrameDataArr.faceItemArr[0] = frameData->faceFrameDataArr.faceItemArr[i];
            one->faceFrameDataArr.faceCount = 1;
            one->faceFrameDataArr.faceUse = 0;
            c->applyRGBA(d_->filterId, one.get(), in, &target, debug);
        }
    }
    ComposeClones(c, effect(), lists, *in, *out, debug, frameData, W4, t[0]->toData(), t[1]->toData(), t[2]->toData());
    if (debug != nullptr) c->copyTexture(&W4, debug);
    for (Texture* x : t) pool->releaseTextureOccupied(x);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
