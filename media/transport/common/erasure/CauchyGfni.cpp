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

#define GFNI_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,gfni")))
// The helpers and the eight-plane loops must be inlined and unrolled, so that
// the planes and accumulators stay in registers.
#define GFNI_INLINE __attribute__((target("avx512f,avx512bw,avx512vl,gfni"), always_inline)) inline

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

// Registers are filled with pieces of P byte positions (64, 32 or 16): with
// short sub-blocks, 64 / P data blocks share one register, one piece each,
// so that no work is spent on empty positions. Their contributions are summed
// across pieces before the outputs are stored.
template <int P>
struct Pieces {
    static constexpr int kPerRegister = 64 / P;
};

// Piece q of the register holds positions t..t+P-1 (those in mask) at offset
// off of data block j0 + q, for q < count; absent pieces are zero.
template <int P>
GFNI_INLINE __m512i loadPieces(const uint8_t* const* data, int j0, int count, int off, __mmask64 mask) {
    if constexpr (P == 64) {
        return _mm512_maskz_loadu_epi8(mask, data[j0] + off);
    } else if constexpr (P == 32) {
        const __mmask32 m = static_cast<__mmask32>(mask);
        const __m256i lo = _mm256_maskz_loadu_epi8(m, data[j0] + off);
        const __m256i hi = count > 1 ? _mm256_maskz_loadu_epi8(m, data[j0 + 1] + off) : _mm256_setzero_si256();
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    } else {
        const __mmask16 m = static_cast<__mmask16>(mask);
        __m512i v = _mm512_zextsi128_si512(_mm_maskz_loadu_epi8(m, data[j0] + off));
        if (count > 1) v = _mm512_inserti32x4(v, _mm_maskz_loadu_epi8(m, data[j0 + 1] + off), 1);
        if (count > 2) v = _mm512_inserti32x4(v, _mm_maskz_loadu_epi8(m, data[j0 + 2] + off), 2);
        if (count > 3) v = _mm512_inserti32x4(v, _mm_maskz_loadu_epi8(m, data[j0 + 3] + off), 3);
        return v;
    }
}

// Sum of all pieces, in piece 0.
template <int P>
GFNI_INLINE __m512i foldPieces(__m512i v) {
    if constexpr (P <= 32) v = _mm512_xor_si512(v, _mm512_shuffle_i64x2(v, v, 0x4E));  // swap 256-bit halves
    if constexpr (P <= 16) v = _mm512_xor_si512(v, _mm512_shuffle_i64x2(v, v, 0xB1));  // swap 128-bit lanes
    return v;
}

template <int P>
GFNI_INLINE void storePiece(uint8_t* p, __mmask64 mask, __m512i v) {
    if constexpr (P == 64)
        _mm512_mask_storeu_epi8(p, mask, v);
    else if constexpr (P == 32)
        _mm256_mask_storeu_epi8(p, static_cast<__mmask32>(mask), _mm512_castsi512_si256(v));
    else
        _mm_mask_storeu_epi8(p, static_cast<__mmask16>(mask), _mm512_castsi512_si128(v));
}

// The affine operands of data blocks j0..j0+count-1, one per piece.
template <int P>
GFNI_INLINE __m512i piecesMatrix(const uint64_t* row, int j0, int count) {
    if constexpr (P == 64) {
        return _mm512_set1_epi64(static_cast<long long>(row[j0]));
    } else {
        const __mmask8 present = static_cast<__mmask8>((1u << count) - 1);
        const __m512i m = _mm512_maskz_loadu_epi64(present, row + j0);
        const __m512i spread =
            P == 32 ? _mm512_set_epi64(1, 1, 1, 1, 0, 0, 0, 0) : _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
        return _mm512_permutexvar_epi64(spread, m);
    }
}

