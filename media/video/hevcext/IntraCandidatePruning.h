#pragma once
// Pruning of the luma intra candidates before the rate-distortion stage: the
// list is cut after the last most probable mode (keeping at least three),
// and angular candidates within two of an earlier angular candidate go.
// Removed entries are marked with the largest cost and an all-ones mode.

#include <cstdint>

namespace x265 {

constexpr uint64_t kZqRemovedCost = UINT64_C(0x7FFFFFFFFFFFFFFF);
constexpr uint32_t kZqRemovedMode = 0xFFFFFFFFu;

// Survivors in list order into outCost/outMode; answers their number.
int excludeCandForRdo(const uint64_t* cost, const uint32_t* mode, int n, uint64_t* outCost, uint32_t* outMode,
                      const uint32_t mpm[3]);
// The entries not removed, sorted by ascending cost (a later entry with a
// strictly smaller cost is swapped forward); answers their number.
int sortCandidate(const uint64_t* cost, const uint32_t* mode, int n, uint64_t* outCost, uint32_t* outMode);

// Remembers the head of the last candidate list of a search.
class IntraListMemory {
public:
    // Whether the first modes of this list equal the remembered head; always
    // remembers this list's head (at most three modes).
    bool checkIntraSkipRdo(const uint32_t* mode, int n);

private:
    uint16_t head[3] = {0, 0, 0};
    uint16_t count = 0;
};

}  // namespace x265
