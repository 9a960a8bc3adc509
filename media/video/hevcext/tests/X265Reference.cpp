#include "media/video/hevcext/tests/X265Reference.h"

#include "common.h"
#include "constants.h"
#include "cpu.h"
#include "primitives.h"
#include "cudata.h"
#include "scalinglist.h"
#include "quant.h"
#include "entropy.h"
#include "framedata.h"
#include "slice.h"
#include "sao.h"
#include "lowres.h"
#include "slicetype.h"
#include "zqanalysis.h"
#include "analysis.h"

#include "media/video/hevcext/CalcVar.h"
#include "media/video/hevcext/CoeffScanFast.h"
#include "media/video/hevcext/InterpFilters.h"
#include "media/video/hevcext/SaoStats.h"
// The analysis' own records and those of our decision kernels in one unit:
// a name both gave a type of their own would be two definitions of one type
// in the library, whose inline members the linker merges as one, and here
// it does not compile.
#include "media/video/hevcext/FastCuDecision.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace x265 {

// Friend of the entropy coder: runs writers and estimators side by side.
struct ZqEntropyCheck {
    Entropy writer, estimator;
    x265_param param;
    CUDataMemPool pool;
    CUData cu;
    FrameData frame;
    Slice slice;
    SPS sps;

    ZqEntropyCheck() {
        hevcext_ref::defaultsForCtu64(param);
        pool.log2CtuSize = param.maxLog2CUSize;
        pool.create(0, X265_CSP_I420, 1, false);
        cu.initialize(pool, 0, param, 0);
        frame.m_param = &param;
        cu.m_encData = &frame;
        slice.m_sps = &sps;
        cu.m_slice = &slice;
    }
    ~ZqEntropyCheck() { pool.destroy(); }

    void start(std::mt19937& rng) {
        for (auto& c : writer.m_contextState) c = static_cast<uint8_t>(rng() % 126);
        std::memcpy(estimator.m_contextState, writer.m_contextState, sizeof writer.m_contextState);
        writer.m_fracBits = estimator.m_fracBits = rng() % 100000;
    }
    bool same() const {
        return writer.m_fracBits == estimator.m_fracBits &&
               !std::memcmp(writer.m_contextState, estimator.m_contextState, sizeof writer.m_contextState);
    }

    static hevcext_ref::EstimatorCheck check(unsigned seed, int cases) {
        std::mt19937 rng(seed);
        hevcext_ref::EstimatorCheck out;
        ZqEntropyCheck k;
        CUData& cu = k.cu;
        auto record = [&](const char* what, int i) {
            ++out.mismatches;
            if (out.firstMismatch.empty()) {
                std::ostringstream m;
                m << what << " case " << i;
                out.firstMismatch = m.str();
            }
        };
        for (int i = 0; i < cases; ++i, ++out.cases) {
            const int op = i % 12;
            k.start(rng);
            const uint32_t v = rng() % 40;
            uint8_t ctx = static_cast<uint8_t>(rng() % 126);
            uint8_t ctxCopy = ctx;
            uint8_t* wm = k.writer.m_contextState;
            uint8_t* em = k.estimator.m_contextState;
            const char* what = "";
            switch (op) {
                case 0:
                    what = "bin";
                    k.writer.encodeBin(v & 1, ctx);
                    k.estimator.estimateBin(v & 1, ctxCopy);
                    if (ctx != ctxCopy) record(what, i);
                    break;
                case 1:
                    what = "bypass bins";
                    k.writer.encodeBinsEP(0, static_cast<int>(v % 16));
                    k.estimator.estimateBinsEP(v % 16);
                    break;
                case 2:
                    what = "terminating bin";
                    k.writer.encodeBinTrm(v & 1);
                    k.estimator.estimateBinTrm(v & 1);
                    break;
                case 3: {
                    what = "unary max symbol";
                    const uint32_t maxSym = 1 + rng() % 8, sym = rng() % (maxSym + 1);
                    k.writer.writeUnaryMaxSymbol(sym, wm + 10, 1, maxSym);
                    k.estimator.estimateUnaryMaxSymbol(sym, em + 10, 1, maxSym);
                    break;
                }
                case 4:
                    what = "exp-Golomb";
                    k.writer.writeEpExGolomb(v * 37, v % 3);
                    k.estimator.estimateEpExGolomb(v * 37, v % 3);
                    break;
                case 5: {
                    what = "SAO offset";
                    SaoCtuParam p;
                    p.typeIdx = static_cast<int>(rng() % 6) - 1;  // off, four edge classes, band
                    p.bandPos = rng() % 32;
                    for (int j = 0; j < SAO_NUM_OFFSET; ++j) {
                        const int mag = static_cast<int>(rng() % 8);
                        p.offset[j] = p.typeIdx == SAO_BO ? ((rng() & 1) ? -mag : mag) : (j < 2 ? mag : -mag);
                    }
                    const int plane = static_cast<int>(rng() % 3);
                    k.writer.codeSaoOffset(p, plane);
                    k.estimator.estSaoOffset(p, plane);
                    int o[4] = {p.offset[0], p.offset[1], p.offset[2], p.offset[3]};
                    if (p.typeIdx >= 0 && p.typeIdx < SAO_BO) {
                        k.writer.codeSaoOffsetEO(o, p.typeIdx, plane);
                        k.estimator.estSaoOffsetEO(o, p.typeIdx, plane);
                    } else if (p.typeIdx == SAO_BO) {
                        k.writer.codeSaoOffsetBO(o, static_cast<int>(p.bandPos), plane);
                        k.estimator.estSaoOffsetBO(o, static_cast<int>(p.bandPos), plane);
                    }
                    break;
                }
                case 6:
                    what = "motion-vector difference";
                    cu.m_mvd[v & 1][0] = MV(static_cast<int16_t>(static_cast<int>(rng() % 601) - 300),
                                            static_cast<int16_t>((rng() % 3) ? 0 : static_cast<int>(rng() % 9) - 4));
                    k.writer.codeMvd(cu, 0, v & 1);
                    k.estimator.estMvd(cu, 0, v & 1);
                    break;
                case 7:
                    what = "reference index";
                    k.slice.m_numRefIdx[0] = 1 + static_cast<int>(rng() % 4);
                    cu.m_refIdx[0][0] = static_cast<int8_t>(rng() % k.slice.m_numRefIdx[0]);
                    k.writer.codeRefFrmIdxPU(cu, 0, 0);
                    k.estimator.estRefFrmIdxPU(cu, 0, 0);
                    break;
                case 8:
                    what = "merge index";
                    k.slice.m_maxNumMergeCand = 1 + rng() % 5;
                    cu.m_mvpIdx[0][0] = static_cast<uint8_t>(rng() % k.slice.m_maxNumMergeCand);
                    k.writer.codeMergeIndex(cu, 0);
                    k.estimator.estMergeIndex(cu, 0);
                    break;
                case 9:
                    what = "inter direction";
                    cu.m_interDir[0] = static_cast<uint8_t>(1 + rng() % 3);
                    cu.m_cuDepth[0] = static_cast<uint8_t>(rng() % 4);
                    cu.m_partSize[0] = static_cast<uint8_t>(rng() % 2 ? SIZE_2Nx2N : SIZE_2NxN);
                    cu.m_log2CUSize[0] = static_cast<uint8_t>(3 + rng() % 4);
                    k.writer.codeInterDir(cu, 0);
                    k.estimator.estInterDir(cu, 0);
                    break;
                default: {
                    what = "partition shape";
                    const uint32_t depth = rng() % 4;
                    cu.m_predMode[0] = static_cast<uint8_t>((rng() % 4) ? MODE_INTER : MODE_INTRA);
                    cu.m_partSize[0] = static_cast<uint8_t>(rng() % 8);
                    cu.m_log2CUSize[0] = static_cast<uint8_t>(6 - depth);
                    k.sps.maxAMPDepth = rng() % 4;
                    k.writer.codePartSize(cu, 0, depth);
                    k.estimator.estPartSize(cu, 0, depth);
                    break;
                }
            }
            if (!k.same()) record(what, i);
        }
        return out;
    }

