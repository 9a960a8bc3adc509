// Single-mode chroma coding of intra CUs: the chroma transform tree is coded
// for one mode only, the one derived from luma (or the mode the CU already
// carries), instead of every allowed mode.
#include "common.h"
#include "search.h"
#include "entropy.h"
#include "frame.h"
#include "picyuv.h"
#include "rdcost.h"
#include "media/video/hevcext/InterpFilters.h"

namespace X265_NS {

sse_t Search::estIntraPredChromaQT_satd(Mode& intraMode, const CUGeom& cuGeom) {
    CUData& cu = intraMode.cu;
    Yuv& reconYuv = intraMode.reconYuv;

    const uint32_t depth = cuGeom.depth;
    const uint32_t initTuDepth = cu.m_partSize[0] != SIZE_2Nx2N && m_csp == X265_CSP_I444;
    const uint32_t log2TrSize = cuGeom.log2CUSize - initTuDepth;
    const uint32_t absPartStep = cuGeom.numPartitions;
    const int size = partitionFromLog2Size(log2TrSize);
    sse_t totalDistortion = 0;

    TURecurse tuIterator((initTuDepth == 0) ? DONT_SPLIT : QUAD_SPLIT, absPartStep, 0);
    do {
        const uint32_t absPartIdxC = tuIterator.absPartIdxTURelCU;
        uint32_t modeList[NUM_CHROMA_MODE];
        bool fullList = true;
        if (cu.m_chromaIntraDir[0] != (uint8_t)ALL_IDX && !initTuDepth) {
            for (uint32_t l = 0; l < NUM_CHROMA_MODE; l++) modeList[l] = cu.m_chromaIntraDir[0];
            fullList = false;
        } else
            cu.getAllowedChromaDir(absPartIdxC, modeList);
        if (m_frame->m_fencPic->m_picCsp == X265_CSP_I400 && m_csp != X265_CSP_I400) {
            for (uint32_t l = 1; l < NUM_CHROMA_MODE; l++) modeList[l] = modeList[0];
            fullList = false;
        }
        const uint32_t mode = fullList ? modeList[NUM_CHROMA_MODE - 1] : modeList[0];

        m_entropyCoder.load(m_rqt[depth].cur);
        cu.setChromIntraDirSubParts(mode, absPartIdxC, depth + initTuDepth);
        Cost outCost;
        codeIntraChromaQt(intraMode, cuGeom, initTuDepth, absPartIdxC, outCost);

        // The section is priced as the search of every mode prices each one:
        // its direction bits and, on P and B slices, its flags and
        // coefficients. With one mode the price has nothing to beat; the
        // contexts it moved are put back before the function returns.
        if (m_slice->m_pps->bTransformSkipEnabled) m_entropyCoder.load(m_rqt[depth].cur);
        m_entropyCoder.resetBits();
        m_entropyCoder.estIntraDirChroma(cu, absPartIdxC, modeList);
        if (m_slice->m_sliceType != I_SLICE) {
            codeSubdivCbfQTChroma(cu, initTuDepth, absPartIdxC);
            codeCoeffQTChroma(cu, initTuDepth, absPartIdxC, TEXT_CHROMA_U);
            codeCoeffQTChroma(cu, initTuDepth, absPartIdxC, TEXT_CHROMA_V);
        }
        const uint32_t bits = m_entropyCoder.getNumberOfWrittenBits();
        [[maybe_unused]] const uint64_t cost = m_rdCost.m_psyRd
                                                   ? m_rdCost.calcPsyRdCost(outCost.distortion, bits, outCost.energy)
                                                   : m_rdCost.calcRdCost(outCost.distortion, bits);

        extractIntraResultChromaQT(cu, reconYuv, absPartIdxC, initTuDepth);

        if (!tuIterator.isLastSection()) {
            const uint32_t zorder = cuGeom.absPartIdx + absPartIdxC;
            PicYuv* reconPic = m_frame->m_reconPic;
            const uint32_t dststride = reconPic->m_strideC;
            primitives.chroma[m_csp].cu[size].copy_pp(reconPic->getCbAddr(cu.m_cuAddr, zorder), dststride,
                                                      reconYuv.getCbAddr(absPartIdxC), reconYuv.m_csize);
            primitives.chroma[m_csp].cu[size].copy_pp(reconPic->getCrAddr(cu.m_cuAddr, zorder), dststride,
                                                      reconYuv.getCrAddr(absPartIdxC), reconYuv.m_csize);
        }
        totalDistortion += outCost.distortion;
    } while (tuIterator.isNextSection());

    if (initTuDepth != 0) {
        uint32_t combCbfU = 0, combCbfV = 0;
        const uint32_t qNumParts = tuIterator.absPartIdxStep;
        for (uint32_t qIdx = 0, qPartIdx = 0; qIdx < 4; ++qIdx, qPartIdx += qNumParts) {
            combCbfU |= cu.getCbf(qPartIdx, TEXT_CHROMA_U, 1);
            combCbfV |= cu.getCbf(qPartIdx, TEXT_CHROMA_V, 1);
        }
        cu.m_cbf[1][0] |= combCbfU;
        cu.m_cbf[2][0] |= combCbfV;
    }

    m_entropyCoder.load(m_rqt[depth].cur);
    return totalDistortion;
}

}  // namespace X265_NS

