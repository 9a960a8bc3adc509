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

// 4 x 4 bit transposes of every byte position within r[0..3] and within
// r[4..7]: afterwards the low nibble of r[q] (and of r[4 + q]) holds bit q of
// the four registers of its group, and the high nibble bit q + 4.
AVX2_INLINE void transposeFours(__m256i r[8]) {
    const __m256i m2 = _mm256_set1_epi8(0x33), m1 = _mm256_set1_epi8(0x55);
    swapBits<2>(r[0], r[2], m2);
    swapBits<2>(r[1], r[3], m2);
    swapBits<2>(r[4], r[6], m2);
    swapBits<2>(r[5], r[7], m2);
    swapBits<1>(r[0], r[1], m1);
    swapBits<1>(r[2], r[3], m1);
    swapBits<1>(r[4], r[5], m1);
    swapBits<1>(r[6], r[7], m1);
}

// 8 x 8 bit transpose of every byte position: afterwards bit j of byte t of
// r[b] is what bit b of byte t of r[j] was. Its own inverse.
AVX2_INLINE void transpose(__m256i r[8]) {
    const __m256i m4 = _mm256_set1_epi8(0x0F);
    swapBits<4>(r[0], r[4], m4);
    swapBits<4>(r[1], r[5], m4);
    swapBits<4>(r[2], r[6], m4);
    swapBits<4>(r[3], r[7], m4);
    transposeFours(r);
}

// Where a register's 32 byte positions come from in a sub-block: Whole, 32
// bytes from offset a; Halves, 16 from a (low lane) and 16 from b (high
// lane); Quarters, 8 from a and 8 from b (low lane only). Pieces may overlap:
// overlapping positions get the same results, stored twice.
enum class Lanes { Whole, Halves, Quarters };

template <Lanes L>
AVX2_INLINE __m256i loadLanes(const uint8_t* p, int a, int b) {
    if constexpr (L == Lanes::Whole) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + a));
    } else if constexpr (L == Lanes::Halves) {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + b), reinterpret_cast<const __m128i*>(p + a));
    } else {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + a));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + b));
        return _mm256_zextsi128_si256(_mm_unpacklo_epi64(lo, hi));
    }
}

template <Lanes L>
AVX2_INLINE void storeLanes(uint8_t* p, int a, int b, __m256i v) {
    if constexpr (L == Lanes::Whole) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + a), v);
    } else if constexpr (L == Lanes::Halves) {
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(p + b), reinterpret_cast<__m128i*>(p + a), v);
    } else {
        const __m128i lo = _mm256_castsi256_si128(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + a), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + b), _mm_unpackhi_epi64(lo, lo));
    }
}

// One chunk of 32 byte positions (offsets a and b as for Lanes). src[j] and
// dst[l] point at sub-block 0 of their blocks; sub-block s lies s * stride
// bytes further. scratch holds 16 registers per data block: the low nibbles
// of its eight bit planes, then the high nibbles.
template <Lanes L>
AVX2_TARGET void encodeChunk(const uint8_t* const* src, int k, const uint8_t* const* tables, uint8_t* const* dst,
                             int rowCount, int stride, int a, int b, uint8_t* scratchBytes) {
    auto* scratch = reinterpret_cast<__m256i*>(scratchBytes);  // 32-byte aligned
    const __m256i low = _mm256_set1_epi8(0x0F);
    for (int j = 0; j < k; ++j) {
        __m256i r[8];
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) r[s] = loadLanes<L>(src[j] + s * stride, a, b);
        // The tables index sub-blocks 0..3 and 4..7 separately, so each group
        // of four needs only a 4 x 4 transpose: bit plane q of a group is then
        // the low nibble of its register q, bit plane q + 4 the high nibble.
        transposeFours(r);
        __m256i* planes = scratch + 16 * j;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            planes[q] = _mm256_and_si256(r[q], low);
            planes[q + 4] = _mm256_and_si256(_mm256_srli_epi16(r[q], 4), low);
            planes[8 + q] = _mm256_and_si256(r[4 + q], low);
            planes[8 + q + 4] = _mm256_and_si256(_mm256_srli_epi16(r[4 + q], 4), low);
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
        for (int s = 0; s < 8; ++s) storeLanes<L>(dst[l] + s * stride, a, b, acc[s]);
    }
}

AVX2_TARGET void encodeImpl(const uint8_t* const* data, int k, const uint8_t* const* tables, uint8_t* const* out,
                            int rowCount, int sub) {
    // Scratch of 16 registers per data block, aligned by hand: a vector of
    // __m256i would not keep the type's alignment.
    thread_local std::vector<uint8_t> scratchStore;
    const size_t scratchBytes = static_cast<size_t>(k) * 16 * sizeof(__m256i) + 32;
    if (scratchStore.size() < scratchBytes) scratchStore.resize(scratchBytes);
    uint8_t* scratch = scratchStore.data() + (-reinterpret_cast<uintptr_t>(scratchStore.data()) & 31);

    if (sub >= kLanes) {
        // Whole chunks, then one more that ends at the sub-block's end and
        // overlaps the one before.
        for (int t = 0;; t += kLanes) {
            const bool last = t + kLanes >= sub;
            if (last) t = sub - kLanes;
            encodeChunk<Lanes::Whole>(data, k, tables, out, rowCount, sub, t, 0, scratch);
            if (last) return;
        }
    }
    if (sub >= 16) {
        encodeChunk<Lanes::Halves>(data, k, tables, out, rowCount, sub, 0, sub - 16, scratch);
        return;
    }
    if (sub >= 8) {
        encodeChunk<Lanes::Quarters>(data, k, tables, out, rowCount, sub, 0, sub - 8, scratch);
        return;
    }
    // Sub-blocks under 8 bytes go through zero-padded 8-byte slots; only the
    // first sub bytes of each output slot are copied out.
    constexpr int kSlot = 8;
    thread_local std::vector<uint8_t> padIn, padOut;
    thread_local std::vector<const uint8_t*> src;
    thread_local std::vector<uint8_t*> dst;
    padIn.assign(static_cast<size_t>(k) * 8 * kSlot, 0);
    padOut.resize(static_cast<size_t>(rowCount) * 8 * kSlot);
    src.resize(k);
    dst.resize(rowCount);
    for (int j = 0; j < k; ++j) {
        uint8_t* p = padIn.data() + static_cast<size_t>(j) * 8 * kSlot;
        for (int s = 0; s < 8; ++s) std::memcpy(p + s * kSlot, data[j] + s * sub, sub);
        src[j] = p;
    }
    for (int l = 0; l < rowCount; ++l) dst[l] = padOut.data() + static_cast<size_t>(l) * 8 * kSlot;
    encodeChunk<Lanes::Quarters>(src.data(), k, tables, dst.data(), rowCount, kSlot, 0, 0, scratch);
    for (int l = 0; l < rowCount; ++l)
        for (int s = 0; s < 8; ++s) std::memcpy(out[l] + s * sub, dst[l] + s * kSlot, sub);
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

void encodeColumns(const uint8_t* const* data, int k, const uint8_t* const* tables, uint8_t* const* out, int rowCount,
                   int sub) {
    if (k < 1 || rowCount < 1 || sub < 1) return;
    encodeImpl(data, k, tables, out, rowCount, sub);
}

}  // namespace cauchy_avx2