    static hevcext_ref::CoeffCost coeffCost(const hevcext_ref::CoeffCase& c) {
        if (!primitives.scanPosLastFast) {
            x265_param p;
            x265_param_default(&p);
            // As the first encoder of a process with the extension kernels asked for.
            p.bOpenZQSIMD = 1;
            p.logLevel = X265_LOG_NONE;
            x265_setup_primitives(&p);
        }
        ZqEntropyCheck k;
        PPS pps;
        std::memset(&pps, 0, sizeof pps);
        pps.bSignHideEnabled = c.signHiding;
        k.slice.m_pps = &pps;
        CUData& cu = k.cu;
        cu.m_predMode[0] = MODE_INTER;
        cu.m_tqBypass[0] = 0;
        cu.m_log2CUSize[0] = static_cast<uint8_t>(X265_MAX(c.log2Size, 3));
        cu.m_chromaIntraDir[0] = DM_CHROMA_IDX;
        std::mt19937 rng(c.seed);
        k.start(rng);
        const int gt1 = (c.luma ? 0 : NUM_ONE_FLAG_CTX_LUMA) + OFF_ONE_FLAG_CTX + 1;
        k.writer.m_contextState[gt1] = k.estimator.m_contextState[gt1] = c.gt1State;
        uint8_t before[MAX_OFF_CTX_MOD];
        std::memcpy(before, k.estimator.m_contextState, sizeof before);
        const TextType t = c.luma ? TEXT_LUMA : TEXT_CHROMA_U;
        const uint64_t w0 = k.writer.m_fracBits, e0 = k.estimator.m_fracBits;
        k.writer.codeCoeffNxN(cu, c.coeff, 0, c.log2Size, t);
        if (c.exact)
            k.estimator.estCoeffNxN(cu, c.coeff, 0, c.log2Size, t, c.fastSigFlags);
        else
            k.estimator.estCoeffNxNFast(cu, c.coeff, 0, c.log2Size, t, c.fastSigFlags);
        hevcext_ref::CoeffCost out;
        out.bits = k.estimator.m_fracBits - e0;
        out.writerBits = k.writer.m_fracBits - w0;
        out.levelContextsKept = !std::memcmp(before + OFF_ONE_FLAG_CTX, k.estimator.m_contextState + OFF_ONE_FLAG_CTX,
                                             NUM_ONE_FLAG_CTX + NUM_ABS_FLAG_CTX);
        out.otherContextsAsWriter = true;
        for (int i = 0; i < MAX_OFF_CTX_MOD; ++i)
            if ((i < OFF_ONE_FLAG_CTX || i >= OFF_ABS_FLAG_CTX + NUM_ABS_FLAG_CTX) &&
                k.estimator.m_contextState[i] != k.writer.m_contextState[i])
                out.otherContextsAsWriter = false;
        out.levelContextsAsWriter =
            !std::memcmp(k.writer.m_contextState + OFF_ONE_FLAG_CTX, k.estimator.m_contextState + OFF_ONE_FLAG_CTX,
                         NUM_ONE_FLAG_CTX + NUM_ABS_FLAG_CTX);
        out.allContextsAsWriter =
            !std::memcmp(k.writer.m_contextState, k.estimator.m_contextState, sizeof k.writer.m_contextState);
        return out;
    }

    // A transform tree within the writer's rules from (absPartIdx, depth,
    // log2Size): implied splits taken, forbidden ones not, the rest random.
    static void randomTree(CUData& cu, const SPS& sps, std::mt19937& rng, uint32_t absPartIdx, uint32_t depth,
                           uint32_t log2Size, const uint32_t depthRange[2]) {
        bool split;
        if (cu.isIntra(0) && cu.m_partSize[0] != SIZE_2Nx2N && log2Size == MIN_LOG2_CU_SIZE)
            split = true;
        else if (cu.isInter(0) && cu.m_partSize[0] != SIZE_2Nx2N && !depth && sps.quadtreeTUMaxDepthInter == 1)
            split = true;
        else if (log2Size > depthRange[1])
            split = true;
        else if (log2Size == sps.quadtreeTULog2MinSize || log2Size == depthRange[0])
            split = false;
        else
            split = rng() % 3 == 0;
        const uint32_t parts = 1u << ((log2Size - 2) * 2);
        if (!split) {
            for (uint32_t i = 0; i < parts; ++i) cu.m_tuDepth[absPartIdx + i] = static_cast<uint8_t>(depth);
            return;
        }
        for (uint32_t q = 0; q < 4; ++q)
            randomTree(cu, sps, rng, absPartIdx + q * parts / 4, depth + 1, log2Size - 1, depthRange);
    }

