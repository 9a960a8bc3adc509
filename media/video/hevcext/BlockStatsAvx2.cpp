// AVX2 forms of the block statistics the fast CU decisions, the zero-block
// test and SAO gather: the variance sums of 16x16 to 64x64 blocks, the
// residual of a block, the count of coefficients that survive the quantiser,
// and SAO's band statistics. Each function is compiled for AVX2 alone (the file's other
// code stays portable) and is installed only after a CPU check. Every sum is
// an exact integer sum, so the results are those of the portable forms.
#include "media/video/hevcext/CalcVar.h"
#include "media/video/hevcext/SaoStats.h"
#include "media/video/hevcext/zBlockHelper.h"

#include <immintrin.h>

#define ZQ_AVX2 __attribute__((target("avx2")))

namespace x265 {

namespace {

// Adds the pixel sum (four 64-bit lanes) and the sum of squares (eight
// 32-bit lanes) of 32 pixels.
ZQ_AVX2 inline void addSums(__m256i v, __m256i& s, __m256i& q) {
    const __m256i zero = _mm256_setzero_si256();
    s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
    const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
    q = _mm256_add_epi32(q, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
}

ZQ_AVX2 inline __m256i loadRow32(const pixel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

ZQ_AVX2 inline __m128i loadRow16(const pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

ZQ_AVX2 inline __m256i loadTwoRows16(const pixel* p, intptr_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(loadRow16(p)), loadRow16(p + stride), 1);
}

ZQ_AVX2 inline __m128i loadTwoRows8(const pixel* p, intptr_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// The variance and mean from the sums, as the portable form computes them.
// A 64x64 block's sum of squares is at most 64 * 64 * 255^2, within the
// 32-bit lanes.
template <int N>
ZQ_AVX2 inline float finish(__m256i s, __m256i q, uint32_t* mean) {
    const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    const uint64_t sum = static_cast<uint64_t>(_mm_cvtsi128_si64(s2)) + static_cast<uint64_t>(_mm_extract_epi64(s2, 1));
    __m128i q4 = _mm_add_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    q4 = _mm_add_epi32(q4, _mm_unpackhi_epi64(q4, q4));
    q4 = _mm_add_epi32(q4, _mm_shuffle_epi32(q4, 1));
    const uint64_t sq = static_cast<uint32_t>(_mm_cvtsi128_si32(q4));
    constexpr uint64_t area = uint64_t{N} * N;
    if (mean) *mean = static_cast<uint32_t>(sum / area);
    return static_cast<float>(sq - (sum * sum) / area) * (1.0f / static_cast<float>(area));
}

template <int N>
ZQ_AVX2 float calcVarAvx2(const pixel* src, intptr_t stride, uint32_t* mean) {
    __m256i s = _mm256_setzero_si256(), q = _mm256_setzero_si256();
    if constexpr (N == 16) {
        for (int y = 0; y < N; y += 2) addSums(loadTwoRows16(src + y * stride, stride), s, q);
    } else {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; x += 32) addSums(loadRow32(src + y * stride + x), s, q);
    }
    return finish<N>(s, q, mean);
}

}  // namespace

ZQ_AVX2 float calc_var_16_avx2(const pixel* src, intptr_t stride, uint32_t* mean) {
    return calcVarAvx2<16>(src, stride, mean);
}

ZQ_AVX2 float calc_var_32_avx2(const pixel* src, intptr_t stride, uint32_t* mean) {
    return calcVarAvx2<32>(src, stride, mean);
}

ZQ_AVX2 float calc_var_64_avx2(const pixel* src, intptr_t stride, uint32_t* mean) {
    return calcVarAvx2<64>(src, stride, mean);
}

ZQ_AVX2 void zqBlockResidual_avx2(int n, const pixel* src, intptr_t srcStride, const pixel* pred, intptr_t predStride,
                                  int16_t* residual) {
    if (n == 16) {
        for (int y = 0; y < 16; ++y) {
            const __m256i a = _mm256_cvtepu8_epi16(loadRow16(src + y * srcStride));
            const __m256i b = _mm256_cvtepu8_epi16(loadRow16(pred + y * predStride));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(residual + y * 16), _mm256_sub_epi16(a, b));
        }
        return;
    }
    for (int y = 0; y < n; y += 2) {
        const __m128i a = loadTwoRows8(src + y * srcStride, srcStride);
        const __m128i b = loadTwoRows8(pred + y * predStride, predStride);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residual + y * n),
                            _mm256_sub_epi16(_mm256_cvtepu8_epi16(a), _mm256_cvtepu8_epi16(b)));
    }
}

ZQ_AVX2 int zqCountAtLeast_avx2(const int16_t* coeff, int count, uint16_t minAbs) {
    const __m256i k = _mm256_set1_epi16(static_cast<int16_t>(minAbs));
    int n = 0;
    for (int i = 0; i < count; i += 16) {
        // The magnitude of -32768 is 32768 read unsigned.
        const __m256i a = _mm256_abs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeff + i)));
        const __m256i atLeast = _mm256_cmpeq_epi16(_mm256_max_epu16(a, k), a);
        n += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(atLeast)));
    }
    return n / 2;
}

ZQ_AVX2 void saoCuStatsBO_avx2(const int16_t* diff, const pixel* rec, intptr_t stride, int endX, int endY,
                               int32_t* stats, int32_t* count) {
    constexpr int kRun = 16;
    // Runs of 16 pixels in one band (a page's background, a smooth sky) add
    // their differences in one step into that band's vector of sums; the
    // other pixels go to the four sets of bands of the portable form.
    __m256i run[SaoBandSets::kBands];
    for (__m256i& r : run) r = _mm256_setzero_si256();
    SaoBandSets sets;
    const __m256i ones = _mm256_set1_epi16(1);
    const __m128i low5 = _mm_set1_epi8(0x1F);
    for (int y = 0; y < endY; y++) {
        int x = 0;
        for (; x + kRun <= endX; x += kRun) {
            const __m128i bands = _mm_and_si128(_mm_srli_epi16(loadRow16(rec + x), SaoBandSets::kBandShift), low5);
            const int b = rec[x] >> SaoBandSets::kBandShift;
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(bands, _mm_set1_epi8(static_cast<char>(b)))) == 0xFFFF) {
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(diff + x));
                run[b] = _mm256_add_epi32(run[b], _mm256_madd_epi16(d, ones));
                sets.num[0][b] += kRun;
                continue;
            }
            for (int k = 0; k < kRun; k += SaoBandSets::kLanes) sets.addFour(diff, rec, x + k);
        }
        for (; x + SaoBandSets::kLanes <= endX; x += SaoBandSets::kLanes) sets.addFour(diff, rec, x);
        for (; x < endX; x++) sets.addOne(diff, rec, x);
        diff += 64;
        rec += stride;
    }
    for (int b = 0; b < SaoBandSets::kBands; b++) {
        __m128i r = _mm_add_epi32(_mm256_castsi256_si128(run[b]), _mm256_extracti128_si256(run[b], 1));
        r = _mm_add_epi32(r, _mm_unpackhi_epi64(r, r));
        r = _mm_add_epi32(r, _mm_shuffle_epi32(r, 1));
        sets.sum[0][b] += _mm_cvtsi128_si32(r);
    }
    sets.addTo(stats, count);
}

}  // namespace x265
