#pragma once
// Ten-band octave equaliser of the engine: one band-pass filter per octave
// (31.25 Hz to 16 kHz) whose output is added back to the signal with a gain
// per band. The preamp shifts every band rather than the whole signal.

#include "media/audio/audiodsp/include/AudioDsp.h"

namespace ZQAudio {

extern const float CF[10];

class EqualizerEx : public IEqualizer {
public:
    static constexpr int kBands = 10;
    static constexpr int kMaxChannels = 10;

    EqualizerEx();
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    int Process(int* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample,
                int scaleBits) override;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override;
    bool IsActive() override { return enabled_; }
    void SetGain(int band, float gainDb) override;

    void eq_set_bands_real(double preampDb, const double* bandDb);
    void Process(int* data, int count);
    void Process(short* data, int count);
    void Process_float(float* data, int count);

    int ActiveBands() const { return bands_; }
    float BandFactor(int band) const { return g_[0][band]; }

private:
    void design(int sampleRate, int channels);

    int sampleRate_ = 0;
    int channels_ = 0;
    bool enabled_ = false;
    float a0_[kBands] = {}, a1_[kBands] = {}, b0_[kBands] = {}, b1_[kBands] = {};
    float wq0_[kMaxChannels][kBands] = {}, wq1_[kMaxChannels][kBands] = {};
    float g_[kMaxChannels][kBands] = {};
    int bands_ = 0;
    double preamp_ = 0;
    double gains_[kBands] = {};
};

}  // namespace ZQAudio
