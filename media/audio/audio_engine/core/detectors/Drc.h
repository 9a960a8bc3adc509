#pragma once
// A feed-forward compressor with make-up gain on 16-bit mono or interleaved
// stereo blocks: the power envelope in log2 units above a threshold drives a
// smoothed gain reduction (fast attack, slow release).

#include <cstdint>

class Drc {
public:
    void Process(int16_t* samples, int channels, int frames);
    // False (nothing changed) when the threshold is above the full-scale gain
    // or the make-up gain is negative.
    bool SetParameter(float thresholdDb, float fullScaleGainDb, float makeUpGain);
    void DrcEnable(bool enable) { enabled_ = enable; }
    static int16_t SaturateValue(float v);

    float thresholdTerm() const { return thresholdTerm_; }
    float fullScaleTerm() const { return fullScaleTerm_; }
    float slope() const { return slope_; }

private:
    bool enabled_ = true;
    float envelope_ = 0;
    float gainState_ = 0;
    float makeUpGain_ = 1.414f;
    float thresholdTerm_ = 8.9658f;
    float fullScaleTerm_ = 2.9897f;
    float slope_ = 0.1579f;
};
