#include "media/video/hevcext/FastCuDecision.h"

#include "media/video/hevcext/CalcVar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace x265 {

namespace {

const int kPSkipRatio[4] = {45, 20, 25, 30};
const int kPSkipCostA[4] = {3000, 500, 1000, 1400};
const int kPSkipCostB[4] = {800, 200, 250, 600};
const int kBSkipRatio[3] = {100, 20, 30};
const int kBSplitRatio[3] = {150, 50, 60};
const int kBSkipCostA[3] = {2200, 500, 800};
const int kBSkipCostB[3] = {1000, 250, 300};
const int kBSkipCostD[3] = {1500, 500, 600};
const float kIntraInterLow[3] = {0.7f, 0.65f, 0.65f};  // by 5 - log2 size
const float kIntraInterHigh[3] = {1.5f, 2.0f, 3.5f};
const int kIntraInterFactor[4] = {0, 24, 36, 48};  // sixteenths
const double kVarSplit[4] = {0.02, 0.08, 0.2, 0.1};
const double kVarSmooth[4] = {0.02, 0.04, 0.1, 0.05};
const int kMccArea[4] = {1, 4, 16, 64};
const int kMccAreaMode4[4] = {1, 4, 15, 46};
const int kSa8dB[3] = {6000, 3500, 2000};
const int kSa8dP[3] = {4000, 3000, 1500};
const double kExponent[3] = {0.1378, 0.11, 0.1278};
const int kScale[3] = {80, 50, 20};
const int kMaxMinSa8dRatio[3] = {3, 3, 18};  // 3.5, 3.5, 18 compared as integers

bool hasLowres(const ZqDecisionContext& c) { return c.lowres.intraCost && c.lowres.interCostL0; }

}  // namespace

int lowresInterSkipJudge(const ZqDecisionContext& c, const ZqCuView& cu) {
    const int d = cu.depth;
    if (c.ctu.sliceType == ZQ_I_SLICE || d < 0 || d > 3 || !c.lowres.interCostL0) return 2;
    const float qs = static_cast<float>(zqQpScale(c.ctu.qp));
    const int i = c.lowres.blockOf(cu.x, cu.y);
    if (c.ctu.sliceType == ZQ_P_SLICE) {
        if (d == 0) {
            const int64_t cost = c.lowres.sum2x2(c.lowres.interCostL0, i);
            const float r = static_cast<float>(cost) / qs;
            if (r >= 45) return 2;
            return cost < 3000 ? 1 : 2;
        }
        const int64_t cost = c.lowres.interCostL0[i];
        const float r = static_cast<float>(cost) / qs;
        return ((r < kPSkipRatio[d] && cost < kPSkipCostA[d]) || cost < kPSkipCostB[d]) ? 1 : 2;
    }
    if (d == 3 || !c.lowres.interCostL1 || !c.lowres.interCostBi) return 2;
    const int32_t* list = c.lowres.bestListCosts(i);
    if (d == 0) {
        const int64_t cost = c.lowres.sum2x2(list, i);
        const float r = static_cast<float>(cost) / qs;
        if (r < 100) return cost < 2200 ? 1 : 2;
        return (cost > 1500 && r > 150) ? 4 : 2;
    }
    const int64_t cost = list[i];
    const float r = static_cast<float>(cost) / qs;
    if ((r < kBSkipRatio[d] && cost < kBSkipCostA[d]) || cost < kBSkipCostB[d]) return 1;
    if (cost <= kBSkipCostD[d]) return 2;
    return r > kBSplitRatio[d] ? 4 : 2;
}

int lowresInterJudgeP(const ZqDecisionContext& c, const ZqCuView& cu) {
    if (c.ctu.sliceType != ZQ_P_SLICE || cu.log2Size > 5 || cu.log2Size < 3 || !hasLowres(c)) return 2;
    const int i = c.lowres.blockOf(cu.x, cu.y);
    const float r = static_cast<float>(c.lowres.intraCost[i]) / static_cast<float>(c.lowres.interCostL0[i]);
    const int k = 5 - cu.log2Size;
    if (r < kIntraInterLow[k]) return 1;
    if (r > kIntraInterHigh[k]) return 0;
    return 2;
}

int lowresInterJudgePNew(const ZqDecisionContext& c, const ZqCuView& cu) {
    if (c.ctu.sliceType != ZQ_P_SLICE || cu.log2Size > 5 || cu.depth < 0 || cu.depth > 3 || !hasLowres(c)) return 2;
    const int i = c.lowres.blockOf(cu.x, cu.y);
    const int64_t e = c.lowres.interCostL0[i], a = c.lowres.intraCost[i];
    if (e <= 499) return 0;
    const int64_t m = std::min(e, a);
    int64_t f = kIntraInterFactor[cu.depth];
    if (m > 2000) f *= 2;
    if (m > 4000) f *= 2;
    if (((e * f) >> 4) < a) return 0;
    if (a < 500 || ((a * f) >> 4) < e) return 1;
    return 2;
}

