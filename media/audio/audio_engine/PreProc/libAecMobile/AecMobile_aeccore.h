#pragma once
// Linear stage of the own echo canceller: a multidelay block frequency-domain
// adaptive filter of M partitions of one block (alternately constrained, with
// a proportionate step per partition and a step per bin from the estimated
// leakage), two filter outputs per block cross-faded, pre-emphasis on the way
// in and de-emphasis on the way out, and a restart after divergence. The
// handle also carries the non-linear processor that runs after this stage.

#include <cstdint>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_nlp.h"

constexpr int kAecMaxPartitions = 6;
// Blocks after Aec_Init in which the filter is in its first phase (a reset
// does not start it again).
constexpr int kAecFirstPhaseBlocks = 250;

struct ECState {
    int32_t F, N, M;
    int32_t blockCount;  // blocks since Aec_Init; a reset keeps it
    int32_t adapted;
    int32_t divergence;
    int32_t rate;  // 0: no buffer
    int32_t dominant;
    float spectralSmooth, beta0, betaMax;
    float sumAdapt, leak;
    float *input, *x, *E, *X, *W, *power, *power_1, *Eh, *Yh;
    float Pey, Pyy;
    float* window;
    float prop[kAecMaxPartitions];
    float memX, memD, memE;
    float preemph;
    int32_t resetRequest;  // set by the echo core before the first block
    float* buffer;         // every array above, laid out for the rate
};

struct AecBlockHandle {
    ECState st;
    NLP_ST_* nlp;
};

// 0; -1 when memory is short (the handle is then null).
int Aec_Creat(AecBlockHandle** handle);
// -1 for a transform size 2F other than 128..1024, a rate the non-linear
// processor refuses or short memory. The arrays are laid out for the rate's
// 8 ms block and six partitions: F and M must fit them.
int Aec_Init(AecBlockHandle* handle, int32_t F, int32_t M, int32_t rate);
// The buffer for a rate (8000, 16000, anything else laid out as 32000): a new
// one when the rate differs from the stored one; zeroed in every case.
bool ECStateArrCreatInit(ECState* st, int32_t rate);
// Point the arrays of an existing buffer into one rate's layout.
void setECState8KArr(ECState* st);
void setECState16KArr(ECState* st);
void setECState32KArr(ECState* st);
// Frees the buffer and clears the rate; the second forgets it without freeing.
void ECStateArrFree(ECState* st);
void ECStateArrZero(ECState* st);
// Zeroes the counters and scalars.
void ECStateOtherZero(ECState* st);
// One block of F samples: output gets the near end with the echo removed,
// echo the near end minus the output (saturated).
void Aec_ProcessBlock(AecBlockHandle* handle, const int16_t* near, const int16_t* far, int16_t* output, int16_t* echo);
void aec_reset(ECState* st);
int Aec_Free(AecBlockHandle* handle);

// The filter's output Y (2F floats) = sum over the M partitions of X(j) W(j),
// each partition 2F floats in the transform's packed layout, in the two forms
// the block takes one of, with the same operations in the same order: the
// scalar loops (every build), the SSE2 loops and the 256-bit loops (false, Y
// untouched, where the processor has none); the block takes the widest.
void Aec_FilterOutputScalar(const float* X, const float* W, int32_t F, int32_t M, float* Y);
bool Aec_FilterOutputVector(const float* X, const float* W, int32_t F, int32_t M, float* Y);
bool Aec_FilterOutputWide(const float* X, const float* W, int32_t F, int32_t M, float* Y);
// One partition's step: W (2F floats) += p power_1[k] conj(A[k]) B[k] per bin
// (A the far-end spectrum, B the error's), in the scalar loops and the
// 256-bit loops (false, W untouched, where the processor has none), with the
// same operations in the same order; Aec_UpdatePartition takes the widest.
void Aec_UpdatePartitionScalar(const float* A, const float* B, const float* power_1, float pj, int32_t F, float* W);
bool Aec_UpdatePartitionWide(const float* A, const float* B, const float* power_1, float pj, int32_t F, float* W);
void Aec_UpdatePartition(const float* A, const float* B, const float* power_1, float pj, int32_t F, float* W);
