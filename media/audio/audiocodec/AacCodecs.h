#pragma once
// AAC stream codecs over FDK-AAC. Five encoder/decoder pairs that differ in
// object type, wire framing (two-byte header, our own 7-byte ADTS header,
// bare access units, the library's ADTS) and decoder configuration (ADTS
// transport, or raw transport with an AudioSpecificConfig).

#include <fdk-aac/aacdecoder_lib.h>
#include <fdk-aac/aacenc_lib.h>

#include <string>
#include <vector>

#include "media/audio/audiocodec/AudioCodec.h"

namespace ZQAudio {

enum AacCommonType { kAacCommonType0 = 0 };

// ADTS sampling-frequency index of a rate: the standard rates map to their
// own index, other rates to the first threshold they reach.
int AdtsRateIndex(int sampleRate);
// Writes the 7-byte ADTS header (AAC LC, no CRC) for a payload; false when
// the payload does not fit the 13-bit frame length.
bool adts_header(uint8_t* out, int sampleRate, int channels, int payloadLength);
// The 13-bit frame length of the ADTS header at p (7 bytes readable).
inline int AdtsFrameLength(const uint8_t* p) { return ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5); }
inline bool LooksLikeAdts(const uint8_t* p, int length) { return length >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

// Finds, in a raw data block, the data stream element that carried an
// ancillary block: the element's 4-bit instance tag, or -1. FDK's ancillary
// query gives only the bytes, so the element is looked up by its syntax
// (ID 4, tag, alignment flag, count, payload equal to the block).
// The search starts at startBit, which is moved past the element found.
int FindDseInstanceTag(const uint8_t* data, int length, const uint8_t* block, int blockLength, int& startBit);

// ---- encoders ----

class FdkAacEncoderBase : public CAudioCodec {
public:
    ~FdkAacEncoderBase() override;
    bool Init(const AudioStreamFormat* format) override;
    int CalcBufSize(int& size, int frameCount) override;
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int CodecMode() override { return kAudioCodecModeEncoder; }
    int CodecLevel() override { return 0; }
    void DeInit() override;
    int CodecDelay() override;
    void Stop() { DeInit(); }
    int frameBytes() const { return frameBytes_; }

protected:
    enum class Framing { kHeader, kOwnAdts, kBare, kLibraryAdts };
    struct Setup {
        int objectType;
        int bitRate;
        int transport;  // 0 raw access units, 2 ADTS
        bool sbrMode;
    };
    FdkAacEncoderBase(Framing framing, bool keepFirstDelay, int scratchBytes);
    virtual Setup Choose(const AudioStreamFormat& format) const = 0;
    virtual int DelaySamples() const { return static_cast<int>(info_.frameLength + info_.nDelay); }
    // Encodes one frame of PCM into the scratch buffer; the access unit's
    // length, or -1.
    int EncodeFrame(const uint8_t* pcm);

    Framing framing_;
    bool keepFirstDelay_;
    int delayMs_ = 0;
    HANDLE_AACENCODER encoder_ = nullptr;
    AACENC_InfoStruct info_{};
    std::vector<uint8_t> scratch_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bitsPerSample_ = 16;
    int bitRate_ = 0;
    int profile_ = 0;
    int frameBytes_ = 0;
};

class AACEncoder128K : public FdkAacEncoderBase {
public:
    AACEncoder128K() : FdkAacEncoderBase(Framing::kHeader, true, 20480) {}
    int CodecID() override { return kCodecLcAac; }
    const char* CodecDescribe() override { return "FDKAAC Encoder 128K"; }
    bool IsAvailable() override { return true; }

protected:
    Setup Choose(const AudioStreamFormat& f) const override { return {2, f.bitRate, 0, false}; }
};

class CFdkAacEncoder : public FdkAacEncoderBase {
public:
    CFdkAacEncoder() : FdkAacEncoderBase(Framing::kOwnAdts, true, 20480) {}
    int CodecID() override { return kCodecEaacPlus; }
    const char* CodecDescribe() override { return "Fdk AAC Encoder"; }

protected:
    Setup Choose(const AudioStreamFormat& f) const override { return {f.profile, f.bitRate, 0, false}; }
};

class CEldAacEncoder : public FdkAacEncoderBase {
public:
    CEldAacEncoder() : FdkAacEncoderBase(Framing::kHeader, true, 20480) {}
    int CodecID() override { return kCodecEldAac; }
    const char* CodecDescribe() override { return "ELD AAC Encoder"; }
    bool IsAvailable() override { return true; }
    int GetEncoderSize() override { return frameBytes_; }

protected:
    Setup Choose(const AudioStreamFormat& f) const override;
    int DelaySamples() const override { return static_cast<int>(info_.nDelay); }
};

class AacCommonEncoder : public FdkAacEncoderBase {
public:
    explicit AacCommonEncoder(AacCommonType) : FdkAacEncoderBase(Framing::kBare, false, 8192) {}
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int CodecID() override { return kCodecAacCommon; }
    const char* CodecDescribe() override { return "AAC Common Encoder"; }
    bool IsAvailable() override { return true; }

protected:
    Setup Choose(const AudioStreamFormat& f) const override { return {2, f.bitRate, 0, false}; }
};

class AacUniEncoder : public FdkAacEncoderBase {
public:
    AacUniEncoder() : FdkAacEncoderBase(Framing::kLibraryAdts, false, 20480) {}
    // Created for the universal bit, it names itself as the AAC-common codec.
    int CodecID() override { return kCodecAacCommon; }
    const char* CodecDescribe() override { return "AAC Common Encoder"; }
    bool IsAvailable() override { return true; }

protected:
    Setup Choose(const AudioStreamFormat& f) const override { return {f.profile, f.bitRate, 2, false}; }
};

// ---- decoders ----

class FdkAacDecoderBase : public CAudioCodec {
public:
    static constexpr int kScratchBytes = 8192;
    static constexpr int kAncBytes = 4080;

    ~FdkAacDecoderBase() override;
    bool Init(const AudioStreamFormat* format) override;
    int CalcBufSize(int& size, int frameCount) override;
    int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) override;
    int GetAncData(uint8_t** blocks, int* sizes, int* tags, int count) override;
    int CodecMode() override { return kAudioCodecModeDecoder; }
    int CodecLevel() override { return 0; }
    void DeInit() override;
    int GetDecodedSampleRate() override { return reportedRate_; }
    int GetDecodedChannel() override { return reportedChannels_; }

protected:
    FdkAacDecoderBase(TRANSPORT_TYPE transport, bool retryOnNotEnoughBits, bool limiterOff, bool followStream);
    // Configuration bytes for a raw decoder (empty for ADTS decoders).
    virtual std::vector<uint8_t> Config() const { return {}; }
    virtual int PerFrameBytes() const;
    virtual int ConcealSamples() const { return 2048; }
    // One call's input: appends PCM to pcm_; the class's return value.
    virtual int DecodeInput(const uint8_t* input, int length) = 0;

    // Feeds a chunk to the library and decodes what it gives; false on failure.
    bool DecodeChunk(const uint8_t* data, int length);
    // Walks ADTS frames from the start, each decoded whole as a chunk.
    void DecodeAdtsFrames(const uint8_t* input, int length);
    // Puts an ADTS header made for (rate, channels) before payload and decodes it.
    bool DecodeWrapped(const uint8_t* payload, int length, int rate, int channels);
    bool Conceal();

    TRANSPORT_TYPE transport_;
    bool retry_;
    bool limiterOff_;
    bool follow_;
    HANDLE_AACDECODER decoder_ = nullptr;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> anc_;
    std::vector<uint8_t> pcm_;       // PCM of the current call
    std::vector<uint8_t> lastUnit_;  // bytes of the last chunk decoded, for tags
    int sampleRate_ = 0;
    int channels_ = 0;
    int profile_ = 0;
    int codecParam_ = 0;
    int reportedRate_ = 0;
    int reportedChannels_ = 0;
};

