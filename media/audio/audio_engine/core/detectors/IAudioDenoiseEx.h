#pragma once
// Interchangeable noise-reduction stages for 10 ms blocks of 16-bit PCM, and
// Denoiser32k, which runs one of them at 32 kHz mono for audio of any format.

#include <cstdint>
#include <memory>
#include <vector>

class IAudioResamplerEx;

enum DenoiseModuleType { kDenoiseAecImprove = 0, kDenoiseSpeex = 1, kDenoiseWebrtc = 2 };

class IAudioDenoiseEx {
public:
    // A new, disabled implementation; null (and a log line) for a type that
    // has none.
    static IAudioDenoiseEx* Create(int sampleRate, int channels, int type);
    virtual ~IAudioDenoiseEx() = default;
    virtual void Destroy() { delete this; }
    // Denoises one block of the creation format in place; the samples handled
    // (samples per channel x channels), 0 while disabled.
    virtual int16_t Process(int16_t* samples, int samplesPerChannel, int sampleRate, int channels) = 0;
    virtual bool Enable(bool enable) = 0;
    virtual bool IsEnabled() const = 0;
};

class Denoiser32k {
public:
    Denoiser32k();
    ~Denoiser32k();
    Denoiser32k(const Denoiser32k&) = delete;
    Denoiser32k& operator=(const Denoiser32k&) = delete;
    void EnableDenoiser(bool enable);
    void SetDenoiseType(DenoiseModuleType type);
    // One interleaved 10 ms block, denoised in place (unchanged when its format
    // cannot be converted).
    void Process(uint8_t* data, int samplesPerChannel, int sampleRate, int channels);

private:
    IAudioDenoiseEx* denoiser_ = nullptr;
    DenoiseModuleType type_ = kDenoiseAecImprove;
    bool enabled_ = false;
    IAudioResamplerEx* in_ = nullptr;
    IAudioResamplerEx* out_ = nullptr;
    std::vector<int16_t> block32k_;
};