// Chroma coded once a CTU is decided ("zqFastRDO2"): the mode decision ran
// on luma alone; every CU that is not a skip gets its chroma here, in coding
// order, so intra CUs predict from the final chroma of the CUs before them.
#include "analysis.h"
#include "framedata.h"
#include "media/video/hevcext/ZqCtuRecords.h"

namespace X265_NS {

void Search::residualQTChromaInter(Mode& mode, const CUGeom& cuGeom, uint32_t absPartIdx, uint32_t tuDepth) {
    CUData& cu = mode.cu;
    const uint32_t log2TrSize = cuGeom.log2CUSize - tuDepth;

    if (tuDepth < cu.m_tuDepth[absPartIdx]) {
        const uint32_t qNumParts = 1 << (log2TrSize - 1 - LOG2_UNIT_SIZE) * 2;
        uint32_t ucbf = 0, vcbf = 0;
        for (uint32_t qIdx = 0, qPartIdx = absPartIdx; qIdx < 4; ++qIdx, qPartIdx += qNumParts) {
            residualQTChromaInter(mode, cuGeom, qPartIdx, tuDepth + 1);
            ucbf |= cu.getCbf(qPartIdx, TEXT_CHROMA_U, tuDepth + 1);
            vcbf |= cu.getCbf(qPartIdx, TEXT_CHROMA_V, tuDepth + 1);
        }
        cu.m_cbf[1][absPartIdx] |= ucbf << tuDepth;
        cu.m_cbf[2][absPartIdx] |= vcbf << tuDepth;
        return;
    }

    // A 4x4 luma unit of 4:2:0 or 4:2:2 has its chroma coded, for all four
    // units, with the first of them.
    uint32_t log2TrSizeC = log2TrSize - m_hChromaShift;
    uint32_t tuDepthC = tuDepth;
    if (log2TrSizeC < 2) {
        if (absPartIdx & 3) return;
        log2TrSizeC = 2;
        tuDepthC--;
    }

    const uint32_t absPartIdxStep = cuGeom.numPartitions >> tuDepthC * 2;
    const uint32_t setCbf = 1 << tuDepth;
    const uint32_t sizeIdxC = log2TrSizeC - 2;
    const uint32_t coeffOffsetC = (absPartIdx << (LOG2_UNIT_SIZE * 2)) >> (m_hChromaShift + m_vChromaShift);
    const bool splitIntoSubTUs = m_csp == X265_CSP_I422;
    ShortYuv& resiYuv = m_rqt[cuGeom.depth].tmpResiYuv;
    const Yuv* fencYuv = mode.fencYuv;
    const uint32_t strideResiC = resiYuv.m_csize;

    if (m_param->rdoqLevel) m_entropyCoder.estBit(m_entropyCoder.m_estBitsSbac, log2TrSizeC, false);

    for (uint32_t chromaId = TEXT_CHROMA_U; chromaId <= TEXT_CHROMA_V; chromaId++) {
        const TextType ttype = (TextType)chromaId;
        coeff_t* coeffCur = cu.m_trCoeff[chromaId] + coeffOffsetC;
        TURecurse tuIterator(splitIntoSubTUs ? VERTICAL_SPLIT : DONT_SPLIT, absPartIdxStep, absPartIdx);
        do {
            const uint32_t absPartIdxC = tuIterator.absPartIdxTURelCU;
            const uint32_t subTUOffset = tuIterator.section << (log2TrSizeC * 2);
            cu.setTransformSkipPartRange(0, ttype, absPartIdxC, tuIterator.absPartIdxStep);

            int16_t* curResi = resiYuv.getChromaAddr(chromaId, absPartIdxC);
            const pixel* fenc = fencYuv->getChromaAddr(chromaId, absPartIdxC);
            const uint32_t numSig = m_zqNoChromaResidual ? 0
                                                         : m_quant.transformNxN(cu, fenc, fencYuv->m_csize, curResi,
                                                                                strideResiC, coeffCur + subTUOffset,
                                                                                log2TrSizeC, ttype, absPartIdxC, false);
            if (numSig) {
                m_quant.invtransformNxN(cu, curResi, strideResiC, coeffCur + subTUOffset, log2TrSizeC, ttype, false,
                                        false, numSig);
                cu.setCbfPartRange(setCbf, ttype, absPartIdxC, tuIterator.absPartIdxStep);
            } else {
                primitives.cu[sizeIdxC].blockfill_s[strideResiC % 64 == 0](curResi, strideResiC, 0);
                cu.setCbfPartRange(0, ttype, absPartIdxC, tuIterator.absPartIdxStep);
            }
        } while (tuIterator.isNextSection());
        if (splitIntoSubTUs) offsetSubTUCBFs(cu, ttype, tuDepth, absPartIdx);
    }
}

// Whether a CU may code a chroma residual without changing the QP the
// decoder derives for it and for the CUs after it in its quantization group:
// the first CU of a group that codes a residual signals the QP of all the
// group's CUs from it on, so that must be the QP they were coded with.
static bool zqChromaResidualKeepsQp(const CUData& ctu, const CUGeom& cuGeom) {
    const PPS& pps = *ctu.m_slice->m_pps;
    if (!pps.bUseDQP || cuGeom.depth <= pps.maxCuDQPDepth) return true;
    const uint32_t qgParts = ctu.m_numPartitions >> (pps.maxCuDQPDepth * 2);
    const uint32_t qgEnd = (cuGeom.absPartIdx & ~(qgParts - 1)) + qgParts;
    const int8_t qp = ctu.m_qp[cuGeom.absPartIdx >> 2];
    for (uint32_t i = cuGeom.absPartIdx; i < qgEnd; i++)
        if (ctu.m_qp[i >> 2] != qp) return false;
    return true;
}

// The chroma fields of a CU into the CTU record (the rest is the decision's).
static void zqCopyChromaToCtu(const CUData& cu, CUData& ctu, uint32_t log2CUSize) {
    const uint32_t offset = cu.m_absIdxInCTU;
    const uint32_t n = cu.m_numPartitions;
    for (int c = 1; c <= 2; c++) {
        memcpy(ctu.m_cbf[c] + offset, cu.m_cbf[c], n);
        memcpy(ctu.m_transformSkip[c] + offset, cu.m_transformSkip[c], n);
        const uint32_t shift = cu.m_hChromaShift + cu.m_vChromaShift;
        memcpy(ctu.m_trCoeff[c] + ((offset << (LOG2_UNIT_SIZE * 2)) >> shift), cu.m_trCoeff[c],
               sizeof(coeff_t) * ((1u << (log2CUSize * 2)) >> shift));
    }
    memcpy(ctu.m_chromaIntraDir + offset, cu.m_chromaIntraDir, n);
    memcpy(ctu.m_tuDepth + offset, cu.m_tuDepth, n);
}

namespace {
// A decided leaf CU as the picture's CTU record holds it: its prediction
// data and luma's transform tree, coded flags and transform skips (chroma's
// cleared, for chroma to be coded). Only what the record does not keep (the
// reused analysis QPs, the distortion) comes from the encoder's CTU data.
void zqLeafFromRecord(CUData& cu, const CUData& ctu, const ZqCtuRecordView& r, const CUGeom& cuGeom, int csp) {
    const uint32_t absIdx = cuGeom.absPartIdx, n = cuGeom.numPartitions;
    cu.m_encData = ctu.m_encData;
    cu.m_slice = ctu.m_slice;
    cu.m_cuAddr = ctu.m_cuAddr;
    cu.m_cuPelX = ctu.m_cuPelX + g_zscanToPelX[absIdx];
    cu.m_cuPelY = ctu.m_cuPelY + g_zscanToPelY[absIdx];
    cu.m_absIdxInCTU = absIdx;
    cu.m_numPartitions = n;
    memcpy(cu.m_qpAnalysis, ctu.m_qpAnalysis + (absIdx >> 2), n >> 2);
    memcpy(cu.m_distortion, ctu.m_distortion + absIdx, n * sizeof(sse_t));
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t e = (absIdx + i) >> 2;
        cu.m_qp[i >> 2] = r.qp[e];
        cu.m_log2CUSize[i >> 2] = r.log2CUSize[e];
        cu.m_tqBypass[i >> 2] = r.tqBypass[e];
        cu.m_cuDepth[i >> 2] = r.cuDepth[e];
        cu.m_predMode[i >> 2] = r.predMode[e] & (MODE_INTRA | MODE_INTER);  // skip cleared
        cu.m_partSize[i >> 2] = r.partSize[e];
        cu.m_chromaIntraDir[i] = r.chromaIntraDir[e];
    }
    memcpy(cu.m_lumaIntraDir, r.lumaIntraDir + absIdx, n);
    memcpy(cu.m_mergeFlag, r.mergeFlag + absIdx, n);
    memcpy(cu.m_interDir, r.interDir + absIdx, n);
    for (int l = 0; l < 2; l++) {
        memcpy(cu.m_refIdx[l], r.refIdx[l] + absIdx, n);
        memcpy(cu.m_mvpIdx[l], r.mvpIdx[l] + absIdx, n);
        for (uint32_t i = 0; i < n; i++) {
            cu.m_mv[l][i].x = r.mv[l][2 * (absIdx + i)];
            cu.m_mv[l][i].y = r.mv[l][2 * (absIdx + i) + 1];
            cu.m_mvd[l][i].x = r.mvd[l][2 * (absIdx + i)];
            cu.m_mvd[l][i].y = r.mvd[l][2 * (absIdx + i) + 1];
        }
    }
    memcpy(cu.m_tuDepth, r.tuDepth + absIdx, n);
    memcpy(cu.m_cbf[0], r.cbf[0] + absIdx, n);
    memcpy(cu.m_transformSkip[0], r.transformSkip[0] + absIdx, n);
    if (csp != X265_CSP_I400)
        for (int c = 1; c <= 2; c++) {
            memset(cu.m_cbf[c], 0, n);
            memset(cu.m_transformSkip[c], 0, n);
        }
}
}  // namespace

