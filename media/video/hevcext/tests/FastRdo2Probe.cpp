#include "media/video/hevcext/tests/FastRdo2Probe.h"
#include "media/video/hevcext/tests/X265Reference.h"

#include "common.h"
#include "constants.h"
#include "primitives.h"
#include "cudata.h"
#include "entropy.h"
#include "framedata.h"
#include "slice.h"
#include "analysis.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

namespace hevcext_ref {

using namespace x265;

LumaOnlyCheck checkLumaOnlyEstimates(unsigned seed, int cases, bool fastRdo2, bool iSlice) {
    if (!primitives.scanPosLastFast) {
        x265_param p;
        x265_param_default(&p);
        p.logLevel = X265_LOG_NONE;
        x265_setup_primitives(&p);
    }
    x265_param param;
    defaultsForCtu64(param);
    param.bFastRDO2 = fastRdo2;
    CUDataMemPool pool;
    CUData cu;
    FrameData frame;
    Slice slice;
    SPS sps;
    PPS pps;
    std::memset(&pps, 0, sizeof pps);
    pool.log2CtuSize = param.maxLog2CUSize;
    pool.create(0, X265_CSP_I420, 1, false);
    cu.initialize(pool, 0, param, 0);
    frame.m_param = &param;
    cu.m_encData = &frame;
    slice.m_sps = &sps;
    slice.m_pps = &pps;
    slice.m_param = &param;
    slice.m_sliceType = iSlice ? I_SLICE : P_SLICE;
    cu.m_slice = &slice;
    cu.m_absIdxInCTU = 0;
    cu.m_cuLeft = &cu;
    cu.m_cuAbove = &cu;
    sps.quadtreeTULog2MinSize = 2;
    sps.quadtreeTUMaxDepthInter = 3;

    std::mt19937 rng(seed);
    LumaOnlyCheck out;
    Entropy writer, estimator;
    auto start = [&] {
        for (auto& c : writer.m_contextState) c = static_cast<uint8_t>(rng() % 126);
        std::memcpy(estimator.m_contextState, writer.m_contextState, sizeof writer.m_contextState);
        writer.m_fracBits = estimator.m_fracBits = rng() % 100000;
    };
    auto same = [&] {
        return writer.m_fracBits == estimator.m_fracBits &&
               !std::memcmp(writer.m_contextState, estimator.m_contextState, sizeof writer.m_contextState);
    };
    const uint32_t depthRange[2] = {2, 5};
    for (int i = 0; i < cases; ++i, ++out.cases) {
        const uint32_t log2CU = 3 + rng() % 4;
        const uint32_t parts = 1u << ((log2CU - 2) * 2);
        const uint8_t partSize = (log2CU == 3 && (rng() & 1)) ? SIZE_NxN : SIZE_2Nx2N;
        // One transform depth over the CU within the writer's rules.
        uint8_t tuDepth = static_cast<uint8_t>(rng() % 3);
        if (partSize == SIZE_NxN || log2CU == 6) tuDepth = std::max<uint8_t>(tuDepth, 1);
        tuDepth = std::min<uint8_t>(tuDepth, static_cast<uint8_t>(log2CU - 2));
        pps.bUseDQP = rng() & 1;
        pps.maxCuDQPDepth = 0;
        slice.m_sliceQp = static_cast<int>(rng() % 52);
        static const uint8_t kChroma[5] = {PLANAR_IDX, VER_IDX, HOR_IDX, DC_IDX, DM_CHROMA_IDX};
        for (uint32_t p = 0; p < 256; ++p) {
            cu.m_predMode[p >> 2] = MODE_INTRA;
            cu.m_lumaIntraDir[p] = static_cast<uint8_t>(rng() % 35);
        }
        for (uint32_t p = 0; p < parts; ++p) {
            cu.m_log2CUSize[p >> 2] = static_cast<uint8_t>(log2CU);
            cu.m_cuDepth[p >> 2] = static_cast<uint8_t>(6 - log2CU);
            cu.m_partSize[p >> 2] = partSize;
            cu.m_tqBypass[p >> 2] = 0;
            cu.m_qp[p >> 2] = static_cast<int8_t>(rng() % 52);
            cu.m_chromaIntraDir[p] = kChroma[rng() % 5];
            cu.m_tuDepth[p] = tuDepth;
            // Chroma CBFs set on most CUs, so chroma has bits to leave out.
            for (int t = 0; t < 3; ++t) {
                cu.m_cbf[t][p] = static_cast<uint8_t>((rng() % 4 ? 0x1F : 0) & rng());
                cu.m_transformSkip[t][p] = 0;
            }
        }
        for (int t = 0; t < 3; ++t) {
            const uint32_t n = t ? parts * 16 / 4 : parts * 16;
            for (uint32_t j = 0; j < n; ++j) {
                int v = rng() % 4 ? 0 : 1 + static_cast<int>(rng() % 5);
                if (j % 16 == 0 && !v) v = 1;
                cu.m_trCoeff[t][j] = static_cast<coeff_t>((rng() & 1) ? -v : v);
            }
        }
        if (i == 0) {
            std::ostringstream m;
            m << (1 << log2CU) << "x" << (1 << log2CU) << (partSize == SIZE_NxN ? " NxN" : " 2Nx2N") << " tu depth "
              << int(tuDepth) << (iSlice ? " I slice" : " P slice") << (fastRdo2 ? " zqFastRDO2" : "");
            out.firstCase = m.str();
        }

        // Prediction information and residual, as the intra search costs
        // them, by the estimators and by the writer on the CU as 4:0:0...
        cu.m_chromaFormat = X265_CSP_I400;
        start();
        const uint64_t from = writer.m_fracBits;
        uint8_t startStates[sizeof writer.m_contextState];
        std::memcpy(startStates, writer.m_contextState, sizeof startStates);
        bool dqpW = pps.bUseDQP, dqpE = pps.bUseDQP;
        writer.codePredInfo(cu, 0);
        writer.codeCoeff(cu, 0, dqpW, depthRange);
        cu.m_chromaFormat = X265_CSP_I420;
        estimator.estPredInfo(cu, 0);
        estimator.estCoeff(cu, 0, dqpE, depthRange, false);
        out.asLumaWriter += same() && dqpW == dqpE;
        const uint64_t estimate = estimator.m_fracBits - from;

        // ...and on the CU as it is, from the same states.
        std::memcpy(writer.m_contextState, startStates, sizeof startStates);
        std::memcpy(estimator.m_contextState, startStates, sizeof startStates);
        writer.m_fracBits = estimator.m_fracBits = from;
        const uint64_t from2 = from;
        dqpW = dqpE = pps.bUseDQP;
        writer.codePredInfo(cu, 0);
        writer.codeCoeff(cu, 0, dqpW, depthRange);
        estimator.estPredInfo(cu, 0);
        estimator.estCoeff(cu, 0, dqpE, depthRange, false);
        out.asFullWriter += same() && dqpW == dqpE;
        out.belowFullWriter += estimate < writer.m_fracBits - from2;
    }
    cu.m_cuLeft = cu.m_cuAbove = nullptr;
    pool.destroy();
    return out;
}

NeighbourSkipRule neighbourSkipRule(int aboveMode, int leftMode, bool bSlice, int fastSkipInter, int recursionSkip) {
    x265_param param;
    defaultsForCtu64(param);
    param.bFastSkipDecision2 = 1;
    param.bFastSkipInter = fastSkipInter;
    param.bEnableFastRecursionSkip = recursionSkip;
    // A neighbour of mode -1 is not there.
    const int aboveSkip = aboveMode < 0 ? -1 : aboveMode == MODE_SKIP;
    const int leftSkip = leftMode < 0 ? -1 : leftMode == MODE_SKIP;
    const ZqNeighbourSkipRule r = zqNeighbourSkipRule(aboveSkip, leftSkip, param, bSlice ? B_SLICE : P_SLICE);
    NeighbourSkipRule out;
    out.sseLevel = r.sseLevel;
    out.recursionFactor = r.recursionFactor;
    out.deferMerge = r.deferMerge;
    return out;
}

}  // namespace hevcext_ref
