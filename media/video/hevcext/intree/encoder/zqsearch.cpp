// Single-mode chroma coding of intra CUs: the chroma transform tree is coded
// for one mode only, the one derived from luma (or the mode the CU already
// carries), instead of every allowed mode.
#include "common.h"
#include "search.h"
#include "entropy.h"
#include "frame.h"
#include "picyuv.h"
#include "rdcost.h"

namespace X265_NS {

sse_t Search::estIntraPredChromaQT_satd(Mode& intraMode, const CUGeom& cuGeom)
{
    CUData& cu = intraMode.cu;
    Yuv& reconYuv = intraMode.reconYuv;

    const uint32_t depth = cuGeom.depth;
    const uint32_t initTuDepth = cu.m_partSize[0] != SIZE_2Nx2N && m_csp == X265_CSP_I444;
    const uint32_t log2TrSize = cuGeom.log2CUSize - initTuDepth;
    const uint32_t absPartStep = cuGeom.numPartitions;
    const int size = partitionFromLog2Size(log2TrSize);
    sse_t totalDistortion = 0;

    TURecurse tuIterator((initTuDepth == 0) ? DONT_SPLIT : QUAD_SPLIT, absPartStep, 0);
    do
    {
        const uint32_t absPartIdxC = tuIterator.absPartIdxTURelCU;
        uint32_t modeList[NUM_CHROMA_MODE];
        bool fullList = true;
        if (cu.m_chromaIntraDir[0] != (uint8_t)ALL_IDX && !initTuDepth)
        {
            for (uint32_t l = 0; l < NUM_CHROMA_MODE; l++)
                modeList[l] = cu.m_chromaIntraDir[0];
            fullList = false;
        }
        else
            cu.getAllowedChromaDir(absPartIdxC, modeList);
        if (m_frame->m_fencPic->m_picCsp == X265_CSP_I400 && m_csp != X265_CSP_I400)
        {
            for (uint32_t l = 1; l < NUM_CHROMA_MODE; l++)
                modeList[l] = modeList[0];
            fullList = false;
        }
        const uint32_t mode = fullList ? modeList[NUM_CHROMA_MODE - 1] : modeList[0];

        m_entropyCoder.load(m_rqt[depth].cur);
        cu.setChromIntraDirSubParts(mode, absPartIdxC, depth + initTuDepth);
        Cost outCost;
        codeIntraChromaQt(intraMode, cuGeom, initTuDepth, absPartIdxC, outCost);

        // With no other mode to compare against, the section's rate is not
        // needed here: the caller counts the whole CU once it is decided.
        extractIntraResultChromaQT(cu, reconYuv, absPartIdxC, initTuDepth);

        if (!tuIterator.isLastSection())
        {
            const uint32_t zorder = cuGeom.absPartIdx + absPartIdxC;
            PicYuv* reconPic = m_frame->m_reconPic;
            const uint32_t dststride = reconPic->m_strideC;
            primitives.chroma[m_csp].cu[size].copy_pp(reconPic->getCbAddr(cu.m_cuAddr, zorder), dststride,
                                                      reconYuv.getCbAddr(absPartIdxC), reconYuv.m_csize);
            primitives.chroma[m_csp].cu[size].copy_pp(reconPic->getCrAddr(cu.m_cuAddr, zorder), dststride,
                                                      reconYuv.getCrAddr(absPartIdxC), reconYuv.m_csize);
        }
        totalDistortion += outCost.distortion;
    }
    while (tuIterator.isNextSection());

    if (initTuDepth != 0)
    {
        uint32_t combCbfU = 0, combCbfV = 0;
        const uint32_t qNumParts = tuIterator.absPartIdxStep;
        for (uint32_t qIdx = 0, qPartIdx = 0; qIdx < 4; ++qIdx, qPartIdx += qNumParts)
        {
            combCbfU |= cu.getCbf(qPartIdx, TEXT_CHROMA_U, 1);
            combCbfV |= cu.getCbf(qPartIdx, TEXT_CHROMA_V, 1);
        }
        cu.m_cbf[1][0] |= combCbfU;
        cu.m_cbf[2][0] |= combCbfV;
    }

    m_entropyCoder.load(m_rqt[depth].cur);
    return totalDistortion;
}

} // namespace X265_NS
