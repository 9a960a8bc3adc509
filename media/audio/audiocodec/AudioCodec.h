#pragma once
// The stream codec library: one factory that builds an encoder or a decoder
// for one codec bit, and the interface every codec object implements. Codec
// objects turn 16-bit interleaved PCM into the encoded frames the media
// transport carries and back; they are configured once from a stream format
// and used from one thread at a time.

#include <cstdarg>
#include <cstdint>

#include "media/audio/audio_engine/base/AudioTypes.h"

enum AudioLibraryCodecMode : int {
    kAudioCodecModeDecoder = 0,
    kAudioCodecModeEncoder = 1,
};

class CAudioCodec {
public:
    virtual ~CAudioCodec() = default;
    // Configures and opens the codec from the format (not kept); true on success.
    virtual bool Init(const AudioStreamFormat* format) = 0;
    // Writes the output buffer size in bytes for frameCount frames (8 when
    // frameCount <= 0); always returns 0.
    virtual int CalcBufSize(int& size, int frameCount) = 0;
    // outLength carries the output capacity in and the bytes written out.
    // Encoders return the input bytes consumed, decoders a class-defined
    // non-negative value; negative on failure (0 bytes written). A decoder
    // given no input conceals one frame.
    virtual int Process(const uint8_t* input, int inputLength, uint8_t* output, int& outLength) = 0;
    // Ancillary data of the last decoded frame: count entries (1..8) of block
    // pointer, size and instance tag; returns the number of blocks found.
    virtual int GetAncData(uint8_t** blocks, int* sizes, int* tags, int count);
    virtual int CodecMode() = 0;
    virtual int CodecID() = 0;
    virtual int CodecLevel() = 0;
    virtual void DeInit() = 0;
    virtual const char* CodecDescribe() = 0;
    virtual bool IsAvailable();
    // Encoder delay in milliseconds.
    virtual int CodecDelay();
    virtual int GetEncoderSize();
    virtual int GetDecodedSampleRate();
    virtual int GetDecodedChannel();
};

// A new, uninitialised codec for the bit and mode; null for a bit without a
// codec here (SILK among them) or a mode other than 0 or 1.
CAudioCodec* CreateAudioCodec(ZQAudioCodec codec, AudioLibraryCodecMode mode);
const char* GetAudioCodecVersion();

using CodecLogFunction = void (*)(const char* line);
// Keeps the first non-null hook for the life of the process.
void SetCodecLogFunction(CodecLogFunction function);
CodecLogFunction GetCodecLogFunction();
// The library's diagnostic printers; codec logging is off, so they return at
// once and codecs report failures through their results only.
void CodecOutputDebugInfo(const char* format, ...);
void CodecPrintOutputDebug(const char* format, va_list args);
// Hooks of other platforms; nothing here.
void SelectIOSDecoder(bool flag);
void SetCodecAndroidObjects(void* a, void* b, void* c);
void ClearCodecAndroidObjects();

namespace ZQAudio {

// Two-byte frame header: little-endian word with the top six bits set and the
// frame's length (below 1024) in the low ten bits.
constexpr int kFrameHeaderBytes = 2;
constexpr int kMaxHeaderFrameLength = 1023;
inline void WriteFrameHeader(uint8_t* p, int length) {
    p[0] = static_cast<uint8_t>(length & 0xFF);
    p[1] = static_cast<uint8_t>(0xFC | ((length >> 8) & 0x03));
}
// The header word at p (two bytes must be readable).
inline uint16_t ReadHeaderWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline bool IsFrameHeader(uint16_t word) { return (word & 0xFC00) == 0xFC00; }
inline int HeaderFrameLength(uint16_t word) { return word & 0x3FF; }

// Buffer sizes of the engine's calls: an encoder gets 8192 bytes per frame,
// a decoder 32768.
constexpr int kEncoderOutputCapacity = 8192;
constexpr int kDecoderOutputCapacity = 32768;

}  // namespace ZQAudio
