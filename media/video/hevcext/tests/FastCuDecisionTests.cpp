#include "media/video/hevcext/AnalysisQp.h"
#include "media/video/hevcext/FastCuDecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace x265;

namespace {

// A picture of 4 x 3 lowres blocks of 8 (16 x 16 full-resolution pixels each).
struct Lowres {
    std::vector<int32_t> intra = std::vector<int32_t>(12, 0), l0 = intra, l1 = intra, bi = intra;
    std::vector<uint8_t> best = std::vector<uint8_t>(12, 1);
    ZqLowresView view() const {
        ZqLowresView v;
        v.intraCost = intra.data();
        v.interCostL0 = l0.data();
        v.interCostL1 = l1.data();
        v.interCostBi = bi.data();
        v.bestList = best.data();
        v.maxBlocksInRow = 4;
        v.maxBlocksInCol = 3;
        v.cuBits = 3;
        return v;
    }
};

ZqDecisionContext context(const Lowres& l, int slice, int qp = 22) {
    ZqDecisionContext c;
    c.ctu.sliceType = slice;
    c.ctu.qp = qp;
    c.lowres = l.view();
    return c;
}

ZqCuView cuAt(uint32_t x, uint32_t y, int depth) { return ZqCuView{6 - depth, depth, x, y}; }

TEST(Lowres, BlockIndexAndBorders) {
    Lowres l;
    for (int i = 0; i < 12; ++i) l.l0[i] = i + 1;
    const ZqLowresView v = l.view();
    EXPECT_EQ(v.blockOf(16, 16), 5);
    EXPECT_EQ(v.sum2x2(v.interCostL0, 0), 1 + 2 + 5 + 6);
    EXPECT_EQ(v.avg2x2(v.interCostL0, 0), 14 >> 2);
    EXPECT_EQ(v.sum2x2(v.interCostL0, 3), 16) << "last column: 4 x its own";
    EXPECT_EQ(v.sum2x2(v.interCostL0, 9), 40) << "last row";
    ZqLowresView big = v;
    big.cuBits = 4;  // 16x16 lowres blocks cover 32 full-resolution pixels
    EXPECT_EQ(big.blockOf(40, 70), 2 * 4 + 1);
    EXPECT_NEAR(zqQpScale(22), 8.0, 1e-12);
    EXPECT_EQ(zqQpStep(22), 13);  // 2^(22/6) = 12.7
}

TEST(LowresInterSkipJudge, BySliceAndDepth) {
    Lowres l;
    struct Case {
        const char* what;
        int slice, depth;
        int32_t cost;  // every block's cost of the judged list
        uint8_t bestList;
        int want;
    };
    // QP 22: qs = 8.
    const Case cases[] = {
        {"I slice", ZQ_I_SLICE, 1, 0, 1, 2},
        {"P depth 1 cheap ratio", ZQ_P_SLICE, 1, 150, 1, 1},  // r 18.75 < 20, 150 < 500
        {"P depth 1 below B", ZQ_P_SLICE, 1, 199, 1, 1},      // r 24.9 but 199 < 200
        {"P depth 1 neither", ZQ_P_SLICE, 1, 200, 1, 2},
        {"P depth 0 sum", ZQ_P_SLICE, 0, 80, 1, 1},       // sum 320, r 40
        {"P depth 0 ratio 45", ZQ_P_SLICE, 0, 90, 1, 2},  // sum 360, r 45
        {"B depth 3", ZQ_B_SLICE, 3, 1, 1, 2},
        {"B depth 1 via list 1", ZQ_B_SLICE, 1, 100, 2, 1},
        {"B depth 1 at most D", ZQ_B_SLICE, 1, 500, 3, 2},         // r 62.5, 500 <= 500
        {"B depth 1 costly", ZQ_B_SLICE, 1, 501, 3, 4},            // r 62.6 > 50
        {"B depth 2 costly", ZQ_B_SLICE, 2, 601, 1, 4},            // 601 > 600, r 75.1 > 60
        {"B depth 0 low ratio cheap", ZQ_B_SLICE, 0, 100, 1, 1},   // sum 400, r 50
        {"B depth 0 high ratio", ZQ_B_SLICE, 0, 400, 1, 4},        // sum 1600, r 200
        {"B depth 0 high ratio cheap", ZQ_B_SLICE, 0, 250, 1, 2},  // sum 1000 <= 1500
    };
    for (const auto& k : cases) {
        std::fill(l.l0.begin(), l.l0.end(), 999999);
        std::fill(l.l1.begin(), l.l1.end(), 999999);
        std::fill(l.bi.begin(), l.bi.end(), 999999);
        auto& list = k.bestList == 2 ? l.l1 : k.bestList == 3 ? l.bi : l.l0;
        std::fill(list.begin(), list.end(), k.cost);
        std::fill(l.best.begin(), l.best.end(), k.bestList);
        const ZqDecisionContext c = context(l, k.slice);
        EXPECT_EQ(lowresInterSkipJudge(c, cuAt(0, 0, k.depth)), k.want) << k.what;
    }
    // A 64x64 CU in the last column uses 4 x its own block.
    std::fill(l.l0.begin(), l.l0.end(), 5000);
    l.l0[3] = 80;
    EXPECT_EQ(lowresInterSkipJudge(context(l, ZQ_P_SLICE), cuAt(48, 0, 0)), 1);
}

TEST(LowresInterJudge, IntraInterRatios) {
    Lowres l;
    struct Case {
        int32_t intra, inter;
        int log2, want, wantNew;
    };
    // Old: ratio against {0.7, 0.65, 0.65} / {1.5, 2.0, 3.5} by 5 - log2.
    // New (depth = 6 - log2): e <= 499 -> 0; factor 24/36/48 sixteenths.
    const Case cases[] = {
        {600, 1000, 5, 1, 1},   // 0.6 < 0.7; new d1 f24: 1500 >= 600, 600*24/16=900 < 1000 -> 1
        {1600, 1000, 5, 0, 0},  // 1.6 > 1.5; new: 1500 < 1600 -> 0
        {1000, 1000, 5, 2, 2},  // new: 1500 >= 1000, 1500 >= 1000 -> 2
        {3400, 1000, 3, 2, 0},  // 3.4 within 3.5; new d3 f48: 3000 < 3400 -> 0
        {100, 400, 4, 1, 0},    // new: inter 400 <= 499 -> 0
        {400, 1000, 4, 1, 1},   // new: intra below 500 -> 1
        {5000, 3000, 4, 2,
         2},  // new d2: m 3000 > 2000: f 72; 3000*72/16 = 13500 >= 5000; 5000*72/16 = 22500 >= 3000 -> 2
    };
    for (const auto& k : cases) {
        std::fill(l.intra.begin(), l.intra.end(), k.intra);
        std::fill(l.l0.begin(), l.l0.end(), k.inter);
        const ZqCuView cu{k.log2, 6 - k.log2, 0, 0};
        EXPECT_EQ(lowresInterJudgeP(context(l, ZQ_P_SLICE), cu), k.want) << k.intra << "/" << k.inter;
        EXPECT_EQ(lowresInterJudgePNew(context(l, ZQ_P_SLICE), cu), k.wantNew) << k.intra << "/" << k.inter;
        EXPECT_EQ(lowresInterJudgeP(context(l, ZQ_B_SLICE), cu), 2);
    }
    EXPECT_EQ(lowresInterJudgeP(context(l, ZQ_P_SLICE), ZqCuView{6, 0, 0, 0}), 2) << "64x64 has no opinion";
}

TEST(MinDepth, ByVarianceAndLowres) {
    Lowres l;
    std::vector<pixel> flat(64 * 64, 100), busy(64 * 64);
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = static_cast<pixel>(((i / 64 + i) & 1) ? 160 : 40);
    std::fill(l.l0.begin(), l.l0.end(), 500);
    ZqDecisionContext c = context(l, ZQ_P_SLICE);
    c.opt.fastCuMinDepth = 1;
    uint32_t minDepth = 0;
    bool split = false, smooth = false;
    adjustMinDepthByVar(c, cuAt(0, 0, 1), flat.data(), 64, minDepth, split, smooth);
    EXPECT_EQ(minDepth, 0u);
    EXPECT_FALSE(split);
    EXPECT_TRUE(smooth);
    smooth = false;
    adjustMinDepthByVar(c, cuAt(0, 0, 1), busy.data(), 64, minDepth, split, smooth);
    EXPECT_EQ(minDepth, 2u);
    EXPECT_TRUE(split);
    EXPECT_FALSE(smooth);
    // With the motion-reference gate the co-located count must be valid and above 6.
    c.opt.useMcFastMethod = 1;
    c.mccValid = true;
    c.mccValue = 6;
    minDepth = 0;
    split = false;
    adjustMinDepthByVar(c, cuAt(0, 0, 1), busy.data(), 64, minDepth, split, smooth);
    EXPECT_FALSE(split);
    // Mode 2, depth 0: the lowres step applies on any slice type.
    c = context(l, ZQ_B_SLICE);
    c.opt.fastCuMinDepth = 2;
    std::fill(l.l0.begin(), l.l0.end(), 200);
    c.lowres = l.view();
    minDepth = 0;
    adjustMinDepthByVar(c, cuAt(0, 0, 0), flat.data(), 64, minDepth, split, smooth);
    EXPECT_EQ(minDepth, 1u);
    std::fill(l.l0.begin(), l.l0.end(), 199);
    minDepth = 0;
    adjustMinDepthByVar(c, cuAt(0, 0, 0), flat.data(), 64, minDepth, split, smooth);
    EXPECT_EQ(minDepth, 0u);

    // By lowres: depth 0 against 800 (mode 3) or 600 (mode 4).
    c = context(l, ZQ_P_SLICE, 30);
    c.opt.lowresInfoDecide = 1;
    std::fill(l.intra.begin(), l.intra.end(), 700);
    std::fill(l.l0.begin(), l.l0.end(), 900);
    c.lowres = l.view();
    int64_t lowresCost = kZqLowresCostUnset;
    minDepth = 0;
    adjustMinDepthBylowres(c, cuAt(0, 0, 0), minDepth, false, 3, lowresCost);
    EXPECT_EQ(lowresCost, 700);
    EXPECT_EQ(minDepth, 0u);
    adjustMinDepthBylowres(c, cuAt(0, 0, 0), minDepth, false, 4, lowresCost);
    EXPECT_EQ(minDepth, 1u);
    // Depth 1, mode 4: above 75 x the QP step (QP 30: step 32, 2400).
    std::fill(l.intra.begin(), l.intra.end(), 2401);
    std::fill(l.l0.begin(), l.l0.end(), 2500);
    adjustMinDepthBylowres(c, cuAt(32, 0, 1), minDepth, false, 4, lowresCost);
    EXPECT_EQ(lowresCost, 2401);
    EXPECT_EQ(minDepth, 2u);
    c.opt.lowresInfoDecide = 0;
    minDepth = 0;
    adjustMinDepthBylowres(c, cuAt(0, 0, 0), minDepth, false, 4, lowresCost);
    EXPECT_EQ(minDepth, 0u) << "needs the lowres inter arrays";
}

// The variance alone raises the minimum depth: a block whose spread reaches
// the depth's share of its mean (doubled in mode 2) is split, however cheaply
// the lookahead predicts it from list 0 (every cost here is 0), on P slices
// only, below the largest depth and while the minimum depth is at most 1.
TEST(MinDepth, SplitShareOfTheMeanDecidesAlone) {
    struct Case {
        int slice, mode, depth;
        uint32_t minDepthIn;
        int sd;  // of a checkerboard of 100 - sd and 100 + sd: mean 100
        uint32_t want;
    };
    // Split shares {0.02, 0.08, 0.2, 0.1} of the mean.
    const Case cases[] = {
        {ZQ_P_SLICE, 1, 0, 0, 3, 1u},  {ZQ_P_SLICE, 1, 0, 0, 1, 0u},  {ZQ_P_SLICE, 1, 1, 0, 9, 2u},
        {ZQ_P_SLICE, 1, 1, 0, 7, 0u},  {ZQ_P_SLICE, 2, 1, 0, 9, 0u},  {ZQ_P_SLICE, 2, 1, 0, 17, 2u},
        {ZQ_P_SLICE, 1, 2, 0, 21, 3u}, {ZQ_P_SLICE, 1, 2, 0, 19, 0u}, {ZQ_P_SLICE, 1, 1, 1, 9, 2u},
        {ZQ_P_SLICE, 1, 2, 2, 40, 2u}, {ZQ_B_SLICE, 1, 1, 0, 40, 0u}, {ZQ_P_SLICE, 1, 3, 0, 40, 0u},
    };
    for (const Case& k : cases) {
        std::vector<pixel> block(64 * 64);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<pixel>(((i / 64 + i) & 1) ? 100 + k.sd : 100 - k.sd);
        Lowres l;  // every lowres cost 0: predicted for nothing
        ZqDecisionContext c = context(l, k.slice, 46);
        c.opt.fastCuMinDepth = k.mode;
        uint32_t minDepth = k.minDepthIn;
        bool split = false, smooth = false;
        adjustMinDepthByVar(c, cuAt(0, 0, k.depth), block.data(), 64, minDepth, split, smooth);
        EXPECT_EQ(minDepth, k.want) << "slice " << k.slice << ", mode " << k.mode << ", depth " << k.depth << ", sd "
                                    << k.sd;
        EXPECT_EQ(split, k.want != k.minDepthIn);
    }
}

TEST(FastSkip, BySa8d) {
    Lowres l;
    struct Case {
        int slice, mcc, depth;
        uint64_t sa8d;
        bool want;
    };
    const Case cases[] = {
        {ZQ_B_SLICE, -1, 0, 19999, true}, {ZQ_B_SLICE, -1, 0, 20000, false}, {ZQ_B_SLICE, -1, 2, 599, true},
        {ZQ_B_SLICE, -1, 3, 0, false},    {ZQ_P_SLICE, -1, 0, 7999, true},   {ZQ_P_SLICE, -1, 0, 8000, false},
        {ZQ_P_SLICE, -1, 1, 1499, true},  {ZQ_P_SLICE, 6, 0, 17999, true},   {ZQ_P_SLICE, 7, 0, 100, false},
        {ZQ_P_SLICE, 7, 2, 599, true},    {ZQ_I_SLICE, -1, 0, 0, false}};
    for (const auto& k : cases) {
        ZqDecisionContext c = context(l, k.slice);
        c.opt.useMcFastMethod = k.mcc >= 0;
        c.mccValue = k.mcc;
        ZqBestMode best;
        best.present = true;
        best.sa8dCost = k.sa8d;
        bool skip = false;
        fastSkipDecideBySa8d(c, k.depth, best, skip);
        EXPECT_EQ(skip, k.want) << k.slice << " depth " << k.depth << " sa8d " << k.sa8d;
    }
}

TEST(DepthRangeControl, ModesAndSteps) {
    Lowres l;
    ZqBestMode inter;
    inter.present = true;
    inter.predMode = ZQ_MODE_INTER;
    MccTable ref(12);
    ref.add(0, 30);
    ref.add(4, 0);
    struct Case {
        const char* what;
        int mode, slice, depth, mcc, qp;
        uint32_t minDepth;
        int64_t lowresCost;
        uint64_t sa8d;
        bool want;
    };
    const Case cases[] = {
        {"no MCC: stop at 1 reaches depth 1", 1, ZQ_P_SLICE, 1, -1, 30, 0, 0, 999999, true},
        {"no MCC: depth 1 with min depth 1", 2, ZQ_P_SLICE, 1, -1, 30, 1, 0, 999999, false},
        {"MCC ratio < 2 at depth 1 (area 4)", 1, ZQ_P_SLICE, 1, 7, 30, 0, 0, 999999, true},
        {"MCC ratio in [2,10) stops at 2", 1, ZQ_P_SLICE, 1, 8, 30, 0, 0, 999999, false},
        {"MCC ratio >= 10, calm neighbours", 2, ZQ_P_SLICE, 1, 40, 30, 1, 0, 999999, true},
        {"MCC ratio >= 10, busy neighbourhood", 2, ZQ_P_SLICE, 1, 60, 30, 1, 0, 999999, false},
        {"mode 4 ratio >= 10, calm neighbours", 4, ZQ_P_SLICE, 1, 40, 30, 1, 0, 999999, true},
        {"mode 1 sa8d below 50 e^(30 * 0.11)", 1, ZQ_P_SLICE, 1, 8, 30, 0, 0, 1355, true},
        {"mode 1 sa8d above", 1, ZQ_P_SLICE, 1, 8, 30, 0, 0, 1356, false},
        {"mode 2 B sa8d below 30/22 * 3500", 2, ZQ_B_SLICE, 1, 8, 30, 0, 0, 4772, true},
        {"mode 2 P sa8d below 30/22 * 3000", 2, ZQ_P_SLICE, 1, 8, 30, 0, 0, 4090, true},
        {"mode 2 P sa8d above", 2, ZQ_P_SLICE, 1, 8, 30, 0, 0, 4091, false},
        {"mode 4 low ratio: nothing", 4, ZQ_P_SLICE, 1, 8, 30, 0, 0, 999999, false},
        {"mode 3 depth 0 lowres", 3, ZQ_P_SLICE, 0, -1, 30, 0, 9 * 32 + 249, 0, true},
        {"mode 3 depth 0 unset lowres", 3, ZQ_P_SLICE, 0, -1, 30, 0, kZqLowresCostUnset, 0, false},
        {"mode 3 depth 1 P lowres", 3, ZQ_P_SLICE, 1, -1, 30, 1, 46 * 30 - 1, 0, true},
        {"mode 3 depth 2 B sa8d", 3, ZQ_B_SLICE, 2, -1, 30, 2, 0, 135 * 30 - 1, true},
        {"mode 3 depth 2 B sa8d above", 3, ZQ_B_SLICE, 2, -1, 30, 2, 0, 135 * 30, false},
        {"mode 5 does nothing", 5, ZQ_P_SLICE, 3, -1, 30, 0, 0, 0, false},
    };
    for (const auto& k : cases) {
        ZqDecisionContext c = context(l, k.slice, k.qp);
        c.opt.controlCtuDepthRange = k.mode;
        c.opt.useMcFastMethod = k.mcc >= 0;
        c.mccValue = k.mcc;
        c.refMcc = &ref;
        // Four neighbours without references: the average is mcc / 5.
        c.ctu.above = 4;
        c.ctu.aboveLeft = 5;
        c.ctu.aboveRight = 6;
        c.ctu.left = 7;
        inter.sa8dCost = k.sa8d;
        bool skip = false;
        compressInterCU_control_cu_range(c, cuAt(16, 16, k.depth), k.qp, k.minDepth, k.lowresCost, inter, skip);
        EXPECT_EQ(skip, k.want) << k.what;
    }
    // Neighbour average: value plus the present neighbours' counts in the reference.
    ZqDecisionContext c = context(l, ZQ_P_SLICE);
    c.refMcc = &ref;
    c.ctu.above = 0;
    c.ctu.left = 4;
    c.ctu.aboveRight = 1;
    EXPECT_FLOAT_EQ(getNeighboringAverageMCC(c, 10), (10 + 30 + 0 + 0) / 4.0f);
    c.ctu.above = -1;  // without an above CTU the diagonal ones do not count
    EXPECT_FLOAT_EQ(getNeighboringAverageMCC(c, 10), 5.0f);
}

ZqSplitData child(uint8_t mode, bool inter, uint64_t sa8d) {
    ZqSplitData s;
    s.bestPredMode = mode;
    s.hasInterInfo = inter;
    s.sa8dCost = sa8d;
    return s;
}

TEST(DownUp, InterJudgeAndHints) {
    const ZqSplitData threeSplit[4] = {child(0, true, 10), child(2, true, 10), child(0, true, 10), child(1, true, 10)};
    EXPECT_FALSE(downUpInterJudge(threeSplit, 1));
    EXPECT_TRUE(downUpInterJudge(threeSplit, 3));
    const ZqSplitData ratio32[4] = {child(0, true, 100), child(2, true, 320), child(1, true, 200), child(1, true, 150)};
    EXPECT_FALSE(downUpInterJudge(ratio32, 0)) << "3.2 above the limit used as 3";
    EXPECT_TRUE(downUpInterJudge(ratio32, 2)) << "limit 18 at depth 2";
    const ZqSplitData meanHigh[4] = {child(0, true, 6000), child(2, true, 6000), child(1, false, 0),
                                     child(1, false, 0)};
    EXPECT_FALSE(downUpInterJudge(meanHigh, 1));
    EXPECT_TRUE(downUpInterJudge(meanHigh, 2));
    const ZqSplitData meanLow[4] = {child(0, true, 5000), child(2, true, 5000), child(1, false, 0), child(1, false, 0)};
    EXPECT_TRUE(downUpInterJudge(meanLow, 1));

    Lowres l;
    ZqDecisionContext c = context(l, ZQ_P_SLICE);
    ZqSplitData kids[4];
    kids[2].tryInterHint = 0;
    for (auto& k : kids) k.tryIntraHint = 0;
    ZqBestMode split;
    split.isSplit = true;
    ZqSplitData out;
    updateSplitCuData(c, split, kids, out);
    EXPECT_EQ(out.tryInterHint, 1u);
    EXPECT_EQ(out.tryIntraHint, 0);
    struct Case {
        int predMode;
        bool mergeCand;
        int mvdx, mvdy, fastMDInter;
        uint32_t inter;
        uint8_t intra;
    };
    for (const Case k : {Case{ZQ_MODE_SKIP, true, 0, 0, 0, 0, 0}, Case{ZQ_MODE_INTER, true, 2, 1, 0, 0, 0},
                         Case{ZQ_MODE_INTER, true, 2, 0, 0, 1, 0}, Case{ZQ_MODE_INTER, true, 5, -3, 0, 1, 0},
                         Case{ZQ_MODE_INTRA, false, 0, 0, 0, 1, 1}, Case{ZQ_MODE_INTRA, false, 0, 0, 2, 0, 1},
                         Case{ZQ_MODE_INTER, true, 0, 0, 2, 0, 0}}) {
        ZqBestMode b;
        b.present = true;
        b.predMode = k.predMode;
        b.isMergeOrSkipCandidate = k.mergeCand;
        b.mvdL0x = k.mvdx;
        b.mvdL0y = k.mvdy;
        c.opt.fastMDInter = k.fastMDInter;
        ZqSplitData o;
        updateSplitCuData(c, b, kids, o);
        EXPECT_EQ(o.tryInterHint, k.inter) << k.predMode << " " << k.mvdx << "," << k.mvdy;
        EXPECT_EQ(o.tryIntraHint, k.intra) << k.predMode;
    }
}

TEST(SkipHistory, DetectRecursionAndGlfs) {
    Lowres l;
    std::vector<ZqCtuSkipStats> stats(6);
    ZqDecisionContext c = context(l, ZQ_P_SLICE);
    c.skipStats = stats.data();
    c.ctu.cuAddr = 4;
    c.ctu.above = 1;
    c.ctu.aboveLeft = 0;
    c.ctu.aboveRight = 2;
    c.ctu.left = 3;
    // Flat blocks are flat; black ones are not.
    std::vector<pixel> block(64 * 64, 120);
    uint32_t sd = 9, mean = 9;
    EXPECT_TRUE(skip_detect(c, ZqCuView{5, 1, 0, 0}, block.data(), 64, sd, mean));
    EXPECT_EQ(sd, 0u);
    EXPECT_EQ(mean, 120u);
    std::fill(block.begin(), block.end(), 0);
    EXPECT_FALSE(skip_detect(c, ZqCuView{5, 1, 0, 0}, block.data(), 64, sd, mean));
    EXPECT_EQ(mean, 0u);
    // sd 5 on mean 120: 32x32 needs sd < 4 (K < 4) or < 5 (K >= 4).
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<pixel>(((i / 64 + i) & 1) ? 125 : 115);
    EXPECT_FALSE(skip_detect(c, ZqCuView{5, 1, 0, 0}, block.data(), 64, sd, mean));
    EXPECT_EQ(sd, 5u);
    stats[3].count[1] = 4;
    EXPECT_FALSE(skip_detect(c, ZqCuView{5, 1, 0, 0}, block.data(), 64, sd, mean)) << "5 < 120 / 24 = 5 fails";
    EXPECT_TRUE(skip_detect(c, ZqCuView{4, 1, 0, 0}, block.data(), 64, sd, mean)) << "16x16: 5 < 120 / 10";

    EXPECT_FALSE(recursionDepthCheck_32(c, ZqCuView{5, 2, 0, 0}, 0, 1.0)) << "no skip history";
    stats[4].addSkip(1, 1000);
    stats[4].addSkip(1, 2000);
    EXPECT_EQ(stats[4].avgCost32[1], 1500u);
    stats[3].avgCost[1] = 600;  // four skips at 600 on the left
    // avg = (3 * 1500 * 2 + 2 * 4 * 600) / (3 * 2 + 2 * 4) = 13800 / 14 = 985
    EXPECT_TRUE(recursionDepthCheck_32(c, ZqCuView{5, 1, 0, 0}, 985, 1.0001));
    EXPECT_FALSE(recursionDepthCheck_32(c, ZqCuView{5, 1, 0, 0}, 985, 1.0));
    EXPECT_TRUE(recursionDepthCheck_32(c, ZqCuView{5, 1, 0, 0}, 886, 0.9));

    // GLFS: n = 6 at depth 1, all depths T = 6 + 10 = 16, share 0.375; avg (3000 + 2400) / 6 = 900.
    stats[1].count[0] = 10;
    c.opt.enableGLFSfastSkip = 1;
    EXPECT_FALSE(GLFSfastSkipCheck(c, ZqCuView{5, 1, 0, 0}, 100, 0.3)) << "option 1 needs 10 CUs";
    c.opt.enableGLFSfastSkip = 2;
    EXPECT_TRUE(GLFSfastSkipCheck(c, ZqCuView{5, 1, 0, 0}, 1079, 0.4)) << "share above 0.36, avg 1080";
    EXPECT_FALSE(GLFSfastSkipCheck(c, ZqCuView{5, 1, 0, 0}, 1080, 0.4));
    EXPECT_FALSE(GLFSfastSkipCheck(c, ZqCuView{5, 1, 0, 0}, 1, 0.42));
    c.opt.enableGLFSfastSkip = 0;
    EXPECT_FALSE(GLFSfastSkipCheck(c, ZqCuView{5, 1, 0, 0}, 1, 0.0));
}

TEST(BestModeReaders, ThresholdAndMerge) {
    ZqBestMode none;
    EXPECT_EQ(getInterThreshold(none), static_cast<uint64_t>(INT64_MAX));
    EXPECT_FALSE(getMergeFlag(none));
    ZqBestMode b;
    b.present = true;
    b.interThreshold = 77;
    b.merge = true;
    EXPECT_EQ(getInterThreshold(b), 77u);
    EXPECT_TRUE(getMergeFlag(b));
}

TEST(SkipBySad, ThresholdsBySize) {
    std::vector<pixel> src(64 * 64, 100), pred(64 * 64, 100);
    const int16_t res[4] = {3, -1, 2, 0};
    EXPECT_EQ(residual_sum(res, 2, 2), 4);
    EXPECT_FALSE(check_skip_by_sad(src.data(), 64, pred.data(), 64, 22, 2)) << "4x4 never";
    EXPECT_TRUE(check_skip_by_sad(src.data(), 64, pred.data(), 64, 22, 3));
    // QP 22: q = 8. 8x8 with 4 pixels off by +1: SAD/q 0.5, D/q (4/8)/8.
    for (int i = 0; i < 4; ++i) src[i] = 101;
    EXPECT_TRUE(check_skip_by_sad(src.data(), 64, pred.data(), 64, 22, 3));
    // 8x8 all +1: SAD 64 -> 8 (not < 5 nor < 8).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src[y * 64 + x] = 101;
    EXPECT_FALSE(check_skip_by_sad(src.data(), 64, pred.data(), 64, 22, 3));
    // 64x64: raw SAD of 4096 above 2999 but within 5999; D/q = (4096/64)/8 = 8 fails both.
    std::fill(src.begin(), src.end(), 101);
    EXPECT_FALSE(check_skip_by_sad(src.data(), 64, pred.data(), 64, 22, 6));
    // Alternating +-1: SAD 4096, D 0.
    for (size_t i = 0; i < src.size(); ++i) src[i] = ((i / 64 + i) & 1) ? 101 : 99;
    EXPECT_TRUE(check_skip_by_sad(src.data(), 64, pred.data(), 64, 22, 6));
}

TEST(CuQp, ClipCapAndOffsets) {
    ZqQpContext ctx;
    ctx.ctuBaseQp = 30.4;
    ctx.sliceType = ZQ_P_SLICE;
    const ZqCuView cu{5, 1, 32, 0};
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, -1), 30);
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, 40.5), 41);
    // AQ offsets per 16x16: the CU at (32, 0) of size 32 covers four of them
    // in a 48-pixel-wide picture only two.
    const double off[8] = {0, 0, 1.0, 3.0, 0, 0, 2.0, 6.0};
    ctx.offsets = ZqQpOffsets{off, 4, 64, 32};
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, -1), 33);  // 30.4 + 3
    ctx.offsets.picWidth = 48;
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, -1), 32);  // 30.4 + 1.5 -> 31.9 + 0.5 truncated
    ctx.offsets = {};
    ctx.limits.qpMin = 32;
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, -1), 32);
    ctx.limits.qpMaxP = 28;  // a per-type cap below the minimum wins
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, -1), 28);
    ctx.sliceType = ZQ_B_SLICE;
    ctx.limits.qpMax = 31;
    EXPECT_EQ(calculateQpforCuSize(ctx, cu, -1), 31);

    // ROI: the mean of the delta map over the CU is added.
    ZqQpContext roi;
    roi.ctuBaseQp = 30;
    roi.sliceType = ZQ_I_SLICE;
    std::vector<int8_t> map(32 * 16, 0);  // 128 x 64 picture, stride 32
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) map[y * 32 + x] = -4;  // the 32x32 CU at (32, 0)
    map[0] = 100;
    roi.jnd = ZqJndMap{map.data(), 32};
    EXPECT_EQ(calculateTotalQpforCU(roi, cu), 30) << "off without ROI mode";
    roi.roiMode = true;
    EXPECT_DOUBLE_EQ(calculateJNDQpDeltaforCU(roi, cu), -4.0);
    EXPECT_EQ(calculateTotalQpforCU(roi, cu), 26);
    EXPECT_DOUBLE_EQ(calculateJNDQpDeltaforCU(roi, ZqCuView{6, 0, 0, 0}), (100 - 4 * 64) / 256.0);
}

