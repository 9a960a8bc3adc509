#pragma once
// Ten-band graphic equaliser: second-order band-pass sections of one octave,
// run twice in series, with a pre-amplifier and a small dither. Coefficients
// for the supported rates are computed once per process.

#include <cstdint>
#include <random>

#include "media/audio/audiodsp/include/AudioDsp.h"

class CIIREq : public IEqualizer {
public:
    static constexpr int kBands = 10;
    static constexpr int kMaxChannels = 8;
    struct Coeffs {
        float beta, alpha, gamma;
    };

    CIIREq();
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    using IDSP::Process;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return enabled_; }
    void SetGain(int band, float value) override;

    float Preamp() const { return preamp_; }
    float BandGain(int band) const { return gains_[band]; }
    bool BandSet() const { return bandSet_; }
    // The coefficient row used for a rate (44100's for rates without a row).
    static const Coeffs* TableFor(int sampleRate);
    static void CalcCoeffs();
    static void FindF1AndF2(double f0, double octaves, double* f1, double* f2);
    static bool FindRoot(double a, double b, double c, double* x0);
    void ProcessFloatPCM(float* values, int frames);

private:
    struct History {
        double x[3];
        double y[3];
    };
    History first_[kBands][kMaxChannels] = {};
    History second_[kBands][kMaxChannels] = {};
    float gains_[kBands];
    double dither_[256] = {};
    int ditherIndex_ = 0;
    const Coeffs* table_ = nullptr;
    float preamp_ = 1.7411009f;
    int sampleRate_ = 0;
    int bandCount_ = kBands;
    bool bandSet_ = false;
    int channels_ = 0;
    bool enabled_ = false;
    // The rotating history position is this unit's own: units on different
    // threads (file player, voice chain) must not move each other's filters.
    int i_ = 2, j_ = 1, k_ = 0;
    std::minstd_rand random_;
};
