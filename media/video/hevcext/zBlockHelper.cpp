#include "media/video/hevcext/zBlockHelper.h"

#include "media/video/hevcext/WhtPrimitives.h"

#include <atomic>
#include <cstdlib>

namespace x265 {

const int32_t qArray[6] = {26214, 23302, 20560, 18396, 16384, 14564};

namespace {
// Read by the analysis of every worker thread.
std::atomic<bool> g_zeroBlockAvx2{false};
// No threshold: the block is measured, not tested.
constexpr uint32_t kNoThreshold = 0xffffffffu;
}  // namespace

bool zqUseZeroBlockAvx2(bool on) { return g_zeroBlockAvx2.exchange(on, std::memory_order_relaxed); }

uint32_t zBlockHelper2::getWhtCoeffTh(int qp, int k) {
    if (k < 0 || k > 3 || qp < 0) return 0;
    const uint32_t p = static_cast<uint32_t>(qp / 6);
    const uint32_t t0 = ((1u << (p + 19 - k)) - 85u * (1u << (p + 11 - k))) / static_cast<uint32_t>(qArray[qp % 6]);
    switch (k) {
        case 0:
            return t0 >> 3;
        case 1:
            return t0 >> 1;
        case 2:
            return 2 * t0;
        default:
            return 8 * t0;
    }
}

uint32_t zBlockHelper2::threshold(int qp, int k) const {
    const uint32_t th = getWhtCoeffTh(qp, k);
    return pzb ? static_cast<uint32_t>(1.3 * th) : th;
}

bool zBlockHelper2::dcCombinationWithin(const int16_t dc[4], uint32_t threshold) {
    const int h = dc[2] + dc[3];
    const int16_t v[4] = {static_cast<int16_t>(dc[0] + dc[1] + h), static_cast<int16_t>(dc[0] - dc[1] + h),
                          static_cast<int16_t>(dc[0] + dc[1] - h), static_cast<int16_t>(dc[0] - dc[1] - h)};
    return check_th_c(threshold, v, 2) == 1;
}

int zBlockHelper2::checkZb(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                           int size) {
    switch (size) {
        case ZQ_BLOCK_4x4:
            return checkZb4(qp, src, srcStride, pred, predStride);
        case ZQ_BLOCK_8x8:
            return checkZb8(qp, src, srcStride, pred, predStride);
        case ZQ_BLOCK_16x16:
            return checkZb16(qp, src, srcStride, pred, predStride);
        case ZQ_BLOCK_32x32:
            return checkZb32(qp, src, srcStride, pred, predStride);
        default:
            return 0;
    }
}

int zBlockHelper2::checkZb4(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride) {
    int16_t coeff[16];
    satd = static_cast<uint32_t>(wht_satd_4x4_dif_ordered_c(src, srcStride, pred, predStride, coeff, 4));
    return check_th_c(threshold(qp, 0), coeff, 4);
}

bool zBlockHelper2::zero8(uint32_t th, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                          int16_t* dc) {
    int16_t coeff[64];
    satd += static_cast<uint32_t>(wht_sa8d_dif_ordered_c(src, srcStride, pred, predStride, coeff, 8));
    if (dc) *dc = coeff[0];
    // Once the block is known not to be zero only its SATD is wanted.
    return th != kNoThreshold && check_th_c(th, coeff, 8) == 1;
}

int zBlockHelper2::checkZb8(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride) {
    satd = 0;
    return zero8(threshold(qp, 1), src, srcStride, pred, predStride, nullptr) ? 1 : 0;
}

int zBlockHelper2::checkZb16(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride) {
    satd = 0;
    const uint32_t th = threshold(qp, 1);
    int16_t dc[4];
    // Every quarter is measured: the SATD is the merge check's distortion of
    // the prediction, whatever the verdict.
    bool zero = true;
    for (int q = 0; q < 4; ++q) {
        const int x = (q & 1) * 8, y = (q >> 1) * 8;
        zero = zero8(zero ? th : kNoThreshold, src + y * srcStride + x, srcStride, pred + y * predStride + x,
                     predStride, &dc[q]) &&
               zero;
    }
    if (!zero) return 0;
    // The DC test keeps the plain threshold even when the others are loosened.
    return dcCombinationWithin(dc, getWhtCoeffTh(qp, 2)) ? 1 : 0;
}

int zBlockHelper2::checkZb32(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride) {
    satd = 0;
    const uint32_t th = threshold(qp, 1);
    int16_t dc[16];
    bool zero = true;
    for (int b = 0; b < 16; ++b) {
        const int x = (b & 3) * 8, y = (b >> 2) * 8;
        zero = zero8(zero ? th : kNoThreshold, src + y * srcStride + x, srcStride, pred + y * predStride + x,
                     predStride, &dc[b]) &&
               zero;
    }
    if (!zero) return 0;
    int16_t coeff[16];
    wht_satd_4x4_ordered_c(dc, 4, coeff, 4);
    return check_th_c(threshold(qp, 3), coeff, 4);
}

zBlockHelperDct::zBlockHelperDct(bool allowNearZero_, QuantCoef quantCoef_, dct_t dct8_, dct_t dct16_)
    : allowNearZero(allowNearZero_), quantCoef(std::move(quantCoef_)), dct8(dct8_), dct16(dct16_) {}

int zBlockHelperDct::checkZb(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                             int size) {
    switch (size) {
        case ZQ_BLOCK_8x8:
            return checkZb8(qp, src, srcStride, pred, predStride);
        case ZQ_BLOCK_16x16:
            return checkZb16(qp, src, srcStride, pred, predStride);
        case ZQ_BLOCK_32x32:
            for (int q = 0; q < 4; ++q) {
                const int x = (q & 1) * 16, y = (q >> 1) * 16;
                if (!checkZb16(qp, src + y * srcStride + x, srcStride, pred + y * predStride + x, predStride)) return 0;
            }
            return 1;
        case ZQ_BLOCK_64x64:
            return checkZb64(qp, src, srcStride, pred, predStride);
        default:
            return 0;
    }
}

int zBlockHelperDct::checkZb8(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride) {
    return check(3, qp, src, srcStride, pred, predStride, nullptr);
}

int zBlockHelperDct::checkZb16(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                               int* dcOut) {
    return check(4, qp, src, srcStride, pred, predStride, dcOut);
}

int zBlockHelperDct::checkZb64(int qp, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride) {
    for (int b = 0; b < 16; ++b) {
        const int x = (b & 3) * 16, y = (b >> 2) * 16;
        int dc = 0;
        if (!checkZb16(qp, src + y * srcStride + x, srcStride, pred + y * predStride + x, predStride, &dc) || dc != 0)
            return 0;
    }
    return 1;
}

int zBlockHelperDct::check(int log2Size, int qp, const pixel* src, intptr_t srcStride, const pixel* pred,
                           intptr_t predStride, int* dcOut) {
    const int n = 1 << log2Size;
    alignas(32) int16_t residual[16 * 16];
    alignas(32) int16_t coeff[16 * 16];
    const bool avx2 = g_zeroBlockAvx2.load(std::memory_order_relaxed);
    if (avx2)
        zqBlockResidual_avx2(n, src, srcStride, pred, predStride, residual);
    else
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                residual[y * n + x] = static_cast<int16_t>(src[y * srcStride + x] - pred[y * predStride + x]);
    const dct_t dct = log2Size == 3 ? dct8 : dct16;
    if (dct)
        dct(residual, coeff, n);
    else
        zqForwardDct(log2Size, residual, n, coeff);

    const int rem = qp % 6;
    const int32_t* scales = quantCoef ? quantCoef(log2Size, rem) : nullptr;
    const int qBits = 14 + qp / 6 + (7 - log2Size);
    const int64_t add = int64_t{85} << (qBits - 9);  // the inter dead zone
    int survivors = 0, lowSum = 0;
    if (avx2 && !scales) {
        // A level is nonzero exactly where |coeff| * scale + add reaches
        // 1 << qBits: the count needs only the least such magnitude, and the
        // levels themselves only at the six lowest frequencies.
        const int64_t scale = qArray[rem];
        const int64_t minAbs = ((int64_t{1} << qBits) - add + scale - 1) / scale;
        survivors = zqCountAtLeast_avx2(coeff, n * n, static_cast<uint16_t>(minAbs));
        const int low[6] = {0, 1, 2, n, n + 1, 2 * n};
        for (int i : low) {
            const int level = static_cast<int>((std::abs(static_cast<int>(coeff[i])) * scale + add) >> qBits);
            if (i == 0 && dcOut) *dcOut = coeff[0] < 0 ? -level : level;
            lowSum += level;
        }
    } else {
        for (int i = 0; i < n * n; ++i) {
            const int64_t scale = scales ? scales[i] : qArray[rem];
            const int level = static_cast<int>((std::abs(static_cast<int>(coeff[i])) * scale + add) >> qBits);
            if (i == 0 && dcOut) *dcOut = coeff[0] < 0 ? -level : level;
            if (!level) continue;
            ++survivors;
            const int u = i / n, v = i % n;
            if (u + v <= 2) lowSum += level;  // (0,0) (0,1) (0,2) (1,0) (1,1) (2,0)
        }
    }
    if (survivors == 0) return 1;
    if (allowNearZero && survivors <= 2 && lowSum < 3) return 1;
    return 0;
}

}  // namespace x265
