#include "media/audio/audiocodec/AudioCodec.h"

#include <atomic>

#include "media/audio/audiocodec/AacCodecs.h"
#include "media/audio/audiocodec/OpusCodecs.h"

int CAudioCodec::GetAncData(uint8_t**, int*, int*, int) { return 0; }
bool CAudioCodec::IsAvailable() { return true; }
int CAudioCodec::CodecDelay() { return 0; }
int CAudioCodec::GetEncoderSize() { return 0; }
int CAudioCodec::GetDecodedSampleRate() { return 0; }
int CAudioCodec::GetDecodedChannel() { return 0; }

CAudioCodec* CreateAudioCodec(ZQAudioCodec codec, AudioLibraryCodecMode mode) {
    using namespace ZQAudio;
    if (mode != kAudioCodecModeEncoder && mode != kAudioCodecModeDecoder) return nullptr;
    const bool enc = mode == kAudioCodecModeEncoder;
    switch (static_cast<uint32_t>(codec)) {
        case kCodecEaacPlus:
            return enc ? static_cast<CAudioCodec*>(new CFdkAacEncoder) : new CFdkAacDecoder;
        case kCodecLcAac:
            return enc ? static_cast<CAudioCodec*>(new AACEncoder128K) : new CAacDecoder;
        case kCodecEldAac:
            return enc ? static_cast<CAudioCodec*>(new CEldAacEncoder) : new CEldAacDecoder;
        case kCodecAacCommon:
            return enc ? static_cast<CAudioCodec*>(new AacCommonEncoder(kAacCommonType0))
                       : new AacCommonDecoder(kAacCommonType0);
        case kCodecAacUniversal:
            return enc ? static_cast<CAudioCodec*>(new AacUniEncoder) : new AacUniDecoder;
        case kCodecOpus:
            return enc ? static_cast<CAudioCodec*>(new COpusEncoder) : new COpusDecoder;
        case kCodecOpusCommon:
            return enc ? static_cast<CAudioCodec*>(new OpusCommonEncoder) : new OpusCommonDecoder;
        default:
            // SILK (bit 4) has no library on this platform; Speex, AMR-WB, MP3 and
            // PCM never had a codec object.
            return nullptr;
    }
}

const char* GetAudioCodecVersion() { return "10.1.45-dev.0"; }

namespace {
std::atomic<CodecLogFunction> g_codecLog{nullptr};
}

void SetCodecLogFunction(CodecLogFunction function) {
    if (!function) return;
    CodecLogFunction expected = nullptr;
    g_codecLog.compare_exchange_strong(expected, function);
}

CodecLogFunction GetCodecLogFunction() { return g_codecLog.load(); }

void CodecOutputDebugInfo(const char*, ...) {}
void CodecPrintOutputDebug(const char*, va_list) {}
void SelectIOSDecoder(bool) {}
void SetCodecAndroidObjects(void*, void*, void*) {}
void ClearCodecAndroidObjects() {}
