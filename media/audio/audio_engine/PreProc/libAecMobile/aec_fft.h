#pragma once
// Real transforms of 128 to 1024 points for the engine's own echo canceller,
// in the packed layout of the split-radix real DFT: element 0 the DC term,
// element 1 the Nyquist term, elements 2k and 2k+1 the cosine and sine sums
// of bin k (element 2k+1 = sum of x[j] sin(2 pi j k / n)).

#include <cstdint>

// Prepares the tables of one size (128, 256, 512 or 1024); -1 for others.
// Tables are built once and read-only afterwards.
int aec_fft_init(int16_t n);
// out = forward transform of in / n (the spectrum scaled by 1/n); in and out
// may be the same buffer. -1 for a size aec_fft_init does not accept.
int aec_fft(const float* in, float* out, int n);
// out = inverse transform of 2 * in: aec_ifft after aec_fft gives the input back.
int aec_ifft(const float* in, float* out, int n);

// The unscaled split-radix real DFT in place: forward (isgn 1) and inverse
// (isgn -1, which gives n/2 times the samples). Nothing for another size.
void aec_rdft(int n, int isgn, float* a);
// The forward transform of in * scale into out (the same buffer or apart):
// the same bits as scaling and then aec_rdft. False for an unsupported size.
bool aec_rdft_forward_scaled(int n, float scale, const float* in, float* out);
// The 128-point transform (the 8 kHz canceller and the delay-estimation
// band run it on every block): its tables, forward and inverse.
void AecMobile_aec_rdft_init();
void AecMobile_aec_rdft_forward_128(float* a);
void AecMobile_aec_rdft_inverse_128(float* a);
