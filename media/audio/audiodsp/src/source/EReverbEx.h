#pragma once
// The extended reverb unit: the effect reverb on 10 ms blocks, with a
// factory preset or its own parameter record.

#include <memory>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/EffectReverb.h"

class EReverbEx : public IReverb {
public:
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    int Process(int* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample,
                int scaleBits) override;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return reverb_ != nullptr; }
    void SetReverbExParam(ReverbExParam parameter) override;
    void SetPreset(int preset) override;
    const reverbb::EffectReverb* Reverb() const { return reverb_.get(); }

private:
    void build();
    template <typename Sample>
    int run(Sample* data, int frames, int sampleRate, int channels);

    bool enabled_ = false;
    int sampleRate_ = 0, channels_ = 0, block_ = 0;
    int preset_ = 0;
    std::unique_ptr<reverbb::EffectReverb> reverb_;
    reverbb::EffectReverb::Params params_{};
    bool useParams_ = false;
    bool rebuild_ = false;
};