class CAacDecoder : public FdkAacDecoderBase {
public:
    CAacDecoder() : FdkAacDecoderBase(TT_MP4_ADTS, false, true, false) {}
    int CodecID() override { return kCodecLcAac; }
    const char* CodecDescribe() override { return "Fdk AAC Decoder v1.0"; }

protected:
    int DecodeInput(const uint8_t* input, int length) override;
};

class CFdkAacDecoder : public FdkAacDecoderBase {
public:
    CFdkAacDecoder() : FdkAacDecoderBase(TT_MP4_RAW, true, true, false) {}
    int CodecID() override { return kCodecEaacPlus; }
    const char* CodecDescribe() override { return "Fdk AAC Decoder"; }
    std::vector<uint8_t> Config() const override;

protected:
    int ConcealSamples() const override { return profile_ == 5 || profile_ == 29 ? 4096 : 2048; }
    int DecodeInput(const uint8_t* input, int length) override;
};

class CEldAacDecoder : public FdkAacDecoderBase {
public:
    CEldAacDecoder() : FdkAacDecoderBase(TT_MP4_RAW, true, false, false) {}
    int CodecID() override { return kCodecEldAac; }
    const char* CodecDescribe() override { return "Eld AAC Decoder"; }
    std::vector<uint8_t> Config() const override;

protected:
    int PerFrameBytes() const override { return channels_ * 4096; }
    int DecodeInput(const uint8_t* input, int length) override;
};

class AacCommonDecoder : public FdkAacDecoderBase {
public:
    explicit AacCommonDecoder(AacCommonType) : FdkAacDecoderBase(TT_MP4_ADTS, false, true, true) {}
    int CodecID() override { return kCodecAacCommon; }
    const char* CodecDescribe() override { return "AAc Common Decoder"; }

protected:
    int DecodeInput(const uint8_t* input, int length) override;
};

class AacUniDecoder : public FdkAacDecoderBase {
public:
    AacUniDecoder() : FdkAacDecoderBase(TT_MP4_ADTS, true, true, true) {}
    int CodecID() override { return kCodecAacCommon; }
    const char* CodecDescribe() override { return "AAc Common Decoder"; }

protected:
    int PerFrameBytes() const override { return 8192; }
    int ConcealSamples() const override { return 4096; }
    int DecodeInput(const uint8_t* input, int length) override;
};

}  // namespace ZQAudio
