#include "effects/face/GestureTrackScene.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/SceneChain.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

constexpr uint32_t kMaxHands = 4;

bool IsTrackedParticles(const BaseFilter* f) {
    if (f == nullptr || f->type() == nullptr) return false;
    return strcmp(f->type(), "TrackParticleFilter") == 0 || strcmp(f->type(), "TrackParticleSystemFilter") == 0;
}

}  // namespace

void GestureHandMatrix(float x, float y, float out[16]) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2 * x - 1, 1 - 2 * y, 0, 1};
    memcpy(out, m, sizeof m);
}

int GestureTrackTypeIndex(int type) {
    switch (type) {
        case 36:
            return 0;
        case 37:
            return 1;
        case 38:
            return 2;
        case 39:
            return 3;
        case 41:
            return 4;
        case 43:
            return 5;
        default:
            return type >= 0 && type < static_cast<int>(kGestureTrackTypes) ? type : -1;
    }
}

struct TrackFilterData {
    float matrix[16];
    bool stale;
};

class GestureTrackScenePrivate {
public:
    explicit GestureTrackScenePrivate(GestureTrackScene* o) : owner(o) {
        memset(&ext, 0, sizeof ext);
        ext.isAllType = 1;
    }
    void clampCounts() {
        for (GestureTrackTypeData& t : ext.gestureTrackTypeDataArr) {
            t.filterCount = std::min<uint32_t>(t.filterCount, kSceneMaxFilters);
        }
    }
    // Copies made for further hands go; the effect's own filters stay.
    void clearCopyedFilterMap() {
        Context* c = owner->context();
        for (auto& [uuid, ids] : copied)
            for (size_t h = 1; h < ids.size(); ++h)
                if (ids[h] != 0 && c != nullptr && ids[h] != ids[0] && IsTrackedParticles(c->findFilter(ids[h])))
                    c->destroyFilter(ids[h]);
        copied.clear();
        tracks.clear();
    }
    void rebuild() {
        clearCopyedFilterMap();
        Effect* fx = owner->effect();
        if (fx == nullptr) return;
        for (uint32_t i = 0; i < fx->filterCount(); ++i) {
            const uint32_t id = fx->filter(i);
            const char* uuid = fx->filterUUID(id);
            if (uuid != nullptr) copied[uuid] = {id, 0, 0, 0, 0};
        }
    }

    GestureTrackScene* owner;
    GestureTrackSceneExtData ext;
    std::map<std::string, std::array<uint32_t, 5>> copied;
    std::map<uint32_t, TrackFilterData> tracks;
};

GestureTrackScene::GestureTrackScene() : d_(new GestureTrackScenePrivate(this)) {}
GestureTrackScene::~GestureTrackScene() { d_->clearCopyedFilterMap(); }

void GestureTrackScene::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->clampCounts();
    setDuration(d_->ext.duration);
    setTriggers(d_->ext.triggers);
    d_->rebuild();
}

// The caller reads the record into one of its own type: it goes out whole.
void GestureTrackScene::extData(void* buffer, uint32_t) {
    if (buffer == nullptr) return;
    auto copy = std::make_unique<GestureTrackSceneExtData>(d_->ext);
    copy->duration = duration();
    copy->triggers = triggers();
    CopyOutWhole(buffer, *copy);
}

std::string GestureTrackScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    a.writeBool("isAllType", d_->ext.isAllType == 1);
    a.writeInt16("gestureTrackTypeDataArrSize", static_cast<int16_t>(kGestureTrackTypes));
    a.beginWriteArray("gestureTrackTypeDataArr");
    for (const GestureTrackTypeData& t : d_->ext.gestureTrackTypeDataArr) {
        a.beginWriteArrayItem();
        a.writeUInt32("filterCount", t.filterCount);
        a.writeUUIDArray("filterList", t.filterList, t.filterCount);
        a.endWriteArrayItem();
    }
    a.endWriteArray();
    return a.toString(false);
}

int GestureTrackScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    GestureTrackSceneExtData& e = d_->ext;
    e.duration = duration();
    e.triggers = triggers();
    Archive a;
    if (a.parse(json) == 0) {
        e.isAllType = a.readBool("isAllType", true) ? 1 : 0;
        const int16_t size = a.readInt16("gestureTrackTypeDataArrSize", 6);
        if (a.hasKey("gestureTrackTypeDataArr")) {
            const uint32_t present = a.beginReadArray("gestureTrackTypeDataArr");
            const uint32_t n =
                std::min({present, static_cast<uint32_t>(std::max<int16_t>(size, 0)), kGestureTrackTypes});
            for (uint32_t i = 0; i < n; ++i) {
                if (!a.beginReadArrayItem()) break;
                GestureTrackTypeData& t = e.gestureTrackTypeDataArr[i];
                t.filterCount = std::min<uint32_t>(a.readUInt32("filterCount", 0), kSceneMaxFilters);
                a.readUUIDArray("filterList", t.filterList, t.filterCount);
                a.endReadArrayItem();
            }
            a.endReadArray();
        }
        d_->clampCounts();
    }
    d_->rebuild();
    return result;
}

bool GestureTrackScene::hasFilter(uint32_t filterId, bool remove) {
    bool found = false;
    for (GestureTrackTypeData& t : d_->ext.gestureTrackTypeDataArr) {
        found = FindFilterInLists(effect(), filterId, remove, {{&t.filterCount, t.filterList}}) || found;
        if (found && !remove) return true;
    }
    return found;
}

_SF_Result GestureTrackScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug,
                                        _SF_FrameData* frameData) {
    Context* c = context();
    Effect* fx = effect();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    struct Step {
        uint32_t id;
        float matrix[16];
        int32_t track;
    };
    std::vector<Step> steps;
    for (auto& [id, t] : d_->tracks) t.stale = true;
    const uint32_t hands =
        frameData != nullptr ? std::min<uint32_t>(frameData->gestureDataArr.gestureCount, kMaxHands) : 0;
    for (uint32_t h = 0; h < hands; ++h) {
        const _SF_GestureFrameData& g = frameData->gestureDataArr.gestureArr[h];
        const int t = GestureTrackTypeIndex(static_cast<int>(g.type));
        if (t < 0) continue;
        Step step{};
        GestureHandMatrix(g.x, g.y, step.matrix);
        step.track = 1;
        const GestureTrackTypeData& list = d_->ext.gestureTrackTypeDataArr[t];
        for (uint32_t k = 0; k < list.filterCount; ++k) {
            auto it = d_->copied.find(FieldText(list.filterList[k]));
            if (it == d_->copied.end()) continue;
            uint32_t& slot = it->second[h];
            if (slot == 0 && fx != nullptr) {
                const uint32_t own = fx->getFilterFromUUID(it->first.c_str());
                BaseFilter* original = c->findFilter(own);
                slot = own;
                if (IsTrackedParticles(original)) {
                    unsigned made = 0;
                    if (BaseFilter* copy = c->createFilter(original->type(), &made)) {
                        copy->setOwnerEffect(fx);
                        original->cloneData(copy);
                        slot = made;
                    }
                }
            }
            step.id = slot;
            if (IsTrackedParticles(c->findFilter(step.id))) {
                TrackFilterData& d = d_->tracks[step.id];
                memcpy(d.matrix, step.matrix, sizeof d.matrix);
                d.stale = false;
            }
            steps.push_back(step);
        }
    }
    // Particle filters whose hand has gone keep running, untracked.
    for (const auto& [id, t] : d_->tracks) {
        if (!t.stale) continue;
        Step step{};
        step.id = id;
        memcpy(step.matrix, t.matrix, sizeof step.matrix);
        step.track = 0;
        steps.push_back(step);
    }
    if (steps.empty()) {
        if (in->textureID != out->textureID) c->copyTexture(in, out);
        return SF_Result_Success;
    }
    // The track fields need a frame record to travel in.
    std::unique_ptr<_SF_FrameData> own;
    if (frameData == nullptr) frameData = (own = std::make_unique<_SF_FrameData>()).get();
    TexturePool* pool = c->texturePool();
    Texture* work = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture W = work->toData();
    _SF_Texture source = *in;
    bool toOut = steps.size() % 2 == 1;
    for (const Step& s : steps) {
        memcpy(frameData->cameraMat, s.matrix, sizeof s.matrix);
        frameData->trackOn = s.track;
        _SF_Texture target = toOut ? *out : W;
        c->applyRGBA(s.id, frameData, &source, &target, debug);
        source = target;
        toOut = !toOut;
    }
    pool->releaseTextureOccupied(work);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
