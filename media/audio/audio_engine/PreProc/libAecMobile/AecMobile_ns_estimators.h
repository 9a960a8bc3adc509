#pragma once
// The estimators behind the own noise suppressor's gain, per 10 ms frame of
// per-bin power spectra: the noise power (minima-controlled recursive
// averaging with two minimum searches and a speech-presence probability),
// the residual echo power with its overdrive and the echo state flag, and
// the comfort-noise level.

#include <cstdint>
#include <vector>

// The estimators' memory inside the suppressor state.
struct S_NS_State {
    explicit S_NS_State(int bins = 257);
    void Reset();

    int bins;
    bool isWideband = false;  // 32 kHz: faster smoothing
    int32_t callCounter = 0;  // kept by the suppressor, counted before the estimators run
    int onsetMode = 0;        // 0: minimum window of 3 frames, 1: 251 frames

    // Noise estimator.
    int32_t estFrames = 0;
    int16_t minWindow = 0;
    std::vector<float> S, St, Smin, Stmp, Stmin, Sttmp, lambdaT, u, lambda;

    // Residual-echo estimator.
    std::vector<float> echoFloor;
    float T[48] = {}, Sp[48] = {}, rho[48] = {};
    float sum1 = 0, sum2 = 0, sumNoise = 0;
    std::vector<float> echoEst;
    int16_t echoState = 0;
    float overdrive = 0;  // the last overdrive

    // Comfort-noise level.
    std::vector<float> cngLevel, cngMin;
    int32_t cngFrames = 0;

    // Work areas of the estimators, sized with the state (no allocation per frame).
    std::vector<float> work[6];

    // The suppressor around the estimators (AecMobile_ns.h).
    uint32_t sampleRate = 0;
    int hop = 0, fftSize = 0;
    const float* window = nullptr;
    std::vector<float> inBuf, echoBuf, outBuf, spec, echoSpec, power, echoPower;
    std::vector<float> gains;
    uint32_t cngSeed = 0;
    float Pprev[24] = {}, xiS[24] = {}, speechProb[24] = {};
    float echoFloorDb = -70.f, noiseFloorDb = -20.f, globalLevel = -10.f, meanNoise = 0, meanOut = 0;
    float levelSm1 = 0, levelSm2 = 0, levelRatioDb = 0;
    float onsetLevel = 0;
    int32_t onsetCount = 0;
    float onsetTracker = 0, onsetConfidence = 0;
    const float* spectrumEq = nullptr;
};

// Forces the largest overdrive for the next 50 residual-echo estimates made
// in the process, whichever suppressor makes them (an echo canceller's core
// calls it when the delay it applies changes). The count is one atomic value
// for the whole process.
void Ns_Set_DelayDrifting();
int32_t Ns_DelayDrifting();

void NoiseSpectrumVarEst(const float* power, float* noise, int bins, S_NS_State* st);
void ResidualEchoEst(const float* spectrum, const float* power, const float* echoSpectrum, const float* echoPower,
                     int bins, S_NS_State* st);
void CNG_NoiseEst(const float* smoothedPower, float* level, float* minimum, int32_t* frames, int bins, S_NS_State* st);
