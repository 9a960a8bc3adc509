#include "media/audio/audiocodec/processor/AudioProcessorImp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace {

constexpr uint32_t kSupportedCodecs = 4087;  // every codec bit but MP3

std::atomic<AudioProcessorRegistry*> g_registry{nullptr};

bool isPcm(const AudioStreamFormat& f) { return f.codecType == kCodecPcm; }

bool supportedRate(int rate) {
    switch (rate) {
        case 8000:
        case 11025:
        case 16000:
        case 22050:
        case 24000:
        case 32000:
        case 44100:
        case 48000:
            return true;
        default:
            return false;
    }
}

void logFormat(const char* kind, const char* side, const AudioStreamFormat& f) {
    OutputDebugInfo(
        "AudioProcessor: %s: %s format --> codecId = %d(%s), codecType = %d(%s), sampleRate = %d, "
        "channel = %d;",
        kind, side, f.codecId, StringFromRawCodecId(f.codecId), f.codecType,
        StringFromAudioCodec(static_cast<uint32_t>(f.codecType)), f.sampleRate, f.channel);
}

}  // namespace

// ---- class-level operations ----

void AudioProcessor::SetRegistry(AudioProcessorRegistry* registry) { g_registry.store(registry); }

uint32_t AudioProcessor::GetSupportedCodec() { return kSupportedCodecs; }

AudioStreamFormat AudioProcessor::GetAudioFormat(int wireCodecId) { return FormatFromRawCodecId(wireCodecId); }

bool AudioProcessor::IsSupportCodec(int wireCodecId) {
    // The SILK ids (2 "Silk_16k", 22 "Silk_24k") are absent: there is no SILK
    // codec on this platform.
    switch (wireCodecId) {
        case 0:
        case 1:
        case 21:
        case 23:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 52:
        case 54:
        case 55:
            return true;
        default:
            return false;
    }
}

int AudioProcessor::Create(const AudioStreamFormat& input, const AudioStreamFormat& output,
                           AudioProcessor*& processor) {
    processor = nullptr;
    const bool inPcm = isPcm(input), outPcm = isPcm(output);
    const char* kind = inPcm && !outPcm ? "Encoder" : (outPcm && !inPcm ? "Decoder" : "Assigner");
    logFormat(kind, "input", input);
    logFormat(kind, "output", output);
    if (!inPcm && !outPcm && std::memcmp(&input, &output, sizeof(AudioStreamFormat)) != 0) {
        OutputDebugInfo("AudioProcessor: Error from codec description is not the same.");
        return kErrIncompatible;
    }
    if (!(static_cast<uint32_t>(input.codecType) & kSupportedCodecs) ||
        !(static_cast<uint32_t>(output.codecType) & kSupportedCodecs)) {
        OutputDebugInfo("AudioProcessor: Error from not support coded.");
        return kErrCodec;
    }
    if (!supportedRate(input.sampleRate) || !supportedRate(output.sampleRate)) {
        OutputDebugInfo("AudioProcessor: Error from not support sampleRate.");
        return kErrSampleRate;
    }
    if ((!inPcm && input.frameSize == 0) || (!outPcm && output.frameSize == 0)) {
        OutputDebugInfo("AudioProcessor: Error from frame size is not fixed.");
        return kErrIncompatible;
    }
    CAudioCodec* codec = nullptr;
    IAudioResamplerEx* converter = nullptr;
    int codecId = 0;
    if (!inPcm || !outPcm) {
        if (!inPcm && !outPcm) {
            codecId = 0;  // identical coded formats: the bytes pass through
        } else {
            const AudioStreamFormat& coded = inPcm ? output : input;
            codec = CreateAudioCodec(static_cast<ZQAudioCodec>(coded.codecType),
                                     inPcm ? kAudioCodecModeEncoder : kAudioCodecModeDecoder);
            if (!codec || !codec->Init(&coded)) {
                delete codec;
                return kErrCodec;
            }
            codecId = coded.codecId;
        }
    }
    if (codec || (inPcm && outPcm)) {
        if (input.sampleRate != output.sampleRate || input.channel != output.channel) {
            OutputDebugInfo(
                "AudioProcessor: Create reampler InSampleRate %d OutSampleRate %d InChannels %d "
                "OutChannels %d.",
                input.sampleRate, output.sampleRate, input.channel, output.channel);
            const unsigned outFrames =
                static_cast<unsigned>(static_cast<int64_t>(output.sampleRate) * input.frameSize / input.sampleRate);
            converter = IAudioResamplerEx::Create(input.frameSize, input.sampleRate, input.channel, outFrames,
                                                  output.sampleRate, output.channel, nullptr);
            // Without a converter the stream would be coded or played at the
            // wrong rate: refuse it instead.
            if (!converter) {
                OutputDebugInfo("AudioProcessor: Error from resampler creation.");
                delete codec;
                return kErrSampleRate;
            }
        }
    }
    auto* imp = new AudioProcessorImp(input, output, codec, converter, codecId);
    processor = imp;
    if (AudioProcessorRegistry* registry = g_registry.load()) {
        if (!inPcm && outPcm)
            registry->AddAudioDecoder(processor);
        else if (inPcm && !outPcm)
            registry->AddAudioEncoder(processor);
    }
    OutputDebugInfo("AudioProcessor: Create %u Sucessful", LogTag(processor));
    return kOk;
}

