#pragma once
// The encoder's side of the picture's CTU records (CTUData): made with the
// picture's frame data, started per picture, (re)set at each CTU's start and
// written with every decided CU from the encoder's own per-4x4 CU data.
// (Included by x265's own sources, compiled as C++98: plain data only.)

#include <stdint.h>

namespace x265 {

class CTUData;
struct ZqCtuRecords;

// A CTU, or the CU of it being written, as the encoder's CU data holds it:
// the arrays from `qp` to `partSize` one entry per 8x8 block (partition
// >> 2), the others one per partition (z-scan from the CTU's first
// partition), chroma ones null for 4:0:0; vectors as x, y pairs of 16-bit
// components, the range of an HEVC vector.
struct ZqCtuCodedView {
    uint32_t picWidth, picHeight;
    uint32_t numPartitions;
    int chromaFormat;
    const int8_t* qp;
    const uint8_t* log2CUSize;
    const uint8_t* tqBypass;
    const uint8_t* cuDepth;
    const uint8_t* predMode;
    const uint8_t* partSize;
    const uint8_t* chromaIntraDir;
    const uint8_t* lumaIntraDir;
    const uint8_t* mergeFlag;
    const uint8_t* interDir;
    const uint8_t* tuDepth;
    const int8_t* refIdx[2];
    const uint8_t* mvpIdx[2];
    const uint8_t* transformSkip[3];
    const uint8_t* cbf[3];
    const int16_t* mv[2];
    const int16_t* mvd[2];
    const int16_t* trCoeff[3];  // the coefficient buffers of the planes
};

// A CTU's record as it stands, for reading: the arrays from `qp` to
// `chromaIntraDir` hold one entry per 8x8 block (partition >> 2), the
// others one per partition (z-scan from the CTU's first); chroma ones null
// for 4:0:0; vectors as x, y pairs. cuPelX, cuPelY: the CTU's position in
// luma pixels.
struct ZqCtuRecordView {
    uint32_t cuPelX, cuPelY;
    const int8_t* qp;
    const uint8_t* log2CUSize;
    const uint8_t* tqBypass;
    const uint8_t* cuDepth;
    const uint8_t* predMode;
    const uint8_t* partSize;
    const uint8_t* chromaIntraDir;
    const uint8_t* lumaIntraDir;
    const int8_t* refIdx[2];
    const uint8_t* mergeFlag;
    const uint8_t* interDir;
    const uint8_t* mvpIdx[2];
    const uint8_t* tuDepth;
    const uint8_t* transformSkip[3];
    const uint8_t* cbf[3];
    const int16_t* mv[2];
    const int16_t* mvd[2];
};

// The picture's values the records read (slice types: B 0, P 1, I 2).
struct ZqCtuPictureValues {
    uint32_t ctusPerRow, log2CtuSize;
    bool lossless, entropySync;
    int sliceType, sliceQp;
    uint32_t maxCuDQPDepth;
    uint32_t quadtreeTULog2MinSize, quadtreeTULog2MaxSize;
    uint32_t quadtreeTUMaxDepthIntra, quadtreeTUMaxDepthInter;
};

// Null when the memory cannot be had.
ZqCtuRecords* zqCreateCtuRecords(uint32_t unitSizeDepth, int chromaFormat, uint32_t numCtus);
void zqDestroyCtuRecords(ZqCtuRecords* records);
void zqStartCtuRecords(ZqCtuRecords* records, const ZqCtuPictureValues& picture);
void zqInitCtuRecord(ZqCtuRecords* records, uint32_t cuAddr, int qp);
// The record's coefficient buffers are the frame data's own for the CTU
// (null for the chroma planes of 4:0:0).
void zqSetRecordCoefficients(ZqCtuRecords* records, uint32_t cuAddr, int16_t* luma, int16_t* cb, int16_t* cr);
const CTUData& zqCtuRecord(const ZqCtuRecords* records, uint32_t cuAddr);
// The record of the CTU takes partitions [absIdx, absIdx + numParts) of
// `cu` (whose arrays start at the CTU's first partition).
void zqRecordPart(ZqCtuRecords* records, uint32_t cuAddr, const ZqCtuCodedView& cu, uint32_t absIdx, uint32_t numParts);
// The depth entries of the 8x8 blocks of [absIdx, absIdx + numParts) take `depth`.
void zqRecordDepth(ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx, uint32_t numParts, uint8_t depth);
// The depth, QP and prediction mode (x265's values: intra 2, skip 5) the
// record holds at a partition.
uint8_t zqRecordedDepth(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx);
int zqRecordedQp(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx);
uint8_t zqRecordedPredMode(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t absIdx);
ZqCtuRecordView zqRecordView(const ZqCtuRecords* records, uint32_t cuAddr);
// The addresses of a CTU and of the CTUs above, above-left, above-right
// and left of it as its record links them (-1 where none). A CTU whose row
// starts its slice (`aboveInSlice` false) has none above it, nor diagonal:
// the slice above is coded by other threads at the same time.
void zqRecordedNeighbourCtus(const ZqCtuRecords* records, uint32_t cuAddr, bool aboveInSlice, int32_t addr[5]);

// Whether the CU of `log2CUSize` at partition `cuAbsIdx` of the CTU has a
// skip CU to its left (left of its bottom-left partition) and above (above
// its top-right partition), as the records hold the CUs coded so far: 1
// skip, 0 not, -1 none there. A CTU whose row starts its slice sees none
// above (`aboveInSlice` false): the slice above is coded by other threads at
// the same time.
void zqRecordedNeighbourSkips(const ZqCtuRecords* records, uint32_t cuAddr, uint32_t cuAbsIdx, uint32_t log2CUSize,
                              bool aboveInSlice, int* aboveSkip, int* leftSkip);

// Called on the coding thread after each CTU's analysis, for every encoder
// of the process while set (tests; null clears it).
typedef void (*ZqCtuObserver)(const CTUData& record, const ZqCtuCodedView& coded, void* opaque);
void zqSetCtuObserver(ZqCtuObserver fn, void* opaque);
bool zqCtuObserverSet();
void zqShowCtuRecord(const ZqCtuRecords* records, uint32_t cuAddr, const ZqCtuCodedView& coded);

}  // namespace x265
