#include "media/transport/common/erasure/CauchyGfni.h"

// GCC 12 reports the deliberately undefined pass-through operands inside the
// AVX-512 intrinsics as uninitialized; they are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstdint>
#include <vector>

namespace cauchy_gfni {
namespace {

#define GFNI_TARGET __attribute__((target("avx512f,avx512bw,gfni")))
// The helpers and the eight-plane loops must be inlined and unrolled, so that
// the planes and accumulators stay in registers.
#define GFNI_INLINE __attribute__((target("avx512f,avx512bw,gfni"), always_inline)) inline

constexpr int kLanes = 64;  // byte positions per chunk

// Exchanges bit p + S of every byte of a with bit p of the same byte of b,
// for the bit positions p in mask.
template <int S>
GFNI_INLINE void swapBits(__m512i& a, __m512i& b, __m512i mask) {
    // (a >> S ^ b) & mask in one three-input logic operation.
    const __m512i t = _mm512_ternarylogic_epi64(_mm512_srli_epi16(a, S), b, mask, 0x28);
    b = _mm512_xor_si512(b, t);
    a = _mm512_xor_si512(a, _mm512_slli_epi16(t, S));
}

// 8 x 8 bit transpose of every byte position: afterwards bit j of byte t of
// r[b] is what bit b of byte t of r[j] was. Its own inverse.
GFNI_INLINE void transpose(__m512i r[8]) {
    const __m512i m4 = _mm512_set1_epi8(0x0F), m2 = _mm512_set1_epi8(0x33), m1 = _mm512_set1_epi8(0x55);
    swapBits<4>(r[0], r[4], m4);
    swapBits<4>(r[1], r[5], m4);
    swapBits<4>(r[2], r[6], m4);
    swapBits<4>(r[3], r[7], m4);
    swapBits<2>(r[0], r[2], m2);
    swapBits<2>(r[1], r[3], m2);
    swapBits<2>(r[4], r[6], m2);
    swapBits<2>(r[5], r[7], m2);
    swapBits<1>(r[0], r[1], m1);
    swapBits<1>(r[2], r[3], m1);
    swapBits<1>(r[4], r[5], m1);
    swapBits<1>(r[6], r[7], m1);
}

// One chunk: the byte positions t.. of every sub-block that mask selects (up
// to 64). data[j] and out[l] point at sub-block 0 of their blocks, sub-block
// s lies s * sub bytes further. Masked loads and stores touch no byte outside
// the selected ones. scratch holds the eight bit planes of every data block.
GFNI_TARGET void encodeChunk(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                             int rowCount, int sub, int t, __mmask64 mask, __m512i* scratch) {
    for (int j = 0; j < k; ++j) {
        __m512i r[8];
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) r[s] = _mm512_maskz_loadu_epi8(mask, data[j] + s * sub + t);
        transpose(r);
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) _mm512_store_si512(scratch + 8 * j + p, r[p]);
    }
    // A plane byte holds one bit of each sub-block; the element's bit matrix
    // maps it to one bit of each output sub-block in one affine transform.
    int l = 0;
    for (; l < rowCount; ++l) {
        __m512i acc[8];
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) acc[p] = _mm512_setzero_si512();
        const uint64_t* row = matrices + static_cast<size_t>(l) * k;
        for (int j = 0; j < k; ++j) {
            const __m512i m = _mm512_set1_epi64(static_cast<long long>(row[j]));
            const __m512i* planes = scratch + 8 * j;
#pragma GCC unroll 8
            for (int p = 0; p < 8; ++p)
                acc[p] = _mm512_xor_si512(acc[p], _mm512_gf2p8affine_epi64_epi8(planes[p], m, 0));
        }
        transpose(acc);
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) _mm512_mask_storeu_epi8(out[l] + s * sub + t, mask, acc[s]);
    }
}

GFNI_TARGET void encodeImpl(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                            int rowCount, int sub, int columns) {
    // Eight planes per data block, aligned by hand: a vector of __m512i
    // would not keep the type's alignment.
    thread_local std::vector<uint8_t> scratchStore;
    const size_t scratchBytes = static_cast<size_t>(k) * 8 * sizeof(__m512i) + 64;
    if (scratchStore.size() < scratchBytes) scratchStore.resize(scratchBytes);
    auto* scratch = reinterpret_cast<__m512i*>(scratchStore.data() +
                                               (-reinterpret_cast<uintptr_t>(scratchStore.data()) & 63));
    for (int t = 0; t < columns; t += kLanes) {
        const int n = columns - t < kLanes ? columns - t : kLanes;
        const __mmask64 mask = n == kLanes ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
        encodeChunk(data, k, matrices, out, rowCount, sub, t, mask, scratch);
    }
}

}  // namespace

bool available() {
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("gfni");
    }();
    return ok;
}

uint64_t elementMatrix(const uint8_t rows[8]) {
    uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= static_cast<uint64_t>(rows[7 - k]) << (8 * k);
    return m;
}

void encodeColumns(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out, int rowCount,
                   int sub, int columns) {
    encodeImpl(data, k, matrices, out, rowCount, sub, columns);
}

}  // namespace cauchy_gfni