void AudioProcessor::Release(AudioProcessor*& processor) {
    OutputDebugInfo("AudioProcessor: Release %u", LogTag(processor));
    if (AudioProcessorRegistry* registry = g_registry.load()) {
        registry->RemoveAudioDecoder(processor);
        registry->RemoveAudioEncoder(processor);
    }
    delete processor;
    processor = nullptr;
}

int AudioProcessor::GetDataFrameLength(const AudioStreamFormat& format, const uint8_t* data, int& length) {
    if (isPcm(format)) {
        length = 0;
        return kErrFrameLength;
    }
    if (!data || length <= 0) {
        length = 0;
        return kErrArgument;
    }
    const int given = length;
    int frame = 0;
    switch (static_cast<uint32_t>(format.codecType)) {
        case kCodecSpeex:
            frame = format.quality == 2 ? 15 : format.quality == 4 ? 20 : format.quality == 8 ? 38 : 0;
            break;
        case kCodecAmrWb: {
            static const int kSizes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 6, 0, 0, 0, 1, 1};
            frame = kSizes[(data[0] >> 3) & 0x0F];
            break;
        }
        case kCodecSilk:
        case kCodecLcAac:
        case kCodecOpus:
        case kCodecEldAac:
            if (given >= 2) {
                const uint16_t word = ZQAudio::ReadHeaderWord(data);
                if (ZQAudio::IsFrameHeader(word)) frame = ZQAudio::HeaderFrameLength(word) + 2;
            }
            break;
        case kCodecAacCommon:
        case kCodecOpusCommon:
        case kCodecAacUniversal:
            frame = given;
            break;
        case kCodecEaacPlus:
            // The ADTS frame length is 13 bits: two in byte 3, eight in byte 4,
            // three in byte 5 (frames of 2048 bytes and more need the top bits).
            if (given >= 7) frame = ((data[3] & 0x03) << 11) | (data[4] << 3) | (data[5] >> 5);
            break;
        default:
            break;
    }
    if (frame <= 0 || frame > given) {
        length = 0;
        return kErrFrameLength;
    }
    length = frame;
    return kOk;
}

// ---- the processor ----

AudioProcessorImp::AudioProcessorImp(const AudioStreamFormat& input, const AudioStreamFormat& output,
                                     CAudioCodec* codec, IAudioResamplerEx* converter, int codecId)
    : converter_(converter),
      input_(input),
      output_(output),
      codec_(codec),
      codecId_(codecId),
      passThrough_(!codec && !converter) {}

