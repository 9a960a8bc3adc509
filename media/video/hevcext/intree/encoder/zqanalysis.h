// The speed extensions' helpers as the CU analysis calls them: a small
// interface that x265's own sources can include as they are compiled.
#ifndef X265_ZQANALYSIS_H
#define X265_ZQANALYSIS_H

#include "common.h"

namespace X265_NS {

struct ZqMergeTools;

// One per analysis (worker thread): the Walsh-Hadamard zero-block detector,
// and the transform one when withDct (its near-zero allowance by
// allowNearZero; the transform primitives of 8x8 and 16x16 blocks given;
// the inter-luma quantisation coefficients of the scaling list by 8x8 and
// 16x16 and QP remainder, or null for flat quantisation).
ZqMergeTools* zqCreateMergeTools(bool withDct, bool allowNearZero, void* dct8, void* dct16,
                                 const int32_t* (*interLumaCoef)[6]);
void zqDestroyMergeTools(ZqMergeTools* tools);

// Zero-block verdict of the Walsh-Hadamard detector (sizeIdx 0 = 4x4 ...);
// its SATD goes to satd.
int zqCheckZbWht(ZqMergeTools* tools, bool partial, int qp, const pixel* src, intptr_t srcStride, const pixel* pred,
                 intptr_t predStride, int sizeIdx, uint32_t* satd);
// Zero-block verdict of the transform detector; 0 without one.
int zqCheckZbDct(ZqMergeTools* tools, int qp, const pixel* src, intptr_t srcStride, const pixel* pred,
                 intptr_t predStride, int sizeIdx);
bool zqHasDct(const ZqMergeTools* tools);
// Whether a best mode's SA8D cost is low enough to end the mode search at
// its depth (slice type: B 0, P 1, I 2; variant 2 has lower thresholds).
bool zqSkipModesBySa8d(int sliceType, uint32_t depth, uint64_t sa8dCost, int variant);
// Whether it is low enough to skip the recursion into sub-CUs. With the
// motion-reference counts on (useMc), a P picture's 64x64 and 32x32 CUs have
// looser bounds where the CTU's co-located count is at most six, and none
// where it is higher.
bool zqSkipRecursionBySa8d(int sliceType, uint32_t depth, uint64_t sa8dCost, int useMc, int mccValue);
// The intra split pre-decision: loads the CTU's 64x64 source luma, then
// grades a CU of the CTU (size in pixels, z-scan index of its first 8x8
// block): 1 smooth, 3 moderate, 0 busy, 2 very busy.
void zqLoadIntraCtu(ZqMergeTools* tools, const pixel* luma, intptr_t stride);
int zqIntraSplitVerdict(ZqMergeTools* tools, int cuSize, uint32_t idx8);
// Whether an 8x8 CU with this verdict tries the NxN partition.
bool zqIntraTryNxN(int fastIntraPicture, int verdict);
// Prunes a list of n luma intra candidates (ascending cost) in place;
// answers how many remain (the rest marked with the largest cost).
int zqPruneIntraCandidates(uint64_t* cost, uint32_t* mode, int n, const uint32_t mpm[3]);
// Whether a prediction is good enough to skip by SAD and residual sum.
// The minimum depth of a CU that may split, raised past its own depth when
// its source luma (stride, log2 size) varies too much against its mean
// (mode 1 or 2 of the option; P slices only); mode 2 also raises a CTU's
// minimum depth by the mean of the lookahead's list-0 costs under it (null
// when it has none for the picture). With the motion-reference counts on
// (useMc), only where the CTU's co-located count is valid and above six.
uint32_t zqMinDepthByVar(int mode, int sliceType, int ctuQp, uint32_t depth, uint32_t minDepth, const pixel* src,
                         intptr_t stride, uint32_t log2Size, const int32_t* interCostL0, int blocksInRow,
                         int blocksInCol, int cuBits, uint32_t x, uint32_t y, int useMc, bool mccValid, int mccValue);
// Whether a merge result's SA8D cost is low enough to leave out the motion
// search at its depth (16x16 and 8x8 CUs of a 64x64 CTU).
bool zqSkipInterBySa8d(uint32_t depth, uint64_t sa8dCost);
// The motion of one prediction unit of a decided CU.
struct ZqMccPu {
    bool merge;
    int8_t refIdx[2];        // -1 where the list is not used
    int16_t mvx[2], mvy[2];  // quarter pixels
};

// Adds a decided CU of a P picture to the motion-reference counts (one per
// CTU, picture raster order; updated atomically): an intra CU below the CTU
// size counts its centre; an inter one, for each explicitly coded (not
// merged) non-zero motion vector, the four points half a CU left, right,
// above and below where the vector takes its centre. Skip CUs and CUs of
// the CTU's size count nothing, nor do points outside the picture.
void zqMccCountCu(int32_t* mcc, int picWidth, int picHeight, uint32_t ctuSize, uint32_t ctusPerRow, int cuX, int cuY,
                  uint32_t log2Size, uint32_t depth, int predMode, const ZqMccPu* pus, int numPu);

// The skip test by the skip CUs around: the per-depth mean RD cost and
// count of skip CUs of the CTU (entry 0) and of its above, above-left,
// above-right and left CTUs (null where absent), the option's value, the
// CU's depth and RD cost as skip, and its depth's share of the picture's
// skips so far.
// The recursion-skip test of the merge stage on the same statistics: whether
// the CU's RD cost as skip is below factor times the weighted mean cost of
// the skip CUs of its depth around (its own CTU weighted 3, the others 2).
bool zqRecursionSkip(const uint64_t* const avgCost[5], const uint32_t* const count[5], uint32_t depth, uint64_t rdCost,
                     double factor);
bool zqGlfsFastSkip(int option, const uint64_t* const avgCost[5], const uint32_t* const count[5], uint32_t depth,
                    uint64_t rdCost, double ratio);

// The lookahead's judgement of a CU's lowres block (the block holding its
// top-left pixel x, y; lowres blocks of 1 << cuBits half-resolution
// pixels): 1 cheap enough that merge/skip is likely and a split unlikely to
// pay, 2 no opinion, 4 (B pictures) too costly to try merge/skip first.
// The block costs predicted from list 0, list 1 and both and the cheapest
// list (1, 2, 3) per block; qp the CTU's.
int zqLowresSkipJudge(int sliceType, int qp, const int32_t* costL0, const int32_t* costL1, const int32_t* costBi,
                      const uint8_t* bestList, const int32_t* intraCost, int blocksInRow, int blocksInCol, int cuBits,
                      uint32_t x, uint32_t y, int log2Size, int depth);

// The depth range of a CTU (option value mode 1 to 4): whether a CU that
// may split does not, from its depth against the minimum depth, the
// motion-reference count of its CTU in the list-0 reference (with useMc;
// refMcc: the reference's counts of the CTU, above, above-left,
// above-right and left CTUs where present), the best mode so far (its
// prediction mode and SA8D cost), the QPs (the CTU's and the CU's), the
// slice type and the lowres cost the minimum depth was judged by (INT64_MAX
// when none was).
bool zqControlCuRange(int mode, int useMc, int sliceType, int ctuQp, int qp, uint32_t depth, uint32_t minDepth,
                      int bestPredMode, uint64_t bestSa8dCost, int mccValue, const int32_t refMcc[5],
                      const bool refPresent[5], int64_t lowresCost);

// The minimum depth of a 64x64 or (mode 4) 32x32 CU from the lookahead's
// intra and inter costs of the lowres blocks at its top-left pixel x, y
// (blocks of 1 << cuBits half-resolution pixels): a costly CTU is not
// analysed whole, nor (mode 4) a 32x32 CU costly for the CTU's QP. The cost
// judged by goes to lowresCost.
uint32_t zqMinDepthByLowres(int mode, int ctuQp, uint32_t depth, uint32_t minDepth, const int32_t* intraCost,
                            const int32_t* interCost, int blocksInRow, int blocksInCol, int cuBits, uint32_t x,
                            uint32_t y, int64_t* lowresCost);

// Whether a CU's source luma (stride, log2 size) is flat against its mean,
// with a looser bound where the CTU (entry 0) and its above, above-left,
// above-right and left CTUs (null where absent) hold many skip CUs of its
// depth (per-depth counts); the block's standard deviation and mean go to
// sd and mean.
bool zqSkipDetect(const uint32_t* const count[5], uint32_t depth, const pixel* src, intptr_t stride, uint32_t log2Size,
                  uint32_t* sd, uint32_t* mean);

// Whether a CU whose four sub-CUs were analysed still runs its own motion
// search, from their prediction modes (0 split), whether each has an inter
// result and that result's SA8D cost.
bool zqDownUpInterJudge(const uint8_t predMode[4], const uint8_t hasInter[4], const uint64_t sa8dCost[4], int depth);
bool zqCheckSkipBySad(const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride, int qp,
                      int log2Size);

}  // namespace X265_NS

#endif
