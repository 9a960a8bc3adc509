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

// The primitive of a block size in pixels (4 to 64); any other size gets the
// 8x8 one.
calc_var_t zqCalcVarForSize(int size);

} // namespace x265
