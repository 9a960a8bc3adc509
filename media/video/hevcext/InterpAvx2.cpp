// AVX2 luma interpolation kernels. Compiled for AVX2; installed only after a
// CPU check. Pixel-input forms accumulate in 16-bit lanes (with 8-bit input
// no partial sum leaves 16 bits), intermediate-input forms in 32-bit lanes.
#include "media/video/hevcext/InterpFilters.h"

#include <immintrin.h>

namespace x265 {
namespace {

constexpr int kInternalOffset = 8192;        // intermediate offset
constexpr int kSpOffset = 2048 + 8192 * 64;  // rounding plus offset removal of sp

template <int T>
const int16_t* taps(int phase) {
    if constexpr (T == 6)
        return g_zqSixTapFilter[phase];
    else
        return g_zqLumaFilter[phase];
}

// Filter sum of 16 (or 8) consecutive outputs from pixel input; step is the
// distance between taps (1 horizontal, the stride vertical).
template <int T>
inline __m256i sum16(const pixel* s, intptr_t step, const __m256i* c) {
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < T; ++k) {
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k * step)));
        acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(v, c[k]));
    }
    return acc;
}

template <int T>
inline __m128i sum8(const pixel* s, intptr_t step, const __m256i* c) {
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < T; ++k) {
        const __m128i v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k * step)));
        acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, _mm256_castsi256_si128(c[k])));
    }
    return acc;
}

// Eight outputs from intermediate input, 32-bit sums.
template <int T>
inline __m256i sum8wide(const int16_t* s, intptr_t step, const __m256i* c) {
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < T; ++k) {
        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k * step)));
        acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(v, c[k]));
    }
    return acc;
}

template <int T>
inline void loadTaps16(int phase, __m256i* c) {
    const int16_t* t = taps<T>(phase);
    for (int k = 0; k < T; ++k) c[k] = _mm256_set1_epi16(t[k]);
}

template <int T>
inline void loadTaps32(int phase, __m256i* c) {
    const int16_t* t = taps<T>(phase);
    for (int k = 0; k < T; ++k) c[k] = _mm256_set1_epi32(t[k]);
}

inline void storePixels16(pixel* d, __m256i v) {
    const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(32)), 6);
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
}

inline void storePixels8(pixel* d, __m128i v) {
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(r, r));
}

inline void storeInter16(int16_t* d, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_sub_epi16(v, _mm256_set1_epi16(kInternalOffset)));
}

inline void storeInter8(int16_t* d, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_sub_epi16(v, _mm_set1_epi16(kInternalOffset)));
}

// Pixel input (horizontal or vertical) to pixels or intermediates.
template <int T, int W, bool ToPixel>
void filterPixels(const pixel* src, intptr_t srcStride, intptr_t step, void* dstv, intptr_t dstStride, int rows,
                  int phase) {
    __m256i c[T];
    loadTaps16<T>(phase, c);
    src -= (T / 2 - 1) * step;
    for (int y = 0; y < rows; ++y) {
        const pixel* s = src + y * srcStride;
        if constexpr (W == 8) {
            const __m128i v = sum8<T>(s, step, c);
            if constexpr (ToPixel)
                storePixels8(static_cast<pixel*>(dstv) + y * dstStride, v);
            else
                storeInter8(static_cast<int16_t*>(dstv) + y * dstStride, v);
        } else {
            for (int x = 0; x < W; x += 16) {
                const __m256i v = sum16<T>(s + x, step, c);
                if constexpr (ToPixel)
                    storePixels16(static_cast<pixel*>(dstv) + y * dstStride + x, v);
                else
                    storeInter16(static_cast<int16_t*>(dstv) + y * dstStride + x, v);
            }
        }
    }
}

// Vertical from intermediates to pixels (sp) or intermediates (ss).
template <int T, int W, bool ToPixel>
void filterInter(const int16_t* src, intptr_t srcStride, void* dstv, intptr_t dstStride, int phase) {
    __m256i c[T];
    loadTaps32<T>(phase, c);
    src -= (T / 2 - 1) * srcStride;
    for (int y = 0; y < W; ++y) {
        for (int x = 0; x < W; x += 8) {
            const __m256i acc = sum8wide<T>(src + y * srcStride + x, srcStride, c);
            if constexpr (ToPixel) {
                const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(kSpOffset)), 12);
                const __m128i s16 = _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<pixel*>(dstv) + y * dstStride + x),
                                 _mm_packus_epi16(s16, s16));
            } else {
                // Keep the low 16 bits of each sum, as a plain 16-bit store would.
                const __m256i r = _mm256_and_si256(_mm256_srai_epi32(acc, 6), _mm256_set1_epi32(0xFFFF));
                const __m128i s16 = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<int16_t*>(dstv) + y * dstStride + x), s16);
            }
        }
    }
}

template <int T, int W>
void hpp(const pixel* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int phase) {
    filterPixels<T, W, true>(src, srcStride, 1, dst, dstStride, W, phase);
}

