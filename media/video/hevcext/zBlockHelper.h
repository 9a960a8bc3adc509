#pragma once
// Zero-block detection: whether the residual (source - prediction) of a
// block would quantise to nothing, so a merge candidate can be coded as skip
// without transform, quantisation and RD check.
//
// zBlockHelper2 approximates the transform with Walsh-Hadamard transforms
// and a dead-zone threshold per QP; zBlockHelperDct runs the real forward
// transform and the inter quantiser. Sizes are the block-size index
// (ZqLumaCU: 0 = 4x4 ... 4 = 64x64). Each detector belongs to one analysis
// (one worker thread).

#include "media/video/hevcext/HevcDct.h"
#include "media/video/hevcext/HevcExtTypes.h"

#include <cstdint>
#include <functional>

namespace x265 {

// The six HEVC quantisation scales by QP mod 6.
extern const int32_t qArray[6];

// AVX2 parts of zBlockHelperDct's test (call only where the CPU has it): the
// residual src - pred of an n x n block (n = 8 or 16) in rows of n, and how
// many of `count` coefficients (a multiple of 16) have a magnitude of at
// least minAbs (1 or more).
void zqBlockResidual_avx2(int n, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                          int16_t* residual);
int zqCountAtLeast_avx2(const int16_t* coeff, int count, uint16_t minAbs);
// Whether every zBlockHelperDct of the process takes them (with a flat
// scaling list; the answers are those of the portable code); answers what
// was set before.
bool zqUseZeroBlockAvx2(bool on);

class zBlockHelperBase {
public:
    virtual ~zBlockHelperBase() = default;
    // Loosens the thresholds (where the detector has any).
    virtual void setPZB(bool on) = 0;
    // 1: zero block, 0: not (2 is reserved and never answered).
    virtual int checkZb(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                        int size) = 0;
    // The SATD of the last check (0 where the detector measures none).
    virtual uint32_t getSatd() const = 0;
};

class zBlockHelper2 : public zBlockHelperBase {
public:
    void setPZB(bool on) override { pzb = on; }
    int checkZb(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                int size) override;
    uint32_t getSatd() const override { return satd; }

    // Dead-zone threshold of level k (0 = 4x4 coefficients, 1 = 8x8,
    // 2 = DC terms of a 16x16, 3 = DC terms of a 32x32); 0 for other k.
    static uint32_t getWhtCoeffTh(int qp, int k);
    // Whether the four combined DC terms of a 16x16 stay within threshold.
    static bool dcCombinationWithin(const int16_t dc[4], uint32_t threshold);

    int checkZb4(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride);
    int checkZb8(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride);
    int checkZb16(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride);
    int checkZb32(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride);

private:
    uint32_t threshold(int qp, int k) const;
    // One 8x8 block: its DC term out, SA8D added to satd.
    bool zero8(uint32_t th, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride, int16_t* dc);

    uint32_t satd = 0;
    bool pzb = false;
};

class zBlockHelperDct : public zBlockHelperBase {
public:
    // The inter-luma quantisation coefficients of a block size (log2) at a
    // QP remainder, one per coefficient; null or an empty provider means a
    // flat scaling list (every coefficient qArray[rem]).
    using QuantCoef = std::function<const int32_t*(int log2Size, int qpRem)>;

    explicit zBlockHelperDct(bool allowNearZero, QuantCoef quantCoef = {}, dct_t dct8 = nullptr, dct_t dct16 = nullptr);

    void setPZB(bool on) override { pzb = on; }
    int checkZb(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                int size) override;
    uint32_t getSatd() const override { return 0; }

    int checkZb4(int, const pixel*, intptr_t, const pixel*, intptr_t) { return 0; }
    int checkZb8(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride);
    // dcOut: the quantised DC level.
    int checkZb16(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                  int* dcOut = nullptr);
    int checkZb64(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride);

    bool pzbSet() const { return pzb; }

private:
    int check(int log2Size, int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
              int* dcOut);

    bool pzb = false;
    bool allowNearZero;
    QuantCoef quantCoef;
    dct_t dct8, dct16;
};

}  // namespace x265
