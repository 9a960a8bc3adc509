#pragma once
// Sample types of the 8-bit encoder the speed extensions live in: pixels are
// bytes, residuals and transform coefficients 16-bit signed.

#include <cstdint>

namespace x265 {

using pixel = std::uint8_t;
using coeff_t = std::int16_t;

// x265's block-size index of the per-size primitive records.
enum ZqLumaCU { ZQ_BLOCK_4x4 = 0, ZQ_BLOCK_8x8, ZQ_BLOCK_16x16, ZQ_BLOCK_32x32, ZQ_BLOCK_64x64, ZQ_NUM_CU_SIZES };

}  // namespace x265
