#pragma once
// The HEVC forward integer transform of an 8-bit residual block (4x4 to
// 32x32), as the encoder's DCT primitive computes it: rows first with a
// rounding shift of log2 size - 1, columns with log2 size + 6, intermediate
// kept as 16-bit. Coefficient (u, v) lands at u * size + v.

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

using dct_t = void (*)(const int16_t* src, int16_t* dst, intptr_t srcStride);

void zqForwardDct(int log2Size, const int16_t* residual, intptr_t stride, int16_t* coeff);

// The transform matrix entry of row k, column n for an N-point transform.
int zqDctMatrix(int n, int k, int col);

}  // namespace x265