    static hevcext_ref::TreeCheck checkTree(unsigned seed, int cases) {
        if (!primitives.scanPosLastFast) {
            x265_param p;
            x265_param_default(&p);
            p.bOpenZQSIMD = 1;
            p.logLevel = X265_LOG_NONE;
            x265_setup_primitives(&p);
        }
        std::mt19937 rng(seed);
        hevcext_ref::TreeCheck out;
        ZqEntropyCheck k;
        PPS pps;
        std::memset(&pps, 0, sizeof pps);
        k.slice.m_pps = &pps;
        CUData& cu = k.cu;
        const int chromaFormat = cu.m_chromaFormat;
        for (int i = 0; i < cases; ++i, ++out.r.cases) {
            const uint32_t log2CU = 3 + rng() % 4;
            const uint32_t parts = 1u << ((log2CU - 2) * 2);
            const bool intra = rng() % 3 == 0;
            uint8_t partSize = SIZE_2Nx2N;
            if (intra && log2CU == 3 && (rng() & 1))
                partSize = SIZE_NxN;
            else if (!intra && rng() % 3 == 0)
                partSize = (rng() & 1) ? SIZE_2NxN : SIZE_Nx2N;
            cu.m_chromaFormat = (rng() % 4 == 0) ? X265_CSP_I400 : chromaFormat;
            k.sps.quadtreeTULog2MinSize = 2;
            k.sps.quadtreeTUMaxDepthInter = 1 + rng() % 3;
            pps.bSignHideEnabled = rng() & 1;
            pps.bTransformSkipEnabled = rng() & 1;
            pps.bUseDQP = rng() & 1;
            pps.maxCuDQPDepth = 0;
            k.slice.m_sliceQp = static_cast<int>(rng() % 52);
            const uint8_t merge = (!intra && (rng() & 1)) ? 1 : 0;
            for (uint32_t p = 0; p < parts; ++p) {
                cu.m_log2CUSize[p >> 2] = static_cast<uint8_t>(log2CU);
                cu.m_cuDepth[p >> 2] = static_cast<uint8_t>(6 - log2CU);
                cu.m_predMode[p >> 2] = static_cast<uint8_t>(intra ? MODE_INTRA : MODE_INTER);
                cu.m_partSize[p >> 2] = partSize;
                cu.m_mergeFlag[p] = merge;
                cu.m_tqBypass[p >> 2] = 0;
                cu.m_qp[p >> 2] = static_cast<int8_t>(rng() % 52);
                cu.m_lumaIntraDir[p] = static_cast<uint8_t>(rng() % 35);
                static const uint8_t chromaModes[5] = {0, 1, 10, 26, DM_CHROMA_IDX};
                cu.m_chromaIntraDir[p] = chromaModes[rng() % 5];
                for (int t = 0; t < 3; ++t) {
                    // Sparse CBFs: a few depths set per component.
                    cu.m_cbf[t][p] = static_cast<uint8_t>(rng() & rng() & 0x1F);
                    cu.m_transformSkip[t][p] = static_cast<uint8_t>(rng() % 4 == 0);
                }
            }
            const uint32_t depthRange[2] = {2, 5};
            randomTree(cu, k.sps, rng, 0, 0, log2CU, depthRange);
            // Coefficients: every run of 16 (each block's start) holds one.
            for (int t = 0; t < 3; ++t) {
                const uint32_t n = t ? parts * 16 / 4 : parts * 16;
                for (uint32_t j = 0; j < n; ++j) {
                    const uint32_t r = rng() % 100;
                    int v = r < 70   ? 0
                            : r < 90 ? 1
                            : r < 97 ? 2 + static_cast<int>(rng() % 4)
                                     : static_cast<int>(rng() % 700);
                    if (j % 16 == 0 && !v) v = 1 + static_cast<int>(rng() % 3);
                    cu.m_trCoeff[t][j] = static_cast<coeff_t>((rng() & 1) ? -v : v);
                }
            }
            k.start(rng);
            const uint64_t before = k.estimator.m_fracBits;
            bool dqpW = pps.bUseDQP, dqpE = pps.bUseDQP;
            k.writer.codeCoeff(cu, 0, dqpW, depthRange);
            k.estimator.estCoeff(cu, 0, dqpE, depthRange, false);
            if (!k.same() || dqpW != dqpE) {
                ++out.r.mismatches;
                if (out.r.firstMismatch.empty()) {
                    std::ostringstream m;
                    m << "transform tree case " << i << " (" << (1 << log2CU) << "x" << (1 << log2CU)
                      << (intra ? " intra" : " inter") << " part " << int(partSize)
                      << (cu.m_chromaFormat == X265_CSP_I400 ? " 4:0:0" : " 4:2:0") << ")";
                    out.r.firstMismatch = m.str();
                }
            }
            // The root CBF and the transform flags alone are a few bits.
            if (k.estimator.m_fracBits - before > 40 * 32768) ++out.withCoefficients;

            // One chroma CBF and one delta QP on their own.
            k.start(rng);
            const TextType tt = (rng() & 1) ? TEXT_CHROMA_U : TEXT_CHROMA_V;
            const uint32_t tuDepth = rng() % (log2CU - 1);
            const bool lowest = rng() & 1;
            k.writer.codeQtCbfChroma(cu, 0, tt, tuDepth, lowest);
            k.estimator.estQtCbfChroma(cu, 0, tt, tuDepth, lowest);
            k.writer.codeDeltaQP(cu, 0);
            k.estimator.estDeltaQP(cu, 0);
            if (!k.same()) {
                ++out.r.mismatches;
                if (out.r.firstMismatch.empty()) {
                    std::ostringstream m;
                    m << "chroma CBF or delta QP case " << i << " (QP " << int(cu.m_qp[0]) << " against "
                      << k.slice.m_sliceQp << ")";
                    out.r.firstMismatch = m.str();
                }
            }
        }
        cu.m_chromaFormat = chromaFormat;
        return out;
    }

