// The lookahead's block costs as the CU analysis reads them: the process's
// lowres block size held by the open encoders, the per-list costs of a
// picture's lowres blocks against the references it is coded with, and the
// list-direction hint of a B-picture CU.
#ifndef X265_ZQLOWRES_H
#define X265_ZQLOWRES_H

#include "common.h"

namespace X265_NS {

struct Lowres;

// Per lowres block of a picture, in raster order: the intra cost, the
// costs predicted from list 0, from list 1 and from both (penalty of the
// lookahead included; lists a picture does not use hold INT32_MAX) and the
// cheapest of the three (1, 2, 3; the earlier list on a tie, as the
// lookahead chooses).
struct ZqLowresListCosts {
    int32_t* interCostL0;
    int32_t* interCostL1;
    int32_t* interCostBi;
    uint8_t* bestList;
};

// Fills `out` (room for `capacity` blocks) for a picture predicted from
// the picture dist0 before it (list 0) and, in B pictures (dist1 > 0), the
// one dist1 after it (list 1). False when the lookahead did not measure the
// picture against exactly those.
bool zqLoadLowresListCosts(const Lowres& low, int dist0, int dist1, const ZqLowresListCosts& out, uint32_t capacity);

// The reference mask of a B-picture CU's 2Nx2N search from the list-0 and
// list-1 costs of its lowres block: 1 (list 0, reference 0) when list 0 is
// clearly the cheaper or cheap, 0x10000 (list 1, reference 0) likewise for
// list 1, else 0 (every reference). depth is the CU's (0 to 3).
uint32_t zqLowresDirectionMask(int64_t costL0, int64_t costL1, uint32_t depth);

// The gate of a P-picture CU (log2 size 3 to 5) by the ratio of its lowres
// block's intra cost to its list-0 cost (negative costs: not measured, no
// gate): 1 when the ratio says leave inter out, 2 when it says leave intra
// out, else 0. A list-0 cost of 0 is an infinite ratio (intra left out)
// unless the intra cost is 0 too.
int zqLowresRatioGate(int64_t intraCost, int64_t interCostL0, uint32_t log2CUSize);

// What the analysis took for a picture (for tests): its per-list costs and
// the lookahead's own record of the cheapest list's cost and the list
// (low 14 bits the cost, the two above the list; 0 intra in P pictures).
struct ZqLowresSnapshot {
    int poc;
    int sliceType;
    int blocksInRow, blocksInCol, cuSize;
    const int32_t* intraCost;
    ZqLowresListCosts costs;
    const uint16_t* lookaheadCosts;
};
typedef void (*ZqLowresObserver)(const ZqLowresSnapshot& s, void* opaque);
// Process-wide; called on the analysis thread of each picture's first CTU.
void zqSetLowresObserver(ZqLowresObserver fn, void* opaque);
void zqNotifyLowresObserver(const ZqLowresSnapshot& s);
// How often the direction hint held a search to list 0 and to list 1, and
// whether the hint applies (on unless a test turns it off).
void zqDirectionHintCounts(uint64_t counts[2]);
void zqCountDirectionHint(uint32_t mask);
void zqSetDirectionHintEnabled(bool on);
bool zqDirectionHintEnabled();

}  // namespace X265_NS

#endif