template <int T, int W>
void hps(const pixel* src, intptr_t srcStride, int16_t* dst, intptr_t dstStride, int phase, int isRowExt) {
    int rows = W;
    if (isRowExt) {
        src -= (T / 2 - 1) * srcStride;
        rows += T - 1;
    }
    filterPixels<T, W, false>(src, srcStride, 1, dst, dstStride, rows, phase);
}

template <int T, int W>
void vpp(const pixel* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int phase) {
    filterPixels<T, W, true>(src, srcStride, srcStride, dst, dstStride, W, phase);
}

template <int T, int W>
void vps(const pixel* src, intptr_t srcStride, int16_t* dst, intptr_t dstStride, int phase) {
    filterPixels<T, W, false>(src, srcStride, srcStride, dst, dstStride, W, phase);
}

template <int T, int W>
void vsp(const int16_t* src, intptr_t srcStride, pixel* dst, intptr_t dstStride, int phase) {
    filterInter<T, W, true>(src, srcStride, dst, dstStride, phase);
}

template <int T, int W>
void vss(const int16_t* src, intptr_t srcStride, int16_t* dst, intptr_t dstStride, int phase) {
    filterInter<T, W, false>(src, srcStride, dst, dstStride, phase);
}

}  // namespace
}  // namespace x265

using namespace x265;

// The entry points, one per size; the sizes and forms x265's own table
// leaves to x265 have none.
extern "C" {
// Fast eight-tap: x265's own arithmetic.
void x265_interp_8tap_horiz_pp_8x8_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<8, 8>(s, ss, d, ds, c);
}
void x265_interp_8tap_horiz_pp_16x16_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<8, 16>(s, ss, d, ds, c);
}
void x265_interp_8tap_horiz_pp_32x32_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<8, 32>(s, ss, d, ds, c);
}
void x265_interp_8tap_horiz_pp_64x64_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<8, 64>(s, ss, d, ds, c);
}
void x265_interp_8tap_horiz_ps_16x16_fast_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<8, 16>(s, ss, d, ds, c, e);
}
void x265_interp_8tap_horiz_ps_32x32_fast_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<8, 32>(s, ss, d, ds, c, e);
}
void x265_interp_8tap_horiz_ps_64x64_fast_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<8, 64>(s, ss, d, ds, c, e);
}
void x265_interp_8tap_vert_pp_16x16_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<8, 16>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_pp_32x32_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<8, 32>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_pp_64x64_fast_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<8, 64>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_ps_16x16_fast_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c) {
    vps<8, 16>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_ps_32x32_fast_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c) {
    vps<8, 32>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_ps_64x64_fast_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c) {
    vps<8, 64>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_sp_16x16_fast_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<8, 16>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_sp_32x32_fast_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<8, 32>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_sp_64x64_fast_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<8, 64>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_ss_16x16_fast_avx2(const int16_t* s, intptr_t ss, int16_t* d, intptr_t ds, int c) {
    vss<8, 16>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_ss_32x32_fast_avx2(const int16_t* s, intptr_t ss, int16_t* d, intptr_t ds, int c) {
    vss<8, 32>(s, ss, d, ds, c);
}
void x265_interp_8tap_vert_ss_64x64_fast_avx2(const int16_t* s, intptr_t ss, int16_t* d, intptr_t ds, int c) {
    vss<8, 64>(s, ss, d, ds, c);
}
// Six-tap: the motion search's sub-pel ranking.
void x265_interp_6tap_horiz_pp_8x8_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<6, 8>(s, ss, d, ds, c);
}
void x265_interp_6tap_horiz_pp_16x16_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<6, 16>(s, ss, d, ds, c);
}
void x265_interp_6tap_horiz_pp_32x32_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<6, 32>(s, ss, d, ds, c);
}
void x265_interp_6tap_horiz_pp_64x64_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    hpp<6, 64>(s, ss, d, ds, c);
}
void x265_interp_6tap_horiz_ps_8x8_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<6, 8>(s, ss, d, ds, c, e);
}
void x265_interp_6tap_horiz_ps_16x16_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<6, 16>(s, ss, d, ds, c, e);
}
void x265_interp_6tap_horiz_ps_32x32_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<6, 32>(s, ss, d, ds, c, e);
}
void x265_interp_6tap_horiz_ps_64x64_avx2(const pixel* s, intptr_t ss, int16_t* d, intptr_t ds, int c, int e) {
    hps<6, 64>(s, ss, d, ds, c, e);
}
void x265_interp_6tap_vert_pp_8x8_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<6, 8>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_pp_16x16_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<6, 16>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_pp_32x32_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<6, 32>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_pp_64x64_avx2(const pixel* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vpp<6, 64>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_sp_8x8_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<6, 8>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_sp_16x16_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<6, 16>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_sp_32x32_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<6, 32>(s, ss, d, ds, c);
}
void x265_interp_6tap_vert_sp_64x64_avx2(const int16_t* s, intptr_t ss, pixel* d, intptr_t ds, int c) {
    vsp<6, 64>(s, ss, d, ds, c);
}
}
