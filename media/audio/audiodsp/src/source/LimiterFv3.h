#pragma once
// The look-ahead limiter unit: converts the engine's integer PCM to planar
// float for the limiter model, applies the input gain, and maps the
// parameter record onto the model.

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/LimitModel.h"

class limiter_fv3 : public ILimiter {
public:
    static constexpr int kMaxFrames = 8192;
    limiter_fv3();
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    int Process(int* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample,
                int scaleBits) override;
    void Flush() override {}
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return enabled_; }
    void SetParameter(LimiterParameter parameter) override;
    static int LimitInt32(int value);

    const fv3::limitmodel& Model() const { return model_; }
    float InputGain() const { return inputGain_; }
    int SampleRate() const { return sampleRate_; }

private:
    template <typename Sample, typename In, typename Out>
    int run(Sample* data, int frames, int sampleRate, int channels, In toFloat, Out fromFloat);

    fv3::limitmodel model_;
    bool enabled_ = false;
    float inputGain_ = 1.0f;
    int sampleRate_ = 48000;
    LimiterParameter parameter_;
    float inL_[kMaxFrames] = {}, inR_[kMaxFrames] = {}, outL_[kMaxFrames] = {}, outR_[kMaxFrames] = {};
};
