#include "media/transport/common/erasure/CauchyGfni.h"

// GCC 12 reports the deliberately undefined pass-through operands inside the
// AVX-512 intrinsics as uninitialized; they are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstring>
#include <memory>
#include <vector>

namespace cauchy_gfni {
namespace {

#define GFNI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

// x operand that makes an affine transform a bit transpose: byte b = 1 << b.
constexpr uint64_t kUnitBits = 0x8040201008040201ull;

// Gathered lanes: lane j holds bytes t..t+7 of sub-block j. Index that gives
// lane u = column t+u with byte (7 - j) = sub-block j (reversed, so that the
// transpose lands with bit i = sub-block i).
GFNI_TARGET __m512i gatherIndex() {
    alignas(64) uint8_t idx[64];
    for (int u = 0; u < 8; ++u)
        for (int j = 0; j < 8; ++j) idx[8 * u + (7 - j)] = static_cast<uint8_t>(8 * j + u);
    return _mm512_load_si512(idx);
}

// Reverses the bytes of every qword.
GFNI_TARGET __m512i reverseIndex() {
    alignas(64) uint8_t idx[64];
    for (int u = 0; u < 8; ++u)
        for (int c = 0; c < 8; ++c) idx[8 * u + c] = static_cast<uint8_t>(8 * u + 7 - c);
    return _mm512_load_si512(idx);
}

// Lane u (column t+u) byte c (sub-block c) -> lane c byte u.
GFNI_TARGET __m512i scatterIndex() {
    alignas(64) uint8_t idx[64];
    for (int c = 0; c < 8; ++c)
        for (int u = 0; u < 8; ++u) idx[8 * c + u] = static_cast<uint8_t>(8 * u + c);
    return _mm512_load_si512(idx);
}

// 64 bytes of each of the eight sub-blocks from p on, as eight groups of
// eight byte positions in the transposed form: an 8 x 8 transpose of qwords
// puts one group (its qword from every sub-block) in each register, then a
// byte permute and a bit transpose per group.
GFNI_TARGET inline void transposeChunk(const uint8_t* p, int sub, __m512i gather, __m512i unit, __m512i out[8]) {
    __m512i r[8], t[8], u[8];
    for (int q = 0; q < 8; ++q) r[q] = _mm512_loadu_si512(p + q * sub);
    for (int q = 0; q < 8; q += 2) {
        t[q] = _mm512_unpacklo_epi64(r[q], r[q + 1]);
        t[q + 1] = _mm512_unpackhi_epi64(r[q], r[q + 1]);
    }
    for (int h = 0; h < 8; h += 4) {
        u[h] = _mm512_shuffle_i64x2(t[h], t[h + 2], 0x88);
        u[h + 1] = _mm512_shuffle_i64x2(t[h], t[h + 2], 0xDD);
        u[h + 2] = _mm512_shuffle_i64x2(t[h + 1], t[h + 3], 0x88);
        u[h + 3] = _mm512_shuffle_i64x2(t[h + 1], t[h + 3], 0xDD);
    }
    const __m512i lanes[8] = {
        _mm512_shuffle_i64x2(u[0], u[4], 0x88), _mm512_shuffle_i64x2(u[2], u[6], 0x88),
        _mm512_shuffle_i64x2(u[1], u[5], 0x88), _mm512_shuffle_i64x2(u[3], u[7], 0x88),
        _mm512_shuffle_i64x2(u[0], u[4], 0xDD), _mm512_shuffle_i64x2(u[2], u[6], 0xDD),
        _mm512_shuffle_i64x2(u[1], u[5], 0xDD), _mm512_shuffle_i64x2(u[3], u[7], 0xDD),
    };
    for (int q = 0; q < 8; ++q)
        out[q] = _mm512_gf2p8affine_epi64_epi8(unit, _mm512_permutexvar_epi8(gather, lanes[q]), 0);
}

GFNI_TARGET void encodeImpl(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                            int rowCount, int sub, int columns) {
    const __m512i gather = gatherIndex();
    const __m512i reverse = reverseIndex();
    const __m512i scatter = scatterIndex();
    const __m512i unit = _mm512_set1_epi64(static_cast<long long>(kUnitBits));
    // Groups of eight byte positions. Whole 64-byte chunks give eight groups
    // each; the rest (fewer than eight groups) comes from one more chunk that
    // ends at the sub-block's end and overlaps the one before it, which only
    // recomputes the same output bytes. Needs columns >= 8.
    // Short sub-blocks (under 64 bytes) are gathered one group at a time.
    const int fullChunks = columns / 64;
    const int rest = (columns - fullChunks * 64 + 7) / 8;
    const int groups = fullChunks * 8 + rest;
    auto offset = [&](int g) {
        if (g < fullChunks * 8) return g * 8;
        if (fullChunks > 0) return columns - 8 * (groups - g);  // inside the last, overlapping chunk
        return g * 8 + 8 <= columns ? g * 8 : columns - 8;      // gathered; the last group overlaps
    };
    const __m512i strides = _mm512_set_epi64(7LL * sub, 6LL * sub, 5LL * sub, 4LL * sub, 3LL * sub, 2LL * sub,
                                             1LL * sub, 0);

    // Every data block in the transposed form: byte b of each column's qword
    // has bit i = bit b of sub-block i (per-thread scratch, kept between calls).
    thread_local std::vector<uint64_t> transposedStore;
    if (transposedStore.size() < static_cast<size_t>(k) * groups * 8)
        transposedStore.resize(static_cast<size_t>(k) * groups * 8);
    uint64_t* const transposed = transposedStore.data();
    __m512i chunk[8];
    for (int j = 0; j < k; ++j) {
        // Group-major, so that the data blocks of one group lie together.
        auto at = [&](int g) { return transposed + (static_cast<size_t>(g) * k + j) * 8; };
        for (int c = 0; c < fullChunks; ++c) {
            transposeChunk(data[j] + c * 64, sub, gather, unit, chunk);
            for (int q = 0; q < 8; ++q) _mm512_storeu_si512(at(c * 8 + q), chunk[q]);
        }
        if (rest && fullChunks > 0) {
            transposeChunk(data[j] + columns - 64, sub, gather, unit, chunk);
            for (int q = 8 - rest; q < 8; ++q) _mm512_storeu_si512(at(groups - 8 + q), chunk[q]);
        } else {
            for (int g = 0; g < rest; ++g) {
                const __m512i lanes = _mm512_i64gather_epi64(strides, data[j] + offset(g), 1);
                _mm512_storeu_si512(at(g), _mm512_gf2p8affine_epi64_epi8(
                                               unit, _mm512_permutexvar_epi8(gather, lanes), 0));
            }
        }
    }
    alignas(64) uint8_t lanes[64];
    auto emit = [&](int l, int g, __m512i acc) __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) {
        const __m512i bytes = _mm512_gf2p8affine_epi64_epi8(unit, _mm512_permutexvar_epi8(reverse, acc), 0);
        _mm512_store_si512(lanes, _mm512_permutexvar_epi8(scatter, bytes));
        uint8_t* o = out[l] + offset(g);
        for (int c = 0; c < 8; ++c) std::memcpy(o + c * sub, lanes + 8 * c, 8);
    };
    // Four recovery rows share each load of a transposed group.
    for (int g = 0; g < groups; ++g) {
        const uint64_t* column = transposed + static_cast<size_t>(g) * k * 8;
        const size_t step = 8;  // from one data block to the next
        int l = 0;
        for (; l + 4 <= rowCount; l += 4) {
            const uint64_t* m0 = matrices + static_cast<size_t>(l) * k;
            __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
            for (int j = 0; j < k; ++j) {
                const __m512i v = _mm512_loadu_si512(column + j * step);
                a0 = _mm512_xor_si512(a0, _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(m0[j]), 0));
                a1 = _mm512_xor_si512(a1, _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(m0[k + j]), 0));
                a2 = _mm512_xor_si512(a2, _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(m0[2 * k + j]), 0));
                a3 = _mm512_xor_si512(a3, _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(m0[3 * k + j]), 0));
            }
            emit(l, g, a0);
            emit(l + 1, g, a1);
            emit(l + 2, g, a2);
            emit(l + 3, g, a3);
        }
        for (; l < rowCount; ++l) {
            const uint64_t* m0 = matrices + static_cast<size_t>(l) * k;
            __m512i a0 = _mm512_setzero_si512();
            for (int j = 0; j < k; ++j) {
                const __m512i v = _mm512_loadu_si512(column + j * step);
                a0 = _mm512_xor_si512(a0, _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(m0[j]), 0));
            }
            emit(l, g, a0);
        }
    }
}

}  // namespace

bool available() {
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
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