AudioProcessorImp::~AudioProcessorImp() {
    delete codec_;
    IAudioResamplerEx::Destroy(converter_);
}

int AudioProcessorImp::neededOutput(int amount) const {
    const int inFrameBytes = input_.bitsPerSample * input_.channel / 8;
    if (inFrameBytes <= 0 || amount < inFrameBytes) return 0;
    int frames = amount / inFrameBytes;
    if (converter_ && input_.sampleRate != output_.sampleRate)
        frames = static_cast<int>(static_cast<float>(output_.sampleRate) * frames / input_.sampleRate);
    return frames * output_.bitsPerSample * output_.channel / 8;
}

int AudioProcessorImp::ProcessData(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength,
                                   uint32_t callerTag, int mode) {
    if (callerTag) callerTag_.store(callerTag, std::memory_order_relaxed);
    if (mode == kProcessConceal) return conceal(inputLength, output, outputLength);
    if (passThrough_) return passThrough(input, inputLength, output, outputLength);
    if (inputLength <= 0) {
        outputLength = 0;
        return kOk;
    }
    int amount = inputLength;
    int bufferSize = 0;
    if (IsDecoder()) {
        codec_->CalcBufSize(bufferSize, 4);
        amount = bufferSize;
    }
    if (!input) amount = 0;
    const int needed = neededOutput(amount);
    if (!output) {
        outputLength = needed;
        return kOk;
    }
    if (outputLength < needed) {
        outputLength = needed;
        return kErrBufferTooSmall;
    }
    if (needed == 0) {
        outputLength = 0;
        return kOk;
    }
    if (IsEncoder()) {
        const int r = encode(input, inputLength, output, outputLength, needed);
        ++encoderCalls_;
        return r;
    }
    if (IsDecoder()) {
        const int r = decode(input, inputLength, output, outputLength, bufferSize);
        ++decoderCalls_;
        return r;
    }
    return convertOnly(input, inputLength, output, outputLength, needed);
}

int AudioProcessorImp::passThrough(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength) {
    if (!output) {
        outputLength = inputLength;
        return kOk;
    }
    if (outputLength < inputLength) {
        outputLength = inputLength;
        return kErrBufferTooSmall;
    }
    if (inputLength > 0 && !input) return kErrArgument;
    if (inputLength > 0 && input != output) std::memmove(output, input, inputLength);
    outputLength = std::max(inputLength, 0);
    return kOk;
}

