#pragma once
// Onset detection function: one value per analysis frame from a
// Hann-windowed, half-swapped frame's spectrum, by one of five measures
// (high-frequency content, spectral difference, phase deviation, complex
// domain, broadband energy rise). Written over KissFFT: the packaged qm-dsp
// library carries its own double-precision KissFFT under the same exported
// names as the float one the rest of this library uses, so the two cannot
// share a process.

#include <vector>

#define DF_HFC 1
#define DF_SPECDIFF 2
#define DF_PHASEDEV 3
#define DF_COMPLEXSD 4
#define DF_BROADBAND 5

struct kiss_fftr_state;

struct DFConfig {
    unsigned int stepSize = 0;
    unsigned int frameLength = 0;  // even
    int DFType = DF_COMPLEXSD;
    double dbRise = 3.0;
    bool adaptiveWhitening = false;
    double whiteningRelaxCoeff = -1;  // < 0: 0.9997
    double whiteningFloor = -1;       // < 0: 0.01
};

class DetectionFunction {
public:
    explicit DetectionFunction(const DFConfig& config);
    ~DetectionFunction();
    DetectionFunction(const DetectionFunction&) = delete;
    DetectionFunction& operator=(const DetectionFunction&) = delete;

    // frameLength samples.
    double processTimeDomain(const double* samples);
    // frameLength / 2 + 1 bins.
    double processFrequencyDomain(const double* reals, const double* imags);

private:
    double runDF();
    void whiten();

    DFConfig config_;
    unsigned length_, half_;
    std::vector<double> window_, magnitude_, phase_, magHistory_, phaseHistory_, phaseHistoryOld_, magPeaks_;
    std::vector<float> frame_;
    std::vector<float> bins_;
    kiss_fftr_state* fft_ = nullptr;
};

namespace MathUtilities {
// Subtracts a moving mean (8 before, 7 after) and clips below zero.
void adaptiveThreshold(std::vector<double>& data);
// The angle brought into (-pi, pi].
double princarg(double angle);
}  // namespace MathUtilities
