#include "media/audio/tools/HeaderWriters.h"

#include <cstring>

#include "media/audio/audiocodec/local/AudioLocalCodec.h"

namespace ZQAudio {

namespace {
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

WavHeaderWriter::WavHeaderWriter(int localCodecType) {
    const AudioLocalCodec::AudioCodecParameter p = AudioLocalCodec::GetCodecParameter(localCodecType);
    sampleRate_ = p.sampleRate;
    channels_ = p.channel;
    bitsPerSample_ = p.bitsPerSample;
}

void WavHeaderWriter::Build(uint8_t out[kHeaderBytes], uint32_t dataBytes) const {
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, dataBytes + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, static_cast<uint16_t>(channels_));
    put32(out + 24, static_cast<uint32_t>(sampleRate_));
    put32(out + 28, static_cast<uint32_t>(sampleRate_ * channels_ * bitsPerSample_ / 8));
    put16(out + 32, static_cast<uint16_t>(channels_ * (bitsPerSample_ / 8)));
    put16(out + 34, static_cast<uint16_t>(bitsPerSample_));
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, dataBytes);
}

bool WavHeaderWriter::PrepareWrite() {
    if (!file_) return false;
    uint8_t header[kHeaderBytes];
    Build(header, 0);
    return std::fwrite(header, 1, kHeaderBytes, file_) == kHeaderBytes;
}

bool WavHeaderWriter::FinishWrite(uint32_t, uint32_t dataBytes) {
    if (!file_) return false;
    uint8_t header[kHeaderBytes];
    Build(header, dataBytes);
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    return std::fwrite(header, 1, kHeaderBytes, file_) == kHeaderBytes;
}

void CommonHeaderWriter::Build(uint8_t out[kHeaderBytes], uint32_t recordedMs, uint32_t dataBytes) const {
    std::memset(out, 0, kHeaderBytes);
    put32(out, static_cast<uint32_t>(userId_));
    put16(out + 8, 0xAAAA);
    put16(out + 10, 1);
    out[12] = static_cast<uint8_t>(codecType_);
    put16(out + 14, static_cast<uint16_t>(dataBytes));
    put32(out + 16, recordedMs);
}

bool CommonHeaderWriter::PrepareWrite() {
    if (!file_) return false;
    uint8_t header[kHeaderBytes];
    Build(header, 0, 0);
    return std::fwrite(header, 1, kHeaderBytes, file_) == kHeaderBytes;
}

bool CommonHeaderWriter::FinishWrite(uint32_t recordedMs, uint32_t dataBytes) {
    if (!file_) return false;
    uint8_t header[kHeaderBytes];
    Build(header, recordedMs, dataBytes);
    if (std::fseek(file_, 8, SEEK_SET) != 0) return false;
    return std::fwrite(header + 8, 1, kHeaderBytes - 8, file_) == kHeaderBytes - 8;
}

}  // namespace ZQAudio
