#include "media/audio/audio_engine/core/detectors/CVoiceDetectionEx.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {
constexpr int kHangoverBlocks = 30;  // blocks reported as hangover: 31
}

CVoiceDetectionEx::CVoiceDetectionEx(int rate, int channels) : rate_(rate), channels_(channels) {
    converter_ = IAudioResamplerEx::Create(static_cast<unsigned>(rate / 100), static_cast<unsigned>(rate),
                                           static_cast<unsigned>(channels), 80, 8000, 1,
                                           "CVoiceDetectionEx audio_engine/core/voice_detection");
    vad_ = WebRtcVad_Create();
    if (vad_) {
        WebRtcVad_Init(vad_);
        WebRtcVad_set_mode(vad_, 2);
    }
}

CVoiceDetectionEx::~CVoiceDetectionEx() {
    if (vad_) WebRtcVad_Free(vad_);
    IAudioResamplerEx::Destroy(converter_);
}

int CVoiceDetectionEx::Detect(const int16_t* samples, int) {
    if (scratch_.empty()) scratch_.assign(80, 0);
    if (!converter_ || !samples ||
        !converter_->Convert(samples, static_cast<unsigned>(rate_ / 100 * channels_), scratch_.data(), 80))
        OutputDebugInfo("CVoiceDetectionEx(%u): rate convertor failed in Detect.", LogTag(this));
    const int voiced = vad_ ? WebRtcVad_Process(vad_, 8000, scratch_.data(), 80) : 0;
    if (voiced == 1) {
        hangover_ = 0;
        return kVoice;
    }
    if (static_cast<unsigned>(hangover_) > kHangoverBlocks) return kNoVoice;
    ++hangover_;
    return kHangover;
}

void CVoiceDetectionEx::SetVoiceDetectionMode(int mode) {
    const int detectorMode = mode >= 0 && mode <= 3 ? 3 - mode : -1;
    if (detectorMode >= 0 && vad_) WebRtcVad_set_mode(vad_, detectorMode);
    OutputDebugInfo("CVoiceDetectionEx(%u): SetVoiceDetectionMode %d.", LogTag(this), detectorMode);
}