    static hevcext_ref::PredictionCheck checkPrediction(unsigned seed, int cases) {
        std::mt19937 rng(seed);
        hevcext_ref::PredictionCheck out;
        ZqEntropyCheck k;
        CUData& cu = k.cu;
        const int chromaFormat = cu.m_chromaFormat;
        // The left neighbour of the CU (at the CTU's corner) is the record
        // itself, so the most probable luma modes also come from random data
        // outside the CU; above the CTU nothing is read.
        k.slice.m_param = &k.param;
        cu.m_absIdxInCTU = 0;
        cu.m_cuLeft = &cu;
        cu.m_cuAbove = &cu;
        auto record = [&](const char* what, int i, uint32_t log2CU, int part) {
            ++out.r.mismatches;
            if (out.r.firstMismatch.empty()) {
                std::ostringstream m;
                m << what << " case " << i << " (" << (1 << log2CU) << "x" << (1 << log2CU) << " part " << part << ")";
                out.r.firstMismatch = m.str();
            }
        };
        static const int kFormats[3] = {X265_CSP_I420, X265_CSP_I400, X265_CSP_I444};
        for (int i = 0; i < cases; ++i, ++out.r.cases) {
            const uint32_t log2CU = 3 + rng() % 4;
            const uint32_t parts = 1u << ((log2CU - 2) * 2);
            const bool intra = rng() % 2 == 0;
            cu.m_chromaFormat = kFormats[rng() % 3];
            k.slice.m_sliceType = (rng() & 1) ? B_SLICE : P_SLICE;
            k.slice.m_numRefIdx[0] = 1 + static_cast<int>(rng() % 4);
            k.slice.m_numRefIdx[1] = 1 + static_cast<int>(rng() % 4);
            k.slice.m_maxNumMergeCand = 1 + rng() % 5;
            uint8_t partSize = SIZE_2Nx2N;
            if (intra)
                partSize = (log2CU == 3 && (rng() & 1)) ? SIZE_NxN : SIZE_2Nx2N;
            else if (log2CU == 3)
                partSize = static_cast<uint8_t>(rng() % 3);  // 2Nx2N, 2NxN, Nx2N
            else {
                static const uint8_t kInter[7] = {SIZE_2Nx2N, SIZE_2NxN,  SIZE_Nx2N, SIZE_2NxnU,
                                                  SIZE_2NxnD, SIZE_nLx2N, SIZE_nRx2N};
                partSize = kInter[rng() % 7];
            }
            // Random neighbours everywhere in the record, then the CU over them.
            for (uint32_t p = 0; p < 256; ++p) {
                cu.m_predMode[p >> 2] = static_cast<uint8_t>((rng() % 3) ? MODE_INTRA : MODE_INTER);
                cu.m_lumaIntraDir[p] = static_cast<uint8_t>(rng() % 35);
            }
            static const uint8_t kChroma[5] = {PLANAR_IDX, VER_IDX, HOR_IDX, DC_IDX, DM_CHROMA_IDX};
            for (uint32_t p = 0; p < parts; ++p) {
                cu.m_log2CUSize[p >> 2] = static_cast<uint8_t>(log2CU);
                cu.m_cuDepth[p >> 2] = static_cast<uint8_t>(6 - log2CU);
                cu.m_predMode[p >> 2] = static_cast<uint8_t>(intra ? MODE_INTRA : MODE_INTER);
                cu.m_partSize[p >> 2] = partSize;
                // Modes repeat often enough to hit the most probable ones.
                cu.m_lumaIntraDir[p] = static_cast<uint8_t>((rng() & 1) ? rng() % 35 : kChroma[rng() % 4]);
                cu.m_chromaIntraDir[p] = (rng() % 3) ? kChroma[rng() % 5] : static_cast<uint8_t>(rng() % 35);
            }
            if (!intra) {
                const uint32_t numPU = cu.getNumPartInter(0);
                for (uint32_t pu = 0, sub = 0; pu < numPU; pu++, sub += cu.getPUOffset(pu, 0)) {
                    const uint8_t merge = rng() % 3 == 0;
                    uint8_t dir = k.slice.isInterB() ? static_cast<uint8_t>(1 + rng() % 3) : 1;
                    if (log2CU == 3 && partSize != SIZE_2Nx2N && dir == 3) dir = static_cast<uint8_t>(1 + (rng() & 1));
                    // The PU's values over all its parts (the writer reads its first).
                    const uint32_t end = pu + 1 < numPU ? sub + cu.getPUOffset(pu + 1, 0) : parts;
                    for (uint32_t p = sub; p < end && p < parts; ++p) {
                        cu.m_mergeFlag[p] = merge;
                        cu.m_interDir[p] = dir;
                    }
                    cu.m_mergeFlag[sub] = merge;
                    cu.m_interDir[sub] = dir;
                    for (int l = 0; l < 2; ++l) {
                        cu.m_refIdx[l][sub] = static_cast<int8_t>(rng() % k.slice.m_numRefIdx[l]);
                        cu.m_mvd[l][sub] =
                            MV(static_cast<int16_t>(static_cast<int>(rng() % 601) - 300),
                               static_cast<int16_t>((rng() % 3) ? static_cast<int>(rng() % 41) - 20 : 0));
                        cu.m_mvpIdx[l][sub] = static_cast<uint8_t>(rng() & 1);
                    }
                    if (merge) cu.m_mvpIdx[0][sub] = static_cast<uint8_t>(rng() % k.slice.m_maxNumMergeCand);
                    out.merged += merge;
                    out.bi += !merge && dir == 3;
                }
                ++out.inter;
                out.interB += k.slice.isInterB();
            } else {
                ++out.intra;
                out.intraNxN444 += partSize == SIZE_NxN && cu.m_chromaFormat == X265_CSP_I444;
                uint32_t preds[3];
                cu.getIntraDirLumaPredictor(0, preds);
                const uint32_t d = cu.m_lumaIntraDir[0];
                out.lumaOutsideMpm += d != preds[0] && d != preds[1] && d != preds[2];
            }

            // The whole CU.
            k.start(rng);
            k.writer.codePredInfo(cu, 0);
            k.estimator.estPredInfo(cu, 0);
            if (!k.same()) record("prediction info", i, log2CU, partSize);
            if (!intra) {
                k.start(rng);
                k.writer.codePUWise(cu, 0);
                k.estimator.estPUWise(cu, 0);
                if (!k.same()) record("motion data", i, log2CU, partSize);
                continue;
            }
            // As the intra search asks: the luma mode of one PU, the chroma
            // mode against the allowed list.
            const uint32_t q = (partSize == SIZE_NxN ? rng() % 4 : 0) * (parts / 4);
            k.start(rng);
            k.writer.codeIntraDirLumaAng(cu, q, false);
            k.estimator.estIntraDirLumaAng(cu, q, false);
            uint32_t modes[NUM_CHROMA_MODE];
            cu.getAllowedChromaDir(q, modes);
            cu.m_chromaIntraDir[q] = static_cast<uint8_t>(modes[rng() % NUM_CHROMA_MODE]);
            k.writer.codeIntraDirChroma(cu, q, modes);
            k.estimator.estIntraDirChroma(cu, q, modes);
            if (!k.same()) record("intra modes of one PU", i, log2CU, partSize);
        }
        cu.m_chromaFormat = chromaFormat;
        cu.m_cuLeft = cu.m_cuAbove = nullptr;
        return out;
    }

