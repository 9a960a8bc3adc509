#pragma once
// Block variance primitives of the fast CU decisions, one per CU size:
// S = sum, Q = sum of squares over the N x N luma block; the mean S / N^2
// (integer) goes to the out-parameter, the result is
// (Q - floor(S^2 / N^2)) * (1 / N^2) in single precision.

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

using calc_var_t = float (*)(const pixel* src, intptr_t stride, uint32_t* mean);

float calc_var_4_c(const pixel* src, intptr_t stride, uint32_t* mean);
float calc_var_8_c(const pixel* src, intptr_t stride, uint32_t* mean);
float calc_var_16_c(const pixel* src, intptr_t stride, uint32_t* mean);
float calc_var_32_c(const pixel* src, intptr_t stride, uint32_t* mean);
float calc_var_64_c(const pixel* src, intptr_t stride, uint32_t* mean);

// The same results from AVX2 code (call only where the CPU has it).
float calc_var_16_avx2(const pixel* src, intptr_t stride, uint32_t* mean);
float calc_var_32_avx2(const pixel* src, intptr_t stride, uint32_t* mean);
float calc_var_64_avx2(const pixel* src, intptr_t stride, uint32_t* mean);

// The primitive of a block size in pixels (4 to 64); any other size gets the
// 8x8 one. The portable forms until zqUseCalcVarAvx2(true), then the AVX2
// ones of 16x16 to 64x64 (for every caller in the process); the switch
// answers what was set before.
calc_var_t zqCalcVarForSize(int size);
bool zqUseCalcVarAvx2(bool on);

}  // namespace x265
