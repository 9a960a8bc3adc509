// Rate estimators of the speed extensions: each gives exactly the bit count
// and context evolution its writer gives in counting mode, without a
// bitstream and without testing for the counting mode per bin.
#include "common.h"
#include "entropy.h"
#include "cudata.h"
#include "slice.h"
#include "framedata.h"
#include "sao.h"
#include "contexts.h"
#include "primitives.h"
#include "quant.h"
#include "constants.h"

namespace X265_NS {

namespace {
const uint32_t kBypass = 32768;
// cu_qp_delta_abs: a truncated unary prefix of five bins, then an order-0
// Exp-Golomb suffix (as the writer codes it).
const uint32_t kDqpPrefixMax = 5;
const uint32_t kDqpSuffixOrder = 0;
// 8-bit video: SAO offsets are coded with a maximum of 1 << (8 - 5), minus 1.
const uint32_t kSaoMaxOffset = (1 << X265_MIN(X265_DEPTH - 5, 5)) - 1;

uint32_t expGolombLength(uint32_t symbol, uint32_t count) {
    uint32_t len = 0;
    while (symbol >= (uint32_t)(1 << count)) {
        len++;
        symbol -= 1 << count;
        count++;
    }
    return len + 1 + count;
}
}  // namespace

uint32_t Entropy::estimateBin(uint32_t binValue, uint8_t& ctxModel) {
    const uint32_t mstate = ctxModel;
    ctxModel = sbacNext(mstate, binValue);
    const uint32_t bits = sbacGetEntropyBits(mstate, binValue);
    m_fracBits += bits;
    return bits;
}

uint32_t Entropy::estimateBinsEP(uint32_t numBins) {
    const uint32_t bits = kBypass * numBins;
    m_fracBits += bits;
    return bits;
}

uint32_t Entropy::estimateBinTrm(uint32_t binValue) {
    const uint32_t bits = sbacGetEntropyBitsTrm(binValue);
    m_fracBits += bits;
    return bits;
}

uint32_t Entropy::estimateUnaryMaxSymbol(uint32_t symbol, uint8_t* scmModel, int offset, uint32_t maxSymbol) {
    uint32_t last = estimateBin(symbol ? 1 : 0, scmModel[0]);
    if (!symbol) return last;
    const bool codeLast = maxSymbol > symbol;
    while (--symbol) last = estimateBin(1, scmModel[offset]);
    if (codeLast) last = estimateBin(0, scmModel[offset]);
    return last;
}

uint32_t Entropy::estimateEpExGolomb(uint32_t symbol, uint32_t count) {
    return estimateBinsEP(expGolombLength(symbol, count));
}

uint64_t Entropy::estSaoMaxUvlc(uint32_t code, uint32_t maxSymbol) {
    const uint32_t len = code ? code + (maxSymbol > code ? 1 : 0) : 1;
    m_fracBits += (uint64_t)kBypass * len;
    return m_fracBits;
}

void Entropy::estMergeIndex(const CUData& cu, uint32_t absPartIdx) {
    const uint32_t numCand = cu.m_slice->m_maxNumMergeCand;
    if (numCand <= 1) return;
    const uint32_t idx = cu.m_mvpIdx[0][absPartIdx];
    estimateBin(idx != 0, m_contextState[OFF_MERGE_IDX_EXT_CTX]);
    if (idx) estimateBinsEP(idx - (idx == numCand - 1));
}

void Entropy::estInterDir(const CUData& cu, uint32_t absPartIdx) {
    const uint32_t interDir = cu.m_interDir[absPartIdx] - 1;
    const uint32_t ctx = cu.m_cuDepth[absPartIdx >> 2];
    if (cu.m_partSize[absPartIdx >> 2] == SIZE_2Nx2N || cu.m_log2CUSize[absPartIdx >> 2] != 3)
        estimateBin(interDir == 2 ? 1 : 0, m_contextState[OFF_INTER_DIR_CTX + ctx]);
    if (interDir < 2) estimateBin(interDir, m_contextState[OFF_INTER_DIR_CTX + 4]);
}

void Entropy::estRefFrmIdxPU(const CUData& cu, uint32_t absPartIdx, int list) {
    if (cu.m_slice->m_numRefIdx[list] < 2) return;
    estRefFrmIdx(cu, absPartIdx, list);
}

void Entropy::estRefFrmIdx(const CUData& cu, uint32_t absPartIdx, int list) {
    uint32_t ref = cu.m_refIdx[list][absPartIdx];
    estimateBin(ref > 0, m_contextState[OFF_REF_NO_CTX]);
    if (!ref) return;
    const uint32_t refNum = cu.m_slice->m_numRefIdx[list] - 2;
    if (!refNum) return;
    ref--;
    estimateBin(ref > 0, m_contextState[OFF_REF_NO_CTX + 1]);
    if (ref) estimateBinsEP(ref - (ref == refNum));
}

void Entropy::estMvd(const CUData& cu, uint32_t absPartIdx, int list) {
    const MV& mvd = cu.m_mvd[list][absPartIdx];
    const int hor = mvd.x, ver = mvd.y;
    const uint32_t horAbs = hor < 0 ? -hor : hor, verAbs = ver < 0 ? -ver : ver;
    estimateBin(hor != 0, m_contextState[OFF_MV_RES_CTX]);
    estimateBin(ver != 0, m_contextState[OFF_MV_RES_CTX]);
    if (hor) estimateBin(horAbs > 1, m_contextState[OFF_MV_RES_CTX + 1]);
    if (ver) estimateBin(verAbs > 1, m_contextState[OFF_MV_RES_CTX + 1]);
    uint32_t bypass = 0;
    if (hor) bypass += (horAbs > 1 ? expGolombLength(horAbs - 2, 1) : 0) + 1;
    if (ver) bypass += (verAbs > 1 ? expGolombLength(verAbs - 2, 1) : 0) + 1;
    estimateBinsEP(bypass);
}

void Entropy::estPartSize(const CUData& cu, uint32_t absPartIdx, uint32_t depth) {
    const PartSize partSize = (PartSize)cu.m_partSize[absPartIdx >> 2];
    const uint32_t maxDepth = cu.m_encData->m_param->maxCUDepth;
    if (cu.isIntra(absPartIdx)) {
        if (depth == maxDepth) estimateBin(partSize == SIZE_2Nx2N, m_contextState[OFF_PART_SIZE_CTX]);
        return;
    }
    const bool amp = cu.m_slice->m_sps->maxAMPDepth > depth;
    switch (partSize) {
        case SIZE_2Nx2N:
            estimateBin(1, m_contextState[OFF_PART_SIZE_CTX]);
            break;
        case SIZE_2NxN:
        case SIZE_2NxnU:
        case SIZE_2NxnD:
            estimateBin(0, m_contextState[OFF_PART_SIZE_CTX + 0]);
            estimateBin(1, m_contextState[OFF_PART_SIZE_CTX + 1]);
            if (amp) {
                estimateBin(partSize == SIZE_2NxN, m_contextState[OFF_PART_SIZE_CTX + 3]);
                if (partSize != SIZE_2NxN) estimateBinsEP(1);
            }
            break;
        case SIZE_Nx2N:
        case SIZE_nLx2N:
        case SIZE_nRx2N:
            estimateBin(0, m_contextState[OFF_PART_SIZE_CTX + 0]);
            estimateBin(0, m_contextState[OFF_PART_SIZE_CTX + 1]);
            if (depth == maxDepth && cu.m_log2CUSize[absPartIdx >> 2] != 3)
                estimateBin(1, m_contextState[OFF_PART_SIZE_CTX + 2]);
            if (amp) {
                estimateBin(partSize == SIZE_Nx2N, m_contextState[OFF_PART_SIZE_CTX + 3]);
                if (partSize != SIZE_Nx2N) estimateBinsEP(1);
            }
            break;
        default:
            break;
    }
}

// The offset part of an SAO parameter set: band offsets with their signs and
// the band position, or the four edge offsets with the class.
static void estSaoOffsetsBO(Entropy& e, const int* offset) {
    uint32_t signs = 0;
    for (int i = 0; i < SAO_NUM_OFFSET; i++) {
        e.estSaoMaxUvlc(abs(offset[i]), kSaoMaxOffset);
        signs += offset[i] != 0;
    }
    e.estimateBinsEP(signs + 5);
}

static void estSaoOffsetsEO(Entropy& e, const int* offset, int plane) {
    e.estSaoMaxUvlc(offset[0], kSaoMaxOffset);
    e.estSaoMaxUvlc(offset[1], kSaoMaxOffset);
    e.estSaoMaxUvlc(-offset[2], kSaoMaxOffset);
    e.estSaoMaxUvlc(-offset[3], kSaoMaxOffset);
    if (plane != 2) e.estimateBinsEP(2);
}

void Entropy::estSaoOffset(const SaoCtuParam& ctuParam, int plane) {
    const int typeIdx = ctuParam.typeIdx;
    if (plane != 2) {
        estimateBin(typeIdx >= 0, m_contextState[OFF_SAO_TYPE_IDX_CTX]);
        if (typeIdx >= 0) estimateBinsEP(1);
    }
    if (typeIdx == SAO_BO)
        estSaoOffsetsBO(*this, ctuParam.offset);
    else if (typeIdx >= 0)
        estSaoOffsetsEO(*this, ctuParam.offset, plane);
}

void Entropy::estSaoOffsetEO(int* offset, int /*typeIdx*/, int plane) {
    if (plane != 2) {
        estimateBin(1, m_contextState[OFF_SAO_TYPE_IDX_CTX]);
        estimateBinsEP(1);
    }
    estSaoOffsetsEO(*this, offset, plane);
}

void Entropy::estSaoOffsetBO(int* offset, int /*bandPos*/, int plane) {
    if (plane != 2) {
        estimateBin(1, m_contextState[OFF_SAO_TYPE_IDX_CTX]);
        estimateBinsEP(1);
    }
    estSaoOffsetsBO(*this, offset);
}

/* Residual coding of one block as the writer counts it. With fastSigFlags
 * the groups before the one holding the last coefficient cost their
 * significance flags without advancing the contexts. With fastLevels the
 * levels are approximated: the greater-than-one flags of the first eight
 * magnitudes all at one context of the group's set (read, not advanced),
 * their excess over one in bits, a sign bit per coefficient; no
 * greater-than-two flag, no remainder coding, no sign hiding. */
void Entropy::estResidual(const CUData& cu, const coeff_t* coeff, uint32_t absPartIdx, uint32_t log2TrSize,
                          TextType ttype, bool fastSigFlags, bool fastLevels) {
    const uint32_t trSize = 1 << log2TrSize;
    const uint32_t tqBypass = cu.m_tqBypass[absPartIdx >> 2];
    const int numSig = (int)primitives.cu[log2TrSize - 2].count_nonzero(coeff);
    X265_CHECK(numSig > 0, "cbf check fail\n");
    const bool bHideFirstSign = cu.m_slice->m_pps->bSignHideEnabled && !tqBypass;

    if (log2TrSize <= MAX_LOG2_TS_SIZE && !tqBypass && cu.m_slice->m_pps->bTransformSkipEnabled)
        estimateBin(cu.m_transformSkip[ttype][absPartIdx],
                    m_contextState[OFF_TRANSFORMSKIP_FLAG_CTX + (ttype ? NUM_TRANSFORMSKIP_FLAG_CTX : 0)]);

    const bool bIsLuma = ttype == TEXT_LUMA;
    TUEntropyCodingParameters codingParameters;
    cu.getTUEntropyCodingParameters(codingParameters, absPartIdx, log2TrSize, bIsLuma);

    uint8_t coeffNum[MLS_GRP_NUM];
    uint16_t coeffFlag[MLS_GRP_NUM];
    const int scanPosLast = primitives.scanPosLastFast(codingParameters.scan, coeff, coeffFlag, coeffNum, numSig,
                                                       g_scan4x4[codingParameters.scanType], trSize);
    const uint32_t posLast = codingParameters.scan[scanPosLast];
    const int lastScanSet = scanPosLast >> MLS_CG_SIZE;

    uint64_t sigCoeffGroupFlag64 = 0;
    for (int idx = 0; idx < lastScanSet; idx++)
        sigCoeffGroupFlag64 |= (uint64_t)(coeffNum[idx] != 0) << codingParameters.scanCG[idx];

    // Last position: context-coded prefixes, bypass suffixes.
    {
        uint32_t suffixLen = 0;
        uint32_t pos[2] = {posLast & (trSize - 1), posLast >> log2TrSize};
        if (codingParameters.scanType == SCAN_VER) std::swap(pos[0], pos[1]);
        int ctxIdx = bIsLuma ? (3 * (log2TrSize - 2) + (log2TrSize == 5)) : NUM_CTX_LAST_FLAG_XY_LUMA;
        const int ctxShift = bIsLuma ? (log2TrSize > 2) : (log2TrSize - 2);
        const uint32_t maxGroupIdx = (log2TrSize << 1) - 1;
        uint8_t* ctx = &m_contextState[OFF_CTX_LAST_FLAG_X];
        for (uint32_t i = 0; i < 2; i++, ctxIdx += NUM_CTX_LAST_FLAG_XY) {
            const uint32_t temp = g_lastCoeffTable[pos[i]];
            const uint32_t prefixOnes = temp & 15;
            for (uint32_t ctxLast = 0; ctxLast < prefixOnes; ctxLast++)
                estimateBin(1, ctx[ctxIdx + (ctxLast >> ctxShift)]);
            if (prefixOnes < maxGroupIdx) estimateBin(0, ctx[ctxIdx + (prefixOnes >> ctxShift)]);
            suffixLen += temp >> 4;
        }
        estimateBinsEP(suffixLen);
    }

    static const uint8_t table_cnt[5][SCAN_SET_SIZE] = {{2, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                                                        {2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
                                                        {2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0},
                                                        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                                                        {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8}};
    uint8_t* const baseCoeffGroupCtx = &m_contextState[OFF_SIG_CG_FLAG_CTX + (bIsLuma ? 0 : NUM_SIG_CG_FLAG_CTX)];
    uint8_t* const baseCtx =
        bIsLuma ? &m_contextState[OFF_SIG_FLAG_CTX] : &m_contextState[OFF_SIG_FLAG_CTX + NUM_SIG_FLAG_CTX_LUMA];
    int scanPosSigOff = scanPosLast - (lastScanSet << MLS_CG_SIZE) - 1;
    // +1: the vector forms of the significance primitive write one past.
    ALIGN_VAR_32(uint16_t, absCoeff[(1 << MLS_CG_SIZE) + 1]);
    absCoeff[0] = (uint16_t)abs(coeff[posLast]);
    uint32_t numNonZero = 1;
    uint32_t c1 = 1;  // greater-than-one state the previous group ended with

    for (int subSet = lastScanSet; subSet >= 0; subSet--) {
        const uint32_t subCoeffFlag = coeffFlag[subSet];
        uint32_t scanFlagMask = subCoeffFlag;
        const int subPosBase = subSet << MLS_CG_SIZE;
        if (subSet == lastScanSet) scanFlagMask >>= 1;

        const int cgBlkPos = codingParameters.scanCG[subSet];
        const int cgPosY = (uint32_t)cgBlkPos >> (log2TrSize - MLS_CG_LOG2_SIZE);
        const int cgPosX = cgBlkPos & ((1 << (log2TrSize - MLS_CG_LOG2_SIZE)) - 1);
        const uint64_t cgBlkPosMask = (uint64_t)1 << cgBlkPos;
        if (subSet == lastScanSet || !subSet)
            sigCoeffGroupFlag64 |= cgBlkPosMask;
        else {
            const uint32_t sigCoeffGroup = (sigCoeffGroupFlag64 & cgBlkPosMask) != 0;
            const uint32_t ctxSig = Quant::getSigCoeffGroupCtxInc(sigCoeffGroupFlag64, cgPosX, cgPosY, cgBlkPos,
                                                                  trSize >> MLS_CG_LOG2_SIZE);
            estimateBin(sigCoeffGroup, baseCoeffGroupCtx[ctxSig]);
        }

        if (scanPosSigOff >= 0 && (sigCoeffGroupFlag64 & cgBlkPosMask)) {
            const uint32_t patternSigCtx =
                Quant::calcPatternSigCtx(sigCoeffGroupFlag64, cgPosX, cgPosY, cgBlkPos, trSize >> MLS_CG_LOG2_SIZE);
            const uint32_t posOffset = (bIsLuma && subSet) ? 3 : 0;
            const uint8_t* tabSigCtx = table_cnt[(log2TrSize == 2) ? 4 : patternSigCtx];
            const int offset = codingParameters.firstSignificanceMapContext + posOffset;
            const uint32_t blkPosBase = codingParameters.scan[subPosBase];
            uint32_t sum;
            if (fastSigFlags && subSet != lastScanSet)
                sum = primitives.costCoeffNxNFast(g_scan4x4[codingParameters.scanType], &coeff[blkPosBase],
                                                  (intptr_t)trSize, absCoeff, tabSigCtx, scanFlagMask, baseCtx, offset,
                                                  subPosBase);
            else
                sum = primitives.costCoeffNxN(g_scan4x4[codingParameters.scanType], &coeff[blkPosBase],
                                              (intptr_t)trSize, absCoeff + numNonZero, tabSigCtx, scanFlagMask, baseCtx,
                                              offset, scanPosSigOff, subPosBase);
            m_fracBits += sum;
        }

        const uint32_t m = coeffNum[subSet];
        if (m > 0 && fastLevels) {
            const uint32_t ctxSet = ((subSet > 0) + bIsLuma) & 2;
            const uint8_t state =
                m_contextState[(bIsLuma ? 0 : NUM_ONE_FLAG_CTX_LUMA) + OFF_ONE_FLAG_CTX + 4 * ctxSet + 1];
            const uint32_t q = X265_MIN(m, (uint32_t)C1FLAG_NUMBER);
            uint32_t p = 0, r = 0;
            for (uint32_t i = 0; i < q; i++) {
                p += absCoeff[i] >= 2;
                r += absCoeff[i] - 1;
            }
            m_fracBits += (uint64_t)(m + r) << 15;
            m_fracBits += (q - p) * sbacGetEntropyBits(state, 0) + p * sbacGetEntropyBits(state, 1);
        } else if (m > 0) {
            unsigned long lastNZPosInCG, firstNZPosInCG;
            CLZ(lastNZPosInCG, subCoeffFlag);
            CTZ(firstNZPosInCG, subCoeffFlag);
            const bool signHidden = lastNZPosInCG - firstNZPosInCG >= SBH_THRESHOLD;
            const uint32_t ctxSet = (((subSet > 0) + bIsLuma) & 2) + !(c1 & 3);
            uint8_t* baseCtxMod =
                &m_contextState[(bIsLuma ? 0 : NUM_ONE_FLAG_CTX_LUMA) + OFF_ONE_FLAG_CTX + 4 * ctxSet];
            const uint32_t numC1Flag = X265_MIN(m, (uint32_t)C1FLAG_NUMBER);
            uint32_t sum = primitives.costC1C2Flag(absCoeff, numC1Flag, baseCtxMod,
                                                   (bIsLuma ? 0 : NUM_ABS_FLAG_CTX_LUMA - NUM_ONE_FLAG_CTX_LUMA) +
                                                       (OFF_ABS_FLAG_CTX - OFF_ONE_FLAG_CTX) - 3 * ctxSet);
            const uint32_t firstC2Idx = sum >> 28;
            c1 = (sum >> 26) & 3;
            m_fracBits += sum & 0x00FFFFFF;
            m_fracBits += (uint64_t)(m - ((bHideFirstSign && signHidden) ? 1 : 0)) << 15;
            if (m > firstC2Idx) m_fracBits += (uint64_t)primitives.costCoeffRemain(absCoeff, m, firstC2Idx) << 15;
        }

        numNonZero = 0;
        scanPosSigOff = (1 << MLS_CG_SIZE) - 1;
    }
}

void Entropy::estCoeffNxN(const CUData& cu, const coeff_t* coeff, uint32_t absPartIdx, uint32_t log2TrSize,
                          TextType ttype, bool fastSigFlags) {
    estResidual(cu, coeff, absPartIdx, log2TrSize, ttype, fastSigFlags, false);
}

void Entropy::estCoeffNxNFast(const CUData& cu, const coeff_t* coeff, uint32_t absPartIdx, uint32_t log2TrSize,
                              TextType ttype, bool fastSigFlags) {
    estResidual(cu, coeff, absPartIdx, log2TrSize, ttype, fastSigFlags, true);
}

void Entropy::estCoeffBlock(const CUData& cu, const coeff_t* coeff, uint32_t absPartIdx, uint32_t log2TrSize,
                            TextType ttype) {
    const x265_param* param = cu.m_encData->m_param;
    if (param->bFastRateEst)
        estCoeffNxNFast(cu, coeff, absPartIdx, log2TrSize, ttype, param->bFastCostCoeffNxN != 0);
    else
        estCoeffNxN(cu, coeff, absPartIdx, log2TrSize, ttype, param->bFastCostCoeffNxN != 0);
}

void Entropy::estDeltaQP(const CUData& cu, uint32_t absPartIdx) {
    int dqp = cu.m_qp[absPartIdx >> 2] - cu.getRefQP(absPartIdx);
    const int qpBdOffsetY = QP_BD_OFFSET;
    dqp = (dqp + 78 + qpBdOffsetY + (qpBdOffsetY / 2)) % (52 + qpBdOffsetY) - 26 - (qpBdOffsetY / 2);
    const uint32_t absDQp = (uint32_t)(dqp > 0 ? dqp : -dqp);
    estimateUnaryMaxSymbol(X265_MIN(absDQp, kDqpPrefixMax), &m_contextState[OFF_DELTA_QP_CTX], 1, kDqpPrefixMax);
    if (absDQp >= kDqpPrefixMax) estimateEpExGolomb(absDQp - kDqpPrefixMax, kDqpSuffixOrder);
    if (absDQp) estimateBinsEP(1);
}

void Entropy::estQtCbfChroma(const CUData& cu, uint32_t absPartIdx, TextType ttype, uint32_t tuDepth,
                             bool lowestLevel) {
    const uint32_t ctx = tuDepth + 2;
    const uint32_t log2TrSize = cu.m_log2CUSize[absPartIdx >> 2] - tuDepth;
    const bool canQuadSplit = log2TrSize - cu.m_hChromaShift > 2;
    // Units that can no longer split carry their parent's flag.
    const uint32_t lowestTUDepth = tuDepth + ((!lowestLevel && !canQuadSplit) ? 1 : 0);
    if (cu.m_chromaFormat == X265_CSP_I422 && (lowestLevel || !canQuadSplit)) {
        const uint32_t subTUDepth = lowestTUDepth + 1;
        const uint32_t tuNumParts = 1 << ((log2TrSize - LOG2_UNIT_SIZE) * 2 - 1);
        estimateBin(cu.getCbf(absPartIdx, ttype, subTUDepth), m_contextState[OFF_QT_CBF_CTX + ctx]);
        estimateBin(cu.getCbf(absPartIdx + tuNumParts, ttype, subTUDepth), m_contextState[OFF_QT_CBF_CTX + ctx]);
    } else
        estimateBin(cu.getCbf(absPartIdx, ttype, lowestTUDepth), m_contextState[OFF_QT_CBF_CTX + ctx]);
}

// The split flag of a transform unit where it is coded (the writer's rules
// for when it is implied).
void Entropy::estTransformSubdiv(const CUData& cu, uint32_t absPartIdx, uint32_t curDepth, uint32_t log2CurSize,
                                 const uint32_t depthRange[2], bool subdiv) {
    if (cu.isIntra(absPartIdx) && cu.m_partSize[absPartIdx >> 2] != SIZE_2Nx2N && log2CurSize == MIN_LOG2_CU_SIZE)
        return;
    if (cu.isInter(absPartIdx) && cu.m_partSize[absPartIdx >> 2] != SIZE_2Nx2N && !curDepth &&
        cu.m_slice->m_sps->quadtreeTUMaxDepthInter == 1)
        return;
    if (log2CurSize > depthRange[1]) return;
    if (log2CurSize == cu.m_slice->m_sps->quadtreeTULog2MinSize || log2CurSize == depthRange[0]) return;
    estimateBin(subdiv, m_contextState[OFF_TRANS_SUBDIV_FLAG_CTX + 5 - log2CurSize]);
}

void Entropy::estTransform(const CUData& cu, uint32_t absPartIdx, uint32_t curDepth, uint32_t log2CurSize,
                           bool& bCodeDQP, const uint32_t depthRange[2], bool passThrough) {
    const bool subdiv = cu.m_tuDepth[absPartIdx] > curDepth;
    estTransformSubdiv(cu, absPartIdx, curDepth, log2CurSize, depthRange, subdiv);

    const uint32_t hChromaShift = cu.m_hChromaShift;
    const uint32_t vChromaShift = cu.m_vChromaShift;
    const bool bSmallChroma = (log2CurSize - hChromaShift) < 2;
    if (!curDepth || !bSmallChroma) {
        const uint32_t parentIdx = absPartIdx & (0xFF << (log2CurSize + 1 - LOG2_UNIT_SIZE) * 2);
        if (!curDepth || cu.getCbf(parentIdx, TEXT_CHROMA_U, curDepth - 1))
            estQtCbfChroma(cu, absPartIdx, TEXT_CHROMA_U, curDepth, !subdiv);
        if (!curDepth || cu.getCbf(parentIdx, TEXT_CHROMA_V, curDepth - 1))
            estQtCbfChroma(cu, absPartIdx, TEXT_CHROMA_V, curDepth, !subdiv);
    }

    if (subdiv) {
        --log2CurSize;
        ++curDepth;
        const uint32_t qNumParts = 1 << (log2CurSize - LOG2_UNIT_SIZE) * 2;
        for (uint32_t i = 0; i < 4; i++)
            estTransform(cu, absPartIdx + i * qNumParts, curDepth, log2CurSize, bCodeDQP, depthRange, passThrough);
        return;
    }

    const uint32_t absPartIdxC = bSmallChroma ? absPartIdx & 0xFC : absPartIdx;
    if (!(cu.isInter(absPartIdxC) && !curDepth && !cu.getCbf(absPartIdxC, TEXT_CHROMA_U, 0) &&
          !cu.getCbf(absPartIdxC, TEXT_CHROMA_V, 0)))
        estimateBin(cu.getCbf(absPartIdx, TEXT_LUMA, curDepth), m_contextState[OFF_QT_CBF_CTX + !curDepth]);

    const uint32_t cbfY = cu.getCbf(absPartIdx, TEXT_LUMA, curDepth);
    const uint32_t cbfU = cu.getCbf(absPartIdxC, TEXT_CHROMA_U, curDepth);
    const uint32_t cbfV = cu.getCbf(absPartIdxC, TEXT_CHROMA_V, curDepth);
    if (!(cbfY || cbfU || cbfV)) return;

    if (cu.m_slice->m_pps->bUseDQP && bCodeDQP) {
        const uint32_t log2CUSize = cu.m_log2CUSize[absPartIdx >> 2];
        estDeltaQP(cu, absPartIdx & (0xFF << (log2CUSize - LOG2_UNIT_SIZE) * 2));
        bCodeDQP = false;
    }

    if (cbfY) {
        estCoeffBlock(cu, cu.m_trCoeff[0] + (absPartIdx << (LOG2_UNIT_SIZE * 2)), absPartIdx, log2CurSize, TEXT_LUMA);
        if (!(cbfU || cbfV)) return;
    }

    // A 4x4 luma unit of 4:2:0 or 4:2:2 carries its chroma on the last of
    // its four units.
    if (bSmallChroma && (absPartIdx & 3) != 3) return;
    const uint32_t log2CurSizeC = bSmallChroma ? 2 : log2CurSize - hChromaShift;
    const bool splitIntoSubTUs = cu.m_chromaFormat == X265_CSP_I422;
    const uint32_t curPartNum = bSmallChroma ? 4 : 1 << (log2CurSize - LOG2_UNIT_SIZE) * 2;
    const uint32_t coeffOffsetC = absPartIdxC << (LOG2_UNIT_SIZE * 2 - (hChromaShift + vChromaShift));
    for (uint32_t chromaId = TEXT_CHROMA_U; chromaId <= TEXT_CHROMA_V; chromaId++) {
        TURecurse tuIterator(splitIntoSubTUs ? VERTICAL_SPLIT : DONT_SPLIT, curPartNum, absPartIdxC);
        const coeff_t* coeffChroma = cu.m_trCoeff[chromaId];
        do {
            if (cu.getCbf(tuIterator.absPartIdxTURelCU, (TextType)chromaId, curDepth + splitIntoSubTUs)) {
                const uint32_t subTUOffset = tuIterator.section << (log2CurSizeC * 2);
                estCoeffBlock(cu, coeffChroma + coeffOffsetC + subTUOffset, tuIterator.absPartIdxTURelCU, log2CurSizeC,
                              (TextType)chromaId);
            }
        } while (tuIterator.isNextSection());
    }
}

void Entropy::estTransformLuma(const CUData& cu, uint32_t absPartIdx, uint32_t curDepth, uint32_t log2CurSize,
                               bool& bCodeDQP, const uint32_t depthRange[2]) {
    const bool subdiv = cu.m_tuDepth[absPartIdx] > curDepth;
    estTransformSubdiv(cu, absPartIdx, curDepth, log2CurSize, depthRange, subdiv);
    if (subdiv) {
        --log2CurSize;
        ++curDepth;
        const uint32_t qNumParts = 1 << (log2CurSize - LOG2_UNIT_SIZE) * 2;
        for (uint32_t i = 0; i < 4; i++)
            estTransformLuma(cu, absPartIdx + i * qNumParts, curDepth, log2CurSize, bCodeDQP, depthRange);
        return;
    }

    if (cu.isIntra(absPartIdx) || curDepth)
        estimateBin(cu.getCbf(absPartIdx, TEXT_LUMA, curDepth), m_contextState[OFF_QT_CBF_CTX + !curDepth]);
    if (!cu.getCbf(absPartIdx, TEXT_LUMA, curDepth)) return;

    if (cu.m_slice->m_pps->bUseDQP && bCodeDQP) {
        const uint32_t log2CUSize = cu.m_log2CUSize[absPartIdx >> 2];
        estDeltaQP(cu, absPartIdx & (0xFF << (log2CUSize - LOG2_UNIT_SIZE) * 2));
        bCodeDQP = false;
    }
    estCoeffBlock(cu, cu.m_trCoeff[0] + (absPartIdx << (LOG2_UNIT_SIZE * 2)), absPartIdx, log2CurSize, TEXT_LUMA);
}

// "zqFastRDO2": the analysis of I slices decides on luma alone, so their
// estimates leave chroma out (its CBFs, coefficients and mode).
static bool zqChromaLeftOut(const CUData& cu) {
    return cu.m_encData->m_param->bFastRDO2 && cu.m_slice->m_sliceType == I_SLICE;
}

// The last flag only travels on to the transform tree with chroma; every
// caller passes false.
void Entropy::estCoeff(const CUData& cu, uint32_t absPartIdx, bool& bCodeDQP, const uint32_t depthRange[2],
                       bool passThrough) {
    if (!cu.isIntra(absPartIdx)) {
        if (!(cu.m_mergeFlag[absPartIdx] && cu.m_partSize[absPartIdx >> 2] == SIZE_2Nx2N))
            estimateBin(cu.getQtRootCbf(absPartIdx), m_contextState[OFF_QT_ROOT_CBF_CTX]);
        if (!cu.getQtRootCbf(absPartIdx)) return;
    }
    const uint32_t log2CUSize = cu.m_log2CUSize[absPartIdx >> 2];
    if (cu.m_chromaFormat == X265_CSP_I400 || zqChromaLeftOut(cu))
        estTransformLuma(cu, absPartIdx, 0, log2CUSize, bCodeDQP, depthRange);
    else
        estTransform(cu, absPartIdx, 0, log2CUSize, bCodeDQP, depthRange, passThrough);
}

void Entropy::estIntraDirLumaAng(const CUData& cu, uint32_t absPartIdx, bool isMultiple) {
    const uint32_t partNum = isMultiple && cu.m_partSize[absPartIdx >> 2] != SIZE_2Nx2N ? 4 : 1;
    const uint32_t qNumParts = 1 << (cu.m_log2CUSize[absPartIdx >> 2] - 1 - LOG2_UNIT_SIZE) * 2;
    // The flags of every PU come first, then their bypass parts, which are
    // counted together: 1 bit for the first most probable mode, 2 for the
    // other two, 5 for a remaining mode.
    uint32_t bypass = 0;
    for (uint32_t j = 0; j < partNum; j++, absPartIdx += qNumParts) {
        const uint32_t dir = cu.m_lumaIntraDir[absPartIdx];
        uint32_t preds[3];
        cu.getIntraDirLumaPredictor(absPartIdx, preds);
        int predIdx = -1;
        for (int i = 0; i < 3; i++)
            if (dir == preds[i]) predIdx = i;
        estimateBin(predIdx != -1, m_contextState[OFF_ADI_CTX]);
        bypass += predIdx < 0 ? 5 : predIdx ? 2 : 1;
    }
    estimateBinsEP(bypass);
}

void Entropy::estIntraDirChroma(const CUData& cu, uint32_t absPartIdx, const uint32_t* /*chromaDirMode*/) {
    // Any mode other than the derived one is two bypass bits, whichever it is.
    if (cu.m_chromaIntraDir[absPartIdx] == DM_CHROMA_IDX)
        estimateBin(0, m_contextState[OFF_CHROMA_PRED_CTX]);
    else {
        estimateBin(1, m_contextState[OFF_CHROMA_PRED_CTX]);
        estimateBinsEP(2);
    }
}

void Entropy::estPUWise(const CUData& cu, uint32_t absPartIdx) {
    const uint32_t numPU = cu.getNumPartInter(absPartIdx);
    for (uint32_t puIdx = 0, subPartIdx = absPartIdx; puIdx < numPU;
         puIdx++, subPartIdx += cu.getPUOffset(puIdx, absPartIdx)) {
        estimateBin(cu.m_mergeFlag[subPartIdx], m_contextState[OFF_MERGE_FLAG_EXT_CTX]);
        if (cu.m_mergeFlag[subPartIdx]) {
            estMergeIndex(cu, subPartIdx);
            continue;
        }
        if (cu.m_slice->isInterB()) estInterDir(cu, subPartIdx);
        const uint32_t interDir = cu.m_interDir[subPartIdx];
        for (int list = 0; list < 2; list++) {
            if (!(interDir & (1 << list))) continue;
            estRefFrmIdxPU(cu, subPartIdx, list);
            estMvd(cu, subPartIdx, list);
            estimateBin(cu.m_mvpIdx[list][subPartIdx], m_contextState[OFF_MVP_IDX_CTX]);
        }
    }
}

void Entropy::estPredInfo(const CUData& cu, uint32_t absPartIdx) {
    if (!cu.isIntra(absPartIdx)) {
        estPUWise(cu, absPartIdx);
        return;
    }
    estIntraDirLumaAng(cu, absPartIdx, true);
    if (cu.m_chromaFormat == X265_CSP_I400 || zqChromaLeftOut(cu)) return;
    // The cost of a chroma mode does not depend on the allowed modes.
    estIntraDirChroma(cu, absPartIdx, NULL);
    if (cu.m_chromaFormat == X265_CSP_I444 && cu.m_partSize[absPartIdx >> 2] != SIZE_2Nx2N) {
        // One chroma mode per quarter, as the writer codes 4:4:4 NxN.
        const uint32_t qNumParts = 1 << (cu.m_log2CUSize[absPartIdx >> 2] - 1 - LOG2_UNIT_SIZE) * 2;
        for (uint32_t qIdx = 1; qIdx < 4; ++qIdx) {
            absPartIdx += qNumParts;
            estIntraDirChroma(cu, absPartIdx, NULL);
        }
    }
}

}  // namespace X265_NS