TEST(Records, SplitDataDefaultsAndCounters) {
    ZqSplitData s;
    s.sa8dCost = 5;
    s.tryInterHint = 0;
    s.initSplitCUData();
    EXPECT_EQ(s.sa8dCost, 0u);
    EXPECT_EQ(s.tryInterHint, 1u);
    EXPECT_EQ(s.tryIntraHint, 1);
    GlfsHelper g;
    g.add(2, 3);
    g.add(2, -1);
    g.add(7, 1);
    EXPECT_EQ(g.count(2), 2u);
    g.reset();
    EXPECT_EQ(g.count(2), 0u);
    MccTable m(3);
    m.add(1, 4);
    m.add(1, 2);
    EXPECT_EQ(m.at(1), 6);
    m.zero();
    EXPECT_EQ(m.at(1), 0);
    ZqModeDepthExt md;
    md.splitChildCount = 3;
    md.downUpForced = true;
    md.minDepth = 2;
    md.startDepth();
    EXPECT_EQ(md.splitChildCount, 0);
    EXPECT_FALSE(md.downUpForced);
    EXPECT_EQ(md.minDepth, 2u);
}

}  // namespace

namespace {

// Wavefront rows of one picture bump the same counters at once: a CTU's
// motion-reference count and the picture's skip count per depth lose no
// update (and the thread sanitizer sees no race).
TEST(Records, CountersTakeUpdatesFromParallelRows) {
    constexpr int kRows = 4, kAdds = 20000;
    MccTable mcc(2);
    GlfsHelper glfs;
    std::vector<std::thread> rows;
    for (int r = 0; r < kRows; ++r)
        rows.emplace_back([&mcc, &glfs, r] {
            for (int i = 0; i < kAdds; ++i) {
                mcc.add(1, 1);
                mcc.add(0, r % 2 ? 2 : -1);
                glfs.add(i % 4, 1);
            }
        });
    for (auto& t : rows) t.join();
    EXPECT_EQ(mcc.at(1), kRows * kAdds);
    EXPECT_EQ(mcc.at(0), kRows / 2 * kAdds * 2 - kRows / 2 * kAdds);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(glfs.count(d), static_cast<uint64_t>(kRows * kAdds / 4)) << d;
}

}  // namespace
