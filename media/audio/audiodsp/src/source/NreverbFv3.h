#pragma once
// The reverb unit over the two N-reverb models: chooses the model and its
// over-sampling factor from the parameter record, converts the engine's
// integer PCM to planar float and back, and follows rate changes.

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/NRevModels.h"

class NreverbFv3 : public IReverb {
public:
    static constexpr int kMaxFrames = 8192;
    static constexpr long kConverterType = 101;
    NreverbFv3();
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    int Process(int* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample,
                int scaleBits) override;
    void Flush() override {}
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return enabled_; }
    void SetParameter(NreverbFv3Parameter parameter) override;
    static int LimitInt32(int value);

    bool ModelAIsCurrent() const { return modelA_; }
    const fv3::nrev& Current() const { return *current_; }
    const fv3::nrev& ModelA() const { return a_; }
    const fv3::nrevb& ModelB() const { return b_; }

private:
    template <typename Sample, typename In, typename Out>
    int run(Sample* data, int frames, int sampleRate, int channels, In toFloat, Out fromFloat);

    NreverbFv3Parameter parameter_;
    fv3::nrev* current_;
    fv3::nrev a_;
    fv3::nrevb b_;
    bool enabled_ = false;
    bool modelA_ = true;
    int sampleRate_ = 48000;
    float inL_[kMaxFrames] = {}, inR_[kMaxFrames] = {}, outL_[kMaxFrames] = {}, outR_[kMaxFrames] = {};
};
