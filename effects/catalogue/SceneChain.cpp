#include "effects/catalogue/SceneChain.h"

#include <algorithm>
#include <cstring>

#include "effects/engine/Effect.h"
#include "effects/filters/Archive.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

unsigned FilterIdOf(Effect* effect, const std::string& uuid) {
    return effect != nullptr ? effect->getFilterFromUUID(uuid.c_str()) : 0;
}

void RunFilterChain(Context* context, Effect* effect, const std::vector<std::string>& uuids, _SF_Texture source,
                    _SF_Texture last, _SF_Texture other, _SF_Texture* debug, _SF_FrameData* frameData) {
    const size_t n = uuids.size();
    for (size_t i = 0; i < n; ++i) {
        _SF_Texture target = (n - 1 - i) % 2 == 0 ? last : other;
        context->applyRGBA(FilterIdOf(effect, uuids[i]), frameData, &source, &target, debug);
        source = target;
    }
}

std::vector<std::string> Uuids(uint32_t count, const char (*list)[64]) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < std::min(count, kSceneMaxFilters); ++i) out.emplace_back(list[i], strnlen(list[i], 64));
    return out;
}

void WriteUuids(Archive& a, const char* countKey, const char* listKey, uint32_t count, const char (*list)[64],
                bool listWhenEmpty) {
    const uint32_t n = std::min(count, kSceneMaxFilters);
    a.writeUInt32(countKey, n);
    if (n == 0 && !listWhenEmpty) return;
    char paths[kSceneMaxFilters][1024] = {};
    for (uint32_t i = 0; i < n; ++i) strncpy(paths[i], list[i], 63);
    a.writePathArray(listKey, paths, n);
}

void ReadUuids(const Archive& a, const char* countKey, const char* listKey, uint32_t& count, char (*list)[64]) {
    count = std::min(a.readUInt32(countKey, 0), kSceneMaxFilters);
    char paths[kSceneMaxFilters][1024] = {};
    a.readPathArray(listKey, paths, count);
    for (uint32_t i = 0; i < count; ++i) {
        memset(list[i], 0, 64);
        strncpy(list[i], paths[i], 63);
    }
}

bool FindFilterInLists(Effect* effect, uint32_t filterId, bool remove, std::initializer_list<SceneFilterList> lists) {
    bool found = false;
    for (const SceneFilterList& l : lists) {
        uint32_t k = 0;
        while (k < std::min(*l.count, kSceneMaxFilters)) {
            if (FilterIdOf(effect, std::string(l.uuids[k], strnlen(l.uuids[k], 64))) != filterId) {
                ++k;
                continue;
            }
            if (!remove) return true;
            found = true;
            for (uint32_t m = k; m + 1 < *l.count; ++m) memcpy(l.uuids[m], l.uuids[m + 1], 64);
            memset(l.uuids[*l.count - 1], 0, 64);
            --*l.count;
        }
    }
    return found;
}

unsigned FrameDataOfTriggers(uint32_t t) {
    unsigned bits = 0;
    if (t & (0x3u | 0x1E0u)) bits |= 5;
    if (t & (0x3E00u | 0x7FE0000u)) bits |= 8;
    if (t & 0xC000u) bits |= 128;
    return bits;
}

}  // namespace SaffraFilter
