#include "media/video/hevcext/ZqCtuRecords.h"

#include "media/video/hevcext/CTUData.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace x265 {

struct ZqCtuRecords {
    CTUDataMemPool pool;
    ZqCtuPicture picture;
    std::unique_ptr<CTUData[]> ctus;
};

namespace {
std::atomic<ZqCtuObserver> g_observer{nullptr};
std::atomic<void*> g_observerOpaque{nullptr};
}  // namespace

ZqCtuRecords* zqCreateCtuRecords(uint32_t unitSizeDepth, int chromaFormat, uint32_t numCtus) {
    std::unique_ptr<ZqCtuRecords> r(new (std::nothrow) ZqCtuRecords);
    if (!r || !r->pool.create(unitSizeDepth, chromaFormat, numCtus)) return nullptr;
    r->ctus.reset(new (std::nothrow) CTUData[numCtus]);
    if (!r->ctus) return nullptr;
    r->picture.ctus = r->ctus.get();
    r->picture.log2CtuSize = unitSizeDepth + 2;
    for (uint32_t i = 0; i < numCtus; ++i) r->ctus[i].initialize(r->pool, 0, chromaFormat, static_cast<int>(i));
    return r.release();
}

void zqDestroyCtuRecords(ZqCtuRecords* records) { delete records; }

void zqStartCtuRecords(ZqCtuRecords* records, const ZqCtuPictureValues& v) {
    ZqCtuPicture& p = records->picture;
    p.ctusPerRow = v.ctusPerRow;
    p.log2CtuSize = v.log2CtuSize;
    p.lossless = v.lossless;
    p.entropySync = v.entropySync;
    p.sliceType = v.sliceType;
    p.sliceQp = v.sliceQp;
    p.maxCuDQPDepth = v.maxCuDQPDepth;
    p.quadtreeTULog2MinSize = v.quadtreeTULog2MinSize;
    p.quadtreeTULog2MaxSize = v.quadtreeTULog2MaxSize;
    p.quadtreeTUMaxDepthIntra = v.quadtreeTUMaxDepthIntra;
    p.quadtreeTUMaxDepthInter = v.quadtreeTUMaxDepthInter;
}

void zqInitCtuRecord(ZqCtuRecords* records, uint32_t cuAddr, int qp) {
    records->ctus[cuAddr].initCTU(records->picture, cuAddr, qp);
}

void zqSetRecordCoefficients(ZqCtuRecords* records, uint32_t cuAddr, int16_t* luma, int16_t* cb, int16_t* cr) {
    CTUData& rec = records->ctus[cuAddr];
    rec.m_trCoeff[0] = luma;
    rec.m_trCoeff[1] = cb;
    rec.m_trCoeff[2] = cr;
}

const CTUData& zqCtuRecord(const ZqCtuRecords* records, uint32_t cuAddr) { return records->ctus[cuAddr]; }

void zqRecordPart(ZqCtuRecords* records, uint32_t cuAddr, const ZqCtuCodedView& cu, uint32_t absIdx,
                  uint32_t numParts) {
    CTUData& rec = records->ctus[cuAddr];
    const bool chroma = cu.chromaFormat != 0;
    // The smallest CU is 8x8: these hold one value over each 8x8 block, in
    // the CU data as in the record.
    for (uint32_t i = absIdx; i < absIdx + numParts; i += 4) {
        const uint32_t e = i >> 2;
        rec.m_qp[e] = cu.qp[e];
        rec.m_log2CUSize[e] = cu.log2CUSize[e];
        rec.m_tqBypass[e] = cu.tqBypass[e];
        rec.m_cuDepth[e] = cu.cuDepth[e];
        rec.m_predMode[e] = cu.predMode[e];
        rec.m_partSize[e] = cu.partSize[e];
        rec.m_chromaIntraDir[e] = chroma ? cu.chromaIntraDir[i] : 255;
    }
    std::memcpy(rec.m_lumaIntraDir + absIdx, cu.lumaIntraDir + absIdx, numParts);
    std::memcpy(rec.m_mergeFlag + absIdx, cu.mergeFlag + absIdx, numParts);
    std::memcpy(rec.m_interDir + absIdx, cu.interDir + absIdx, numParts);
    std::memcpy(rec.m_tuDepth + absIdx, cu.tuDepth + absIdx, numParts);
    for (int l = 0; l < 2; ++l) {
        std::memcpy(rec.m_refIdx[l] + absIdx, cu.refIdx[l] + absIdx, numParts);
        std::memcpy(rec.m_mvpIdx[l] + absIdx, cu.mvpIdx[l] + absIdx, numParts);
        for (uint32_t i = absIdx; i < absIdx + numParts; ++i) {
            rec.m_mv[l][i].x = static_cast<int16_t>(cu.mv[l][2 * i]);
            rec.m_mv[l][i].y = static_cast<int16_t>(cu.mv[l][2 * i + 1]);
            rec.m_mvd[l][i].x = static_cast<int16_t>(cu.mvd[l][2 * i]);
            rec.m_mvd[l][i].y = static_cast<int16_t>(cu.mvd[l][2 * i + 1]);
        }
    }
    for (int p = 0; p < (chroma ? 3 : 1); ++p) {
        std::memcpy(rec.m_transformSkip[p] + absIdx, cu.transformSkip[p] + absIdx, numParts);
        std::memcpy(rec.m_cbf[p] + absIdx, cu.cbf[p] + absIdx, numParts);
    }
}