    static hevcext_ref::ModeCosts modeCosts(uint8_t state) {
        ZqEntropyCheck k;
        CUData& cu = k.cu;
        cu.m_absIdxInCTU = 0;
        cu.m_cuLeft = cu.m_cuAbove = nullptr;
        cu.m_log2CUSize[0] = 4;
        cu.m_partSize[0] = SIZE_2Nx2N;
        cu.m_predMode[0] = MODE_INTRA;
        // No neighbours: planar, DC and vertical are the most probable modes.
        cu.m_lumaIntraDir[0] = 18;
        hevcext_ref::ModeCosts c{};
        k.estimator.m_contextState[OFF_ADI_CTX] = state;
        uint64_t before = k.estimator.m_fracBits;
        k.estimator.estIntraDirLumaAng(cu, 0, true);
        c.lumaOutsideMpm = k.estimator.m_fracBits - before;
        for (int other = 0; other < 2; ++other) {
            k.estimator.m_contextState[OFF_CHROMA_PRED_CTX] = state;
            cu.m_chromaIntraDir[0] = other ? HOR_IDX : DM_CHROMA_IDX;
            before = k.estimator.m_fracBits;
            k.estimator.estIntraDirChroma(cu, 0, nullptr);
            (other ? c.chromaOther : c.chromaDerived) = k.estimator.m_fracBits - before;
        }
        return c;
    }

    static hevcext_ref::EstimateCosts costs() {
        ZqEntropyCheck k;
        hevcext_ref::EstimateCosts c{};
        std::mt19937 rng(1);
        k.start(rng);
        uint64_t before = k.estimator.m_fracBits;
        k.estimator.estimateEpExGolomb(5, 1);
        c.expGolomb5Order1 = k.estimator.m_fracBits - before;
        before = k.estimator.m_fracBits;
        k.estimator.estimateEpExGolomb(0, 0);
        c.expGolomb0Order0 = k.estimator.m_fracBits - before;
        // Merge index 4 of 5: one context bin then the bypass bins.
        k.slice.m_maxNumMergeCand = 5;
        k.cu.m_mvpIdx[0][0] = 4;
        uint8_t ctx = k.estimator.m_contextState[OFF_MERGE_IDX_EXT_CTX];
        const uint64_t bin = sbacGetEntropyBits(ctx, 1);
        before = k.estimator.m_fracBits;
        k.estimator.estMergeIndex(k.cu, 0);
        c.mergeIndex4Of5Bypass = k.estimator.m_fracBits - before - bin;
        // Reference index 1 of 2: one context bin only.
        k.slice.m_numRefIdx[0] = 2;
        k.cu.m_refIdx[0][0] = 1;
        ctx = k.estimator.m_contextState[OFF_REF_NO_CTX];
        c.refIdx1Of2OneContextBin = sbacGetEntropyBits(ctx, 1);
        before = k.estimator.m_fracBits;
        k.estimator.estRefFrmIdx(k.cu, 0, 0);
        c.refIdx1Of2Bins = k.estimator.m_fracBits - before;
        // A zero difference: the two greater-than-0 flags on one context.
        k.cu.m_mvd[0][0] = MV(0, 0);
        uint8_t s = k.estimator.m_contextState[OFF_MV_RES_CTX];
        c.mvdZeroTwoBins = sbacGetEntropyBits(s, 0);
        s = sbacNext(s, 0);
        c.mvdZeroTwoBins += sbacGetEntropyBits(s, 0);
        before = k.estimator.m_fracBits;
        k.estimator.estMvd(k.cu, 0, 0);
        c.mvdZero = k.estimator.m_fracBits - before;
        return c;
    }
};

}  // namespace x265

