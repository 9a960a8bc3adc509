#include "media/video/hevcext/CoeffScanFast.h"

#include <cstring>

#include <immintrin.h>

namespace x265 {

int scanPosLastFast_c(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum, int numSig,
                      const uint16_t* /*scanCG4x4*/, const int /*trSize*/) {
    std::memset(coeffNum, 0, 64 * sizeof(*coeffNum));
    std::memset(coeffFlag, 0, 64 * sizeof(*coeffFlag));
    int pos = 0;
    do {
        const int group = pos >> 4;
        const uint32_t sig = coeff[scan[pos]] != 0 ? 1 : 0;
        numSig -= static_cast<int>(sig);
        coeffFlag[group] = static_cast<uint16_t>((coeffFlag[group] << 1) | sig);
        coeffNum[group] = static_cast<uint8_t>(coeffNum[group] + sig);
        ++pos;
    } while (numSig > 0);
    return pos - 1;
}

namespace {

// A group of the scan a group at a time, of mask `flags` with n significant
// positions: passed whole while the last coefficient lies further on.
inline bool passGroup(uint32_t flags, int n, int group, int& numSig, uint16_t* coeffFlag, uint8_t* coeffNum) {
    if (n >= numSig) return false;
    coeffFlag[group] = static_cast<uint16_t>(flags);
    coeffNum[group] = static_cast<uint8_t>(n);
    numSig -= n;
    return true;
}

// The group of the last coefficient, whose bit in the mask is `bit`: its
// mask keeps the positions up to it; answers its scan index.
inline int cutGroup(uint32_t flags, int bit, int group, int numSig, uint16_t* coeffFlag, uint8_t* coeffNum) {
    coeffFlag[group] = static_cast<uint16_t>(flags >> bit);
    coeffNum[group] = static_cast<uint8_t>(numSig);
    return group * 16 + 15 - bit;
}

}  // namespace

int scanPosLastFast_groups(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum,
                           int numSig, const uint16_t* /*scanCG4x4*/, const int /*trSize*/) {
    std::memset(coeffNum, 0, 64 * sizeof(*coeffNum));
    std::memset(coeffFlag, 0, 64 * sizeof(*coeffFlag));
    for (int group = 0;; ++group) {
        const uint16_t* s = scan + group * 16;
        uint32_t flags = 0;
        for (int k = 0; k < 16; ++k) flags = (flags << 1) | (coeff[s[k]] != 0 ? 1u : 0u);
        const int n = __builtin_popcount(flags);
        if (passGroup(flags, n, group, numSig, coeffFlag, coeffNum)) continue;
        // The numSig-th significant position from the group's first (bit 15)
        // is the last one: the mask keeps the positions up to it.
        uint32_t rest = flags;
        for (int i = 1; i < numSig; ++i) rest &= ~(0x80000000u >> __builtin_clz(rest));
        return cutGroup(flags, 31 - __builtin_clz(rest), group, numSig, coeffFlag, coeffNum);
    }
}

__attribute__((target("avx2,bmi2"))) int scanPosLastFast_avx2_bmi2(const uint16_t* scan, const coeff_t* coeff,
                                                                   uint16_t* coeffFlag, uint8_t* coeffNum, int numSig,
                                                                   const uint16_t* scanCG4x4, const int trSize) {
    const __m256i zero = _mm256_setzero_si256();
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffNum), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffNum + 32), zero);
    for (int i = 0; i < 64; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffFlag + i), zero);
    // Byte j of a group in raster order goes to lane 15 - j of the scan
    // order, so the mask's bit 15 is the group's first scan position.
    const __m128i order = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(scanCG4x4)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanCG4x4 + 8)));
    const __m128i shuffle =
        _mm_shuffle_epi8(order, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    const __m128i zero128 = _mm_setzero_si128();
    for (int group = 0;; ++group) {
        const coeff_t* block = coeff + scan[group * 16];
        const __m128i rows01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + trSize)));
        const __m128i rows23 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 2 * trSize)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 3 * trSize)));
        // Saturating to bytes keeps zero zero and anything else non-zero.
        const __m128i bytes = _mm_shuffle_epi8(_mm_packs_epi16(rows01, rows23), shuffle);
        const uint32_t flags = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero128))) & 0xFFFFu;
        const int n = __builtin_popcount(flags);
        if (passGroup(flags, n, group, numSig, coeffFlag, coeffNum)) continue;
        // The numSig-th significant position from the top is the
        // (n - numSig + 1)-th set bit from the bottom.
        return cutGroup(flags, __builtin_ctz(_pdep_u32(1u << (n - numSig), flags)), group, numSig, coeffFlag, coeffNum);
    }
}

uint32_t costCoeffNxNFast_c(const uint16_t* scan, const coeff_t* coeff, intptr_t trSize, uint16_t* absCoeff,
                            const uint8_t* tabSigCtx, uint32_t scanFlagMask, const uint8_t* baseCtx, int offset,
                            int subPosBase) {
    uint16_t mag[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const int c = coeff[i * trSize + j];
            mag[4 * i + j] = static_cast<uint16_t>(c < 0 ? -c : c);
        }
    uint32_t numNonZero = 0;
    uint32_t sum = 0;
    for (int p = 15; p >= 0; --p) {
        const uint32_t blk = scan[p];
        const uint32_t sig = scanFlagMask & 1;
        scanFlagMask >>= 1;
        absCoeff[numNonZero] = mag[blk];
        // Position 0 of a group other than the first is inferred significant
        // when nothing else in the group is.
        if (!(subPosBase != 0 && p == 0 && numNonZero == 0)) {
            const uint32_t ctx = (subPosBase + p == 0) ? 0 : tabSigCtx[blk] + offset;
            sum += x265_entropyStateBits[baseCtx[ctx] ^ sig];
        }
        numNonZero += sig;
    }
    return sum & 0xFFFFFF;
}

}  // namespace x265
