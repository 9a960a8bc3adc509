#pragma once
// Opus stream codecs. Bit 128 frames every packet behind the two-byte frame
// header (several per call); bit 1024 ("Opus common") sends bare packets, one
// per call. Both encode 20 ms frames.

#include <opus/opus.h>

#include "media/audio/audiocodec/AudioCodec.h"

namespace ZQAudio {

// Settings shared by both Opus encoders and decoders.
struct OpusStreamConfig {
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;
    int frameSamples = 0;    // per channel, 20 ms
    int frameBytes = 0;      // PCM bytes of one frame
    int concealSamples = 0;  // per channel, 20 ms
    void Set(const AudioStreamFormat& format);
};

// Opus requests applied after the encoder is created, with their numbers.
constexpr int kOpusForceModeRequest = 11002;  // not in the public headers
constexpr int kOpusModeSilkOnly = 1000;
constexpr int kOpusModeHybrid = 1001;
constexpr int kOpusModeCeltOnly = 1002;
constexpr int kOpusMaxDecodedSamples = 5760;  // per channel, 120 ms at 48 kHz
constexpr int kOpusMinDecoderCapacity = 11520;

// Creates and configures an encoder as both Opus encoders do; null on any
// refusal of the library.
OpusEncoder* CreateConfiguredOpusEncoder(const OpusStreamConfig& config);
bool IsOpusCommonRate(int sampleRate);

class COpusEncoder : public CAudioCodec {
public:
    ~COpusEncoder() override;
    bool Init(const AudioStreamFormat* format) override;
    int CalcBufSize(int& size, int frameCount) override;
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int CodecMode() override { return kAudioCodecModeEncoder; }
    int CodecID() override { return kCodecOpus; }
    int CodecLevel() override { return 0; }
    void DeInit() override;
    const char* CodecDescribe() override { return "Opus 1.1 Encoder"; }

private:
    OpusStreamConfig config_;
    OpusEncoder* encoder_ = nullptr;
};

class COpusDecoder : public CAudioCodec {
public:
    ~COpusDecoder() override;
    bool Init(const AudioStreamFormat* format) override;
    int CalcBufSize(int& size, int frameCount) override;
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int CodecMode() override { return kAudioCodecModeDecoder; }
    int CodecID() override { return kCodecOpus; }
    int CodecLevel() override { return 0; }
    void DeInit() override;
    const char* CodecDescribe() override { return "Opus 1.1 Decoder"; }
    int GetDecodedSampleRate() override { return config_.sampleRate; }
    int GetDecodedChannel() override { return config_.channels; }

private:
    OpusStreamConfig config_;
    OpusDecoder* decoder_ = nullptr;
};

class OpusCommonEncoder : public CAudioCodec {
public:
    ~OpusCommonEncoder() override;
    bool Init(const AudioStreamFormat* format) override;
    int CalcBufSize(int& size, int frameCount) override;
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int CodecMode() override { return kAudioCodecModeEncoder; }
    int CodecID() override { return kCodecOpusCommon; }
    int CodecLevel() override { return 0; }
    void DeInit() override;
    const char* CodecDescribe() override { return "Opus Common Encoder"; }
    int CodecDelay() override;
    bool IsSupportedSampleRate(int rate) const { return IsOpusCommonRate(rate); }

private:
    OpusStreamConfig config_;
    OpusEncoder* encoder_ = nullptr;
};

class OpusCommonDecoder : public CAudioCodec {
public:
    ~OpusCommonDecoder() override;
    bool Init(const AudioStreamFormat* format) override;
    int CalcBufSize(int& size, int frameCount) override;
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int CodecMode() override { return kAudioCodecModeDecoder; }
    int CodecID() override { return kCodecOpusCommon; }
    int CodecLevel() override { return 0; }
    void DeInit() override;
    const char* CodecDescribe() override { return "Opus Common Decoder"; }
    int GetDecodedSampleRate() override { return config_.sampleRate; }
    int GetDecodedChannel() override { return config_.channels; }
    bool IsSupportedSampleRate(int rate) const { return IsOpusCommonRate(rate); }

private:
    OpusStreamConfig config_;
    OpusDecoder* decoder_ = nullptr;
};

}  // namespace ZQAudio
