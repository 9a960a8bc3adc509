#pragma once
// The analysis rate estimators under "zqFastRDO2" against x265's writer in
// counting mode, through x265's own records (kept free of x265's headers:
// only the probe's source includes them).

#include <string>

namespace hevcext_ref {

// Random intra CUs of 8x8 to 64x64 in 4:2:0 (2Nx2N and NxN, random
// transform trees, CBFs of every component, coefficients, delta QP), each
// costed by the residual and prediction-information estimators with
// "zqFastRDO2" on or off, in an I or a P slice, and by the writer from the
// same context states: on the CU as it is (luma and chroma), and on the
// same CU taken as 4:0:0 (luma alone). A case agrees when the bit counts
// and every context state are equal.
struct LumaOnlyCheck {
    int cases = 0;
    int asLumaWriter = 0;     // estimate == writer on the CU as 4:0:0
    int asFullWriter = 0;     // estimate == writer on the CU as it is
    int belowFullWriter = 0;  // estimate (bits) < writer on the CU as it is
    std::string firstCase;    // the first case's description (what ran)
};
LumaOnlyCheck checkLumaOnlyEstimates(unsigned seed, int cases, bool fastRdo2, bool iSlice);

// The merge stage's early tests as the CUs above and left of a CTU's first
// 64x64 CU make them (x265 prediction modes: inter 1, intra 2, skip 5; -1
// where that CTU does not exist), with "zqFastSkipDecision2" on: the level
// of the skip-distortion test, the factor of the recursion skip and whether
// the merge is deferred.
struct NeighbourSkipRule {
    int sseLevel = 0;
    double recursionFactor = 0;
    bool deferMerge = false;
};
NeighbourSkipRule neighbourSkipRule(int aboveMode, int leftMode, bool bSlice, int fastSkipInter, int recursionSkip);

}  // namespace hevcext_ref
