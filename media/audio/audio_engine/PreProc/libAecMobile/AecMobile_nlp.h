#pragma once
// Non-linear processor of the own echo canceller: one spectral gain per 8 ms
// hop that removes residual echo, loudspeaker-distorted echo and stationary
// noise left by the adaptive filter, mutes echo-only blocks and fills what it
// removes with comfort noise. 50 %-overlapping frames with a square-root
// Hann window; the output lags the input by one hop.

#include <cstdint>

struct cmplx {
    float re;
    float im;
};

// Double-talk detector memory.
struct dtd_st_ {
    int cap = 32;
    int K = 0;
    int nearEnd = 0;
    float S1 = 0, S2 = 0, S3 = 0;
    float mp = 2.f;  // overdrive memory, unlimited
    float m = 2.f;   // overdrive of the last block
    int bins = 0;
    float* Qr = nullptr;
    float* Ref = nullptr;
    float* Ed = nullptr;
    float* Ps = nullptr;
    float* T = nullptr;
    float* F = nullptr;
};

dtd_st_* dtd_init(int32_t rate, int32_t n);
void dtd_Free(dtd_st_* st);

struct NLP_ST_ {
    int32_t hop, N, bins, rate, H;
    int32_t slot;
    int32_t delayIndex;  // written by the echo core before each call
    int32_t holdOff;     // blocks still held off after a delay change (every block muted), written by the echo core
    int32_t cngOn;
    float cngLevel;
    uint32_t seed;
    float alpha;
    int32_t lowBandEnd, postFilterStart, measureEnd, dtdK;
    int32_t errorActive;

    int16_t *x, *d, *e, *yS;
    float *w, *scratch, *acc;
    cmplx *E, *D, *Y, *Ynl, *Rr, *OUT, *X;
    float *E2, *Xd2, *Y2, *Sdd, *Sxx, *c, *lambda, *P, *G, *Pout, *Q;
    cmplx* Sxd;
    dtd_st_* dtd;
    void* block;  // every array above lives in this one allocation
};

// 0, or -1 when memory is short (the stored pointer is then null).
int Nlp_Create(NLP_ST_** st);
// Sizes for 8000, 16000 or 32000 Hz and a far-end history of h spectra.
// -1 for a null state, another rate or short memory; the state then holds
// no arrays and is still freed with Nlp_Free.
int Nlp_init(NLP_ST_* st, int32_t rate, int32_t h);
// One hop of each signal; the processed hop replaces error. delayIndex is
// 0..H-1: the far-end spectrum of that many hops ago takes part in the
// coherence.
void Nlp_Process(NLP_ST_* st, const int16_t* near, const int16_t* far, int16_t* error, const int16_t* echo,
                 int32_t delayIndex);
void Nlp_Free(NLP_ST_* st);
