#pragma once
// Codecs of the files the client writes and reads back: AAC over FDK-AAC in
// four coder types and a PCM pass-through, configured entirely by their
// codec type, one frame per call, output in a byte string. There is no SILK
// codec on this platform: type 2 has neither encoder nor decoder.

#include <fdk-aac/aacdecoder_lib.h>
#include <fdk-aac/aacenc_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace AudioLocalCodec {

enum AudioCodecType : int {
    kTypeSpeexQ8 = 0,
    kTypeHeAacV2 = 1,
    kTypeSilk = 2,
    kTypeEld = 4,
    kTypeSpeexQ4 = 21,
    kTypeSpeexQ2 = 23,
    kTypeAacLc = 35,
    kTypeAacLc8k = 36,
    kTypeWav = 255,
};

enum AacCoderType : int { kCoderLc = 0, kCoderHeV2 = 1, kCoderEld = 2, kCoderLc8k = 3 };

struct AudioCodecParameter {
    int32_t channel = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t bitRate = 0;
    int32_t bitRateMode = 0;
    int32_t frameDuration = 0;
    int32_t frameLength = 0;
    int32_t quality = 0;
};

AudioCodecParameter GetCodecParameter(int codecType);

class IAudioEncoder {
public:
    virtual ~IAudioEncoder() = default;
    virtual void Destroy() { delete this; }
    virtual int GetEncoderBytes() = 0;
    virtual bool Init() = 0;
    virtual void Uninit() = 0;
    virtual bool Flush() = 0;
    virtual bool Encode(const uint8_t* pcm, int length, std::string& out) = 0;
    virtual bool EncodeLoss(std::string& out) = 0;
    virtual void SetBitRate(int bitRate) = 0;
    virtual void SetComplexity(int complexity) = 0;
    // At the end of a stream, called until it answers false: one frame at a
    // time of what an encoder with look-ahead still holds. After the last one
    // the encoder starts afresh. Encoders without delay hold nothing.
    virtual bool EncodeTail(std::string& out) {
        out.clear();
        return false;
    }
};

class IAudioDecoder {
public:
    virtual ~IAudioDecoder() = default;
    virtual void Destroy() { delete this; }
    virtual bool Init() = 0;
    virtual void Uninit() = 0;
    virtual bool Flush() = 0;
    virtual bool Decode(const uint8_t* data, int length, std::string& out) = 0;
    virtual bool DecodeLoss(std::string& out) = 0;
};

IAudioEncoder* CreateAudioEncoder(int codecType);
IAudioDecoder* CreateAudioDecoder(int codecType);

class CFdkAacEncoder : public IAudioEncoder {
public:
    explicit CFdkAacEncoder(AacCoderType coder);
    ~CFdkAacEncoder() override;
    int GetEncoderBytes() override;
    bool Init() override;
    void Uninit() override;
    bool Flush() override;
    bool Encode(const uint8_t* pcm, int length, std::string& out) override;
    bool EncodeLoss(std::string& out) override;
    void SetBitRate(int bitRate) override { param_.bitRate = bitRate; }
    void SetComplexity(int) override {}
    bool EncodeTail(std::string& out) override;
    // The encoder's AudioSpecificConfig (raw ELD streams need it to decode).
    std::vector<uint8_t> Config() const;
    int GetSampleRate() const { return param_.sampleRate; }
    int GetChannel() const { return param_.channel; }

private:
    AACENC_ERROR encodeCall(const uint8_t* pcm, int numSamples, std::string& out);

    AacCoderType coder_;
    int objectType_;
    AudioCodecParameter param_;
    HANDLE_AACENCODER encoder_ = nullptr;
    AACENC_InfoStruct info_{};
    std::vector<uint8_t> scratch_;
    int afterburner_ = 1;
};

class CFdkAacDecoder : public IAudioDecoder {
public:
    // Kinds 0 and 1 read ADTS, kind 2 raw AAC-ELD access units.
    explicit CFdkAacDecoder(int kind);
    ~CFdkAacDecoder() override;
    bool Init() override;
    void Uninit() override;
    bool Flush() override;
    bool Decode(const uint8_t* data, int length, std::string& out) override;
    bool DecodeLoss(std::string& out) override;
    int GetSampleRate() const { return param_.sampleRate; }
    int GetChannel() const { return param_.channel; }
    // The fixed fields of a 7-byte ADTS header, then the frame length.
    static void adts_hdr(uint8_t* buffer, int sampleRate, int channels);
    static void adts_hdr_up(uint8_t* buffer, int payloadLength);

private:
    bool appendFrame(std::string& out);
    bool decodeFrames(const uint8_t* data, int length, std::string& out);
    int kind_;
    AudioCodecParameter param_;
    HANDLE_AACDECODER decoder_ = nullptr;
    std::vector<uint8_t> scratch_;
};

class CWavEncoder : public IAudioEncoder {
public:
    CWavEncoder() : param_(GetCodecParameter(kTypeWav)) {}
    int GetEncoderBytes() override { return param_.frameDuration * param_.channel * param_.sampleRate / 1000 * 2; }
    bool Init() override { return true; }
    void Uninit() override {}
    bool Flush() override { return true; }
    bool Encode(const uint8_t* pcm, int length, std::string& out) override;
    bool EncodeLoss(std::string& out) override {
        out.clear();
        return false;
    }
    void SetBitRate(int) override {}
    void SetComplexity(int) override {}

private:
    AudioCodecParameter param_;
};

class CWavDecoder : public IAudioDecoder {
public:
    bool Init() override { return true; }
    void Uninit() override {}
    bool Flush() override { return true; }
    bool Decode(const uint8_t* data, int length, std::string& out) override;
    bool DecodeLoss(std::string&) override { return true; }
};

}  // namespace AudioLocalCodec
