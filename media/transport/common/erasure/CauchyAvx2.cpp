#include "media/transport/common/erasure/CauchyAvx2.h"

#include <immintrin.h>

#include <cstring>
#include <vector>

namespace cauchy_avx2 {
namespace {

#define AVX2_TARGET __attribute__((target("avx2")))
// The helpers and the eight-plane loops must be inlined and unrolled, so that
// the planes and accumulators stay in registers.
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

constexpr int kLanes = 32;  // byte positions per chunk

// Exchanges bit p + S of every byte of a with bit p of the same byte of b,
// for the bit positions p in mask.
template <int S>
AVX2_INLINE void swapBits(__m256i& a, __m256i& b, __m256i mask) {
    const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi16(a, S), b), mask);
    b = _mm256_xor_si256(b, t);
    a = _mm256_xor_si256(a, _mm256_slli_epi16(t, S));
}

// 8 x 8 bit transpose of every byte position: afterwards bit j of byte t of
// r[b] is what bit b of byte t of r[j] was. Its own inverse.
AVX2_INLINE void transpose(__m256i r[8]) {
    const __m256i m4 = _mm256_set1_epi8(0x0F), m2 = _mm256_set1_epi8(0x33), m1 = _mm256_set1_epi8(0x55);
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

// One chunk of 32 byte positions. src[j] / dst[l] point at the chunk's first
// byte in sub-block 0; sub-block s lies s * stride bytes further. scratch
// holds 16 registers per data block: the low nibbles of its eight bit planes,
// then the high nibbles.
AVX2_TARGET void encodeChunk(const uint8_t* const* src, int srcStride, int k, const uint8_t* const* tables,
                             uint8_t* const* dst, int dstStride, int rowCount, uint8_t* scratchBytes) {
    auto* scratch = reinterpret_cast<__m256i*>(scratchBytes);  // 32-byte aligned
    const __m256i low = _mm256_set1_epi8(0x0F);
    for (int j = 0; j < k; ++j) {
        __m256i r[8];
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s)
            r[s] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + s * srcStride));
        transpose(r);
        __m256i* planes = scratch + 16 * j;
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) {
            planes[p] = _mm256_and_si256(r[p], low);
            planes[8 + p] = _mm256_and_si256(_mm256_srli_epi16(r[p], 4), low);
        }
    }
    for (int l = 0; l < rowCount; ++l) {
        __m256i acc[8];
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) acc[p] = _mm256_setzero_si256();
        const uint8_t* const* row = tables + static_cast<size_t>(l) * k;
        for (int j = 0; j < k; ++j) {
            const __m256i lo = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row[j])));
            const __m256i hi =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row[j] + 16)));
            const __m256i* planes = scratch + 16 * j;
#pragma GCC unroll 8
            for (int p = 0; p < 8; ++p)
                acc[p] = _mm256_xor_si256(acc[p], _mm256_xor_si256(_mm256_shuffle_epi8(lo, planes[p]),
                                                                   _mm256_shuffle_epi8(hi, planes[8 + p])));
        }
        transpose(acc);
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst[l] + s * dstStride), acc[s]);
    }
}

AVX2_TARGET void encodeImpl(const uint8_t* const* data, int k, const uint8_t* const* tables, uint8_t* const* out,
                            int rowCount, int sub) {
    // Scratch of 16 registers per data block, aligned by hand: a vector of
    // __m256i would not keep the type's alignment.
    thread_local std::vector<uint8_t> scratchStore;
    thread_local std::vector<const uint8_t*> src;
    thread_local std::vector<uint8_t*> dst;
    const size_t scratchBytes = static_cast<size_t>(k) * 16 * sizeof(__m256i) + 32;
    if (scratchStore.size() < scratchBytes) scratchStore.resize(scratchBytes);
    uint8_t* scratch = scratchStore.data() + (-reinterpret_cast<uintptr_t>(scratchStore.data()) & 31);
    src.resize(k);
    dst.resize(rowCount);

    if (sub < kLanes) {
        // Short sub-blocks go through 32-byte slots, zero-padded; only the
        // first sub bytes of each output slot are copied out.
        thread_local std::vector<uint8_t> padIn, padOut;
        padIn.assign(static_cast<size_t>(k) * 8 * kLanes, 0);
        padOut.resize(static_cast<size_t>(rowCount) * 8 * kLanes);
        for (int j = 0; j < k; ++j) {
            uint8_t* p = padIn.data() + static_cast<size_t>(j) * 8 * kLanes;
            for (int s = 0; s < 8; ++s) std::memcpy(p + s * kLanes, data[j] + s * sub, sub);
            src[j] = p;
        }
        for (int l = 0; l < rowCount; ++l) dst[l] = padOut.data() + static_cast<size_t>(l) * 8 * kLanes;
        encodeChunk(src.data(), kLanes, k, tables, dst.data(), kLanes, rowCount, scratch);
        for (int l = 0; l < rowCount; ++l)
            for (int s = 0; s < 8; ++s) std::memcpy(out[l] + s * sub, dst[l] + s * kLanes, sub);
        return;
    }
    // Whole chunks, then one more that ends at the sub-block's end and
    // overlaps the one before: it only recomputes the same output bytes.
    for (int t = 0;; t += kLanes) {
        const bool last = t + kLanes >= sub;
        if (last) t = sub - kLanes;
        for (int j = 0; j < k; ++j) src[j] = data[j] + t;
        for (int l = 0; l < rowCount; ++l) dst[l] = out[l] + t;
        encodeChunk(src.data(), sub, k, tables, dst.data(), sub, rowCount, scratch);
        if (last) break;
    }
}

}  // namespace

bool available() {
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return ok;
}

void elementTables(const uint8_t rows[8], uint8_t out[32]) {
    // Column j of the bit matrix: bit i set when rows[i] takes bit j.
    uint8_t column[8];
    for (int j = 0; j < 8; ++j) {
        column[j] = 0;
        for (int i = 0; i < 8; ++i) column[j] |= static_cast<uint8_t>(((rows[i] >> j) & 1) << i);
    }
    for (int n = 0; n < 16; ++n) {
        uint8_t lo = 0, hi = 0;
        for (int j = 0; j < 4; ++j) {
            if (n & (1 << j)) {
                lo ^= column[j];
                hi ^= column[4 + j];
            }
        }
        out[n] = lo;
        out[16 + n] = hi;
    }
}

void encodeColumns(const uint8_t* const* data, int k, const uint8_t* const* tables, uint8_t* const* out,
                   int rowCount, int sub) {
    if (k < 1 || rowCount < 1 || sub < 1) return;
    encodeImpl(data, k, tables, out, rowCount, sub);
}

}  // namespace cauchy_avx2
