#pragma once
// Soft-knee peak limiter in the log domain (levels in bels) with fixed
// attack and release, on 16-bit PCM (mono or interleaved stereo) or on two
// float channels.

class Limiter {
public:
    Limiter() = default;
    void LimiterInit(float thresholdDb, int sampleRate, int channels);
    void process2(short* samples, float gain, int frames);
    void process(float* left, float* right, int frames);

    float attackCoefficient() const { return attackCoef_; }
    float releaseCoefficient() const { return releaseCoef_; }
    float peakState() const { return peak_; }
    float smoothedState() const { return state_; }

private:
    float reduction(float x) const;
    float step(float x);

    int channels_ = 1;
    int sampleRate_ = 44100;
    float threshold_ = -0.05f;
    float knee_ = 0.5f;
    float ratio_ = 25;
    float attack_ = 0.0002f;
    float release_ = 0.06f;
    float attackCoef_ = 0.8928125f;
    float releaseCoef_ = 0.999f;
    float peak_ = 0;
    float state_ = 0;
};
