#include "media/video/hevcext/CTUData.h"

#include <algorithm>
#include <cstring>

namespace x265 {

namespace {

constexpr uint32_t kRaster = 16;  // 4x4 units per row of the largest CTU
constexpr int kNumPlanes8x8 = 7;
constexpr int kNumPlanes4x4 = 14, kNumPlanes4x4Mono = 10;
constexpr uint8_t kModeSkip = 5, kModeIntra = 2;
constexpr uint32_t kPlanar = 0, kDc = 1, kHor = 10, kVer = 26, kDmChroma = 36;

// 4:2:2 chroma mode mapping of the HEVC standard.
constexpr uint8_t kChroma422Map[36] = {0,  1,  2,  2,  2,  2,  3,  5,  7,  8,  10, 12, 13, 15, 17, 18, 19, 20,
                                       21, 22, 23, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28, 29, 29, 30, 31, 36};

struct Zscan {
    uint32_t toRaster[256], toZ[256];
    Zscan() {
        for (uint32_t z = 0; z < 256; ++z) {
            uint32_t x = 0, y = 0;
            for (int b = 0; b < 4; ++b) {
                x |= ((z >> (2 * b)) & 1) << b;
                y |= ((z >> (2 * b + 1)) & 1) << b;
            }
            toRaster[z] = y * kRaster + x;
            toZ[y * kRaster + x] = z;
        }
    }
};

const Zscan& zscan() {
    static const Zscan z;
    return z;
}

template <int N>
void copyN(uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, N);
}
template <int N>
void setN(uint8_t* d, uint8_t v) {
    std::memset(d, v, N);
}

ZqCopyFn copyFor(uint32_t n) {
    switch (n) {
        case 256:
            return copyN<256>;
        case 64:
            return copyN<64>;
        case 16:
            return copyN<16>;
        case 4:
            return copyN<4>;
        case 1:
            return copyN<1>;
        default:
            return nullptr;
    }
}
ZqSetFn setFor(uint32_t n) {
    switch (n) {
        case 256:
            return setN<256>;
        case 64:
            return setN<64>;
        case 16:
            return setN<16>;
        case 4:
            return setN<4>;
        case 1:
            return setN<1>;
        default:
            return nullptr;
    }
}

bool isZeroCol(uint32_t raster, uint32_t numPartInCUSize) { return (raster & (numPartInCUSize - 1)) == 0; }

}  // namespace

