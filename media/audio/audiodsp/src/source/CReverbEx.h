#pragma once
// The classic reverb unit: the multi-tap reverb on 10 ms blocks of 16-bit
// samples, selected by preset number.

#include <memory>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/CReverb.h"

class CReverbEx : public IReverb {
public:
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    using IDSP::Process;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return reverb_ != nullptr; }
    void SetPreset(int preset) override;
    const reverbb::CReverb* Reverb() const { return reverb_.get(); }

private:
    bool enabled_ = false;
    int sampleRate_ = 0, channels_ = 0, block_ = 0;
    int preset_ = 0;
    std::unique_ptr<reverbb::CReverb> reverb_;
};
