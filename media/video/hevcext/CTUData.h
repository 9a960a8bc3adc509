#pragma once
// The coded state of one CTU of a picture, kept apart from the mode
// decision's per-CU working record: values constant over the smallest CU
// (8x8) are stored once per 8x8 block, the rest once per 4x4 partition
// (z-scan order). One record per CTU, in the picture's CTU array; written by
// the worker coding the CTU's row, read by later CTUs and the row below.

#include "media/video/hevcext/HevcExtTypes.h"
#include "media/video/hevcext/ScanOrder.h"
#include "media/video/hevcext/ZqCtuRecords.h"

#include <cstdint>
#include <memory>

namespace x265 {

class CTUData;

// What a CTU record needs of its picture and slice.
struct ZqCtuPicture {
    CTUData* ctus = nullptr;  // the picture's records, by address
    uint32_t ctusPerRow = 1;
    uint32_t log2CtuSize = 6;
    bool lossless = false;
    bool entropySync = false;  // wavefront entropy synchronisation
    int sliceType = 2;         // B 0, P 1, I 2
    int sliceQp = 32;
    uint32_t maxCuDQPDepth = 0;
    uint32_t quadtreeTULog2MinSize = 2, quadtreeTULog2MaxSize = 5;
    uint32_t quadtreeTUMaxDepthIntra = 1, quadtreeTUMaxDepthInter = 1;

    uint32_t unitSizeDepth() const { return log2CtuSize - 2; }
    uint32_t numPartitions() const { return 1u << (2 * unitSizeDepth()); }
    CTUData* ctu(uint32_t addr) const;
};

struct ZqMV {
    int16_t x = 0, y = 0;
    bool operator==(const ZqMV& o) const { return x == o.x && y == o.y; }
};

struct ZqMVField {
    ZqMV mv;
    int refIdx = -1;
};

struct ZqTUEntropyCodingParameters {
    const uint16_t* scan = nullptr;
    const uint16_t* scanCG = nullptr;
    int scanType = ZQ_SCAN_DIAG;
    uint32_t firstSignificanceMapContext = 0;
};

// The three blocks a picture's records take their arrays from.
class CTUDataMemPool {
public:
    // depth: the unit-size depth (log2 CTU size - 2); one slice per record.
    bool create(uint32_t depth, int chromaFormat, uint32_t numInstances);
    uint32_t unitSizeDepth() const { return unitSizeDepth_; }
    uint8_t* bytes4x4() const { return b4.get(); }
    uint8_t* bytes8x8() const { return b8.get(); }
    ZqMV* mvs() const { return mv.get(); }

private:
    std::unique_ptr<uint8_t[]> b4, b8;
    std::unique_ptr<ZqMV[]> mv;
    uint32_t unitSizeDepth_ = 0;
};

using ZqCopyFn = void (*)(uint8_t* dst, const uint8_t* src);
using ZqSetFn = void (*)(uint8_t* dst, uint8_t value);

class CTUData {
public:
    CTUData();

    // depth: the CU depth of the record relative to the CTU (0 for a
    // whole CTU); the CTU size is the pool's.
    void initialize(const CTUDataMemPool& pool, uint32_t depth, int chromaFormat, int instance);
    void initCTU(const ZqCtuPicture& picture, uint32_t cuAddr, int qp);

    // Neighbour lookups; the CTU itself means the picture's record.
    const CTUData* getPULeft(uint32_t& lPartUnitIdx, uint32_t curPartUnitIdx) const;
    const CTUData* getPUAbove(uint32_t& aPartUnitIdx, uint32_t curPartUnitIdx) const;
    uint32_t getCtxSkipFlag(uint32_t absPartIdx) const;
    uint32_t getCtxSplitFlag(uint32_t absPartIdx, uint32_t depth) const;
    const CTUData* getQpMinCuLeft(uint32_t& lPartUnitIdx, uint32_t curAbsIdxInCTU) const;
    const CTUData* getQpMinCuAbove(uint32_t& aPartUnitIdx, uint32_t curAbsIdxInCTU) const;
    int8_t getRefQP(uint32_t curAbsIdxInCTU) const;
    int getLastValidPartIdx(int absPartIdx) const;
    int8_t getLastCodedQP(uint32_t absPartIdx) const;
    static void getMvField(const CTUData* cu, uint32_t absPartIdx, int list, ZqMVField& out);
    bool hasEqualMotion(uint32_t absPartIdx, const CTUData& candCU, uint32_t candAbsPartIdx) const;

    // Intra prediction lookups.
    int getIntraDirLumaPredictor(uint32_t absPartIdx, uint32_t* intraDirPred) const;
    void getAllowedChromaDir(uint32_t absPartIdx, uint32_t* modeList) const;
    void getIntraTUQtDepthRange(uint32_t tuDepthRange[2], uint32_t absPartIdx) const;
    void getInterTUQtDepthRange(uint32_t tuDepthRange[2], uint32_t absPartIdx) const;
    void getTUEntropyCodingParameters(ZqTUEntropyCodingParameters& result, uint32_t absPartIdx, uint32_t log2TrSize,
                                      bool bIsLuma) const;

