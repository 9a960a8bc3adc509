#pragma once
// Noise suppression of interleaved 16-bit 10 ms blocks: one speexdsp
// preprocessor per channel.

#include <cstdint>
#include <vector>

struct SpeexPreprocessState_;

// Noise suppression of SetDenoiseLevel: 0 dB, -20 dB, -25 dB.
enum DenoiseLevel { kDenoiseOff = 0, kDenoiseMedium = 1, kDenoiseHigh = 2 };

class CAudioDenoise {
public:
    CAudioDenoise(int rate, int channels);
    virtual ~CAudioDenoise();
    virtual void Destroy() { delete this; }
    // True when the last preprocessor run returned a positive value.
    virtual bool Process(int16_t* samples);
    virtual void EnableAGC(bool enable);
    virtual void EnableLightDenoise(bool enable);
    // A DenoiseLevel; anything else gives -25 dB.
    virtual void SetDenoiseLevel(int level);
    bool IsFormatChange(int rate, int channels) const { return rate != rate_ || channels != channels_; }
    int frameLength() const { return frameLength_; }

private:
    void setSuppress(int db);
    std::vector<SpeexPreprocessState_*> states_;
    int frameLength_;
    int rate_;
    int channels_;
    std::vector<int16_t> scratch_;
};

CAudioDenoise* CreateDenoise(int rate, int channels);