void adjustMinDepthByVar(const ZqDecisionContext& c, const ZqCuView& cu, const pixel* src, intptr_t stride,
                         uint32_t& minDepth, bool& splitFlag, bool& smoothFlag) {
    const int v = c.opt.fastCuMinDepth, d = cu.depth;
    if ((v != 1 && v != 2) || d < 0 || d > 3) return;
    const bool mccOk = !c.opt.useMcFastMethod || (c.mccValid && c.mccValue > 6);
    if (minDepth <= 1 && c.ctu.sliceType == ZQ_P_SLICE && d < c.opt.maxCuDepth && mccOk) {
        uint32_t mean = 0;
        const float var = zqCalcVarForSize(1 << cu.log2Size)(src, stride, &mean);
        const double sd = std::sqrt(static_cast<double>(var));
        if (sd < kVarSmooth[d] * mean) smoothFlag = true;
        const double t = kVarSplit[d] * (v == 2 ? 2 : 1);
        if (sd >= t * mean) {
            minDepth = static_cast<uint32_t>(d + 1);
            splitFlag = true;
        }
    }
    // The lowres step looks at any slice type.
    if (v == 2 && d == 0 && minDepth == 0 && c.lowres.interCostL0) {
        const int32_t avg = c.lowres.avg2x2(c.lowres.interCostL0, c.lowres.blockOf(cu.x, cu.y));
        if (avg >= (c.ctu.sliceType == ZQ_P_SLICE ? 100 : 200)) minDepth = 1;
    }
}

void adjustMinDepthBylowres(const ZqDecisionContext& c, const ZqCuView& cu, uint32_t& minDepth, bool /*flag*/, int mode,
                            int64_t& lowresCost) {
    if ((mode != 3 && mode != 4) || cu.depth > 1 || !c.opt.lowresInfoDecide || !hasLowres(c)) return;
    const int i = c.lowres.blockOf(cu.x, cu.y);
    if (cu.depth == 0) {
        const int64_t cost = std::min(c.lowres.avg2x2(c.lowres.intraCost, i), c.lowres.avg2x2(c.lowres.interCostL0, i));
        lowresCost = cost;
        if (cost >= (mode == 4 ? 600 : 800)) minDepth = 1;
    } else if (mode == 4) {
        const int64_t cost = std::min(c.lowres.intraCost[i], c.lowres.interCostL0[i]);
        lowresCost = cost;
        if (cost > 75 * static_cast<int64_t>(zqQpStep(c.ctu.qp))) minDepth = 2;
    }
}

void fastSkipDecideBySa8d(const ZqDecisionContext& c, int d, const ZqBestMode& best, bool& skipRecursion) {
    if (c.ctu.sliceType == ZQ_I_SLICE || skipRecursion || !best.present) return;
    const uint64_t cost = best.sa8dCost;
    if (c.ctu.sliceType == ZQ_B_SLICE) {
        skipRecursion = (d == 0 && cost <= 19999) || (d == 1 && cost <= 2499) || (d == 2 && cost <= 599);
    } else if (!c.opt.useMcFastMethod) {
        skipRecursion = (d == 0 && cost < 8000) || (d == 1 && cost <= 1499) || (d == 2 && cost <= 599);
    } else {
        const bool lowMcc = c.mccValue <= 6;
        skipRecursion =
            (d == 0 && cost <= 17999 && lowMcc) || (d == 1 && cost <= 2499 && lowMcc) || (d == 2 && cost <= 599);
    }
}

