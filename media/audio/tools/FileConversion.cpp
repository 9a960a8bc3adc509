#include "media/audio/tools/FileConversion.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/base/EngineUtilities.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "media/audio/tools/HeaderWriters.h"

namespace {
struct DecoderRelease {
    void operator()(IAudioFileDecoder* d) const {
        if (d) d->Destroy();
    }
};
struct EncoderRelease {
    void operator()(AudioLocalCodec::IAudioEncoder* e) const {
        if (e) e->Destroy();
    }
};
}  // namespace

bool TransAudioFileToWav(const char* inPath, const char* outPath, int durationMs) {
    const uint32_t start = GetExactTickCount();
    OutputDebugInfo("TransAudioFileToWav, inPath: %s, outPath: %s ,duration: %d", inPath ? inPath : "",
                    outPath ? outPath : "", durationMs);
    if (!inPath || !outPath) return false;
    const int type = ParseFileDecoderType(inPath);
    OutputDebugInfo("TransAudioFileToWav, audioDecoderType: %d", type);
    std::unique_ptr<IAudioFileDecoder, DecoderRelease> decoder(
        CreateAudioFileDecoder(static_cast<AudioDecoderType>(type)));
    if (!decoder) {
        OutputDebugInfo("TransAudioFileToWav, audioFileDecoder is NULL");
        return false;
    }
    if (!decoder->Open(inPath)) {
        OutputDebugInfo("TransAudioFileToWav, open file fail.....");
        return false;
    }
    const int rate = static_cast<int>(decoder->GetSampleRate());
    const int channels = static_cast<int>(decoder->GetChannelCount());
    const uint32_t total = decoder->GetTotalPlayLengthMS();
    OutputDebugInfo("TransAudioFileToWav, fileSampleRate: %d, fileChannels: %d, totalTime: %u", rate, channels, total);
    if (rate <= 0 || channels <= 0) return false;
    if (durationMs == -1) durationMs = static_cast<int>(total);
    if (total < static_cast<uint32_t>(durationMs)) {
        OutputDebugInfo("TransAudioFileToWav fail, duration is larger than total time...");
        return false;
    }
    // The byte count the duration gives, as callers size their reads by it;
    // what the decoder does not deliver stays silence.
    const size_t size = static_cast<size_t>(2.0 * channels * durationMs * (rate / 1000.0));
    std::vector<char> pcm(size, 0);
    if (size > 0) decoder->GetPCMData(pcm.data(), static_cast<int>(size));
    FILE* out = std::fopen(outPath, "wb");
    if (!out) return false;
    ZQAudio::WavHeaderWriter header(rate, channels);
    header.SetFileHandle(out);
    header.PrepareWrite();
    std::unique_ptr<AudioLocalCodec::IAudioEncoder, EncoderRelease> wav(
        AudioLocalCodec::CreateAudioEncoder(AudioLocalCodec::kTypeWav));
    std::string encoded;
    if (wav && wav->Init() &&
        wav->Encode(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<int>(size), encoded))
        std::fwrite(encoded.data(), 1, encoded.size(), out);
    std::fflush(out);
    header.FinishWrite(static_cast<uint32_t>(durationMs), static_cast<uint32_t>(size));
    std::fclose(out);
    OutputDebugInfo("TransAudioFileToWav success....cost time: %u ms", GetExactTickCount() - start);
    return true;
}

