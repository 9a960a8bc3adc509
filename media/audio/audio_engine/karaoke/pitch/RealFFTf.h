#pragma once
// Real transforms of power-of-two sizes with a packed, bit-reversed layout,
// a cache of prepared sizes shared by the process, and the spectra built on
// them (power spectrum, even-spectrum cosine transform).

#include <cstdint>
#include <mutex>
#include <vector>

struct kiss_fftr_state;

struct FFTParamType {
    std::vector<int32_t> BitReversed;  // N/2 entries: 2 × (i bit-reversed)
    std::vector<float> SinTable;       // N entries
    int32_t Points = 0;                // N/2
    kiss_fftr_state* forward = nullptr;
    kiss_fftr_state* inverse = nullptr;
};

FFTParamType* InitializeFFT(int n);
void EndFFT(FFTParamType* setup);
// The cached setup for n (ten slots); an eleventh size is built per call.
// The one lock of the pitch tracking's process-wide state: the transform
// cache with its lock counts and the estimators' shared tables.
std::mutex& PitchProcessLock();
FFTParamType* GetFFT(int n);
void ReleaseFFT(FFTParamType* setup);
// Frees every cached setup no longer in use.
void CleanupFFT();
void DeinitFFT();
// Number of cached setups (tests).
int CachedFFTCount();

// In place, unscaled: buffer[0] = Re X[0], buffer[1] = Re X[N/2], and for
// 0 < k < N/2 buffer[bitrev[k]] = Re X[k], buffer[bitrev[k] + 1] = Im X[k].
void RealFFTf(float* buffer, const FFTParamType* setup);
// The inverse of that packing scaled by 1/N; time samples in bit-reversed
// pair order (ReorderToTime puts them in order).
void InverseRealFFTf(float* buffer, const FFTParamType* setup);
void ReorderToFreq(const FFTParamType* setup, const float* packed, float* re, float* im);
void ReorderToTime(const FFTParamType* setup, const float* packed, float* out);

// Bins 0 … N-1 (the upper half conjugate).
void RealFFT(int n, const float* in, float* re, float* im);
// N time samples from bins 0 … N/2; a null im means zeros.
void InverseRealFFT(int n, const float* re, const float* im, float* out);
// out[k] = |X[k]|² for k = 0 … N/2.
void PowerSpectrum(int n, const float* in, float* out);
// out[m] = Σ_k in[min(k, N-k)] cos(2πkm/N) for m = 0 … N/2-1, unscaled.
void RealInverseRealFFT(int n, const float* in, float* out);
double GetFrequencyFromTone(double tone);