ZqSetFn CTUData::s_partSet[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
uint32_t CTUData::s_numPartInCUSize = 0;

uint32_t zqZscanToRaster(uint32_t z) { return zscan().toRaster[z]; }
uint32_t zqRasterToZscan(uint32_t r) { return zscan().toZ[r]; }

bool CTUDataMemPool::create(uint32_t depth, int chromaFormat, uint32_t numInstances) {
    unitSizeDepth_ = depth;
    const uint32_t numPartition = 1u << (2 * depth);
    const uint32_t planes4 = chromaFormat == 0 ? kNumPlanes4x4Mono : kNumPlanes4x4;
    b4.reset(new (std::nothrow) uint8_t[planes4 * numPartition * numInstances]());
    b8.reset(new (std::nothrow) uint8_t[kNumPlanes8x8 * (numPartition / 4 ? numPartition / 4 : 1) * numInstances]());
    mv.reset(new (std::nothrow) ZqMV[4 * numPartition * numInstances]());
    return b4 && b8 && mv;
}

CTUData::CTUData() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void CTUData::initialize(const CTUDataMemPool& pool, uint32_t depth, int chromaFormat, int instance) {
    m_chromaFormat = chromaFormat;
    m_hChromaShift = (chromaFormat == 1 || chromaFormat == 2) ? 1 : 0;
    m_vChromaShift = chromaFormat == 1 ? 1 : 0;
    const uint32_t unitSizeDepth = pool.unitSizeDepth();
    const uint32_t ctuPartitions = 1u << (2 * unitSizeDepth);
    m_numPartitions = ctuPartitions >> (2 * depth);

    if (!s_numPartInCUSize) {
        s_numPartInCUSize = 1u << unitSizeDepth;
        for (uint32_t d = 0; d < 5; ++d) s_partSet[d] = d <= unitSizeDepth ? setFor(ctuPartitions >> (2 * d)) : nullptr;
    }
    m_partCopy = copyFor(m_numPartitions);
    m_partSet = setFor(m_numPartitions);
    m_quarterCopy = copyFor(m_numPartitions / 4);
    m_quarterSet = setFor(m_numPartitions / 4);
    m_quarterSubCopy = m_numPartitions >= 16 ? copyFor(m_numPartitions / 16) : nullptr;
    m_quarterSubSet = m_numPartitions >= 16 ? setFor(m_numPartitions / 16) : nullptr;

    const uint32_t n4 = m_numPartitions, n8 = m_numPartitions / 4;
    uint8_t* b8 = pool.bytes8x8() + static_cast<size_t>(instance) * kNumPlanes8x8 * n8;
    m_qp = reinterpret_cast<int8_t*>(b8);
    m_log2CUSize = b8 + n8;
    m_tqBypass = b8 + 2 * n8;
    m_cuDepth = b8 + 3 * n8;
    m_predMode = b8 + 4 * n8;
    m_partSize = b8 + 5 * n8;
    m_chromaIntraDir = b8 + 6 * n8;

    const int planes4 = chromaFormat == 0 ? kNumPlanes4x4Mono : kNumPlanes4x4;
    uint8_t* b4 = pool.bytes4x4() + static_cast<size_t>(instance) * planes4 * n4;
    m_lumaIntraDir = b4;
    m_refIdx[0] = reinterpret_cast<int8_t*>(b4 + n4);
    m_refIdx[1] = reinterpret_cast<int8_t*>(b4 + 2 * n4);
    m_mergeFlag = b4 + 3 * n4;
    m_interDir = b4 + 4 * n4;
    m_mvpIdx[0] = b4 + 5 * n4;
    m_mvpIdx[1] = b4 + 6 * n4;
    m_tuDepth = b4 + 7 * n4;
    m_transformSkip[0] = b4 + 8 * n4;
    if (chromaFormat == 0) {
        m_cbf[0] = b4 + 9 * n4;
        m_transformSkip[1] = m_transformSkip[2] = m_cbf[1] = m_cbf[2] = nullptr;
    } else {
        m_transformSkip[1] = b4 + 9 * n4;
        m_transformSkip[2] = b4 + 10 * n4;
        m_cbf[0] = b4 + 11 * n4;
        m_cbf[1] = b4 + 12 * n4;
        m_cbf[2] = b4 + 13 * n4;
    }
    ZqMV* mv = pool.mvs() + static_cast<size_t>(instance) * 4 * n4;
    m_mv[0] = mv;
    m_mv[1] = mv + n4;
    m_mvd[0] = mv + 2 * n4;
    m_mvd[1] = mv + 3 * n4;
}

void CTUData::initCTU(const ZqCtuPicture& picture, uint32_t cuAddr, int qp) {
    m_encData = &picture;
    m_cuAddr = cuAddr;
    m_cuPelX = (cuAddr % picture.ctusPerRow) << picture.log2CtuSize;
    m_cuPelY = (cuAddr / picture.ctusPerRow) << picture.log2CtuSize;
    m_absIdxInCTU = 0;
    m_numPartitions = picture.numPartitions();

    const uint32_t n8 = m_numPartitions / 4;
    std::memset(m_qp, static_cast<uint8_t>(qp), n8);
    std::memset(m_log2CUSize, static_cast<int>(picture.log2CtuSize), n8);
    std::memset(m_chromaIntraDir, 255, n8);
    std::memset(m_tqBypass, picture.lossless ? 1 : 0, n8);
    std::memset(m_cuDepth, 0, n8);
    std::memset(m_predMode, 0, n8);
    std::memset(m_partSize, 0, n8);
    std::memset(m_lumaIntraDir, 255, m_numPartitions);
    if (picture.sliceType != 2) {
        std::memset(m_refIdx[0], 255, m_numPartitions);
        std::memset(m_refIdx[1], 255, m_numPartitions);
    }
    // Merge flag to the last CBF plane.
    const int rest = m_chromaFormat == 0 ? 7 : 11;
    std::memset(m_mergeFlag, 0, static_cast<size_t>(rest) * m_numPartitions);

    const uint32_t perRow = picture.ctusPerRow;
    const bool hasLeft = cuAddr % perRow != 0, hasAbove = cuAddr >= perRow;
    m_cuLeft = hasLeft ? picture.ctu(cuAddr - 1) : nullptr;
    m_cuAbove = hasAbove ? picture.ctu(cuAddr - perRow) : nullptr;
    m_cuAboveLeft = hasLeft && hasAbove ? picture.ctu(cuAddr - perRow - 1) : nullptr;
    m_cuAboveRight = hasAbove && cuAddr % perRow != perRow - 1 ? picture.ctu(cuAddr - perRow + 1) : nullptr;
}

const CTUData* CTUData::getPULeft(uint32_t& lPartUnitIdx, uint32_t curPartUnitIdx) const {
    const uint32_t raster = zqZscanToRaster(curPartUnitIdx);
    if (!isZeroCol(raster, s_numPartInCUSize)) {
        lPartUnitIdx = zqRasterToZscan(raster - 1);
        return m_encData->ctu(m_cuAddr);
    }
    lPartUnitIdx = zqRasterToZscan(raster + s_numPartInCUSize - 1);
    return m_cuLeft;
}

const CTUData* CTUData::getPUAbove(uint32_t& aPartUnitIdx, uint32_t curPartUnitIdx) const {
    const uint32_t raster = zqZscanToRaster(curPartUnitIdx);
    if (raster >= kRaster) {
        aPartUnitIdx = zqRasterToZscan(raster - kRaster);
        return m_encData->ctu(m_cuAddr);
    }
    aPartUnitIdx = zqRasterToZscan(raster + (s_numPartInCUSize - 1) * kRaster);
    return m_cuAbove;
}

uint32_t CTUData::getCtxSkipFlag(uint32_t absPartIdx) const {
    uint32_t idx = 0, ctx = 0;
    if (const CTUData* l = getPULeft(idx, absPartIdx); l && l->isSkipped(idx)) ++ctx;
    if (const CTUData* a = getPUAbove(idx, absPartIdx); a && a->isSkipped(idx)) ++ctx;
    return ctx;
}

uint32_t CTUData::getCtxSplitFlag(uint32_t absPartIdx, uint32_t depth) const {
    uint32_t idx = 0, ctx = 0;
    if (const CTUData* l = getPULeft(idx, absPartIdx); l && l->m_cuDepth[idx >> 2] > depth) ++ctx;
    if (const CTUData* a = getPUAbove(idx, absPartIdx); a && a->m_cuDepth[idx >> 2] > depth) ++ctx;
    return ctx;
}

const CTUData* CTUData::getQpMinCuLeft(uint32_t& lPartUnitIdx, uint32_t curAbsIdxInCTU) const {
    const uint32_t shift = (m_encData->unitSizeDepth() - m_encData->maxCuDQPDepth) * 2;
    const uint32_t group = curAbsIdxInCTU & (0xFFu << shift);
    const uint32_t raster = zqZscanToRaster(group);
    if (isZeroCol(raster, s_numPartInCUSize)) return nullptr;
    lPartUnitIdx = zqRasterToZscan(raster - 1);
    return m_encData->ctu(m_cuAddr);
}

const CTUData* CTUData::getQpMinCuAbove(uint32_t& aPartUnitIdx, uint32_t curAbsIdxInCTU) const {
    const uint32_t shift = (m_encData->unitSizeDepth() - m_encData->maxCuDQPDepth) * 2;
    const uint32_t group = curAbsIdxInCTU & (0xFFu << shift);
    const uint32_t raster = zqZscanToRaster(group);
    if (raster < kRaster) return nullptr;
    aPartUnitIdx = zqRasterToZscan(raster - kRaster);
    return m_encData->ctu(m_cuAddr);
}

int8_t CTUData::getRefQP(uint32_t curAbsIdxInCTU) const {
    uint32_t lPartIdx = 0, aPartIdx = 0;
    const CTUData* left = getQpMinCuLeft(lPartIdx, m_absIdxInCTU + curAbsIdxInCTU);
    const CTUData* above = getQpMinCuAbove(aPartIdx, m_absIdxInCTU + curAbsIdxInCTU);
    const int l = left ? left->m_qp[lPartIdx >> 2] : getLastCodedQP(curAbsIdxInCTU);
    const int a = above ? above->m_qp[aPartIdx >> 2] : getLastCodedQP(curAbsIdxInCTU);
    return static_cast<int8_t>((l + a + 1) >> 1);
}

int CTUData::getLastValidPartIdx(int absPartIdx) const {
    int last = absPartIdx - 1;
    while (last >= 0 && m_predMode[last >> 2] == 0) {
        const uint32_t depth = m_cuDepth[last >> 2];
        last -= static_cast<int>(m_numPartitions >> (depth << 1));
    }
    return last;
}

int8_t CTUData::getLastCodedQP(uint32_t absPartIdx) const {
    const uint32_t mask = 0xFFu << ((m_encData->unitSizeDepth() - m_encData->maxCuDQPDepth) * 2);
    const int last = getLastValidPartIdx(static_cast<int>(absPartIdx & mask));
    if (last >= 0) return m_qp[last >> 2];
    if (m_absIdxInCTU) return m_encData->ctu(m_cuAddr)->getLastCodedQP(m_absIdxInCTU);
    if (m_cuAddr > 0 && !(m_encData->entropySync && m_cuAddr % m_encData->ctusPerRow == 0))
        return m_encData->ctu(m_cuAddr - 1)->getLastCodedQP(m_encData->numPartitions());
    return static_cast<int8_t>(m_encData->sliceQp);
}

void CTUData::getMvField(const CTUData* cu, uint32_t absPartIdx, int list, ZqMVField& out) {
    if (cu) {
        out.mv = cu->m_mv[list][absPartIdx];
        out.refIdx = cu->m_refIdx[list][absPartIdx];
    } else {
        out.mv = ZqMV{};
        out.refIdx = -1;
    }
}

bool CTUData::hasEqualMotion(uint32_t absPartIdx, const CTUData& cand, uint32_t candAbsPartIdx) const {
    if (m_interDir[absPartIdx] != cand.m_interDir[candAbsPartIdx]) return false;
    for (int list = 0; list < 2; ++list) {
        if (!(m_interDir[absPartIdx] & (1 << list))) continue;
        if (!(m_mv[list][absPartIdx] == cand.m_mv[list][candAbsPartIdx]) ||
            m_refIdx[list][absPartIdx] != cand.m_refIdx[list][candAbsPartIdx])
            return false;
    }
    return true;
}

int CTUData::getIntraDirLumaPredictor(uint32_t absPartIdx, uint32_t* pred) const {
    uint32_t idx = 0;
    const CTUData* l = getPULeft(idx, m_absIdxInCTU + absPartIdx);
    const uint32_t left = (l && l->isIntra(idx)) ? l->m_lumaIntraDir[idx] : kDc;
    // The row above another CTU is not used (HEVC's rule for the most
    // probable modes): only neighbours inside this CTU count above.
    const CTUData* a =
        zqZscanToRaster(m_absIdxInCTU + absPartIdx) >= kRaster ? getPUAbove(idx, m_absIdxInCTU + absPartIdx) : nullptr;
    const uint32_t above = (a && a->isIntra(idx)) ? a->m_lumaIntraDir[idx] : kDc;
    if (left == above) {
        if (left >= 2) {
            pred[0] = left;
            pred[1] = ((left - 2 + 31) & 31) + 2;
            pred[2] = ((left - 2 + 1) & 31) + 2;
        } else {
            pred[0] = kPlanar;
            pred[1] = kDc;
            pred[2] = kVer;
        }
        return 1;
    }
    pred[0] = left;
    pred[1] = above;
    if (left && above)
        pred[2] = kPlanar;
    else
        pred[2] = (left + above) < 2 ? kVer : kDc;
    return 2;
}

void CTUData::getAllowedChromaDir(uint32_t absPartIdx, uint32_t* modeList) const {
    modeList[0] = kPlanar;
    modeList[1] = kVer;
    modeList[2] = kHor;
    modeList[3] = kDc;
    modeList[4] = kDmChroma;
    const uint32_t luma = m_lumaIntraDir[absPartIdx];
    for (int i = 0; i < 4; ++i)
        if (luma == modeList[i]) {
            modeList[i] = 34;
            break;
        }
}

void CTUData::getIntraTUQtDepthRange(uint32_t range[2], uint32_t absPartIdx) const {
    const uint32_t log2 = m_log2CUSize[absPartIdx >> 2];
    const uint32_t split = m_partSize[absPartIdx >> 2] != 0;
    range[0] = m_encData->quadtreeTULog2MinSize;
    range[1] = m_encData->quadtreeTULog2MaxSize;
    const int want = static_cast<int>(log2) - static_cast<int>(m_encData->quadtreeTUMaxDepthIntra - 1 + split);
    range[0] = static_cast<uint32_t>(std::clamp(want, static_cast<int>(range[0]), static_cast<int>(range[1])));
}

void CTUData::getInterTUQtDepthRange(uint32_t range[2], uint32_t absPartIdx) const {
    const uint32_t log2 = m_log2CUSize[absPartIdx >> 2];
    const uint32_t maxDepth = m_encData->quadtreeTUMaxDepthInter;
    const uint32_t split = maxDepth == 1 && m_partSize[absPartIdx >> 2] != 0;
    range[0] = m_encData->quadtreeTULog2MinSize;
    range[1] = m_encData->quadtreeTULog2MaxSize;
    const int want = static_cast<int>(log2) - static_cast<int>(maxDepth - 1 + split);
    range[0] = static_cast<uint32_t>(std::clamp(want, static_cast<int>(range[0]), static_cast<int>(range[1])));
}

void CTUData::getTUEntropyCodingParameters(ZqTUEntropyCodingParameters& r, uint32_t absPartIdx, uint32_t log2TrSize,
                                           bool bIsLuma) const {
    r.scanType = ZQ_SCAN_DIAG;
    if (isIntra(absPartIdx)) {
        uint32_t dir;
        if (bIsLuma) {
            dir = m_lumaIntraDir[absPartIdx];
        } else {
            dir = m_chromaIntraDir[absPartIdx >> 2];
            if (dir == kDmChroma) {
                dir = m_lumaIntraDir[m_chromaFormat == 3 ? absPartIdx : absPartIdx & 0xFC];
                if (m_chromaFormat == 2) dir = kChroma422Map[std::min<uint32_t>(dir, 35)];
            }
        }
        if (log2TrSize <= 3u - static_cast<uint32_t>(m_hChromaShift) || (bIsLuma && log2TrSize == 3))
            r.scanType = (dir >= 22 && dir <= 30) ? ZQ_SCAN_HOR : (dir >= 6 && dir <= 14) ? ZQ_SCAN_VER : ZQ_SCAN_DIAG;
    }
    r.scan = zqScanOrder(r.scanType, static_cast<int>(log2TrSize));
    r.scanCG = zqScanOrderCG(r.scanType, static_cast<int>(log2TrSize) - 2);
    if (log2TrSize == 2)
        r.firstSignificanceMapContext = 0;
    else if (log2TrSize == 3)
        r.firstSignificanceMapContext = (r.scanType != ZQ_SCAN_DIAG && bIsLuma) ? 15 : 9;
    else
        r.firstSignificanceMapContext = bIsLuma ? 21 : 12;
}

template <typename T>
void CTUData::setAllPU(T* p, const T& val, int absPartIdx, int puIdx, uint32_t numParts, int partSize) {
    // Ranges in quarters of q = numParts / 4, from the PU's first partition.
    struct Span {
        int from, to;  // in units of q / 4
    };
    static const Span kSpans[8][2][4] = {
        {{{0, 16}}, {}},
        {{{0, 8}}, {{0, 8}}},
        {{{0, 4}, {8, 12}}, {{0, 4}, {8, 12}}},
        {{{0, 4}}, {{0, 4}}},
        {{{0, 2}, {4, 6}}, {{0, 2}, {4, 14}}},
        {{{0, 10}, {12, 14}}, {{0, 2}, {4, 6}}},
        {{{0, 1}, {2, 3}, {8, 9}, {10, 11}}, {{0, 1}, {2, 7}, {8, 9}, {10, 15}}},
        {{{0, 5}, {6, 7}, {8, 13}, {14, 15}}, {{0, 1}, {2, 3}, {8, 9}, {10, 11}}},
    };
    if (partSize == 3 && puIdx > 1 && puIdx < 4) puIdx = 1;  // every N x N PU is a quarter
    if (partSize < 0 || partSize > 7 || puIdx < 0 || puIdx > 1) return;
    const int q4 = static_cast<int>(numParts);  // q / 4 units are numParts / 16 partitions
    for (const Span& s : kSpans[partSize][puIdx]) {
        const int from = s.from * q4 / 16, to = s.to * q4 / 16;
        for (int i = from; i < to; ++i) p[absPartIdx + i] = val;
    }
}

void CTUData::setPUInterDir(uint8_t dir, uint32_t absPartIdx, uint32_t puIdx, uint32_t numParts, int partSize) {
    setAllPU(m_interDir, dir, static_cast<int>(absPartIdx), static_cast<int>(puIdx), numParts, partSize);
}

void CTUData::setPUMv(int list, ZqMV mv, uint32_t absPartIdx, uint32_t puIdx, uint32_t numParts, int partSize) {
    setAllPU(m_mv[list], mv, static_cast<int>(absPartIdx), static_cast<int>(puIdx), numParts, partSize);
}

void CTUData::setPURefIdx(int list, int8_t refIdx, uint32_t absPartIdx, uint32_t puIdx, uint32_t numParts,
                          int partSize) {
    setAllPU(m_refIdx[list], refIdx, static_cast<int>(absPartIdx), static_cast<int>(puIdx), numParts, partSize);
}

void getTopAndLftPuSkipStat(const CTUData& ctu, uint32_t cuAbsIdx, uint32_t cuDepth, int partSize, uint32_t puIdx,
                            bool& bothSkip, bool& noneSkip) {
    bothSkip = noneSkip = false;
    // The PU's rectangle in 4x4 units inside the CTU.
    const uint32_t cuUnits = CTUData::s_numPartInCUSize >> cuDepth;
    const uint32_t r0 = zqZscanToRaster(cuAbsIdx);
    const uint32_t cx = r0 % 16, cy = r0 / 16;
    uint32_t x = cx, y = cy, w = cuUnits, h = cuUnits;
    const uint32_t half = cuUnits / 2, quarter = cuUnits / 4;
    switch (partSize) {
        case 1:
            h = half;
            y += puIdx * half;
            break;  // 2NxN
        case 2:
            w = half;
            x += puIdx * half;
            break;  // Nx2N
        case 3:
            w = h = half;
            x += (puIdx & 1) * half;
            y += (puIdx >> 1) * half;
            break;  // NxN
        case 4:
            h = puIdx ? cuUnits - quarter : quarter;
            y += puIdx * quarter;
            break;  // 2NxnU
        case 5:
            h = puIdx ? quarter : cuUnits - quarter;
            y += puIdx * (cuUnits - quarter);
            break;  // 2NxnD
        case 6:
            w = puIdx ? cuUnits - quarter : quarter;
            x += puIdx * quarter;
            break;  // nLx2N
        case 7:
            w = puIdx ? quarter : cuUnits - quarter;
            x += puIdx * (cuUnits - quarter);
            break;  // nRx2N
        default:
            break;
    }
    if (w == 0 || h == 0) return;
    // A1: left of the bottom-left unit; B1: above the top-right unit.
    const CTUData* a1 = nullptr;
    uint32_t a1Idx = 0;
    const uint32_t bl = (y + h - 1) * 16 + x;
    if (x > 0) {
        a1 = ctu.m_encData->ctu(ctu.m_cuAddr);
        a1Idx = zqRasterToZscan(bl - 1);
    } else {
        a1 = ctu.m_cuLeft;
        a1Idx = zqRasterToZscan(bl + CTUData::s_numPartInCUSize - 1);
    }
    const CTUData* b1 = nullptr;
    uint32_t b1Idx = 0;
    const uint32_t tr = y * 16 + x + w - 1;
    if (y > 0) {
        b1 = ctu.m_encData->ctu(ctu.m_cuAddr);
        b1Idx = zqRasterToZscan(tr - 16);
    } else {
        b1 = ctu.m_cuAbove;
        b1Idx = zqRasterToZscan(tr + (CTUData::s_numPartInCUSize - 1) * 16);
    }
    if (!a1 || !b1) return;
    const bool a1Skip = a1->isSkipped(a1Idx), b1Skip = b1->isSkipped(b1Idx);
    bothSkip = a1Skip && b1Skip;
    noneSkip = !a1Skip && !b1Skip;
}

void getAboveAndLeftSkip(const CTUData& ctu, uint32_t cuAbsIdx, uint32_t log2CUSize, bool aboveInSlice, int& aboveSkip,
                         int& leftSkip) {
    const uint32_t units = 1u << (log2CUSize - 2), raster = zqZscanToRaster(cuAbsIdx);
    uint32_t idx = 0;
    const CTUData* left = ctu.getPULeft(idx, zqRasterToZscan(raster + (units - 1) * kRaster));
    leftSkip = left ? left->isSkipped(idx) : -1;
    const CTUData* above = ctu.getPUAbove(idx, zqRasterToZscan(raster + units - 1));
    // The slice above is coded by other threads at the same time as this one.
    if (above != ctu.m_encData->ctu(ctu.m_cuAddr) && !aboveInSlice) above = nullptr;
    aboveSkip = above ? above->isSkipped(idx) : -1;
}

}  // namespace x265