namespace hevcext_ref {

void defaultsForCtu64(x265_param& param) {
    x265_param_default(&param);
    param.maxCUSize = 64;
    param.maxLog2CUSize = 6;
    param.unitSizeDepth = 4;
    param.num4x4Partitions = 256;
    param.maxCUDepth = 3;
}

namespace {

const int kSquare[4] = {x265::LUMA_8x8, x265::LUMA_16x16, x265::LUMA_32x32, x265::LUMA_64x64};
const int kBlock[4] = {x265::BLOCK_8x8, x265::BLOCK_16x16, x265::BLOCK_32x32, x265::BLOCK_64x64};

Primitives pick(const x265::EncoderPrimitives& p) {
    Primitives out{};
    out.scanPosLast = p.scanPosLast;
    out.costCoeffNxN = p.costCoeffNxN;
    for (int i = 0; i < 4; ++i) {
        const auto& pu = p.pu[kSquare[i]];
        out.luma[i] =
            LumaFilters{pu.luma_hpp, pu.luma_hps, pu.luma_vpp, pu.luma_vps, pu.luma_vsp, pu.luma_vss, pu.luma_hvpp};
        out.var[i] = p.cu[kBlock[i]].var;
        out.dct[i] = p.cu[x265::BLOCK_4x4 + i].dct;
    }
    return out;
}

}  // namespace

bool analysisInstallerFillsItsEntries() {
    static x265::EncoderPrimitives p;
    std::memset(&p, 0, sizeof p);
    x265::setupAnalysisPrimitives_c(p);
    const x265::calc_var_t variance[] = {x265::calc_var_4_c, x265::calc_var_8_c, x265::calc_var_16_c,
                                         x265::calc_var_32_c, x265::calc_var_64_c};
    for (int i = 0; i < 5; ++i)
        if (p.cu[x265::BLOCK_4x4 + i].calc_var != variance[i]) return false;
    return p.scanPosLastFast == x265::scanPosLastFast_c && p.costCoeffNxNFast == x265::costCoeffNxNFast_c;
}

bool whtEntriesFollowSa8dAndAreFilled() {
    using CU = x265::EncoderPrimitives::CU;
    if (offsetof(CU, wht_ordered) != offsetof(CU, sa8d) + sizeof(x265::pixelcmp_t) ||
        offsetof(CU, wht_dif_ordered) != offsetof(CU, wht_ordered) + sizeof(x265::wht_t) ||
        offsetof(CU, check_th) != offsetof(CU, wht_dif_ordered) + sizeof(x265::wht_dif_t))
        return false;
    static x265::EncoderPrimitives p;
    std::memset(&p, 0, sizeof p);
    x265::setupAnalysisPrimitives_c(p);
    for (int i = 0; i < 5; ++i) {
        const CU& cu = p.cu[x265::BLOCK_4x4 + i];
        if (cu.check_th == nullptr || (i < 2) != (cu.wht_ordered != nullptr) ||
            (i < 2) != (cu.wht_dif_ordered != nullptr))
            return false;
    }
    return true;
}

const Primitives& portable() {
    static const Primitives prims = [] {
        static x265::EncoderPrimitives p;
        x265::setupCPrimitives(p);
        return pick(p);
    }();
    return prims;
}

const Primitives& native() {
    static const Primitives prims = [] {
        static x265::EncoderPrimitives p;
        x265::setupCPrimitives(p);
        const int cpuMask = static_cast<int>(x265::cpu_detect(false));
        x265::setupInstrinsicPrimitives(p, cpuMask);
        x265::setupAssemblyPrimitives(p, cpuMask);
        return pick(p);
    }();
    return prims;
}

EstimatorCheck checkRateEstimators(unsigned seed, int cases) { return x265::ZqEntropyCheck::check(seed, cases); }
TreeCheck checkTransformEstimators(unsigned seed, int cases) { return x265::ZqEntropyCheck::checkTree(seed, cases); }
PredictionCheck checkPredictionEstimators(unsigned seed, int cases) {
    return x265::ZqEntropyCheck::checkPrediction(seed, cases);
}
ModeCosts modeCosts(uint8_t state) { return x265::ZqEntropyCheck::modeCosts(state); }

EstimateCosts estimateCosts() { return x265::ZqEntropyCheck::costs(); }

CoeffCost fastCoeffCost(const CoeffCase& c) { return x265::ZqEntropyCheck::coeffCost(c); }

uint32_t entropyBits(uint8_t state, int bin) { return x265::g_entropyBits[state ^ bin]; }

bool installedSixTap() { return x265::primitives.pu[x265::LUMA_16x16].luma_6tap_hpp != nullptr; }

const uint16_t* scan4x4(int scanType) { return x265::g_scan4x4[scanType]; }

const uint16_t* scanOrder(int scanType, int log2Size) { return x265::g_scanOrder[scanType][log2Size - 2]; }

const uint16_t* scanOrderCG(int scanType, int log2Groups) { return x265::g_scanOrderCG[scanType][log2Groups]; }

namespace {

void ensurePrimitives() {
    x265_param p;
    x265_param_default(&p);
    // As the first encoder of a process with the extension kernels asked for.
    p.bOpenZQSIMD = 1;
    p.logLevel = X265_LOG_NONE;
    x265::x265_setup_primitives(&p);
}

}  // namespace
}  // namespace hevcext_ref

namespace x265 {
// Stock x265's portable routine (encoder/sao.cpp).
void saoCuStatsBO_c(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY, int32_t* stats,
                    int32_t* count);
}  // namespace x265

