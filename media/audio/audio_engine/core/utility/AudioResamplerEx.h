#pragma once
// Converters of one 10 ms block of interleaved 16-bit PCM into another sample
// rate and/or channel count. The factory picks the member doing the least
// work: copy, up-mix, down-mix, rate conversion, or a chain of two (channels
// are reduced before and expanded after resampling). Converters keep filter
// history: one per stream and direction.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/utility/PushSincResampler.h"

class IAudioResamplerEx {
public:
    // Null (and a log line) when the two blocks do not last the same number of
    // whole milliseconds. place labels the creator in log lines.
    static IAudioResamplerEx* Create(unsigned srcFrames, unsigned srcRate, unsigned srcChannels, unsigned dstFrames,
                                     unsigned dstRate, unsigned dstChannels, const char* place);
    // The same converter for a stream that is already playing when it is made
    // (the device or the processing chain changed format under it): its rate
    // conversion starts from its first block mirrored instead of silence, so
    // the listener hears no gap at the switch.
    static IAudioResamplerEx* CreateForPlayingStream(unsigned srcFrames, unsigned srcRate, unsigned srcChannels,
                                                     unsigned dstFrames, unsigned dstRate, unsigned dstChannels,
                                                     const char* place);
    static void Destroy(IAudioResamplerEx*& converter);
    // Converters alive in the process.
    static int LiveCount();

    virtual ~IAudioResamplerEx();
    // Counts are 16-bit samples over all channels. dst may equal src.
    virtual bool Convert(const int16_t* src, unsigned srcSamples, int16_t* dst, unsigned dstCapacity) = 0;
    virtual bool IsFormatChange(unsigned srcRate, unsigned srcChannels, unsigned dstRate,
                                unsigned dstChannels) const = 0;
    virtual unsigned GetDestSamples() const = 0;
    virtual unsigned GetSrcSamples() const = 0;
    virtual std::string GetModuleName() const = 0;

protected:
    IAudioResamplerEx();
};

class AudioResamplerEx : public IAudioResamplerEx {
public:
    AudioResamplerEx(unsigned srcFrames, unsigned dstFrames, unsigned srcChannels, unsigned dstChannels,
                     unsigned srcRate, unsigned dstRate)
        : srcFrames_(srcFrames),
          dstFrames_(dstFrames),
          srcChannels_(srcChannels),
          dstChannels_(dstChannels),
          srcRate_(srcRate),
          dstRate_(dstRate) {}
    bool CheckSizes(unsigned srcSamples, unsigned dstCapacity) const {
        return srcSamples == srcFrames_ * srcChannels_ && dstCapacity >= dstFrames_ * dstChannels_;
    }
    bool IsFormatChange(unsigned srcRate, unsigned srcChannels, unsigned dstRate, unsigned dstChannels) const override {
        return srcRate != srcRate_ || srcChannels != srcChannels_ || dstRate != dstRate_ || dstChannels != dstChannels_;
    }
    unsigned GetDestSamples() const override { return dstFrames_ * dstChannels_; }
    unsigned GetSrcSamples() const override { return srcFrames_ * srcChannels_; }
    unsigned srcFrames() const { return srcFrames_; }
    unsigned dstFrames() const { return dstFrames_; }
    unsigned srcChannels() const { return srcChannels_; }
    unsigned dstChannels() const { return dstChannels_; }
    unsigned srcRate() const { return srcRate_; }
    unsigned dstRate() const { return dstRate_; }

protected:
    unsigned srcFrames_, dstFrames_, srcChannels_, dstChannels_, srcRate_, dstRate_;
};

class CopyResampler final : public AudioResamplerEx {
public:
    using AudioResamplerEx::AudioResamplerEx;
    bool Convert(const int16_t* src, unsigned srcSamples, int16_t* dst, unsigned cap) override;
    std::string GetModuleName() const override { return "Copy"; }
};

class UpmixResampler final : public AudioResamplerEx {
public:
    using AudioResamplerEx::AudioResamplerEx;
    bool Convert(const int16_t* src, unsigned srcSamples, int16_t* dst, unsigned cap) override;
    std::string GetModuleName() const override { return "UpMix"; }
};

class DownmixResampler final : public AudioResamplerEx {
public:
    using AudioResamplerEx::AudioResamplerEx;
    bool Convert(const int16_t* src, unsigned srcSamples, int16_t* dst, unsigned cap) override;
    std::string GetModuleName() const override { return "DownMix"; }
};

class ConvertResampler final : public AudioResamplerEx {
public:
    ConvertResampler(unsigned srcFrames, unsigned dstFrames, unsigned channels, unsigned srcRate, unsigned dstRate,
                     zqwebrtc::PushSincResampler::Start start = zqwebrtc::PushSincResampler::Start::Silent);
    bool Convert(const int16_t* src, unsigned srcSamples, int16_t* dst, unsigned cap) override;
    std::string GetModuleName() const override { return "Convert"; }

private:
    std::vector<std::unique_ptr<zqwebrtc::PushSincResampler>> resamplers_;
    std::vector<int16_t> inLeft_, inRight_, outLeft_, outRight_;
};

class CompositionConverter final : public AudioResamplerEx {
public:
    explicit CompositionConverter(std::vector<std::unique_ptr<AudioResamplerEx>> members);
    bool Convert(const int16_t* src, unsigned srcSamples, int16_t* dst, unsigned cap) override;
    std::string GetModuleName() const override;

private:
    std::vector<std::unique_ptr<AudioResamplerEx>> members_;
    std::vector<std::vector<int16_t>> intermediates_;
};
