#pragma once
// The pitch estimator: a ring of 32 kHz samples analysed in windows of 2048
// samples every hop; each window gives a semitone index 0 (C2, 65.4064 Hz)
// to 56 (G#6) from a windowed autocorrelation weighed against the average
// magnitude difference and refined to a third of a semitone, or -1 (too
// quiet or no clear pitch). The reported index is the median of the last
// three windows.

#include <cstdint>

class PtAKF {
public:
    static constexpr int kRing = 4096;
    static constexpr int kWindow = 2048;
    static constexpr int kHalfTones = 57;
    static constexpr int kTones = 61;

    explicit PtAKF(uint32_t hop);
    ~PtAKF();
    PtAKF(const PtAKF&) = delete;
    PtAKF& operator=(const PtAKF&) = delete;
    void SetVolumeThreshold(float threshold) { threshold_ = threshold; }
    float GetVolumeThreshold() const { return threshold_; }
    void InputByte(const int16_t* samples, int count);
    // Analyses every full window waiting; scores must hold 57 floats.
    int GetNote(float* level, float* scores);
    uint64_t Available() const { return (write_ - read_) & (kRing - 1); }
    const float* Autocorrelation() const { return akf_; }

    // One window, newest sample last (exposed for tests).
    int _GetNote(const float* x, float* level, float* scores);
    int _GetSmoothTone() const;
    void SetHistory(int a, int b, int c);

    // The shared tables, built with the first estimator and freed with the
    // last one: null while no estimator exists.
    static const float* _SamplesPerPeriodPerTone();
    static const float* _SamplesPerPeriodPerToneFine();  // pairs: t - 1/3, t + 1/3
    static const float* _Window();
    // Estimators alive in the process.
    static int _InitCount();

private:
    float _AKFBySampleCt(float period) const;
    float _AMDFBySampleCt(const float* x, float period) const;
    float _AnalyzeBySampleCt(const float* x, float period) const;

    float ring_[kRing] = {};
    uint64_t read_ = 0, write_ = 0;
    uint32_t hop_;
    float threshold_ = 0.01f;
    float lastLevel_ = 0;
    int32_t history_[3] = {-1, -1, -1};
    int32_t historyIndex_ = 0;
    float akf_[kRing] = {};
};

PtAKF* PtAKF_Create(unsigned hop);
void PtAKF_Free(PtAKF* estimator);
int PtAKF_GetNumHalfTones();
void PtAKF_SetVolumeThreshold(PtAKF* estimator, float threshold);
float PtAKF_GetVolumeThreshold(const PtAKF* estimator);
void PtAKF_InputByte(PtAKF* estimator, const char* bytes, int samples);
int PtAKF_GetNote(PtAKF* estimator, float* level, float* scores);
