#pragma once
// Automatic gain control of interleaved 16-bit 10 ms blocks over the speexdsp
// preprocessor, one state per channel with fixed settings.

#include <cstdint>
#include <vector>

struct SpeexPreprocessState_;

namespace ZQAudio {

class AudioAgc {
public:
    AudioAgc(int sampleRate, int channels);
    ~AudioAgc();
    AudioAgc(const AudioAgc&) = delete;
    AudioAgc& operator=(const AudioAgc&) = delete;
    void EnableAGC(bool enable);
    bool IsFormatChange(int sampleRate, int channels) const { return sampleRate != rate_ || channels != channels_; }
    // One block in place; true when the preprocessor's result for the last
    // channel is positive.
    bool Process(int16_t* data);

private:
    int rate_, channels_, frame_;
    std::vector<SpeexPreprocessState_*> states_;
    std::vector<int16_t> scratch_;
};

}  // namespace ZQAudio
