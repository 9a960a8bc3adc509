#pragma once
// The stock x265 primitives our kernels must agree with, taken from the
// x265 library built from Debian's source package. Kept free of x265's
// headers: only this probe's own source includes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct x265_param;

namespace hevcext_ref {

// x265's defaults for 64x64 CTUs down to 8x8 CUs, for the probes that build
// CU records of their own.
void defaultsForCtu64(x265_param& param);

using filter_pp_t = void (*)(const uint8_t*, intptr_t, uint8_t*, intptr_t, int);
using filter_hps_t = void (*)(const uint8_t*, intptr_t, int16_t*, intptr_t, int, int);
using filter_ps_t = void (*)(const uint8_t*, intptr_t, int16_t*, intptr_t, int);
using filter_sp_t = void (*)(const int16_t*, intptr_t, uint8_t*, intptr_t, int);
using filter_ss_t = void (*)(const int16_t*, intptr_t, int16_t*, intptr_t, int);
using filter_hv_pp_t = void (*)(const uint8_t*, intptr_t, uint8_t*, intptr_t, int, int);

struct LumaFilters {
    filter_pp_t hpp;
    filter_hps_t hps;
    filter_pp_t vpp;
    filter_ps_t vps;
    filter_sp_t vsp;
    filter_ss_t vss;
    filter_hv_pp_t hvpp;
};

struct Primitives {
    int (*scanPosLast)(const uint16_t*, const int16_t*, uint16_t*, uint16_t*, uint8_t*, int, const uint16_t*, int);
    uint32_t (*costCoeffNxN)(const uint16_t*, const int16_t*, intptr_t, uint16_t*, const uint8_t*, uint32_t, uint8_t*,
                             int, int, int);
    // Square luma blocks 8x8, 16x16, 32x32, 64x64.
    LumaFilters luma[4];
    // Block variance of 8, 16, 32, 64 (x265: sum in the low, sum of squares
    // in the high 32 bits).
    uint64_t (*var[4])(const uint8_t*, intptr_t);
    // Forward DCT of 4x4, 8x8, 16x16, 32x32 residuals.
    void (*dct[4])(const int16_t*, int16_t*, intptr_t);
};

// Whether the speed extensions' portable installer puts the block variance of
// each CU size (4 to 64) and the fast coefficient scan and cost into a cleared
// primitive table.
bool analysisInstallerFillsItsEntries();

// Whether the per-size record holds the Walsh-Hadamard entries (cost with
// coefficients, its difference form, the threshold test) in that order right
// after x265's sa8d entry, and the portable installer fills them: the 4x4 and
// 8x8 transforms where they exist, the threshold test in every size.
bool whtEntriesFollowSa8dAndAreFilled();

// x265's portable primitives.
const Primitives& portable();
// What x265 installs on this machine (portable, intrinsic and assembly).
const Primitives& native();

// x265's diagonal, horizontal and vertical 4x4 group scans.
const uint16_t* scan4x4(int scanType);
// x265's scan order of a whole transform block (scan type, log2 size 2..5).
const uint16_t* scanOrder(int scanType, int log2Size);
// x265's coefficient-group scan (log2 of the groups per row 0..3).
const uint16_t* scanOrderCG(int scanType, int log2Groups);

// The entropy coder's rate estimators against their writers in counting
// mode: random syntax values and context states, each estimator and its
// writer run from the same state; a mismatch of the bit counter or of any
// context state is described in firstMismatch.
struct EstimatorCheck {
    int cases = 0;
    int mismatches = 0;
    std::string firstMismatch;
};
EstimatorCheck checkRateEstimators(unsigned seed, int cases);

// The exact coefficient estimator, the transform-tree estimators, the
// chroma CBF and the delta QP against the writers in counting mode: random
// CUs of 8x8 to 64x64 (intra and inter, their partitions, random transform
// trees within the writer's rules, CBFs, coefficients of every magnitude,
// transform skip, sign hiding, delta QP; 4:2:0 and 4:0:0), every fast
// option off. withCoefficients counts the cases that costed a coefficient
// block.
struct TreeCheck {
    EstimatorCheck r;
    int withCoefficients = 0;
};
TreeCheck checkTransformEstimators(unsigned seed, int cases);

// The prediction-information estimators (whole CU, the luma modes of one
// PU, the chroma mode, the motion data of every PU) against the writers in
// counting mode: random CUs of 8x8 to 64x64, intra (2Nx2N and NxN; 4:2:0,
// 4:0:0 and 4:4:4; luma modes against random neighbours) and inter (every
// partition, merged and not, P and B slices, one to four references, one to
// five merge candidates), every fast option off. The counts say what the
// cases covered.
struct PredictionCheck {
    EstimatorCheck r;
    int intra = 0, intraNxN444 = 0, lumaOutsideMpm = 0, inter = 0, interB = 0, merged = 0, bi = 0;
};
PredictionCheck checkPredictionEstimators(unsigned seed, int cases);

// Single costs of the mode estimators in 1/32768 bit from the state `state`
// of their one context: a luma mode none of the three most probable modes
// (one PU), the derived chroma mode and another chroma mode.
struct ModeCosts {
    uint64_t lumaOutsideMpm, chromaDerived, chromaOther;
};
ModeCosts modeCosts(uint8_t state);

// Costs in 1/32768 bit of single estimates, for fixed expectations.
struct EstimateCosts {
    uint64_t expGolomb5Order1, expGolomb0Order0;
    uint64_t mergeIndex4Of5Bypass;     // bypass part of merge index 4 of 5
    uint64_t refIdx1Of2Bins;           // bits of ref idx 1 with 2 references...
    uint64_t refIdx1Of2OneContextBin;  // ...and of one context bin from the same state
    uint64_t mvdZero, mvdZeroTwoBins;
};
EstimateCosts estimateCosts();

// One block of an inter CU costed by the fast coefficient estimator and by
// x265's writer in counting mode, from the same context states (random by
// seed, with the state of the group-0 greater-than-one context given).
struct CoeffCase {
    const int16_t* coeff;  // raster order, (1 << log2Size) per row, 32-byte aligned
    int log2Size;
    bool luma;
    uint8_t gt1State;
    bool signHiding;
    bool fastSigFlags;
    unsigned seed;
    bool exact = false;  // the exact estimator instead of the fast one
};
struct CoeffCost {
    uint64_t bits = 0, writerBits = 0;
    bool levelContextsKept = false;      // greater-than-one and -two contexts untouched
    bool otherContextsAsWriter = false;  // every other context as the writer left it
    bool levelContextsAsWriter = false;  // greater-than-one and -two contexts as the writer left them
    bool allContextsAsWriter = false;
};
CoeffCost fastCoeffCost(const CoeffCase& c);
// x265's cost of a context-coded bin from a context state, 1/32768 bit.
uint32_t entropyBits(uint8_t state, int bin);

// Whether the process-wide primitive table (set up by the first encoder that
// opened) carries the six-tap kernels of the 16x16 partition.
bool installedSixTap();
// The six-tap entries a table set up afresh gets for the extension kernels
// asked for or not on a CPU with or without AVX2: 0 none, 1 all five for the
// 8x8 to 64x64 partitions, 2 some.
int sixTapInstalledFor(bool openZqSimd, bool avx2);

// SAO's band-offset statistics of a block through the process-wide primitive
// table (set up here as by a first encoder asking for the extension kernels
// when no encoder did), and through stock x265's own portable routine;
// whether the table's entry is the extension's kernel (the AVX2 one where the
// CPU has AVX2).
void saoBandStats(bool stock, const int16_t* diff, const uint8_t* rec, intptr_t stride, int endX, int endY,
                  int32_t* stats, int32_t* count);
bool installedSaoBandStats();
// Whether the table's last-position scan of the rate estimate (set up as
// above) is the one a group at a time.
bool installedScanPosLastGroups();
// Whether it is the vector one of CPUs with AVX2 and BMI2.
bool installedScanPosLastVector();
// Which last-position scan without signs a table set up afresh holds for the
// extension kernels asked for or not on a CPU with or without AVX2 and BMI2:
// 0 the portable one, 1 the one a group at a time, 2 the vector one, 3 another.
int scanPosLastFastInstalledFor(bool openZqSimd, bool avx2, bool bmi2);

// The table's last-position scan without signs, as every encoder of the
// process calls it from here on, counted by transform size (4, 8, 16 and
// 32): answered by the form the table held (stockScan false) or by x265's
// own scan with its sign masks dropped, which is what its quantizer called
// before it took the scan without signs. endFastScanCount puts the table's
// form back and gives the counts since the start. No encoder may run while
// either is called.
struct FastScanCounts {
    long bySize[4] = {0, 0, 0, 0};
    long total() const { return bySize[0] + bySize[1] + bySize[2] + bySize[3]; }
};
void startFastScanCount(bool stockScan);
FastScanCounts endFastScanCount();

// Luma transform blocks through x265's quantizer, as an encoder's search
// hands them over: random residuals of 4x4 to 32x32 (`blocks` of each size,
// inter and intra in turn, the intra ones with random directions and so
// every scan of the small sizes), random context states and QPs. At
// rdoqLevel 1 or 2 its rate-distortion search quantizes, else its plain
// quantizer, followed by sign-bit hiding when signHiding. Gives the
// coefficients and counts of every block in order, and the calls of the
// table's scan without signs meanwhile (answered as startFastScanCount's
// stockScan says).
struct QuantRun {
    std::vector<int16_t> coeff;
    std::vector<uint32_t> numSig;
    FastScanCounts scans;
};
QuantRun quantizeBlocks(unsigned seed, int blocks, int rdoqLevel, bool signHiding, bool stockScan);

// The lowres block costs of the encoder's lookahead, through x265's own
// records and the primitive table of this machine (set up here when no
// encoder has yet). The lowres block size is the process's (8 or 16).
void setLowresCuSize(int size);
// Quarter-pel cost of the block at blockOffset of the four half-pel planes
// (full, half x, half y, half xy; each `stride` wide, hme: the planes are
// the quarter-resolution ones at half the stride) against fenc (stride 64),
// by SATD or SAD: the block-size-aware form, and x265's 8x8 one.
int lowresQPelCost(const uint8_t* const planes[4], intptr_t stride, bool hme, const uint8_t* fenc, intptr_t blockOffset,
                   int mvx, int mvy, bool satd);
int stockLowresQPelCost(const uint8_t* const planes[4], intptr_t stride, bool hme, const uint8_t* fenc,
                        intptr_t blockOffset, int mvx, int mvy, bool satd);
// SATD of two square blocks (8 or 16) as x265 measures it here.
int satd(int size, const uint8_t* a, intptr_t sa, const uint8_t* b, intptr_t sb);
// The luma cost of a weighted-prediction candidate: the current lowres
// picture (its full-pel plane, stride, width, lines, per-block intra costs)
// against a reference plane; weighted with (weight, offset, log2 denominator)
// when `weighted`, the reference plane then being the start of a buffer
// with `paddedLines` lines of `stride` pixels. Block-size-aware form, and
// x265's 8x8 one.
struct WeightCase {
    const uint8_t* cur;
    const uint8_t* ref;
    intptr_t stride;
    int width, lines;
    const int32_t* intraCost;
    bool weighted;
    int weight, offset, log2Denom;
    intptr_t refOrigin;  // offset of the full-pel origin in the reference buffer
    int paddedLines;
};
uint32_t weightCostLuma(const WeightCase& c);
uint32_t stockWeightCostLuma(const WeightCase& c);

// One prediction unit of a decided CU: merged or not, reference index per
// list (-1 unused), motion vector per list in quarter pixels.
struct MccPu {
    bool merge;
    int refIdx[2];
    int mvx[2], mvy[2];
};
// Adds a decided CU of a P picture to the per-CTU motion-reference counts
// (CTUs of ctuSize in raster order over the picture) as the analysis does
// after each CTU; predMode as x265 codes it (1 inter, 2 intra, 5 skip).
void mccCountCu(int32_t* counts, int picWidth, int picHeight, int ctuSize, int cuX, int cuY, int log2Size, int depth,
                int predMode, const MccPu* pus, int numPu);

// The skip test by the skip CUs around, as the merge check runs it: per
// CTU (the CU's own, then above, above-left, above-right, left; absent ones
// not present) the per-depth mean RD cost and count of its skip CUs.
struct SkipStats {
    bool present;
    uint64_t avgCost[4];
    uint32_t count[4];
};
bool glfsFastSkip(int option, const SkipStats ctus[5], int depth, uint64_t rdCost, double ratio);

// The CTU depth range test of an inter CU as the analysis runs it (P
// picture, inter best mode): whether the CU stops splitting.
struct DepthRangeCase {
    int mode, useMc, qp, depth, minDepth;
    uint64_t bestSa8dCost;
    int mccValue;
    int refMcc[5];  // the CTU's, above, above-left, above-right, left
    bool refPresent[5];
    int64_t lowresCost = INT64_MAX;  // the cost the minimum depth was judged by; none
};
bool controlCuRange(const DepthRangeCase& c);

// The minimum depth of an inter CU at (x, y) of depth `depth` from the
// lookahead's intra and inter costs per lowres block (blocksInRow x
// blocksInCol blocks of 8 half-resolution pixels), by mode 3 or 4 of
// "zqFastCuMinDepth", as the analysis asks for it; the cost judged by goes
// to lowresCost (left alone when none was).
uint32_t minDepthByLowres(int mode, int ctuQp, int depth, uint32_t minDepth, const int32_t* intraCost,
                          const int32_t* interCost, int blocksInRow, int blocksInCol, int x, int y,
                          int64_t* lowresCost);

// The pixel skip detector as the analysis runs it: the skip-CU counts per
// depth of the CTU and of its above, above-left, above-right and left CTUs
// (null where absent), the CU's depth and source luma (stride, log2 size).
bool skipDetect(const uint32_t* const count[5], int depth, const uint8_t* src, intptr_t stride, int log2Size,
                uint32_t* sd, uint32_t* mean);

// Where x265's per-mode and per-depth records of the analysis keep the
// extension's fields: byte offsets of the fields named.
struct AnalysisRecordLayout {
    std::size_t sa8dBits, sa8dDistortion, coeffBits, interThreshold;
    std::size_t splitChildCount, downUpForced, minDepth;
};
AnalysisRecordLayout analysisRecordLayout();

}  // namespace hevcext_ref