void compressInterCU_control_cu_range(const ZqDecisionContext& c, const ZqCuView& cu, int qp, uint32_t minDepth,
                                      int64_t lowresCost, const ZqBestMode& best, bool& skipRecursion) {
    const int m = c.opt.controlCtuDepthRange, d = cu.depth;
    if (m < 1 || m > 4 || d < 0 || d > 3 || skipRecursion) return;
    const int64_t depth = d;
    auto stopAt = [&](int k) {
        if (!skipRecursion) skipRecursion = static_cast<int64_t>(minDepth) + k <= depth;
    };
    const bool sliceB = c.ctu.sliceType == ZQ_B_SLICE, sliceP = c.ctu.sliceType == ZQ_P_SLICE;
    const bool sa8dUsable = best.present && best.predMode != ZQ_MODE_SKIP && d > 0 && d <= 2;

    if (m == 3) {
        const int64_t step = zqQpStep(c.ctu.qp);
        if (d == 0) {
            if (lowresCost != kZqLowresCostUnset && lowresCost < 9 * step + 250) skipRecursion = true;
        } else if (d == 1) {
            stopAt(1);
            if (!skipRecursion && sliceB && lowresCost < 69 * static_cast<int64_t>(qp)) stopAt(0);
            if (!skipRecursion && sliceP && lowresCost < 46 * static_cast<int64_t>(qp)) stopAt(0);
        } else if (d == 2) {
            stopAt(1);
            if (!skipRecursion && best.present && best.predMode != ZQ_MODE_SKIP) {
                if (sliceB && best.sa8dCost < 135 * static_cast<uint64_t>(qp)) stopAt(0);
                if (!skipRecursion && sliceP && best.sa8dCost < 90 * static_cast<uint64_t>(qp)) stopAt(0);
            }
        }
        return;
    }

    // Modes 1, 2 and 4: the motion-reference step.
    const int area = m == 4 ? kMccAreaMode4[d] : kMccArea[d];
    if (!c.opt.useMcFastMethod) {
        stopAt(1);
    } else {
        const float r = static_cast<float>(c.mccValue) / static_cast<float>(area);
        const float nb = getNeighboringAverageMCC(c, c.mccValue);
        if (m == 4) {
            if (r >= 10 && nb < 3 * area) stopAt(0);
        } else if (r < 2) {
            stopAt(1);
        } else if (r < 10) {
            stopAt(2);
        } else if (nb < 3 * area) {
            stopAt(0);
        }
    }
    if (skipRecursion || !sa8dUsable) return;
    if (m == 1) {
        if (static_cast<double>(best.sa8dCost) < kScale[d] * std::exp(qp * kExponent[d])) stopAt(0);
        return;
    }
    if (sliceB && static_cast<double>(best.sa8dCost) < qp / 22.0 * kSa8dB[d]) stopAt(0);
    if (!skipRecursion && sliceP && static_cast<double>(best.sa8dCost) < qp / 22.0 * kSa8dP[d]) stopAt(0);
}

float getNeighboringAverageMCC(const ZqDecisionContext& c, int value) {
    int nb[4];
    const int n = c.ctu.neighbours(nb);
    int64_t sum = value;
    int counted = 1;
    for (int k = 0; k < n; ++k) {
        if (!c.refMcc || nb[k] >= c.refMcc->size()) continue;
        sum += c.refMcc->at(nb[k]);
        ++counted;
    }
    return static_cast<float>(sum) / static_cast<float>(counted);
}

bool downUpInterJudge(const ZqSplitData children[4], int depth) {
    if (depth > 2) return true;
    int n = 0, k = 0;
    uint64_t lo = std::numeric_limits<uint64_t>::max(), hi = 0, interSum = 0;
    for (int i = 0; i < 4; ++i) {
        const ZqSplitData& s = children[i];
        if (s.bestPredMode == ZQ_MODE_NONE || s.bestPredMode == ZQ_MODE_INTRA) ++n;
        if (s.hasInterInfo) {
            ++k;
            interSum += s.sa8dCost;
        }
        lo = std::min(lo, s.sa8dCost);
        hi = std::max(hi, s.sa8dCost);
    }
    if (k >= 4 && n >= 3) return false;
    if (n > 1 && k == 4 && depth >= 0) {
        // A zero minimum with a positive maximum is an unbounded ratio.
        const bool beyond =
            lo == 0 ? hi > 0 : static_cast<double>(hi) / static_cast<double>(lo) > kMaxMinSa8dRatio[depth];
        if (beyond) return false;
    }
    if (k < 2 || n < 2 || depth > 1) return true;
    return static_cast<double>(interSum) / k <= 5000.0;
}

void updateSplitCuData(const ZqDecisionContext& c, const ZqBestMode& best, const ZqSplitData children[4],
                       ZqSplitData& out) {
    if (best.isSplit) {
        uint32_t inter = 0;
        uint8_t intra = 0;
        for (int i = 0; i < 4; ++i) {
            inter |= children[i].tryInterHint;
            intra |= children[i].tryIntraHint;
        }
        out.tryInterHint = inter ? 1 : 0;
        out.tryIntraHint = intra ? 1 : 0;
        return;
    }
    const int p = best.predMode;
    if (p == ZQ_MODE_SKIP) out.tryInterHint = 0;
    if (best.isMergeOrSkipCandidate && best.mvdL0x + best.mvdL0y >= 3) out.tryInterHint = 0;
    if (c.opt.fastMDInter > 1 && (p == ZQ_MODE_INTRA || best.isMergeOrSkipCandidate)) out.tryInterHint = 0;
    if (p != ZQ_MODE_INTRA) out.tryIntraHint = 0;
}

