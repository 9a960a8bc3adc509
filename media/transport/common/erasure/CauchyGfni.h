#pragma once

#include <cstdint>

// Bit-matrix products through GFNI affine transforms, for processors that
// have AVX-512 (F, BW, VL) and GFNI. The eight sub-blocks are bit-transposed 64
// byte positions at a time, so that each byte holds the bits that one
// bit-matrix row combines (bit b of sub-blocks 0..7 at one position); each
// element then costs one affine transform per 64 bytes of each bit plane,
// and the planes are transposed back. The result is byte for byte the same as
// the sub-block XOR form.
namespace cauchy_gfni {

bool available();

// The matrix operand of element e: byte k holds bit-matrix row 7 - k.
uint64_t elementMatrix(const uint8_t rows[8]);

// For every recovery row l < rowCount and every byte position t < columns
// (1 <= columns <= sub) of each sub-block: out[l] = sum over data
// blocks j of element(l, j) applied to block j. matrices[l * k + j] are the
// elementMatrix() values; out[l] points at recovery row l's block.
void encodeColumns(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out, int rowCount,
                   int sub, int columns);

// The same over whole sub-blocks, and also parity = the XOR of the k data
// blocks (8 * sub bytes, not overlapping the data).
void encodeColumnsWithParity(const uint8_t* const* data, int k, const uint64_t* matrices, uint8_t* const* out,
                             int rowCount, int sub, uint8_t* parity);

}  // namespace cauchy_gfni