void zqRecordDepth(ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx, uint32_t numParts, uint8_t depth) {
    std::memset(records->ctus[cuAddr].m_cuDepth + (absIdx >> 2), depth, numParts >= 4 ? numParts >> 2 : 1);
}

uint8_t zqRecordedDepth(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx) {
    return records->ctus[cuAddr].m_cuDepth[absIdx >> 2];
}

int zqRecordedQp(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx) {
    return records->ctus[cuAddr].m_qp[absIdx >> 2];
}

uint8_t zqRecordedPredMode(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx) {
    return records->ctus[cuAddr].m_predMode[absIdx >> 2];
}

ZqCtuRecordView zqRecordView(const ZqCtuRecords* records, uint32_t cuAddr) {
    const CTUData& r = records->ctus[cuAddr];
    ZqCtuRecordView v;
    v.cuPelX = r.m_cuPelX;
    v.cuPelY = r.m_cuPelY;
    v.qp = r.m_qp;
    v.log2CUSize = r.m_log2CUSize;
    v.tqBypass = r.m_tqBypass;
    v.cuDepth = r.m_cuDepth;
    v.predMode = r.m_predMode;
    v.partSize = r.m_partSize;
    v.chromaIntraDir = r.m_chromaIntraDir;
    v.lumaIntraDir = r.m_lumaIntraDir;
    v.mergeFlag = r.m_mergeFlag;
    v.interDir = r.m_interDir;
    v.tuDepth = r.m_tuDepth;
    for (int l = 0; l < 2; l++) {
        v.refIdx[l] = r.m_refIdx[l];
        v.mvpIdx[l] = r.m_mvpIdx[l];
        static_assert(sizeof(ZqMV) == 2 * sizeof(int16_t), "a vector is an x, y pair");
        v.mv[l] = reinterpret_cast<const int16_t*>(r.m_mv[l]);
        v.mvd[l] = reinterpret_cast<const int16_t*>(r.m_mvd[l]);
    }
    for (int c = 0; c < 3; c++) {
        v.transformSkip[c] = r.m_transformSkip[c];
        v.cbf[c] = r.m_cbf[c];
    }
    return v;
}

void zqRecordedNeighbourCtus(const ZqCtuRecords* records, uint32_t cuAddr, bool aboveInSlice, int32_t addr[5]) {
    const CTUData& r = records->ctus[cuAddr];
    const CTUData* around[5] = {&r, aboveInSlice ? r.m_cuAbove : nullptr, aboveInSlice ? r.m_cuAboveLeft : nullptr,
                                aboveInSlice ? r.m_cuAboveRight : nullptr, r.m_cuLeft};
    for (int i = 0; i < 5; ++i) addr[i] = around[i] ? static_cast<int32_t>(around[i]->m_cuAddr) : -1;
}

void zqRecordedNeighbourSkips(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t cuAbsIdx, uint32_t log2CUSize,
                              bool aboveInSlice, int* aboveSkip, int* leftSkip) {
    getAboveAndLeftSkip(records->ctus[cuAddr], cuAbsIdx, log2CUSize, aboveInSlice, *aboveSkip, *leftSkip);
}

void zqSetCtuObserver(ZqCtuObserver fn, void* opaque) {
    g_observerOpaque.store(opaque);
    g_observer.store(fn);
}

bool zqCtuObserverSet() { return g_observer.load(std::memory_order_relaxed) != nullptr; }

void zqShowCtuRecord(const ZqCtuRecords* records, uint32_t cuAddr, const ZqCtuCodedView& coded) {
    ZqCtuObserver fn = g_observer.load();
    if (fn) fn(records->ctus[cuAddr], coded, g_observerOpaque.load());
}

}  // namespace x265
