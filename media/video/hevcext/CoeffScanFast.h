#pragma once
// Reduced coefficient-coding primitives for rate estimation: the last
// position scan without sign masks, and the significance-flag cost of a whole
// 4x4 coefficient group priced with the context states as they were before
// the group (the states are only read).

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

// x265's CABAC cost table: low 24 bits the cost of a bin in 1/32768 bit,
// indexed by (state ^ bin); the top byte feeds x265's next-state logic.
extern "C" const uint32_t x265_entropyStateBits[128];

namespace x265 {

using scanPosLastFast_t = int (*)(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum,
                                  int numSig, const uint16_t* scanCG4x4, const int trSize);
using costCoeffNxNFast_t = uint32_t (*)(const uint16_t* scan, const coeff_t* coeff, intptr_t trSize, uint16_t* absCoeff,
                                        const uint8_t* tabSigCtx, uint32_t scanFlagMask, const uint8_t* baseCtx,
                                        int offset, int subPosBase);

// Scan index of the last non-zero coefficient (numSig >= 1); per group of 16
// scan positions a significance mask (first position in the highest bit
// reached) and a count of non-zero coefficients. The last two arguments are
// not read.
int scanPosLastFast_c(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum, int numSig,
                      const uint16_t* scanCG4x4, const int trSize);

// The same results a group of 16 scan positions at a time: the group's mask
// first, its count by a population count, and the last group cut at the
// numSig-th significant position, instead of a count and a branch at every
// position.
int scanPosLastFast_groups(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum,
                           int numSig, const uint16_t* scanCG4x4, const int trSize);

// The same results with AVX2 and BMI2 (only on a CPU that has both): each
// group's 16 coefficients are the 4x4 block its first scan position starts,
// loaded as four rows of trSize stride and put in scan order by scanCG4x4,
// the group scan of the block's scan type (both are read here, as x265's
// own vector scan reads them); the last group is cut by a bit deposit.
int scanPosLastFast_avx2_bmi2(const uint16_t* scan, const coeff_t* coeff, uint16_t* coeffFlag, uint8_t* coeffNum,
                              int numSig, const uint16_t* scanCG4x4, const int trSize);

// Cost of the significance flags of a group that is not the last one, scan
// positions 15 down to 0; the magnitudes of the significant coefficients go
// to absCoeff in coding order.
uint32_t costCoeffNxNFast_c(const uint16_t* scan, const coeff_t* coeff, intptr_t trSize, uint16_t* absCoeff,
                            const uint8_t* tabSigCtx, uint32_t scanFlagMask, const uint8_t* baseCtx, int offset,
                            int subPosBase);

}  // namespace x265
