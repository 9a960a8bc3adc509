#pragma once
// While the far end is loud, holds the first loud near-end blocks down to the
// near-end noise level until enough near-end energy has gone by; five quiet
// blocks in a row re-arm it. Levels are the mean absolute sample value of a
// block's first channel.

#include <cstdint>

class CScrapReduction {
public:
    void SetEnable(bool enable);
    bool GetEnable() const { return enabled_; }
    bool ProcessFarend(const int16_t* const* channels, int frames, int channelCount);
    bool ProcessNearend(int16_t* const* channels, int frames, int channelCount);
    bool farActive() const { return farActive_; }
    float nearNoise() const { return nearNoise_; }

private:
    static float level(const int16_t* const* channels, int frames, int channelCount);

    bool enabled_ = false;
    float farPeak_[3] = {0, 0, 0};
    int farCount_[3] = {0, 33, 66};
    float farThreshold_ = 300.0f;
    bool farActive_ = false;
    float nearThreshold_ = 20.0f;
    float nearNoise_ = 20.0f;
    int quietCount_ = 0;
    float energyLimit_ = 20000.0f;
    float energy_ = 0;
};
