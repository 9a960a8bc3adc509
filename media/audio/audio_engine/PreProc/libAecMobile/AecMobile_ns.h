#pragma once
// The own noise suppressor: 10 ms hops at 8, 16 or 32 kHz, windowed frames of
// 128, 256 or 512 points, a log-spectral-amplitude gain evaluated in 24
// Bark-like bands with a speech-presence probability, and, when it is given
// the echo canceller's echo estimate, residual echo suppression with
// comfort noise. An onset detector lengthens the noise tracker's memory at
// the first speech-like onset.

#include <cstdint>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns_estimators.h"

int Ns_Create(S_NS_State** state);
// -1 for a rate other than 8000, 16000 or 32000.
int Ns_Init(S_NS_State* state, uint32_t sampleRate);
int Ns_Process(S_NS_State* state, const int16_t* signal, const int16_t* echo, int16_t* out, int samples);
int Ns_Process2(S_NS_State* state, const int16_t* in, int16_t* out, int samples);
int Ns_Free(S_NS_State* state);
int Ns_set_policy(S_NS_State* state, int policy);
int Ns_GetEchoState(const S_NS_State* state);
void Ns_SetSpectrumEQ(S_NS_State* state);
int Ns_get_version(char* buffer, int16_t length);

// Helpers (exposed for tests): the transform pair that restores its input,
// band mapping, and the gain factor table.
int ns_fft(float* data, int n);
// In place, unscaled: forward (isgn 1) or inverse (isgn -1); -1 for a size
// other than 128, 256 or 512.
int ns_rdft(int n, int isgn, float* data);
int ns_ifft(float* data, int n);
void Bin2Bark(const float* perBin, float* bands, int bins, uint32_t rate);
void Bark2Bin(const float* bands, float* perBin, int bins, uint32_t rate);
float ExpExpIntHalf(float x);  // exp(E1(x) / 2) from the 512-entry table
