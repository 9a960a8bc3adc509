#pragma once
// The stream-format processor interface: encoders (PCM in, coded out),
// decoders (coded in, PCM out) and assigners (PCM to PCM, or a coded format
// to the same one). The device monitor reads their counters and error record
// by parameter kind. It lives with the processors, which define the static
// operations; the engine core above them makes and registers them.

#include <cstdint>

#include "media/audio/audio_engine/base/AudioTypes.h"

class AudioProcessor;

// Where encoders and decoders are registered while they exist (the device
// monitor of the engine's device manager).
class AudioProcessorRegistry {
public:
    virtual ~AudioProcessorRegistry() = default;
    virtual void AddAudioEncoder(AudioProcessor*& encoder) = 0;
    virtual void AddAudioDecoder(AudioProcessor*& decoder) = 0;
    virtual void RemoveAudioEncoder(AudioProcessor*& encoder) = 0;
    virtual void RemoveAudioDecoder(AudioProcessor*& decoder) = 0;
};

class AudioProcessor {
public:
    enum ParameterKind {
        kOutputFormat = 3,
        kInputFormat = 4,
        kInputLevel = 5,
        kEncoderCalls = 6,
        kEncoderOutputs = 7,
        kDecoderCalls = 8,
        kDecoderOutputs = 9,
        kCodecId = 10,
        kCallerTag = 11,
        kErrorText = 12,  // GetParameter writes into a std::string
    };
    enum ProcessMode { kProcessNormal = 0, kProcessConceal = 1 };

    // Result codes.
    static constexpr int kOk = 0;
    static constexpr int kErrArgument = -999;
    static constexpr int kErrKind = -1000;
    static constexpr int kErrBufferTooSmall = -969;
    static constexpr int kErrCodec = -974;
    static constexpr int kErrIncompatible = -988;
    static constexpr int kErrSampleRate = -965;
    static constexpr int kErrConceal = -989;
    static constexpr int kErrDecode = -983;
    static constexpr int kErrFrameLength = -992;

    // A new processor in processor (cleared first); 0 or a result code.
    static int Create(const AudioStreamFormat& input, const AudioStreamFormat& output, AudioProcessor*& processor);
    // Unregisters, deletes and clears the pointer; null is allowed.
    static void Release(AudioProcessor*& processor);
    // Codec bits a processor can be made for.
    static uint32_t GetSupportedCodec();
    // The length of the first coded frame at data: length carries the bytes
    // given in and the frame length out (0 on failure).
    static int GetDataFrameLength(const AudioStreamFormat& format, const uint8_t* data, int& length);
    static bool IsSupportCodec(int wireCodecId);
    static AudioStreamFormat GetAudioFormat(int wireCodecId);
    // Installs (or, with null, removes) the registry new processors join.
    static void SetRegistry(AudioProcessorRegistry* registry);

    virtual ~AudioProcessor() = default;
    virtual void Reset() {}
    // Processes inputLength bytes into output (capacity in outputLength; the
    // bytes produced come back there, the bytes consumed in inputLength). With
    // no output buffer only the needed output length is reported. Mode 1
    // conceals inputLength lost frames.
    virtual int ProcessData(const uint8_t* /*input*/, int& /*inputLength*/, uint8_t* /*output*/, int& /*outputLength*/,
                            uint32_t /*callerTag*/, int /*mode*/) {
        return kErrCodec;
    }
    // Ancillary data of the last decoded frame (count entries of 1..8).
    virtual int GetAncData(uint8_t** /*blocks*/, int* /*sizes*/, int* /*tags*/, int /*count*/) { return 0; }
    // 0 on success; -999 for a null pointer, -1000 for a kind not handled.
    virtual int GetParameter(int kind, void* destination) = 0;
    virtual int SetParameter(int kind, const void* source) = 0;
    virtual int CodecDelay() { return 0; }
    virtual int GetDecodedSampleRate() { return 0; }
    virtual int GetDecodedChannel() { return 0; }
};
