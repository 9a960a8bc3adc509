#pragma once
// Fixed-point complex transforms of 2^s values (s at most 10) of interleaved
// 16-bit (real, imaginary) parts, with the 1024-entry sine table.

#include <cstdint>

extern const int16_t kSinTable1024[1024];

// Reorders 2^s complex values into bit-reversed index order.
void AecMobileSpl_ComplexBitReverse(int16_t* complexData, int stages);
// In-place forward transform of bit-reversed data, halved at every stage (the
// DFT divided by 2^s). Mode 1 rounds more precisely. -1 for s above 10.
int AecMobileSpl_ComplexFFT(int16_t* frfi, int stages, int mode);
// The same in its scalar loops only; AecMobileSpl_ComplexFFT takes SSE2
// loops for the later stages of mode 1 where the build has them, with the
// same results to the bit.
int AecMobileSpl_ComplexFFTScalar(int16_t* frfi, int stages, int mode);
// Inverse with per-stage scaling; returns the total right shift, -1 for s above 10.
int AecMobileSpl_ComplexIFFT(int16_t* frfi, int stages, int mode);