bool skip_detect(const ZqDecisionContext& c, const ZqCuView& cu, const pixel* src, intptr_t stride, uint32_t& sd,
                 uint32_t& mean) {
    const int d = cu.depth;
    uint64_t k = 0;
    if (c.skipStats && d >= 0 && d <= 3) {
        int nb[4];
        const int n = c.ctu.neighbours(nb);
        k = c.skipStats[c.ctu.cuAddr].count[d];
        for (int i = 0; i < n; ++i) k += c.skipStats[nb[i]].count[d];
    }
    const int size = 1 << cu.log2Size;
    uint32_t m = 0;
    const float var = zqCalcVarForSize(size)(src, stride, &m);
    sd = static_cast<uint32_t>(std::sqrt(static_cast<double>(static_cast<uint32_t>(var))));
    mean = m;
    if (m == 0) return false;
    if (size == 32) return k < 4 ? sd < m / 30 : sd < m / 24;
    return k < 10 ? sd < m / 10 : sd < m / 8;
}

bool recursionDepthCheck_32(const ZqDecisionContext& c, const ZqCuView& cu, uint64_t rdCost, double factor) {
    const int d = cu.depth;
    if (!c.skipStats || d < 0 || d > 3) return false;
    const ZqCtuSkipStats& own = c.skipStats[c.ctu.cuAddr];
    int nb[4];
    const int n = c.ctu.neighbours(nb);
    uint32_t nbCount = 0, nbWeighted = 0;
    for (int i = 0; i < n; ++i) {
        const ZqCtuSkipStats& s = c.skipStats[nb[i]];
        nbCount += s.count[d];
        nbWeighted += s.count[d] * static_cast<uint32_t>(s.avgCost[d]);
    }
    if (nbCount + own.count[d] == 0) return false;
    const uint32_t avg = (3 * own.avgCost32[d] * own.count[d] + 2 * nbWeighted) / (3 * own.count[d] + 2 * nbCount);
    return avg > 0 && static_cast<double>(rdCost) < avg * factor;
}

bool GLFSfastSkipCheck(const ZqDecisionContext& c, const ZqCuView& cu, uint64_t rdCost, double ratio) {
    const int d = cu.depth, option = c.opt.enableGLFSfastSkip;
    if (!c.skipStats || d < 0 || d > 3 || option <= 0) return false;
    const ZqCtuSkipStats& own = c.skipStats[c.ctu.cuAddr];
    int nb[4];
    const int count = c.ctu.neighbours(nb);
    uint32_t n = own.count[d], total = 0, weighted = own.avgCost32[d] * own.count[d];
    for (int k = 0; k < 4; ++k) total += own.count[k];
    for (int i = 0; i < count; ++i) {
        const ZqCtuSkipStats& s = c.skipStats[nb[i]];
        n += s.count[d];
        weighted += s.count[d] * static_cast<uint32_t>(s.avgCost[d]);
        for (int k = 0; k < 4; ++k) total += s.count[k];
    }
    if (n == 0 || total == 0) return false;
    double avg = static_cast<double>(weighted / n);
    const double share = static_cast<double>(n) / total;
    if (option == 1) {
        if (n < 10 || share <= ratio) return false;
    } else {
        if (n < 4 || share <= 0.9 * ratio) return false;
        avg *= 1.2;
    }
    return static_cast<double>(rdCost) < avg;
}

uint64_t getInterThreshold(const ZqBestMode& best) {
    return best.present ? best.interThreshold : static_cast<uint64_t>(INT64_MAX);
}

bool getMergeFlag(const ZqBestMode& best) { return best.present && best.merge; }

int residual_sum(const int16_t* block, int n, intptr_t stride) {
    int sum = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) sum += block[y * stride + x];
    return sum;
}

bool check_skip_by_sad(const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride, int qp,
                       int log2Size) {
    if (log2Size < 3 || log2Size > 6) return false;
    const int n = 1 << log2Size;
    int64_t sum = 0;
    uint64_t sad = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int r = src[y * srcStride + x] - pred[y * predStride + x];
            sum += r;
            sad += static_cast<uint64_t>(std::abs(r));
        }
    const float dMean = static_cast<float>(std::llabs(sum)) / static_cast<float>(n);
    const float q = static_cast<float>(zqQpScale(qp));
    const float s = static_cast<float>(sad) / q, dq = dMean / q;
    switch (log2Size) {
        case 3:
            return (s < 5 && dq < 0.6f) || (s < 8 && dq < 0.4f);
        case 4:
            return (s < 13 && dq < 0.7f) || (s < 25 && dq < 0.5f);
        case 5:
            return (s < 45 && dq < 0.7f) || (s < 75 && dq < 0.5f);
        default:
            return (sad <= 5999 && dq < 0.7f) || (sad <= 2999 && dq < 1.8f);
    }
}

}  // namespace x265
