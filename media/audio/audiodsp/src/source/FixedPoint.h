#pragma once
// Fixed-point math shared by the compressor and the parametric equaliser.
// Qq means q fractional bits.

#include <cstdint>

// 10^x with x and the result in Qq; x = 0 gives exactly 1.
int32_t fp_exp10(int32_t x, unsigned q);
// 10^(dB/20) in Qq for a gain in dB in Qq. Saturates at the int32 range.
int32_t fp_factor(int32_t dB, unsigned q);
// Sine of a phase (2^32 = one turn) in Q31; the cosine through the pointer.
int32_t fp_sincos(uint32_t phase, int32_t* cosine);
// log10(x) in Qq; x of 0 or less gives -(2^31 - 1).
int32_t fp_log10(int32_t x, unsigned q);
// 20 log10(x) in Qq; x of 0 or less gives -20 * (2^31 - 1), saturated.
int64_t fp_decibels(int32_t x, unsigned q);
int32_t fp16_log(int32_t x);
int32_t fp16_exp(int32_t x);
// Sine and cosine of whole degrees (-360 or more) in Q14.
int32_t fp14_sin(int degrees);
int32_t fp14_cos(int degrees);
uint32_t isqrt(uint32_t x);