    // Prediction data of one PU (number puIdx of a CU with numParts
    // partitions and the given shape).
    void setPUInterDir(uint8_t dir, uint32_t absPartIdx, uint32_t puIdx, uint32_t numParts, int partSize);
    void setPUMv(int list, ZqMV mv, uint32_t absPartIdx, uint32_t puIdx, uint32_t numParts, int partSize);
    void setPURefIdx(int list, int8_t refIdx, uint32_t absPartIdx, uint32_t puIdx, uint32_t numParts, int partSize);

    // Partition-level reads.
    uint32_t idx8(uint32_t absPartIdx) const { return absPartIdx >> 2; }
    bool isIntra(uint32_t absPartIdx) const { return m_predMode[absPartIdx >> 2] == 2; }
    bool isSkipped(uint32_t absPartIdx) const { return m_predMode[absPartIdx >> 2] == 5; }

    const ZqCtuPicture* m_encData = nullptr;
    ZqCopyFn m_partCopy = nullptr, m_quarterCopy = nullptr, m_quarterSubCopy = nullptr;
    ZqSetFn m_partSet = nullptr, m_quarterSet = nullptr, m_quarterSubSet = nullptr;
    uint32_t m_cuAddr = 0;
    uint32_t m_absIdxInCTU = 0;
    uint32_t m_cuPelX = 0, m_cuPelY = 0;
    uint32_t m_numPartitions = 0;
    int m_chromaFormat = 0;
    int m_hChromaShift = 0, m_vChromaShift = 0;

    // 8x8 arrays (m_numPartitions / 4 bytes each).
    int8_t* m_qp = nullptr;
    uint8_t* m_log2CUSize = nullptr;
    uint8_t* m_tqBypass = nullptr;
    uint8_t* m_cuDepth = nullptr;
    uint8_t* m_predMode = nullptr;
    uint8_t* m_partSize = nullptr;
    uint8_t* m_chromaIntraDir = nullptr;
    // 4x4 arrays (m_numPartitions bytes each).
    uint8_t* m_lumaIntraDir = nullptr;
    int8_t* m_refIdx[2] = {nullptr, nullptr};
    uint8_t* m_mergeFlag = nullptr;
    uint8_t* m_interDir = nullptr;
    uint8_t* m_mvpIdx[2] = {nullptr, nullptr};
    uint8_t* m_tuDepth = nullptr;
    uint8_t* m_transformSkip[3] = {nullptr, nullptr, nullptr};
    uint8_t* m_cbf[3] = {nullptr, nullptr, nullptr};
    coeff_t* m_trCoeff[3] = {nullptr, nullptr, nullptr};
    ZqMV* m_mv[2] = {nullptr, nullptr};
    ZqMV* m_mvd[2] = {nullptr, nullptr};

    const CTUData* m_cuAboveLeft = nullptr;
    const CTUData* m_cuAboveRight = nullptr;
    const CTUData* m_cuAbove = nullptr;
    const CTUData* m_cuLeft = nullptr;

    // Fills of a whole CTU's 4x4 arrays by CU depth (null for depths the CTU
    // size does not have); set by the first initialize.
    static ZqSetFn s_partSet[5];
    static uint32_t s_numPartInCUSize;

private:
    template <typename T>
    void setAllPU(T* p, const T& val, int absPartIdx, int puIdx, uint32_t numParts, int partSize);
};

// Whether the CU's A1 (left of the PU's bottom-left partition) and B1 (above
// its top-right partition) neighbours were coded as skip. The CU is given by
// its CTU, its first partition in the CTU, its depth and partition shape.
void getTopAndLftPuSkipStat(const CTUData& ctu, uint32_t cuAbsIdx, uint32_t cuDepth, int partSize, uint32_t puIdx,
                            bool& bothSkip, bool& noneSkip);

// The CU of `log2CUSize` at partition `cuAbsIdx` of the CTU: whether the CU
// to the left of its bottom-left partition and the CU above its top-right
// partition are skip (1), not skip (0) or not there (-1). With
// `aboveInSlice` false (the CTU's row starts its slice) there is none above
// outside the CTU.
void getAboveAndLeftSkip(const CTUData& ctu, uint32_t cuAbsIdx, uint32_t log2CUSize, bool aboveInSlice, int& aboveSkip,
                         int& leftSkip);

inline CTUData* ZqCtuPicture::ctu(uint32_t addr) const { return ctus + addr; }

// z-scan index <-> raster index of 4x4 units in a 64x64 area (16 per row).
uint32_t zqZscanToRaster(uint32_t z);
uint32_t zqRasterToZscan(uint32_t r);

}  // namespace x265
