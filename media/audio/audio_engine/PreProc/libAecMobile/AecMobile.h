#pragma once
// The engine's own acoustic echo canceller behind a flat interface: the
// alignment core, the adaptive block filter with its non-linear stage, and
// the own noise suppressor over the result. One channel per instance; every
// call takes whole 10 ms frames. Results: 0 done, 1 bad or disagreeing rates,
// 2 null instance or buffer, 4 bad sample count, 5 not initialised, -1 a
// module refused or an unsupported band layout.

#include <cstdint>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aecmcore.h"

// Null on failure; *error gets 7 when the noise suppressor could not be made,
// 0 otherwise. A null error slot gives null at once.
Aecm_aec_t* AecMobile_Creat(int32_t* error);
int32_t AecMobile_Free(Aecm_aec_t* inst);
int32_t AecMobile_Init(Aecm_aec_t* inst, int32_t nearRate, int32_t farRate, int32_t outRate);
// One far-end frame of 80, 160 or 320 samples, whatever the processing rate:
// 2 for a null instance or samples, 4 for a count of 0 or less, -1 when the
// core refuses it (its error code says why).
int32_t AecMobile_BufferFarend(Aecm_aec_t* inst, const int16_t* far, int16_t count);
int32_t AecMobile_Process(Aecm_aec_t* inst, const int16_t* near, int16_t n, int16_t* out, int16_t* alignedFar,
                          int16_t* delayedNear, int16_t* outCount, void* reserved, int32_t aecOn, int32_t nsOn);
int32_t AecMobile_Process_Bands(Aecm_aec_t* inst, const int16_t* const* in, int32_t bands, int16_t bandLength,
                                int16_t* const* out, int16_t* const* alignedFar, int16_t* const* delayedNear,
                                void* reserved, int32_t aecOn, int32_t nsOn);
int32_t AecMobile_GetEchoState(Aecm_aec_t* inst, int32_t* state);
int32_t AecMobile_NotifySpeekerRouting(Aecm_aec_t* inst);
void AecMobile_SetEQOn(Aecm_aec_t* inst);
int32_t AecMobile_getDelay(Aecm_aec_t* inst);
void AecMobile_SetAecNewOn(Aecm_aec_t* inst, int32_t on);