void Analysis::reconCtuChroma(CUData& ctu, const CUGeom& cuGeom) {
    // What follows codes chroma; nothing of it is left out any more.
    m_zqDeferChroma = false;
    reconCuChroma(ctu, cuGeom);
    m_zqNoChromaResidual = false;
}

void Analysis::reconCuChroma(CUData& ctu, const CUGeom& cuGeom) {
    const uint32_t absPartIdx = cuGeom.absPartIdx;
    const uint32_t depth = cuGeom.depth;
    // The decided quadtree, modes and QPs as the picture's CTU record holds
    // them, by 8x8 block.
    const ZqCtuRecords* records = m_frame->m_encData->m_zqCtu;
    if (depth < zqRecordedDepth(records, ctu.m_cuAddr, absPartIdx) && depth < m_param->maxCUDepth) {
        for (uint32_t subPartIdx = 0; subPartIdx < 4; subPartIdx++) {
            const CUGeom& childGeom = *(&cuGeom + cuGeom.childOffset + subPartIdx);
            if (childGeom.flags & CUGeom::PRESENT) reconCuChroma(ctu, childGeom);
        }
        return;
    }

    // A skip CU keeps the chroma predicted while it was analysed.
    const uint8_t predMode = zqRecordedPredMode(records, ctu.m_cuAddr, absPartIdx);
    if (predMode == MODE_SKIP) return;

    ModeDepth& md = m_modeDepth[depth];
    const bool intra = predMode == MODE_INTRA;
    Mode& mode = intra ? md.pred[PRED_INTRA] : md.pred[PRED_2Nx2N];
    CUData& cu = mode.cu;
    // The CU as decided, luma's transform tree with it; chroma follows it.
    zqLeafFromRecord(cu, ctu, zqRecordView(records, ctu.m_cuAddr), cuGeom, m_csp);

    if (depth) m_modeDepth[0].fencYuv.fakeCopyPartToYuv(md.fencYuv, absPartIdx);
    setLambdaFromQP(ctu, zqRecordedQp(records, ctu.m_cuAddr, absPartIdx));
    m_zqNoChromaResidual = !zqChromaResidualKeepsQp(ctu, cuGeom);

    PicYuv& reconPic = *m_frame->m_reconPic;
    const int sizeIdx = cuGeom.log2CUSize - 2;
    if (intra) {
        // The mode derived from luma; the chroma transform tree follows luma's.
        estIntraPredChromaQT_satd(mode, cuGeom);
        for (int c = 1; c <= 2; c++)
            primitives.chroma[m_csp].cu[sizeIdx].copy_pp(reconPic.getChromaAddr(c, ctu.m_cuAddr, absPartIdx),
                                                         reconPic.m_strideC, mode.reconYuv.m_buf[c],
                                                         mode.reconYuv.m_csize);
    } else {
        // Without a luma residual the CU's transform tree was never coded;
        // chroma takes the shallowest tree the syntax allows for the CU.
        bool lumaCoded = false;
        for (uint32_t i = 0; i < cuGeom.numPartitions && !lumaCoded; i++) lumaCoded = cu.m_cbf[0][i] != 0;
        if (!lumaCoded) {
            const SPS& sps = *m_slice->m_sps;
            uint32_t tuDepth =
                cuGeom.log2CUSize > sps.quadtreeTULog2MaxSize ? cuGeom.log2CUSize - sps.quadtreeTULog2MaxSize : 0;
            if (cu.m_partSize[0] != SIZE_2Nx2N && sps.quadtreeTUMaxDepthInter == 1) tuDepth = X265_MAX(tuDepth, 1u);
            memset(cu.m_tuDepth, (int)tuDepth, cuGeom.numPartitions);
        }
        Yuv& predYuv = mode.predYuv;
        const uint32_t numPU = cu.getNumPartInter(0);
        for (uint32_t puIdx = 0; puIdx < numPU; puIdx++) {
            PredictionUnit pu(cu, cuGeom, puIdx);
            motionCompensation(cu, pu, predYuv, false, true);
        }
        ShortYuv& resiYuv = m_rqt[depth].tmpResiYuv;
        const Yuv& fencYuv = md.fencYuv;
        for (int c = 1; c <= 2; c++)
            primitives.chroma[m_csp].cu[sizeIdx].sub_ps(resiYuv.m_buf[c], resiYuv.m_csize, fencYuv.m_buf[c],
                                                        predYuv.m_buf[c], fencYuv.m_csize, predYuv.m_csize);
        m_entropyCoder.load(m_rqt[depth].cur);
        residualQTChromaInter(mode, cuGeom, 0, 0);
        for (int c = 1; c <= 2; c++) {
            pixel* dst = reconPic.getChromaAddr(c, ctu.m_cuAddr, absPartIdx);
            if (cu.m_cbf[c][0])
                primitives.chroma[m_csp].cu[sizeIdx].add_ps[0](dst, reconPic.m_strideC, predYuv.m_buf[c],
                                                               resiYuv.m_buf[c], predYuv.m_csize, resiYuv.m_csize);
            else
                primitives.chroma[m_csp].cu[sizeIdx].copy_pp(dst, reconPic.m_strideC, predYuv.m_buf[c],
                                                             predYuv.m_csize);
        }
    }
    zqCopyChromaToCtu(cu, ctu, cuGeom.log2CUSize);
    // The CTU record takes the CU's chroma too.
    ctu.zqRecordPart(absPartIdx, cuGeom.numPartitions);
}

/* The motion search's six-tap choice and its sub-pel interpolation, for
 * motion.cpp (compiled without the kernels' headers). */
bool zqMotionSixTap(int sixTapOption, int blockWidth) { return zqSixTapForSearch(sixTapOption, blockWidth); }

void zqMotionSubpel(int partEnum, const pixel* ref, intptr_t refStride, int mvx, int mvy, pixel* buf, int width,
                    bool sixTap) {
    const EncoderPrimitives::PU& pu = primitives.pu[partEnum];
    ZqLumaInterp entries;
    entries.luma_hpp = pu.luma_hpp;
    entries.luma_vpp = pu.luma_vpp;
    entries.luma_hvpp = pu.luma_hvpp;
    entries.luma_6tap_hpp = pu.luma_6tap_hpp;
    entries.luma_6tap_vpp = pu.luma_6tap_vpp;
    entries.luma_6tap_hvpp = pu.luma_6tap_hvpp;
    zqSubpelInterpolate(entries, ref, refStride, mvx, mvy, buf, width, sixTap);
}

}  // namespace X265_NS
