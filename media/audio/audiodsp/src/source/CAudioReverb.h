#pragma once
// Mono GVerb reverb unit on 16-bit samples, driven by the seven-value
// reverb record; the instance is made at the first enabled block.

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/GVerb.h"

class CAudioReverb : public IReverb {
public:
    CAudioReverb() = default;
    ~CAudioReverb() override { gverb_free(verb_); }
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    using IDSP::Process;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return verb_ != nullptr; }
    void SetReverbParam(ReverbParam parameter) override { wanted_ = parameter; }
    const ty_gverb* Instance() const { return verb_; }
    float DryFactor() const { return applied_.drylevel; }

private:
    ty_gverb* verb_ = nullptr;
    bool enabled_ = false;
    ReverbParam wanted_;
    ReverbParam applied_;  // the dry level kept as a linear factor
};