// One chunk: the byte positions t.. of every sub-block that mask selects (up
// to P). data[j] and out[l] point at sub-block 0 of their blocks, sub-block
// s lies s * sub bytes further. Masked loads and stores touch no byte outside
// the selected ones. scratch holds the eight bit planes of every register of
// data blocks. With Parity, the XOR of all data blocks is written to parity
// as well, from the registers the sources are loaded into anyway.
template <int P, bool Parity>
GFNI_TARGET void encodeChunk(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                             int rowCount, int sub, int t, __mmask64 mask, __m512i* scratch, uint8_t* parity) {
    constexpr int G = Pieces<P>::kPerRegister;
    const int groups = (k + G - 1) / G;
    __m512i par[8];
#pragma GCC unroll 8
    for (int s = 0; s < 8; ++s) par[s] = _mm512_setzero_si512();
    for (int g = 0; g < groups; ++g) {
        const int count = k - g * G < G ? k - g * G : G;
        __m512i r[8];
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) r[s] = loadPieces<P>(data, g * G, count, s * sub + t, mask);
        if constexpr (Parity) {
#pragma GCC unroll 8
            for (int s = 0; s < 8; ++s) par[s] = _mm512_xor_si512(par[s], r[s]);
        }
        transpose(r);
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) _mm512_store_si512(scratch + 8 * g + p, r[p]);
    }
    if constexpr (Parity) {
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) storePiece<P>(parity + s * sub + t, mask, foldPieces<P>(par[s]));
    }
    // A plane byte holds one bit of each sub-block; the element's bit matrix
    // maps it to one bit of each output sub-block in one affine transform.
    for (int l = 0; l < rowCount; ++l) {
        __m512i acc[8];
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) acc[p] = _mm512_setzero_si512();
        const uint64_t* row = matrices + static_cast<size_t>(l) * k;
        for (int g = 0; g < groups; ++g) {
            const int count = k - g * G < G ? k - g * G : G;
            const __m512i m = piecesMatrix<P>(row, g * G, count);
            const __m512i* planes = scratch + 8 * g;
#pragma GCC unroll 8
            for (int p = 0; p < 8; ++p)
                acc[p] = _mm512_xor_si512(acc[p], _mm512_gf2p8affine_epi64_epi8(planes[p], m, 0));
        }
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) acc[p] = foldPieces<P>(acc[p]);
        transpose(acc);
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) storePiece<P>(out[l] + s * sub + t, mask, acc[s]);
    }
}

template <int P>
GFNI_TARGET void encodeChunkP(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                              int rowCount, int sub, int t, int n, __m512i* scratch, uint8_t* parity) {
    const __mmask64 mask = n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    if (parity != nullptr)
        encodeChunk<P, true>(data, k, matrices, out, rowCount, sub, t, mask, scratch, parity);
    else
        encodeChunk<P, false>(data, k, matrices, out, rowCount, sub, t, mask, scratch, nullptr);
}

GFNI_TARGET void encodeImpl(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                            int rowCount, int sub, int columns, uint8_t* parity) {
    // Eight planes per register of data blocks, aligned by hand: a vector of
    // __m512i would not keep the type's alignment.
    thread_local std::vector<uint8_t> scratchStore;
    const size_t scratchBytes = static_cast<size_t>(k) * 8 * sizeof(__m512i) + 64;
    if (scratchStore.size() < scratchBytes) scratchStore.resize(scratchBytes);
    auto* scratch =
        reinterpret_cast<__m512i*>(scratchStore.data() + (-reinterpret_cast<uintptr_t>(scratchStore.data()) & 63));
    // Chunks of 64 positions; the rest (and short sub-blocks) in pieces of
    // 32 or 16 positions shared by several data blocks.
    for (int t = 0; t < columns; t += kLanes) {
        const int n = columns - t;
        if (n > 32)
            encodeChunkP<64>(data, k, matrices, out, rowCount, sub, t, n, scratch, parity);
        else if (n > 16)
            encodeChunkP<32>(data, k, matrices, out, rowCount, sub, t, n, scratch, parity);
        else
            encodeChunkP<16>(data, k, matrices, out, rowCount, sub, t, n, scratch, parity);
    }
}

}  // namespace

bool available() {
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("gfni");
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
    encodeImpl(data, k, matrices, out, rowCount, sub, columns, nullptr);
}

void encodeColumnsWithParity(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                             int rowCount, int sub, uint8_t* parity) {
    encodeImpl(data, k, matrices, out, rowCount, sub, sub, parity);
}

}  // namespace cauchy_gfni
