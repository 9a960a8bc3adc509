#pragma once
// Timing and alignment stage of the own echo canceller: 10 ms frames in and
// out, 8 ms blocks inside; keeps the far end from the render side, estimates
// the echo delay from binary spectra of the 0-4 kHz band, and hands the block
// filter each near-end block with the far-end block the delay back (one
// block fewer than estimated). The delay locks once the same estimate came
// 202 blocks in a row; once locked, a new one is applied after 98. A change
// of the applied delay restarts the block filter, holds the non-linear
// processor off for 50 blocks and sets the suppressors' drift count.

#include <cstdint>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aeccore.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_delay_estimator.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ring_buffer.h"

constexpr int kAecmHistory = 150;  // far-end blocks kept (1.2 s)
constexpr int kAecmMaxBlock = 256;

enum AecmError : int32_t {
    kAecmUnspecified = 12000,
    kAecmNotInitialised = 12002,
    kAecmNullPointer = 12003,
    kAecmBadParameter = 12004,
};

struct complex16_t {
    int16_t real;
    int16_t imag;
};

extern const int16_t AecMobile_kSqrtHanning[65];

struct AecmCore_t {
    int32_t rate;
    AecMobileBuffer *farIn, *nearIn, *outFar, *outNear, *outA, *outB;
    AecMobileDelayEstimator* estimator;
    int16_t farHistory[kAecmHistory * kAecmMaxBlock];
    int32_t writeIndex, ageIndex;
    alignas(32) int16_t farTime[128];
    alignas(32) int16_t nearTime[128];
    int32_t aecNew;
    int32_t prevEstimate, appliedDelay, stableCount, locked, heldDelay, holdOff;
    int16_t noEstimate;
    int32_t sinceNotify;
    int32_t L, B;
    int32_t qmf[8][6];
    int32_t pendingReset;  // the applied delay changed on this block
};

struct AecmInst_t {
    int32_t rate;
    int16_t initMarker;  // 42 once initialised
    int32_t lastError;
    AecmCore_t* core;
};

struct S_NS_State;

// One canceller: the core, the block filter it feeds and the noise
// suppressor run after them, with the facade's rates and band filters.
struct Aecm_aec_t {
    AecmInst_t* aecm;
    AecBlockHandle* block;
    S_NS_State* ns;
    int32_t nearRate, farRate, outRate;
    int32_t processRate;  // 0 before the first initialisation
    int32_t aecNew;
    int32_t delayMs;
    int32_t qmf[8][6];  // synthesis of the input, analysis of main, far and near outputs
};

int Aecm_Create(AecmInst_t** handle);
int Aecm_Init(AecmInst_t* handle, int32_t rate);
int Aecm_Free(AecmInst_t* handle);
int Aecm_BufferFarend(AecmInst_t* handle, const int16_t* samples, int16_t count);
int32_t Aecm_get_error_code(const AecmInst_t* handle);
void Set_aec_new(AecmInst_t* handle, int32_t on);
// The applied delay in ms once locked, 0 before, -1 without a core.
int Aecm_get_delay(const AecmInst_t* handle);
void DoNotify(Aecm_aec_t* inst);

int AecMobile_ProcessFrame(Aecm_aec_t* inst, const int16_t* near, int16_t* alignedFar, int16_t* delayedNear, int16_t n,
                           int16_t* outA, int16_t* outB);
void AecMobile_ProcessCore(AecmCore_t* core, AecBlockHandle* block, const int16_t* near, int16_t* outA, int16_t* outB,
                           int16_t* alignedFar, int16_t* delayedNear);
const int16_t* AecMobile_ProcessBlock_Align(AecmCore_t* core, const int16_t* nearBlock);
int AecMobileTimeToFrequencyDomain(const int16_t* time, complex16_t* freq, uint16_t* magnitude, uint32_t* sum);
