#pragma once
// The stream-format processor: one codec object and at most one format
// converter between the caller's PCM and the coded stream, with call
// counters, the input level of mono encoders and a ring of the last 50
// codec errors. Used by one thread at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audiocodec/AudioCodec.h"

class AudioProcessorImp : public AudioProcessor {
public:
    static constexpr int kErrorSlots = 50;

    AudioProcessorImp(const AudioStreamFormat& input, const AudioStreamFormat& output, CAudioCodec* codec,
                      IAudioResamplerEx* converter, int codecId);
    ~AudioProcessorImp() override;

    void Reset() override { inputLevel_ = 0; }
    int ProcessData(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength, uint32_t callerTag,
                    int mode) override;
    int GetAncData(uint8_t** blocks, int* sizes, int* tags, int count) override;
    int GetParameter(int kind, void* destination) override;
    int SetParameter(int kind, const void* source) override;
    int CodecDelay() override;
    int GetDecodedSampleRate() override { return codec_ ? codec_->GetDecodedSampleRate() : 0; }
    int GetDecodedChannel() override { return codec_ ? codec_->GetDecodedChannel() : 0; }

    bool IsEncoder() const { return codec_ && codec_->CodecMode() == kAudioCodecModeEncoder; }
    bool IsDecoder() const { return codec_ && codec_->CodecMode() == kAudioCodecModeDecoder; }
    float InputLevel() const { return inputLevel_; }
    std::string ErrorText() const;

private:
    int passThrough(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength);
    int neededOutput(int amount) const;
    int encode(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength, int needed);
    int decode(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength, int bufferSize);
    int convertOnly(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength, int needed);
    int conceal(int frames, uint8_t* output, int& outputLength);
    // One conversion of src into dst; the samples written, or -1 when the
    // converter refuses (it takes exactly one block of its input frame).
    int convert(const int16_t* src, int srcSamples, int16_t* dst, int dstCapacity);
    void measureLevel(const uint8_t* input, int inputLength);
    void recordError(int result, uint32_t callNumber);

    IAudioResamplerEx* converter_;
    AudioStreamFormat input_;
    AudioStreamFormat output_;
    CAudioCodec* codec_;
    int codecId_;
    // Written by the coding thread, read by the statistics when a call ends.
    std::atomic<uint32_t> callerTag_{0};
    bool passThrough_;
    // The coding thread counts; the device monitor reads and resets from
    // another thread.
    std::atomic<float> inputLevel_{0};
    std::atomic<uint32_t> encoderCalls_{0};
    std::atomic<uint32_t> encoderOutputs_{0};
    std::atomic<uint32_t> decoderCalls_{0};
    std::atomic<uint32_t> decoderOutputs_{0};
    mutable std::mutex errorsMutex_;
    int32_t errorCount_ = 0;
    int errorIndex_ = 0;
    struct ErrorRecord {
        int16_t result;
        uint32_t callNumber;
    } errors_[kErrorSlots] = {};
    std::vector<uint8_t> scratch_;
};