void AudioProcessorImp::measureLevel(const uint8_t* input, int inputLength) {
    inputLevel_ = 0;
    if (input_.channel != 1 || input_.bitsPerSample != 16 || inputLength < 2 || !input || (input_.flags & 3) != 0)
        return;
    int peak = 0;
    const int samples = inputLength / 2;
    for (int i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, input + 2 * i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    inputLevel_ = static_cast<float>(0.0314 * std::pow(static_cast<double>(peak), 0.333333));
}

int AudioProcessorImp::convert(const int16_t* src, int srcSamples, int16_t* dst, int dstCapacity) {
    if (srcSamples <= 0 || dstCapacity <= 0) return -1;
    if (!converter_->Convert(src, static_cast<unsigned>(srcSamples), dst, static_cast<unsigned>(dstCapacity)))
        return -1;
    return static_cast<int>(converter_->GetDestSamples());
}

int AudioProcessorImp::encode(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength, int needed) {
    measureLevel(input, inputLength);
    const uint8_t* pcm = input;
    int amount = inputLength;
    if (converter_) {
        scratch_.assign(needed, 0);
        const int converted = convert(reinterpret_cast<const int16_t*>(input), inputLength / 2,
                                      reinterpret_cast<int16_t*>(scratch_.data()), needed / 2);
        pcm = scratch_.data();
        if (converted < 0) {
            // The block is lost; the zeroed buffer of the needed size keeps
            // the coded stream going with silence.
            OutputDebugInfo("AudioProcessorImp(%u): resampler error.", LogTag(this));
            amount = needed;
        } else {
            amount = converted * 2;
        }
    }
    if (amount <= 0) {
        outputLength = 0;
        return kOk;
    }
    int coded = outputLength;
    const int r = codec_->Process(pcm, amount, output, coded);
    if (r < 0) {
        OutputDebugInfo("AudioProcessorImp(%u): encode err %d, data %X, samples %d", LogTag(this), r, LogTag(pcm),
                        amount / 2);
        inputLength = 0;
        outputLength = 0;
        recordError(r, encoderCalls_);
        return kOk;
    }
    if (coded > 0) ++encoderOutputs_;
    outputLength = coded;
    return kOk;
}

int AudioProcessorImp::decode(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength,
                              int bufferSize) {
    const int capacity = outputLength;
    uint8_t* target = output;
    if (converter_) {
        scratch_.assign(bufferSize, 0);
        target = scratch_.data();
    }
    int decoded = bufferSize;
    const int r = codec_->Process(input, inputLength, target, decoded);
    if (r < 0) {
        OutputDebugInfo("AudioProcessorImp(%u): decode error %d, inlength %d", LogTag(this), r, inputLength);
        inputLength = 0;
        outputLength = 0;
        recordError(r, decoderCalls_);
        return kErrDecode;
    }
    if (decoded > 0) ++decoderOutputs_;
    inputLength = r;
    outputLength = decoded;
    if (converter_ && decoded > 0) {
        const int converted = convert(reinterpret_cast<const int16_t*>(scratch_.data()), decoded / 2,
                                      reinterpret_cast<int16_t*>(output), capacity / 2);
        if (converted < 0) {
            // The decoded audio is not one block of the converter (a packet of
            // another length than the stream's frame); the call still answers
            // with the caller's whole capacity.
            OutputDebugInfo("AudioProcessorImp(%u): resampler error.", LogTag(this));
            outputLength = capacity;
            return kOk;
        }
        outputLength = converted * 2;
    }
    return kOk;
}

int AudioProcessorImp::convertOnly(const uint8_t* input, int& inputLength, uint8_t* output, int& outputLength,
                                   int needed) {
    const int converted = convert(reinterpret_cast<const int16_t*>(input), inputLength / 2,
                                  reinterpret_cast<int16_t*>(output), needed / 2);
    if (converted < 0) {
        OutputDebugInfo("AudioProcessorImp(%u): resampler error.", LogTag(this));
        outputLength = 0;
        return kErrSampleRate;
    }
    outputLength = converted * 2;
    return kOk;
}

int AudioProcessorImp::conceal(int frames, uint8_t* output, int& outputLength) {
    if (frames <= 0) return kErrArgument;
    if (!IsDecoder()) return kErrCodec;
    int bufferSize = 0;
    codec_->CalcBufSize(bufferSize, frames);
    const int needed = neededOutput(bufferSize);
    if (!output) {
        outputLength = needed;
        return kOk;
    }
    if (outputLength < needed) {
        outputLength = needed;
        return kErrBufferTooSmall;
    }
    const int capacity = outputLength;
    uint8_t* target = output;
    int limit = needed;
    if (converter_) {
        scratch_.assign(bufferSize, 0);
        target = scratch_.data();
        limit = bufferSize;
    }
    // Each lost frame is appended into the room the buffer for the whole
    // count still has.
    int produced = 0;
    for (int i = 0; i < frames; ++i) {
        int got = limit - produced;
        const int r = codec_->Process(nullptr, 0, target + produced, got);
        if (r < 0) {
            OutputDebugInfo("AudioProcessorImp(%u): Recover err %d, framecnt %d", LogTag(this), r, frames);
            outputLength = 0;
            return kErrConceal;
        }
        produced += got;
    }
    outputLength = produced;
    if (converter_ && produced > 0) {
        const int converted = convert(reinterpret_cast<const int16_t*>(scratch_.data()), produced / 2,
                                      reinterpret_cast<int16_t*>(output), capacity / 2);
        if (converted < 0) {
            OutputDebugInfo("AudioProcessorImp(%u): resampler error.", LogTag(this));
            outputLength = needed;
            return kOk;
        }
        outputLength = converted * 2;
    }
    return kOk;
}

void AudioProcessorImp::recordError(int result, uint32_t callNumber) {
    std::lock_guard<std::mutex> g(errorsMutex_);
    errors_[errorIndex_] = {static_cast<int16_t>(result), callNumber};
    ++errorCount_;
    errorIndex_ = (errorIndex_ + 1) % kErrorSlots;
}

std::string AudioProcessorImp::ErrorText() const {
    std::lock_guard<std::mutex> g(errorsMutex_);
    std::string text = "|";
    const int kept = std::min(errorCount_, kErrorSlots);
    const int first = errorCount_ <= kErrorSlots ? 0 : errorCount_ % kErrorSlots;
    char item[32];
    for (int i = 0; i < kept; ++i) {
        const ErrorRecord& e = errors_[(first + i) % kErrorSlots];
        std::snprintf(item, sizeof item, "%d-%u|", e.result, e.callNumber);
        text += item;
    }
    return text;
}

int AudioProcessorImp::GetAncData(uint8_t** blocks, int* sizes, int* tags, int count) {
    return codec_ ? codec_->GetAncData(blocks, sizes, tags, count) : 0;
}

int AudioProcessorImp::CodecDelay() { return IsEncoder() ? codec_->CodecDelay() : 0; }

int AudioProcessorImp::GetParameter(int kind, void* destination) {
    if (!destination) return kErrArgument;
    switch (kind) {
        case kOutputFormat:
            *static_cast<AudioStreamFormat*>(destination) = output_;
            return kOk;
        case kInputFormat:
            *static_cast<AudioStreamFormat*>(destination) = input_;
            return kOk;
        case kInputLevel:
            *static_cast<float*>(destination) = inputLevel_;
            return kOk;
        case kEncoderCalls:
            *static_cast<uint32_t*>(destination) = encoderCalls_;
            return kOk;
        case kEncoderOutputs:
            *static_cast<uint32_t*>(destination) = encoderOutputs_;
            return kOk;
        case kDecoderCalls:
            *static_cast<uint32_t*>(destination) = decoderCalls_;
            return kOk;
        case kDecoderOutputs:
            *static_cast<uint32_t*>(destination) = decoderOutputs_;
            return kOk;
        case kCodecId:
            *static_cast<int*>(destination) = codecId_;
            return kOk;
        case kCallerTag:
            *static_cast<uint32_t*>(destination) = callerTag_.load(std::memory_order_relaxed);
            return kOk;
        case kErrorText:
            *static_cast<std::string*>(destination) = ErrorText();
            return kOk;
        default:
            return kErrKind;
    }
}

int AudioProcessorImp::SetParameter(int kind, const void* source) {
    if (!source) return kErrArgument;
    switch (kind) {
        case kEncoderCalls:
            encoderCalls_ = *static_cast<const uint32_t*>(source);
            return kOk;
        case kEncoderOutputs:
            encoderOutputs_ = *static_cast<const uint32_t*>(source);
            return kOk;
        case kDecoderCalls:
            decoderCalls_ = *static_cast<const uint32_t*>(source);
            return kOk;
        case kDecoderOutputs:
            decoderOutputs_ = *static_cast<const uint32_t*>(source);
            return kOk;
        case kErrorText: {
            std::lock_guard<std::mutex> g(errorsMutex_);
            errorCount_ = 0;
            errorIndex_ = 0;
            return kOk;
        }
        default:
            return kErrKind;
    }
}
