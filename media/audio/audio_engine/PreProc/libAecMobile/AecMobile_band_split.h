#pragma once
// The two-band split and merge of the capture chain at 32 kHz: the same
// all-pass QMF pair as the processing library's, the same to the bit, its
// filter states interchangeable with the library's (6 values each). The
// library runs its three all-pass sections one after another over the
// whole band, each a recursion one sample deep, so every step waits for the
// one before; here both branches and all three sections advance together,
// sample by sample, six recursions the processor overlaps.

#include <cstddef>
#include <cstdint>

// `in` (inLength samples, even, at most 640) into its lower and upper half
// bands of inLength / 2 samples each.
void AecMobile_AnalysisQMF(const int16_t* in, size_t inLength, int16_t* lowBand, int16_t* highBand,
                           int32_t* filterState1, int32_t* filterState2);
// The two bands (bandLength samples each, at most 320) back into one signal
// of 2 * bandLength samples.
void AecMobile_SynthesisQMF(const int16_t* lowBand, const int16_t* highBand, size_t bandLength, int16_t* out,
                            int32_t* filterState1, int32_t* filterState2);
