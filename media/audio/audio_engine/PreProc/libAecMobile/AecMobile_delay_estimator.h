#pragma once
// Block delay between far-end and near-end binary spectra (one bit per bin,
// set above a slowly tracked threshold): differing bits are counted against
// a far history, smoothed per candidate delay in Q9, and a candidate is taken
// only when it stands out. The far history is filled and aged by the caller,
// so far blocks may arrive late or in bursts.

#include <cstdint>

struct tBinaryDelayEstimator {
    int32_t* mean_bit_counts;
    int32_t* far_bit_counts;
    int32_t* bit_counts;
    uint32_t* binary_far_history;
    uint32_t* binary_near_history;
    int32_t minimum_probability;
    int32_t last_delay_probability;
    int32_t last_delay;
    int32_t history_size;
    int32_t stored;  // far entries at history_size - stored .. history_size - 1
    int32_t near_history_size;
};

tBinaryDelayEstimator* iCreateBinaryDelayEstimator(int maxDelay, int lookahead);
void iInitBinaryDelayEstimator(tBinaryDelayEstimator* self);
void iFreeBinaryDelayEstimator(tBinaryDelayEstimator* self);
// 1 while the history has room for more, 0 when it is full.
int AecMobileAddFarBinarySpectrum(tBinaryDelayEstimator* self, uint32_t binarySpectrum);
// Makes room for the next far block; 0 (refused) when the newest entry is not
// old enough for the applied delay given the far blocks still waiting.
int AecMobileMoveFarBinarySpectrum(tBinaryDelayEstimator* self, int appliedDelay, int waiting);
// The delay in blocks, or -2 while there is no estimate.
int iProcessBinarySpectrum(tBinaryDelayEstimator* self, uint32_t nearSpectrum);
void iMeanEstimatorFix(int32_t newValue, int shift, int32_t* mean);
int ibinary_last_delay(const tBinaryDelayEstimator* self);
int AecMobileBitCount(uint32_t v);

// The wrapper: magnitude spectra to binary spectra.
typedef int32_t SpectrumType;
struct AecMobileDelayEstimator {
    SpectrumType* mean_far_spectrum;
    SpectrumType* mean_near_spectrum;
    int32_t far_spectrum_initialized;
    int32_t near_spectrum_initialized;
    int32_t spectrum_size;
    tBinaryDelayEstimator* binary_handle;
};

AecMobileDelayEstimator* AecMobileCreateDelayEstimator(int spectrumSize, int maxDelay, int lookahead);
int AecMobileInitDelayEstimator(AecMobileDelayEstimator* self, int sampleRate);
void AecMobileFreeDelayEstimator(AecMobileDelayEstimator* self);
int AecMobileAddFarSpectrumFix(AecMobileDelayEstimator* self, const uint16_t* spectrum, int spectrumSize, int q);
int AecMobileMoveFarSpectrumFix(AecMobileDelayEstimator* self, int appliedDelay, int waiting);
int AecMobileDelayEstimatorProcessFix(AecMobileDelayEstimator* self, const uint16_t* spectrum, int spectrumSize, int q);
int AecMobilelast_delay(const AecMobileDelayEstimator* self);
uint32_t BinarySpectrumFix(const uint16_t* spectrum, SpectrumType* thresholdSpectrum, int q, int32_t* initialized);
