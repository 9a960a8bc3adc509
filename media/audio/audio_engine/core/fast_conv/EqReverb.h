#pragma once
// An equaliser followed by a reverb applied as one long filter: the joint
// impulse response (65536 samples) is measured once after every settings
// change and applied by fast convolution. Works on mono blocks of 32-bit
// fixed-point samples and delays them by ceil(65536 / block) blocks; the
// owner drains that delay with Flush once the input has ended. No lock: the
// owner serialises every call.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"

class CCycBuffer;
class FastConvolution;

class EqReverb {
public:
    static constexpr int kResponseLength = 65536;

    EqReverb();
    ~EqReverb();
    EqReverb(const EqReverb&) = delete;
    EqReverb& operator=(const EqReverb&) = delete;

    // Type of the next equaliser created (false: band, true: sound kit);
    // returns the previous type.
    uint8_t EnableSoundKitEq(bool soundKit);
    void SetEqGain(int band, float gain);
    void SetEqGains(const float* gains, bool withPreamp);
    void SetEqualizerEnable(bool enable);
    bool IsEqaulizerEnabled() const;

    // The three reverb kinds share one slot: the first one enabled keeps it.
    void EnableReverbFv3(bool enable);
    void SetReverbEnable(bool enable);
    void SetReverbExEnable(bool enable);
    bool IsReverbEnabled() const;
    void SetReverbFv3Param(NreverbFv3Parameter param);
    bool SetReverbPreset(int preset);
    bool SetReverbParam(ReverbParam param);
    bool SetReverbExParam(ReverbExParam param);
    void ReverbFlush();

    // Samples written back into data: the block size, or 0 while the delay
    // fills (data unchanged) and for anything but mono.
    int Process(int* data, int samples, int sampleRate, int channels, int bitsPerSample, int fractionBits);
    // Drains the delay block by block after the input has ended; the caller
    // repeats while it returns the block size.
    int Flush(int* data, int samples, int sampleRate, int channels, int bitsPerSample, int fractionBits);

    // The delay in samples for blocks of the given size.
    static int Latency(int blockSize);

private:
    bool active() const;
    void enableReverb(bool enable, int kind);
    void dropConvolution();
    bool measure(int blockSize, int sampleRate, int channels, int bits, int fractionBits);
    void convolve(int count, float height);

    IReverb* reverb_ = nullptr;
    IEqualizer* equalizer_ = nullptr;
    std::unique_ptr<FastConvolution> convolution_;
    uint8_t equalizerType_ = 0;
    int reverbPreset_ = 0;
    int blockSize_ = 0;
    // Samples taken in since the rings were last emptied, up to the delay
    // plus one block: output starts only once the whole delay has passed.
    int64_t taken_ = 0;
    std::unique_ptr<CCycBuffer> input_, output_;
    std::vector<float> convIn_, convOut_;
    std::vector<int> frame_;
};
