#pragma once

#include <cstdint>

// Bit-matrix products through AVX2 nibble tables, for processors with AVX2
// but without GFNI. Eight sub-blocks are bit-transposed 32 byte positions at
// a time, so that each byte holds one bit of every sub-block; an element's
// 8x8 bit matrix is then a linear map of bytes, looked up as two 16-entry
// tables (low and high nibble) with PSHUFB. The result is transposed back and
// is byte for byte the same as the sub-block XOR form.
namespace cauchy_avx2 {

bool available();

// The 32 table bytes of the element whose bit-matrix rows are rows[0..7]:
// out[n] = L(n) and out[16 + n] = L(n << 4) for n < 16, where bit i of L(x)
// is the parity of rows[i] & x.
void elementTables(const uint8_t rows[8], uint8_t out[32]);

// For every recovery row l < rowCount: out[l] = sum over data blocks j < k
// of element (l, j) applied to block j; tables[l * k + j] points at that
// element's elementTables(). Blocks are 8 sub-blocks of sub >= 1 bytes; the
// outputs must not overlap the data.
void encodeColumns(const uint8_t* const* data, int k, const uint8_t* const* tables, uint8_t* const* out, int rowCount,
                   int sub);

}  // namespace cauchy_avx2
