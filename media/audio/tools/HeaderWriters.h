#pragma once
// Headers of the files the recorder and the file player's saver write: the
// writer owns nothing, the file stays its user's. PrepareWrite writes the
// initial header at the current position; FinishWrite rewrites the sizes and
// leaves the position after the header.

#include <cstdint>
#include <cstdio>

namespace ZQAudio {

class BaseHeaderWriter {
public:
    virtual ~BaseHeaderWriter() = default;
    virtual void SetFileHandle(FILE* file) { file_ = file; }
    virtual bool PrepareWrite() = 0;
    virtual bool FinishWrite(uint32_t recordedMs, uint32_t dataBytes) = 0;

protected:
    FILE* file_ = nullptr;
};

// The canonical 44-byte little-endian WAV header of 16-bit PCM.
class WavHeaderWriter : public BaseHeaderWriter {
public:
    static constexpr int kHeaderBytes = 44;
    WavHeaderWriter(int sampleRate, int channels) : sampleRate_(sampleRate), channels_(channels) {}
    // The format of what a local codec type writes (channels, rate and bits
    // of its parameter record).
    explicit WavHeaderWriter(int localCodecType);
    bool PrepareWrite() override;
    bool FinishWrite(uint32_t recordedMs, uint32_t dataBytes) override;
    // The header for a data size.
    void Build(uint8_t out[kHeaderBytes], uint32_t dataBytes) const;

private:
    int sampleRate_;
    int channels_;
    int bitsPerSample_ = 16;
};

// AAC recordings carry no header: the ADTS frames describe themselves.
class AacHeaderWriter : public BaseHeaderWriter {
public:
    bool PrepareWrite() override { return true; }
    bool FinishWrite(uint32_t, uint32_t) override { return true; }
};

// The 20-byte header of the other recordings: user id, 0, 0xAAAA, 1, the
// codec, 0, the low 16 bits of the data size, the duration in ms.
class CommonHeaderWriter : public BaseHeaderWriter {
public:
    static constexpr int kHeaderBytes = 20;
    CommonHeaderWriter(int userId, int codecType) : userId_(userId), codecType_(codecType) {}
    bool PrepareWrite() override;
    bool FinishWrite(uint32_t recordedMs, uint32_t dataBytes) override;
    void Build(uint8_t out[kHeaderBytes], uint32_t recordedMs, uint32_t dataBytes) const;

private:
    int userId_;
    int codecType_;
};

}  // namespace ZQAudio
