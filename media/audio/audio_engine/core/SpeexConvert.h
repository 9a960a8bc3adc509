#pragma once
// Conversion of variable-length 16-bit PCM byte streams between sample rates
// (SpeexDSP resampler, quality 3, one state per channel) and between mono
// and stereo. One converter serves one continuous stream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SpeexResamplerState_;

class SpeexResampler {
public:
    SpeexResampler() = default;
    ~SpeexResampler() { Clear(); }
    SpeexResampler(const SpeexResampler&) = delete;
    SpeexResampler& operator=(const SpeexResampler&) = delete;
    bool SetRate(int channels, int inRate, int outRate, int quality, int flag);
    bool Resample(const void* data, int bytes, std::string& out);
    void Clear();

private:
    bool resampleMono(const void* data, int bytes, std::string& out);
    bool resampleStereo(const void* data, int bytes, std::string& out);
    unsigned capacity(unsigned samples) const;

    std::vector<SpeexResamplerState_*> states_;
    double ratio_ = 1.0;
    int channels_ = 0;
    std::vector<int16_t> deinterleave_;
    std::vector<int16_t> output_;
};

class ISpeexConvert {
public:
    static ISpeexConvert* Create(int srcRate, int dstRate, int srcChannels, int dstChannels);
    virtual ~ISpeexConvert() = default;
    virtual bool Process(const void* data, int bytes, std::string& out) = 0;
    // Copies the whole result into dst and stores its length (0 when nothing
    // was produced). The caller provides the room: up to twice the input for
    // mono to stereo, scaled by the rate ratio and rounded up to the next 1024
    // samples for resampling.
    virtual bool Process(const void* data, int bytes, char* dst, int* dstBytes) = 0;
    virtual bool IsFormatChange(unsigned srcRate, unsigned srcChannels) const = 0;
    virtual void Destroy() { delete this; }
};

class SpeexConverter final : public ISpeexConvert {
public:
    SpeexConverter(int srcRate, int dstRate, int srcChannels, int dstChannels);
    bool Process(const void* data, int bytes, std::string& out) override;
    bool Process(const void* data, int bytes, char* dst, int* dstBytes) override;
    bool IsFormatChange(unsigned srcRate, unsigned srcChannels) const override {
        return static_cast<int>(srcRate) != srcRate_ || static_cast<int>(srcChannels) != srcChannels_;
    }
    static int ConvertStereoToMonoEx(const int16_t* src, int bytes, int16_t* dst);
    static void ConvertMonoToStereo(const int16_t* src, int bytes, int16_t* dst, int dstBytes);

private:
    std::unique_ptr<SpeexResampler> resampler_;
    int srcRate_, dstRate_, srcChannels_, dstChannels_;
};
