#include "media/video/hevcext/CoeffScanFast.h"

#include <cstring>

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

int scanPosLastFast_groups(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum,
                           int numSig, const uint16_t* /*scanCG4x4*/, const int /*trSize*/) {
    std::memset(coeffNum, 0, 64 * sizeof(*coeffNum));
    std::memset(coeffFlag, 0, 64 * sizeof(*coeffFlag));
    for (int group = 0;; ++group) {
        const uint16_t* s = scan + group * 16;
        uint32_t flags = 0;
        for (int k = 0; k < 16; ++k) flags = (flags << 1) | (coeff[s[k]] != 0 ? 1u : 0u);
        const int n = __builtin_popcount(flags);
        if (n < numSig) {
            coeffFlag[group] = static_cast<uint16_t>(flags);
            coeffNum[group] = static_cast<uint8_t>(n);
            numSig -= n;
            continue;
        }
        // The numSig-th significant position from the group's first (bit 15)
        // is the last one: the mask keeps the positions up to it.
        uint32_t rest = flags;
        for (int i = 1; i < numSig; ++i) rest &= ~(0x80000000u >> __builtin_clz(rest));
        const int bit = 31 - __builtin_clz(rest);
        coeffFlag[group] = static_cast<uint16_t>(flags >> bit);
        coeffNum[group] = static_cast<uint8_t>(numSig);
        return group * 16 + 15 - bit;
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

} // namespace x265
