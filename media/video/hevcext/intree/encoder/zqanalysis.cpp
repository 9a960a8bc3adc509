#include "zqanalysis.h"

#include "media/video/hevcext/FastCuDecision.h"
#include "media/video/hevcext/IntraCandidatePruning.h"
#include "media/video/hevcext/fastCuHelper.h"
#include "media/video/hevcext/zBlockHelper.h"

#include <memory>

namespace X265_NS {

struct ZqMergeTools {
    zBlockHelper2 wht;
    std::unique_ptr<zBlockHelperDct> dct;
    fastCuHelper intraSplit;
};

void zqLoadIntraCtu(ZqMergeTools* tools, const pixel* luma, intptr_t stride) {
    tools->intraSplit.loadFencCtu(luma, static_cast<uint16_t>(stride));
}

int zqIntraSplitVerdict(ZqMergeTools* tools, int cuSize, uint32_t idx8) {
    return tools->intraSplit.cuSplitDecideVar(cuSize, static_cast<int>(idx8), 0);
}

bool zqIntraTryNxN(int fastIntraPicture, int verdict) {
    switch (fastIntraPicture) {
        case 0:
            return verdict != 1;
        case 1:
            return verdict == 0 || verdict == 2;
        case 2:
            return verdict == 2;
        default:
            return false;
    }
}

ZqMergeTools* zqCreateMergeTools(bool withDct, bool allowNearZero, void* dct8, void* dct16,
                                 const int32_t* (*interLumaCoef)[6]) {
    ZqMergeTools* t = new ZqMergeTools;
    zBlockHelperDct::QuantCoef coef;
    if (interLumaCoef) {
        // The list's arrays live as long as the encoder, longer than the tools.
        struct Table {
            const int32_t* at[2][6];
        } table;
        for (int s = 0; s < 2; s++)
            for (int rem = 0; rem < 6; rem++) table.at[s][rem] = interLumaCoef[s][rem];
        coef = [table](int log2Size, int qpRem) { return table.at[log2Size == 3 ? 0 : 1][qpRem]; };
    }
    if (withDct)
        t->dct.reset(
            new zBlockHelperDct(allowNearZero, coef, reinterpret_cast<dct_t>(dct8), reinterpret_cast<dct_t>(dct16)));
    return t;
}

void zqDestroyMergeTools(ZqMergeTools* tools) { delete tools; }

int zqCheckZbWht(ZqMergeTools* tools, bool partial, int qp, const pixel* src, intptr_t srcStride, const pixel* pred,
                 intptr_t predStride, int sizeIdx, uint32_t* satd) {
    tools->wht.setPZB(partial);
    const int verdict = tools->wht.checkZb(qp, src, srcStride, pred, predStride, sizeIdx);
    *satd = tools->wht.getSatd();
    return verdict;
}

int zqCheckZbDct(ZqMergeTools* tools, int qp, const pixel* src, intptr_t srcStride, const pixel* pred,
                 intptr_t predStride, int sizeIdx) {
    if (!tools->dct || sizeIdx < 0) return 0;
    return tools->dct->checkZb(qp, src, srcStride, pred, predStride, sizeIdx);
}

int zqPruneIntraCandidates(uint64_t* cost, uint32_t* mode, int n, const uint32_t mpm[3]) {
    uint64_t keptCost[35];
    uint32_t keptMode[35];
    const int kept = excludeCandForRdo(cost, mode, n, keptCost, keptMode, mpm);
    for (int i = 0; i < n; i++) {
        cost[i] = i < kept ? keptCost[i] : MAX_INT64;
        mode[i] = i < kept ? keptMode[i] : 0;
    }
    return kept;
}

bool zqHasDct(const ZqMergeTools* tools) { return tools && tools->dct; }

bool zqSkipModesBySa8d(int sliceType, uint32_t depth, uint64_t sa8dCost, int variant) {
    // By depth 0..2; the second row of each slice type is variant 2.
    static const uint64_t kP[2][3] = {{13000, 4000, 1200}, {9000, 3000, 1000}};
    static const uint64_t kB[2][3] = {{15000, 9000, 2000}, {12000, 4000, 1300}};
    if (depth > 2 || sliceType == ZQ_I_SLICE) return false;
    const int row = variant == 2 ? 1 : 0;
    return sa8dCost < (sliceType == ZQ_P_SLICE ? kP : kB)[row][depth];
}

bool zqSkipRecursionBySa8d(int sliceType, uint32_t depth, uint64_t sa8dCost, int useMc, int mccValue) {
    ZqDecisionContext c;
    c.ctu.sliceType = sliceType;
    c.opt.useMcFastMethod = useMc;
    c.mccValue = mccValue;
    ZqBestMode best;
    best.present = true;
    best.sa8dCost = sa8dCost;
    bool skip = false;
    fastSkipDecideBySa8d(c, static_cast<int>(depth), best, skip);
    return skip;
}

static inline void zqMccAdd(int32_t* mcc, int x, int y, int width, int height, uint32_t ctuSize, uint32_t ctusPerRow) {
    if (x >= 0 && y >= 0 && x < width && y < height)
        __atomic_fetch_add(&mcc[(uint32_t)y / ctuSize * ctusPerRow + (uint32_t)x / ctuSize], 1, __ATOMIC_RELAXED);
}

void zqMccCountCu(int32_t* mcc, int picWidth, int picHeight, uint32_t ctuSize, uint32_t ctusPerRow, int cuX, int cuY,
                  uint32_t log2Size, uint32_t depth, int predMode, const ZqMccPu* pus, int numPu) {
    if (!depth || predMode == ZQ_MODE_SKIP) return;
    const int h = (1 << log2Size) >> 1;
    const int cx = cuX + h, cy = cuY + h;
    if (predMode == ZQ_MODE_INTRA) {
        zqMccAdd(mcc, cx, cy, picWidth, picHeight, ctuSize, ctusPerRow);
        return;
    }
    for (int pu = 0; pu < numPu; pu++) {
        if (pus[pu].merge) continue;
        for (int list = 0; list < 2; list++) {
            if (pus[pu].refIdx[list] < 0 || (!pus[pu].mvx[list] && !pus[pu].mvy[list])) continue;
            const int x = cx - ((pus[pu].mvx[list] + 2) >> 2), y = cy - ((pus[pu].mvy[list] + 2) >> 2);
            zqMccAdd(mcc, x + h, y, picWidth, picHeight, ctuSize, ctusPerRow);
            zqMccAdd(mcc, x - h, y, picWidth, picHeight, ctuSize, ctusPerRow);
            zqMccAdd(mcc, x, y + h, picWidth, picHeight, ctuSize, ctusPerRow);
            zqMccAdd(mcc, x, y - h, picWidth, picHeight, ctuSize, ctusPerRow);
        }
    }
}

namespace {

// The skip statistics of a CTU and its neighbours as the decision functions
// take them: the CTU at address 0, its neighbours at 1 to 4 where present.
void zqStatsAround(const uint64_t* const avgCost[5], const uint32_t* const count[5], ZqCtuSkipStats stats[5],
                   ZqDecisionContext& c) {
    for (int i = 0; i < 5; i++) {
        if (!avgCost[i] || !count[i]) continue;
        for (int d = 0; d < 4; d++) {
            stats[i].avgCost[d] = avgCost[i][d];
            stats[i].avgCost32[d] = static_cast<uint32_t>(avgCost[i][d]);
            stats[i].count[d] = count[i][d];
        }
    }
    c.ctu.cuAddr = 0;
    c.ctu.above = avgCost[1] ? 1 : -1;
    c.ctu.aboveLeft = avgCost[2] ? 2 : -1;
    c.ctu.aboveRight = avgCost[3] ? 3 : -1;
    c.ctu.left = avgCost[4] ? 4 : -1;
    c.skipStats = stats;
}

// A test of the decision functions on those statistics, for a CU of the
// depth; false without statistics of the CTU.
template <typename Test>
bool zqTestStatsAround(const uint64_t* const avgCost[5], const uint32_t* const count[5], uint32_t depth, Test test) {
    if (!avgCost[0] || !count[0]) return false;
    ZqCtuSkipStats stats[5];
    ZqDecisionContext c;
    zqStatsAround(avgCost, count, stats, c);
    ZqCuView cu;
    cu.depth = static_cast<int>(depth);
    return test(c, cu);
}

}  // namespace

bool zqRecursionSkip(const uint64_t* const avgCost[5], const uint32_t* const count[5], uint32_t depth, uint64_t rdCost,
                     double factor) {
    return zqTestStatsAround(avgCost, count, depth, [&](const ZqDecisionContext& c, const ZqCuView& cu) {
        return recursionDepthCheck_32(c, cu, rdCost, factor);
    });
}

bool zqGlfsFastSkip(int option, const uint64_t* const avgCost[5], const uint32_t* const count[5], uint32_t depth,
                    uint64_t rdCost, double ratio) {
    return zqTestStatsAround(avgCost, count, depth, [&](ZqDecisionContext c, const ZqCuView& cu) {
        c.opt.enableGLFSfastSkip = option;
        return GLFSfastSkipCheck(c, cu, rdCost, ratio);
    });
}

int zqLowresSkipJudge(int sliceType, int qp, const int32_t* costL0, const int32_t* costL1, const int32_t* costBi,
                      const uint8_t* bestList, const int32_t* intraCost, int blocksInRow, int blocksInCol, int cuBits,
                      uint32_t x, uint32_t y, int log2Size, int depth) {
    ZqDecisionContext c;
    c.ctu.sliceType = sliceType;
    c.ctu.qp = qp;
    c.lowres.interCostL0 = costL0;
    c.lowres.interCostL1 = costL1;
    c.lowres.interCostBi = costBi;
    c.lowres.bestList = bestList;
    c.lowres.intraCost = intraCost;
    c.lowres.maxBlocksInRow = blocksInRow;
    c.lowres.maxBlocksInCol = blocksInCol;
    c.lowres.cuBits = cuBits;
    ZqCuView cu;
    cu.log2Size = log2Size;
    cu.depth = depth;
    cu.x = x;
    cu.y = y;
    return lowresInterSkipJudge(c, cu);
}

bool zqControlCuRange(int mode, int useMc, int sliceType, int ctuQp, int qp, uint32_t depth, uint32_t minDepth,
                      int bestPredMode, uint64_t bestSa8dCost, int mccValue, const int32_t refMcc[5],
                      const bool refPresent[5], int64_t lowresCost) {
    // The counts of the CTU and its neighbours, at local addresses 0 to 4.
    thread_local MccTable counts(5);
    counts.zero();
    for (int i = 0; i < 5; i++)
        if (refPresent[i]) counts.add(i, refMcc[i]);
    ZqDecisionContext c;
    c.ctu.cuAddr = 0;
    c.ctu.sliceType = sliceType;
    c.ctu.qp = ctuQp;
    c.ctu.above = refPresent[1] ? 1 : -1;
    c.ctu.aboveLeft = refPresent[2] ? 2 : -1;
    c.ctu.aboveRight = refPresent[3] ? 3 : -1;
    c.ctu.left = refPresent[4] ? 4 : -1;
    c.refMcc = &counts;
    c.mccValue = mccValue;
    c.mccValid = useMc != 0;
    c.opt.controlCtuDepthRange = mode;
    c.opt.useMcFastMethod = useMc;
    ZqCuView cu;
    cu.depth = static_cast<int>(depth);
    ZqBestMode best;
    best.present = true;
    best.predMode = bestPredMode;
    best.sa8dCost = bestSa8dCost;
    bool skipRecursion = false;
    compressInterCU_control_cu_range(c, cu, qp, minDepth, lowresCost, best, skipRecursion);
    return skipRecursion;
}

uint32_t zqMinDepthByLowres(int mode, int ctuQp, uint32_t depth, uint32_t minDepth, const int32_t* intraCost,
                            const int32_t* interCost, int blocksInRow, int blocksInCol, int cuBits, uint32_t x,
                            uint32_t y, int64_t* lowresCost) {
    ZqDecisionContext c;
    c.ctu.qp = ctuQp;
    // Only called with the lookahead's costs at hand: the encoder then
    // measures them as with "zqlowresInfoDecide".
    c.opt.lowresInfoDecide = 1;
    c.lowres.intraCost = intraCost;
    c.lowres.interCostL0 = interCost;
    c.lowres.maxBlocksInRow = blocksInRow;
    c.lowres.maxBlocksInCol = blocksInCol;
    c.lowres.cuBits = cuBits;
    ZqCuView cu;
    cu.depth = static_cast<int>(depth);
    cu.x = x;
    cu.y = y;
    adjustMinDepthBylowres(c, cu, minDepth, false, mode, *lowresCost);
    return minDepth;
}

bool zqSkipDetect(const uint32_t* const count[5], uint32_t depth, const pixel* src, intptr_t stride, uint32_t log2Size,
                  uint32_t* sd, uint32_t* mean) {
    ZqCtuSkipStats stats[5];
    for (int i = 0; i < 5; i++)
        if (count[i])
            for (int d = 0; d < 4; d++) stats[i].count[d] = count[i][d];
    ZqDecisionContext c;
    c.ctu.cuAddr = 0;
    c.ctu.above = count[1] ? 1 : -1;
    c.ctu.aboveLeft = count[2] ? 2 : -1;
    c.ctu.aboveRight = count[3] ? 3 : -1;
    c.ctu.left = count[4] ? 4 : -1;
    c.skipStats = count[0] ? stats : nullptr;
    ZqCuView cu;
    cu.depth = static_cast<int>(depth);
    cu.log2Size = static_cast<int>(log2Size);
    return skip_detect(c, cu, src, stride, *sd, *mean);
}

bool zqDownUpInterJudge(const uint8_t predMode[4], const uint8_t hasInter[4], const uint64_t sa8dCost[4], int depth) {
    ZqSplitData children[4];
    for (int i = 0; i < 4; i++) {
        children[i].bestPredMode = predMode[i];
        children[i].hasInterInfo = hasInter[i];
        children[i].sa8dCost = sa8dCost[i];
    }
    return downUpInterJudge(children, depth);
}

bool zqCheckSkipBySad(const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride, int qp,
                      int log2Size) {
    return check_skip_by_sad(src, srcStride, pred, predStride, qp, log2Size);
}

uint32_t zqMinDepthByVar(int mode, int sliceType, int ctuQp, uint32_t depth, uint32_t minDepth, const pixel* src,
                         intptr_t stride, uint32_t log2Size, const int32_t* interCostL0, int blocksInRow,
                         int blocksInCol, int cuBits, uint32_t x, uint32_t y, int useMc, bool mccValid, int mccValue) {
    ZqDecisionContext c;
    c.ctu.sliceType = sliceType;
    c.ctu.qp = ctuQp;
    c.opt.fastCuMinDepth = mode;
    c.opt.useMcFastMethod = useMc;
    c.mccValid = mccValid;
    c.mccValue = mccValue;
    c.opt.maxCuDepth = static_cast<int>(depth) + 1;  // the caller's CU may split
    c.lowres.interCostL0 = interCostL0;
    c.lowres.maxBlocksInRow = blocksInRow;
    c.lowres.maxBlocksInCol = blocksInCol;
    c.lowres.cuBits = cuBits;
    ZqCuView cu;
    cu.depth = static_cast<int>(depth);
    cu.log2Size = static_cast<int>(log2Size);
    cu.x = x;
    cu.y = y;
    bool split = false, smooth = false;
    adjustMinDepthByVar(c, cu, src, stride, minDepth, split, smooth);
    return minDepth;
}

bool zqSkipInterBySa8d(uint32_t depth, uint64_t sa8dCost) {
    return (depth == 3 && sa8dCost <= 349) || (depth == 2 && sa8dCost < 1300);
}

}  // namespace X265_NS
