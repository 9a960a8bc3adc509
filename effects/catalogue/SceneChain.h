#pragma once
// What the catalogue's scenes share: running a list of the effect's
// filters, named by uuid, as a chain between two targets.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class Archive;
class Context;
class Effect;

// Scene lists hold at most this many filter uuids of 63 characters.
constexpr uint32_t kSceneMaxFilters = 10;

// A scene's list of filter uuids: its count and its fixed entries.
struct SceneFilterList {
    uint32_t* count;
    char (*uuids)[64];
};

// Runs the filters from `source`, alternating between the two targets so
// that the last filter writes `last`. A uuid that names no filter of the
// effect gives id 0, which the context refuses.
void RunFilterChain(Context* context, Effect* effect, const std::vector<std::string>& uuids, _SF_Texture source,
                    _SF_Texture last, _SF_Texture other, _SF_Texture* debug, _SF_FrameData* frameData);

// The uuid's filter id in the effect, 0 for none.
unsigned FilterIdOf(Effect* effect, const std::string& uuid);

// The first count entries (at most the list's 10) as strings.
std::vector<std::string> Uuids(uint32_t count, const char (*list)[64]);
// The count and the uuids under their keys; with listWhenEmpty false an
// empty list writes no array.
void WriteUuids(Archive& a, const char* countKey, const char* listKey, uint32_t count, const char (*list)[64],
                bool listWhenEmpty = true);
// The count (held to 10) and as many uuids, each cut to 63 characters.
void ReadUuids(const Archive& a, const char* countKey, const char* listKey, uint32_t& count, char (*list)[64]);

// Whether a list entry names the filter, the lists searched in order; with
// remove every such entry of every list goes (later ones move down) and
// the result says whether any went.
bool FindFilterInLists(Effect* effect, uint32_t filterId, bool remove, std::initializer_list<SceneFilterList> lists);

// The frame data a scene needs for its trigger bits: face landmarks for
// the face triggers, gestures for the hand triggers, the audio beat for
// the beat triggers.
unsigned FrameDataOfTriggers(uint32_t triggers);

}  // namespace SaffraFilter