namespace hevcext_ref {

void saoBandStats(bool stock, const int16_t* diff, const uint8_t* rec, intptr_t stride, int endX, int endY,
                  int32_t* stats, int32_t* count) {
    ensurePrimitives();
    (stock ? x265::saoCuStatsBO_c : x265::primitives.saoCuStatsBO)(diff, rec, stride, endX, endY, stats, count);
}

bool installedSaoBandStats() {
    ensurePrimitives();
    return x265::primitives.saoCuStatsBO == (x265::zqCpuHasAvx2() ? x265::saoCuStatsBO_avx2 : x265::saoCuStatsBO_lanes);
}

bool installedScanPosLastGroups() {
    ensurePrimitives();
    return x265::primitives.scanPosLastFast == x265::scanPosLastFast_groups;
}

int scanPosLastFastInstalledFor(bool openZqSimd, bool avx2, bool bmi2) {
    ensurePrimitives();
    x265::EncoderPrimitives table = x265::primitives;
    x265::setupAnalysisPrimitives_c(table);
    const int cpuMask = (avx2 ? X265_CPU_AVX2 : 0) | (bmi2 ? X265_CPU_BMI2 : 0);
    x265::setupZqSimdPrimitives(table, openZqSimd ? 1 : 0, cpuMask);
    const x265::scanPosLastFast_t f = table.scanPosLastFast;
    return f == x265::scanPosLastFast_c           ? 0
           : f == x265::scanPosLastFast_groups    ? 1
           : f == x265::scanPosLastFast_avx2_bmi2 ? 2
                                                  : 3;
}

int sixTapInstalledFor(bool openZqSimd, bool avx2) {
    ensurePrimitives();
    x265::EncoderPrimitives table = x265::primitives;
    for (int part = 0; part < x265::NUM_PU_SIZES; ++part) {
        auto& pu = table.pu[part];
        pu.luma_6tap_hpp = nullptr;
        pu.luma_6tap_hps = nullptr;
        pu.luma_6tap_vpp = nullptr;
        pu.luma_6tap_vsp = nullptr;
        pu.luma_6tap_hvpp = nullptr;
    }
    x265::setupZqSimdPrimitives(table, openZqSimd ? 1 : 0, avx2 ? X265_CPU_AVX2 : 0);
    const int parts[] = {x265::LUMA_8x8, x265::LUMA_16x16, x265::LUMA_32x32, x265::LUMA_64x64};
    bool all = true, any = false;
    for (int part : parts) {
        const auto& pu = table.pu[part];
        const bool set =
            pu.luma_6tap_hpp && pu.luma_6tap_hps && pu.luma_6tap_vpp && pu.luma_6tap_vsp && pu.luma_6tap_hvpp;
        all = all && set;
        any = any || pu.luma_6tap_hpp || pu.luma_6tap_hps || pu.luma_6tap_vpp || pu.luma_6tap_vsp || pu.luma_6tap_hvpp;
    }
    return all ? 1 : any ? 2 : 0;
}

bool installedScanPosLastVector() {
    ensurePrimitives();
    return x265::primitives.scanPosLastFast == x265::scanPosLastFast_avx2_bmi2;
}

namespace {

x265::scanPosLastFast_t g_heldFastScan = nullptr;
bool g_fastScanByStock = false;
std::atomic<long> g_fastScanCalls[4];

int countedFastScan(const uint16_t* scan, const int16_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum, int numSig,
                    const uint16_t* scanCG4x4, const int trSize) {
    const int sizeIdx = trSize == 4 ? 0 : trSize == 8 ? 1 : trSize == 16 ? 2 : 3;
    g_fastScanCalls[sizeIdx].fetch_add(1, std::memory_order_relaxed);
    if (!g_fastScanByStock) return g_heldFastScan(scan, coeff, coeffFlag, coeffNum, numSig, scanCG4x4, trSize);
    uint16_t coeffSign[MLS_GRP_NUM];
    return x265::primitives.scanPosLast(scan, coeff, coeffSign, coeffFlag, coeffNum, numSig, scanCG4x4, trSize);
}

}  // namespace

void startFastScanCount(bool stockScan) {
    ensurePrimitives();
    if (!g_heldFastScan) g_heldFastScan = x265::primitives.scanPosLastFast;
    g_fastScanByStock = stockScan;
    for (auto& c : g_fastScanCalls) c.store(0);
    x265::primitives.scanPosLastFast = countedFastScan;
}

FastScanCounts endFastScanCount() {
    FastScanCounts out;
    if (g_heldFastScan) x265::primitives.scanPosLastFast = g_heldFastScan;
    g_heldFastScan = nullptr;
    for (int i = 0; i < 4; ++i) out.bySize[i] = g_fastScanCalls[i].load();
    return out;
}

QuantRun quantizeBlocks(unsigned seed, int blocks, int rdoqLevel, bool signHiding, bool stockScan) {
    using namespace x265;
    QuantRun out;
    ensurePrimitives();
    ZqEntropyCheck k;
    k.param.rdoqLevel = rdoqLevel;
    PPS pps;
    std::memset(&pps, 0, sizeof pps);
    pps.bSignHideEnabled = signHiding;
    k.slice.m_pps = &pps;
    k.sps.quadtreeTULog2MaxSize = 5;
    CUData& cu = k.cu;
    cu.m_tqBypass[0] = 0;
    cu.m_tuDepth[0] = 0;
    cu.m_chromaFormat = X265_CSP_I420;
    ScalingList scaling;
    if (!scaling.init()) return out;
    // Flat quantization, as the encoder sets it up without scaling lists (the
    // record leaves the flag to its owner).
    scaling.m_bEnabled = false;
    scaling.setupQuantMatrices(X265_CSP_I420);
    Quant quant;
    // Psycho-visual RD quantization where the search does it.
    if (!quant.init(rdoqLevel ? 1.0 : 0.0, scaling, k.estimator)) return out;
    std::mt19937 rng(seed);
    alignas(64) int16_t residual[32 * 32];
    alignas(64) int16_t coeff[32 * 32];
    alignas(64) pixel fenc[32 * 32];
    startFastScanCount(stockScan);
    for (uint32_t log2 = 2; log2 <= 5; ++log2)
        for (int b = 0; b < blocks; ++b) {
            const bool intra = b % 2;
            k.slice.m_sliceType = intra && b % 4 == 1 ? I_SLICE : P_SLICE;
            cu.m_predMode[0] = static_cast<uint8_t>(intra ? MODE_INTRA : MODE_INTER);
            cu.m_lumaIntraDir[0] = static_cast<uint8_t>(rng() % 35);
            cu.m_log2CUSize[0] = static_cast<uint8_t>(X265_MAX(log2, 3u));
            k.start(rng);
            const uint32_t n = 1u << log2;
            k.estimator.estBit(k.estimator.m_estBitsSbac, log2, true);
            quant.setQPforQuant(cu, static_cast<int>(12 + rng() % 30));
            // Residuals from flat to busy: a smooth part and sparse spikes.
            const int spread = 1 + static_cast<int>(rng() % 120);
            for (uint32_t i = 0; i < n * n; ++i) {
                const int r = static_cast<int>(rng() % (2 * spread + 1)) - spread;
                residual[i] = static_cast<int16_t>(rng() % 8 == 0 ? r * 3 : r / 4);
                fenc[i] = static_cast<pixel>(rng() % 256);
            }
            const uint32_t numSig = quant.transformNxN(cu, fenc, n, residual, n, coeff, log2, TEXT_LUMA, 0, false);
            out.numSig.push_back(numSig);
            out.coeff.insert(out.coeff.end(), coeff, coeff + n * n);
        }
    out.scans = endFastScanCount();
    return out;
}

namespace {

int qpelCost(bool large, const uint8_t* const planes[4], intptr_t stride, bool hme, const uint8_t* fenc,
             intptr_t blockOffset, int mvx, int mvy, bool satd) {
    ensurePrimitives();
    x265::ReferencePlanes ref;
    for (int i = 0; i < 4; i++) {
        (hme ? ref.lowerResPlane : ref.lowresPlane)[i] = const_cast<pixel*>(planes[i]);
    }
    ref.lumaStride = hme ? stride * 2 : stride;
    const int part = large && x265::zqLowresCuSize() == 16 ? x265::LUMA_16x16 : x265::LUMA_8x8;
    x265::pixelcmp_t cmp = satd ? x265::primitives.pu[part].satd : x265::primitives.pu[part].sad;
    const x265::MV mv(mvx, mvy);
    pixel* f = const_cast<pixel*>(fenc);
    return large ? ref.lowresQPelCost_LargeCu(f, blockOffset, mv, cmp, hme)
                 : ref.lowresQPelCost(f, blockOffset, mv, cmp, hme);
}

// The lookahead's cost functions are for its own use.
struct Lookahead : x265::LookaheadTLD {
    using LookaheadTLD::weightCostLuma;
    using LookaheadTLD::weightCostLumaLargeCu;
};

uint32_t weightCost(bool large, const WeightCase& c) {
    ensurePrimitives();
    x265::Lowres cur, ref;
    cur.fpelPlane[0] = const_cast<pixel*>(c.cur);
    cur.lumaStride = ref.lumaStride = c.stride;
    cur.width = c.width;
    cur.lines = c.lines;
    cur.intraCost = const_cast<int32_t*>(c.intraCost);
    cur.frameNum = 1;
    ref.frameNum = 0;
    ref.buffer[0] = const_cast<pixel*>(c.ref);
    ref.fpelPlane[0] = const_cast<pixel*>(c.ref) + c.refOrigin;
    Lookahead tld;
    std::vector<pixel> weighted;
    if (c.weighted) {
        weighted.resize(static_cast<size_t>(c.stride) * c.paddedLines);
        tld.paddedLines = c.paddedLines;
        tld.wbuffer[0] = weighted.data();
        cur.weightedRef[1].fpelPlane[0] = weighted.data() + c.refOrigin;
    }
    x265::WeightParam wp;
    wp.log2WeightDenom = static_cast<uint32_t>(c.log2Denom);
    wp.inputWeight = c.weight;
    wp.inputOffset = c.offset;
    wp.wtPresent = c.weighted;
    const uint32_t cost = large ? tld.weightCostLumaLargeCu(cur, ref, wp) : tld.weightCostLuma(cur, ref, wp);
    tld.wbuffer[0] = nullptr;  // ours, not the lookahead's
    return cost;
}

}  // namespace

void setLowresCuSize(int size) { x265::zqSetLowresCuSize(size); }

int lowresQPelCost(const uint8_t* const planes[4], intptr_t stride, bool hme, const uint8_t* fenc, intptr_t blockOffset,
                   int mvx, int mvy, bool satd) {
    return qpelCost(true, planes, stride, hme, fenc, blockOffset, mvx, mvy, satd);
}

int stockLowresQPelCost(const uint8_t* const planes[4], intptr_t stride, bool hme, const uint8_t* fenc,
                        intptr_t blockOffset, int mvx, int mvy, bool satd) {
    return qpelCost(false, planes, stride, hme, fenc, blockOffset, mvx, mvy, satd);
}

int satd(int size, const uint8_t* a, intptr_t sa, const uint8_t* b, intptr_t sb) {
    ensurePrimitives();
    return x265::primitives.pu[size == 16 ? x265::LUMA_16x16 : x265::LUMA_8x8].satd(a, sa, b, sb);
}

uint32_t weightCostLuma(const WeightCase& c) { return weightCost(true, c); }
uint32_t stockWeightCostLuma(const WeightCase& c) { return weightCost(false, c); }

bool glfsFastSkip(int option, const SkipStats ctus[5], int depth, uint64_t rdCost, double ratio) {
    const uint64_t* avg[5];
    const uint32_t* count[5];
    for (int i = 0; i < 5; ++i) {
        avg[i] = ctus[i].present ? ctus[i].avgCost : nullptr;
        count[i] = ctus[i].present ? ctus[i].count : nullptr;
    }
    return x265::zqGlfsFastSkip(option, avg, count, static_cast<uint32_t>(depth), rdCost, ratio);
}

bool controlCuRange(const DepthRangeCase& c) {
    int32_t mcc[5];
    for (int i = 0; i < 5; ++i) mcc[i] = c.refMcc[i];
    return x265::zqControlCuRange(c.mode, c.useMc, x265::P_SLICE, c.qp, c.qp, static_cast<uint32_t>(c.depth),
                                  static_cast<uint32_t>(c.minDepth), x265::MODE_INTER, c.bestSa8dCost, c.mccValue, mcc,
                                  c.refPresent, c.lowresCost);
}

uint32_t minDepthByLowres(int mode, int ctuQp, int depth, uint32_t minDepth, const int32_t* intraCost,
                          const int32_t* interCost, int blocksInRow, int blocksInCol, int x, int y,
                          int64_t* lowresCost) {
    return x265::zqMinDepthByLowres(mode, ctuQp, static_cast<uint32_t>(depth), minDepth, intraCost, interCost,
                                    blocksInRow, blocksInCol, 3, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                    lowresCost);
}

bool skipDetect(const uint32_t* const count[5], int depth, const uint8_t* src, intptr_t stride, int log2Size,
                uint32_t* sd, uint32_t* mean) {
    return x265::zqSkipDetect(count, static_cast<uint32_t>(depth), src, stride, static_cast<uint32_t>(log2Size), sd,
                              mean);
}

void mccCountCu(int32_t* counts, int picWidth, int picHeight, int ctuSize, int cuX, int cuY, int log2Size, int depth,
                int predMode, const MccPu* pus, int numPu) {
    x265::ZqMccPu p[4] = {};
    for (int i = 0; i < numPu && i < 4; ++i) {
        p[i].merge = pus[i].merge;
        for (int l = 0; l < 2; ++l) {
            p[i].refIdx[l] = static_cast<int8_t>(pus[i].refIdx[l]);
            p[i].mvx[l] = static_cast<int16_t>(pus[i].mvx[l]);
            p[i].mvy[l] = static_cast<int16_t>(pus[i].mvy[l]);
        }
    }
    const uint32_t perRow = static_cast<uint32_t>((picWidth + ctuSize - 1) / ctuSize);
    x265::zqMccCountCu(counts, picWidth, picHeight, static_cast<uint32_t>(ctuSize), perRow, cuX, cuY,
                       static_cast<uint32_t>(log2Size), static_cast<uint32_t>(depth), predMode, p,
                       numPu < 4 ? numPu : 4);
}

AnalysisRecordLayout analysisRecordLayout() {
    // Neither record is of standard layout (they hold x265's CU data and
    // pictures); GCC gives the offsets of their fields all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    using Mode = x265::Mode;
    using ModeDepth = x265::Analysis::ModeDepth;
    return {offsetof(Mode, sa8dBits),       offsetof(Mode, sa8dDistortion),       offsetof(Mode, coeffBits),
            offsetof(Mode, interThreshold), offsetof(ModeDepth, splitChildCount), offsetof(ModeDepth, downUpForced),
            offsetof(ModeDepth, minDepth)};
#pragma GCC diagnostic pop
}

}  // namespace hevcext_ref