int TransPCM2AAC(const char* pcm, int length, int sampleRate, int channels, std::string& output) {
    std::unique_ptr<AudioLocalCodec::IAudioEncoder, EncoderRelease> encoder(
        AudioLocalCodec::CreateAudioEncoder(AudioLocalCodec::kTypeAacLc8k));
    if (!encoder || !encoder->Init()) {
        OutputDebugInfo("TransPCM2AAC failed to init aac encoder");
        return 0;
    }
    if (!pcm || length <= 0 || sampleRate <= 0 || channels <= 0) return static_cast<int>(output.size());
    std::vector<int16_t> mono;
    const int16_t* source = reinterpret_cast<const int16_t*>(pcm);
    int sourceSamples = length / 2;
    if (sampleRate != 8000 || channels != 1) {
        // The converter takes blocks of a whole number of samples: 10 ms where
        // that is one, else the shortest multiple of 10 ms that is (20 ms at
        // 22,050 Hz, 40 ms at 11,025 Hz).
        int blockMs = 10;
        while (blockMs < 1000 && (static_cast<long long>(sampleRate) * blockMs) % 1000 != 0) blockMs += 10;
        const int blockFrames = static_cast<int>(static_cast<long long>(sampleRate) * blockMs / 1000);
        const int block = channels * blockFrames;
        const int out = 8 * blockMs;
        IAudioResamplerEx* converter =
            IAudioResamplerEx::Create(blockFrames, sampleRate, channels, out, 8000, 1,
                                      GetPlaceString("TransPCM2AAC", "audio_engine/core/audio_utility", 0).c_str());
        if (!converter || block <= 0) {
            OutputDebugInfo("TransPCM2AAC cannot convert %d Hz, %d channels to 8000 Hz mono", sampleRate, channels);
            IAudioResamplerEx::Destroy(converter);
            return static_cast<int>(output.size());
        }
        // Every block is converted, a last partial one padded with silence.
        const int blocks = (sourceSamples + block - 1) / block;
        std::vector<int16_t> tail(static_cast<size_t>(block), 0);
        mono.resize(static_cast<size_t>(blocks) * out);
        for (int k = 0; k < blocks; ++k) {
            const int16_t* at = source + static_cast<size_t>(k) * block;
            if (sourceSamples - k * block < block) {
                std::copy(at, source + sourceSamples, tail.begin());
                at = tail.data();
            }
            converter->Convert(at, block, mono.data() + static_cast<size_t>(k) * out, out);
        }
        IAudioResamplerEx::Destroy(converter);
        source = mono.data();
        sourceSamples = static_cast<int>(mono.size());
    }
    const int frame = encoder->GetEncoderBytes();
    const int total = sourceSamples * 2;
    const char* bytes = reinterpret_cast<const char*>(source);
    std::string unit;
    std::vector<char> last(frame, 0);
    // Every whole frame is encoded, and a final partial one padded with
    // silence; then the frames the encoder still holds (its look-ahead, more
    // than one frame) are written, so the stream keeps the input's end.
    for (int pos = 0; pos < total; pos += frame) {
        const char* at = bytes + pos;
        if (total - pos < frame) {
            std::copy(at, bytes + total, last.begin());
            at = last.data();
        }
        if (!encoder->Encode(reinterpret_cast<const uint8_t*>(at), frame, unit) || unit.empty()) {
            OutputDebugInfo("TransPCM2AAC encoder an aac frame return 0.");
            break;
        }
        output += unit;
    }
    if (total > 0)
        while (encoder->EncodeTail(unit)) output += unit;
    OutputDebugInfo("TransPCM2AAC, inLen: %d, outLen: %d, frame: %d", length, static_cast<int>(output.size()), frame);
    return static_cast<int>(output.size());
}

uint32_t GetAudioFileTime(const char* path) {
    OutputDebugInfo("GetAudioFileTime, inPath: %s", path ? path : "");
    if (!path) return 0;
    const int type = ParseFileDecoderType(path);
    OutputDebugInfo("GetAudioFileTime, audioDecoderType: %d", type);
    std::unique_ptr<IAudioFileDecoder, DecoderRelease> decoder(
        CreateAudioFileDecoder(static_cast<AudioDecoderType>(type)));
    if (!decoder) {
        OutputDebugInfo("GetAudioFileTime, audioFileDecoder is NULL");
        return 0;
    }
    if (!decoder->Open(path)) {
        OutputDebugInfo("GetAudioFileTime, open file %s fail.....", path);
        return 0;
    }
    const uint32_t duration = decoder->GetTotalPlayLengthMS();
    OutputDebugInfo("GetAudioFileTime, inPath: %s, codecType: %d, duration: %d", path, type, duration);
    return duration;
}
