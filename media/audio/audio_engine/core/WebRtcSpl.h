#pragma once
// The fixed-point signal-processing routines of webrtc-audio-processing that
// the time stretch is built on. The Debian package ships the library without
// their header, so the exported C functions are declared here. Four of them
// are pointers the library sets in WebRtcSpl_Init (to its plain C or its
// vector form): call that before any of them. The sums of products are
// 32-bit: callers scale their inputs so that they cannot overflow.

#include <cstddef>
#include <cstdint>

extern "C" {

void WebRtcSpl_Init(void);

// Largest absolute value, at most 32767 (the W16 form) or 2^31 - 1 (W32).
extern int16_t (*WebRtcSpl_MaxAbsValueW16)(const int16_t* vector, size_t length);
extern int32_t (*WebRtcSpl_MaxAbsValueW32)(const int32_t* vector, size_t length);
// Filters with coefficients (Q12) and keeps every factor-th output from
// delay on; -1 when the input is too short for outLength outputs.
extern int (*WebRtcSpl_DownsampleFast)(const int16_t* in, size_t inLength, int16_t* out, size_t outLength,
                                       const int16_t* coefficients, size_t coefficientsLength, int factor,
                                       size_t delay);
// dimCorrelation sums of dimSeq products, each shifted right by rightShifts;
// seq2 moves by stepSeq2 between sums.
extern void (*WebRtcSpl_CrossCorrelation)(int32_t* correlation, const int16_t* seq1, const int16_t* seq2, size_t dimSeq,
                                          size_t dimCorrelation, int rightShifts, int stepSeq2);

// Shifts right (left for a negative count) and saturates to 16 bits.
void WebRtcSpl_VectorBitShiftW32ToW16(int16_t* out, size_t length, const int32_t* in, int rightShifts);
// The sum of the products, each shifted right by scaling.
int32_t WebRtcSpl_DotProductWithScale(const int16_t* vector1, const int16_t* vector2, size_t length, int scaling);
// floor(sqrt(value)); 0 for value <= 0.
int32_t WebRtcSpl_SqrtFloor(int32_t value);
// num / den truncated; 2^31 - 1 for den 0.
int32_t WebRtcSpl_DivW32W16(int32_t num, int16_t den);
// Index of the first largest value.
size_t WebRtcSpl_MaxIndexW16(const int16_t* vector, size_t length);

}  // extern "C"
