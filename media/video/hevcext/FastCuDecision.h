#pragma once
// The small decisions that cut the CU analysis short: each reads cheap
// evidence (lowres block costs, the source block's variance, the best mode so
// far, the skip history of the CTU and its neighbours, the co-located
// motion-reference count) and answers one question. None allocates, locks or
// keeps state.

#include "media/video/hevcext/AnalysisRecords.h"
#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

struct ZqDecisionOptions {
    int fastCuMinDepth = 0;        // zqFastCuMinDepth
    int useMcFastMethod = 0;       // zqUseMcFastMethod
    int controlCtuDepthRange = 0;  // zqControlCtuDepthRange
    int fastMDInter = 0;           // zqFastMDInter
    int enableGLFSfastSkip = 0;    // zqEnableGLFSfastSkip
    int lowresInfoDecide = 0;      // zqlowresInfoDecide
    int maxCuDepth = 3;
};

// What the decisions of one CTU read.
struct ZqDecisionContext {
    ZqCtuView ctu;
    ZqLowresView lowres;
    const ZqCtuSkipStats* skipStats = nullptr;  // per CTU of the picture, by address
    int mccValue = 0;
    bool mccValid = false;
    const MccTable* refMcc = nullptr;  // the list-0 reference picture's counts
    ZqDecisionOptions opt;
};

// Unset lowres cost: never passes a threshold.
constexpr int64_t kZqLowresCostUnset = INT64_MAX;

// 1: merge/skip likely enough to stop early; 2: no opinion; 4: costly block,
// do not try merge/skip first.
int lowresInterSkipJudge(const ZqDecisionContext& c, const ZqCuView& cu);
// 0 inter only, 1 intra only, 2 both.
int lowresInterJudgeP(const ZqDecisionContext& c, const ZqCuView& cu);
int lowresInterJudgePNew(const ZqDecisionContext& c, const ZqCuView& cu);

void adjustMinDepthByVar(const ZqDecisionContext& c, const ZqCuView& cu, const pixel* src, intptr_t stride,
                         uint32_t& minDepth, bool& splitFlag, bool& smoothFlag);
void adjustMinDepthBylowres(const ZqDecisionContext& c, const ZqCuView& cu, uint32_t& minDepth, bool flag, int mode,
                            int64_t& lowresCost);
void fastSkipDecideBySa8d(const ZqDecisionContext& c, int depth, const ZqBestMode& best, bool& skipRecursion);
void compressInterCU_control_cu_range(const ZqDecisionContext& c, const ZqCuView& cu, int qp, uint32_t minDepth,
                                      int64_t lowresCost, const ZqBestMode& best, bool& skipRecursion);
float getNeighboringAverageMCC(const ZqDecisionContext& c, int value);

bool downUpInterJudge(const ZqSplitData children[4], int depth);
void updateSplitCuData(const ZqDecisionContext& c, const ZqBestMode& best, const ZqSplitData children[4],
                       ZqSplitData& out);

bool skip_detect(const ZqDecisionContext& c, const ZqCuView& cu, const pixel* src, intptr_t stride, uint32_t& sd,
                 uint32_t& mean);
bool recursionDepthCheck_32(const ZqDecisionContext& c, const ZqCuView& cu, uint64_t rdCost, double factor);
bool GLFSfastSkipCheck(const ZqDecisionContext& c, const ZqCuView& cu, uint64_t rdCost, double ratio);

uint64_t getInterThreshold(const ZqBestMode& best);
bool getMergeFlag(const ZqBestMode& best);

int residual_sum(const int16_t* block, int n, intptr_t stride);
bool check_skip_by_sad(const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride, int qp,
                       int log2Size);

}  // namespace x265
