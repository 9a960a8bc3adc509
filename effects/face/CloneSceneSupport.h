#pragma once
// What the clone scene and the face segmentation scene share: their
// records' filter lists and clone placements (the same fields at the same
// places), described, read, searched and purged the same way, and the
// composition of background, clones, foreground and post through a mask.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/SceneChain.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class Context;
class Effect;

constexpr uint32_t kMaxClones = 5;
constexpr uint32_t kMaxCloneFilters = 50;

// Counts of a record held to the capacities: 10 a list, 5 clones, 50
// clone filters in all (later clones lose theirs first).
template <typename Ext>
void ClampCloneCounts(Ext& e) {
    e.backgroundFilterCount = std::min<uint32_t>(e.backgroundFilterCount, kSceneMaxFilters);
    e.foregroundFilterCount = std::min<uint32_t>(e.foregroundFilterCount, kSceneMaxFilters);
    e.postFilterCount = std::min<uint32_t>(e.postFilterCount, kSceneMaxFilters);
    e.cloneCount = std::min(e.cloneCount, kMaxClones);
    uint32_t left = kMaxCloneFilters;
    for (uint32_t& n : e.cloneFilterCountList) {
        n = std::min(n, left);
        left -= n;
    }
}

// The first entry of clone i's slice of the concatenated clone list.
template <typename Ext>
uint32_t CloneSliceStart(const Ext& e, uint32_t i) {
    uint32_t at = 0;
    for (uint32_t k = 0; k < i && k < kMaxClones; ++k) at += e.cloneFilterCountList[k];
    return at;
}

// The lists of a frame: uuids of each chain, the clones' own and their
// scale, offset x, offset y and turn in degrees.
struct CloneLists {
    std::vector<std::string> background, foreground, post;
    std::vector<std::vector<std::string>> clones;
    std::vector<const float*> params;
};

template <typename Ext>
CloneLists CloneListsOf(const Ext& e) {
    CloneLists l;
    l.background = Uuids(e.backgroundFilterCount, e.backgroundFilterList);
    l.foreground = Uuids(e.foregroundFilterCount, e.foregroundFilterList);
    l.post = Uuids(e.postFilterCount, e.postFilterList);
    for (uint32_t i = 0; i < e.cloneCount; ++i) {
        std::vector<std::string> own;
        const uint32_t from = CloneSliceStart(e, i);
        for (uint32_t k = 0; k < e.cloneFilterCountList[i]; ++k)
            own.emplace_back(FieldText(e.cloneFilterList[from + k]));
        l.clones.push_back(std::move(own));
        l.params.push_back(e.cloneTransformParams[i]);
    }
    return l;
}

template <typename Ext>
void WriteCloneKeys(Archive& a, const Ext& e) {
    a.writeInt32("segmentType", e.segmentType);
    WriteUuids(a, "backgroundFilterCount", "backgroundFilterList", e.backgroundFilterCount, e.backgroundFilterList,
               false);
    WriteUuids(a, "foregroundFilterCount", "foregroundFilterList", e.foregroundFilterCount, e.foregroundFilterList,
               false);
    WriteUuids(a, "postFilterCount", "postFilterList", e.postFilterCount, e.postFilterList, false);
    a.writeUInt32("cloneCount", e.cloneCount);
    if (e.cloneCount == 0) return;
    float params[kMaxClones * 4];
    for (uint32_t i = 0; i < e.cloneCount * 4; ++i) params[i] = Finite(e.cloneTransformParams[i / 4][i % 4]);
    a.writeFloatArray("cloneTransformParams", params, e.cloneCount * 4);
    a.writeUInt32Array("cloneFilterCountList", e.cloneFilterCountList, e.cloneCount);
    const uint32_t total = CloneSliceStart(e, e.cloneCount);
    if (total > 0) a.writeUUIDArray("cloneFilterList", e.cloneFilterList, total);
}

template <typename Ext>
void ReadCloneKeys(const Archive& a, Ext& e) {
    e.segmentType = a.readInt32("segmentType", 0);
    ReadUuids(a, "backgroundFilterCount", "backgroundFilterList", e.backgroundFilterCount, e.backgroundFilterList);
    ReadUuids(a, "foregroundFilterCount", "foregroundFilterList", e.foregroundFilterCount, e.foregroundFilterList);
    ReadUuids(a, "postFilterCount", "postFilterList", e.postFilterCount, e.postFilterList);
    e.cloneCount = std::min(a.readUInt32("cloneCount", 0), kMaxClones);
    if (e.cloneCount == 0) return;
    float params[kMaxClones * 4] = {};
    for (uint32_t i = 0; i < kMaxClones * 4; ++i) params[i] = e.cloneTransformParams[i / 4][i % 4];
    a.readFloatArray("cloneTransformParams", params, e.cloneCount * 4);
    for (uint32_t i = 0; i < e.cloneCount * 4; ++i) e.cloneTransformParams[i / 4][i % 4] = params[i];
    a.readUInt32Array("cloneFilterCountList", e.cloneFilterCountList, e.cloneCount);
    ClampCloneCounts(e);
    const uint32_t total = CloneSliceStart(e, e.cloneCount);
    if (total > 0) a.readUUIDArray("cloneFilterList", e.cloneFilterList, total);
    for (auto& u : e.cloneFilterList) u[63] = '\0';
}

// Looks for the filter in the foreground, background, post and clone lists
// in that order; with remove every entry naming it goes (in the clone
// list later entries of the whole list move up and the clone's count
// drops), and the result says whether any went.
template <typename Ext>
bool FindFilterInCloneLists(Effect* effect, Ext& e, uint32_t filterId, bool remove) {
    bool found = FindFilterInLists(effect, filterId, remove,
                                   {{&e.foregroundFilterCount, e.foregroundFilterList},
                                    {&e.backgroundFilterCount, e.backgroundFilterList},
                                    {&e.postFilterCount, e.postFilterList}});
    if (found && !remove) return true;
    uint32_t at = 0, used = CloneSliceStart(e, e.cloneCount);
    for (uint32_t i = 0; i < e.cloneCount; ++i) {
        for (uint32_t k = 0; k < e.cloneFilterCountList[i];) {
            if (FilterIdOf(effect, FieldText(e.cloneFilterList[at])) != filterId) {
                ++k, ++at;
                continue;
            }
            if (!remove) return true;
            memmove(e.cloneFilterList[at], e.cloneFilterList[at + 1], size_t(used - at - 1) * 64);
            memset(e.cloneFilterList[used - 1], 0, 64);
            --used;
            --e.cloneFilterCountList[i];
            found = true;
        }
    }
    return found;
}

// Background behind the person, the clones, the real person in front and
// the post chain into `out`, through `mask` (red: the person), with three
// work textures of the output's size.
void ComposeClones(Context* context, Effect* effect, const CloneLists& lists, const _SF_Texture& in,
                   const _SF_Texture& out, _SF_Texture* debug, _SF_FrameData* frameData, const _SF_Texture& mask,
                   const _SF_Texture& W1, const _SF_Texture& W2, const _SF_Texture& W3);

}  // namespace SaffraFilter
