#include "media/audio/audio_engine/core/detectors/WebrtcAgc.h"

#include <algorithm>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcAudioBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace ZQAudio {

namespace {
constexpr int16_t kTargetLevelDbfs = 3;
constexpr int16_t kCompressionGainDb = 0;
}  // namespace

WebrtcAgc::WebrtcAgc(int rate, int channels) : rate_(rate), channels_(channels) {
    OutputDebugInfo("WebrtcAgc(%u): Create agc %d, %d.", LogTag(this), rate, channels);
}

WebrtcAgc::~WebrtcAgc() { free(); }

int WebrtcAgc::MapAgcSetting(int mode) {
    switch (mode) {
        case 0:
            return kWebRtcAgcModeAdaptiveAnalog;
        case 2:
            return kWebRtcAgcModeFixedDigital;
        default:
            return kWebRtcAgcModeAdaptiveDigital;
    }
}

void WebrtcAgc::free() {
    for (void* a : agc_)
        if (a) WebRtcAgc_Free(a);
    agc_.clear();
    capture_.reset();
    render_.reset();
    frame_.reset();
}

int WebrtcAgc::ConfigureAgc() {
    WebRtcAgcConfig config{kTargetLevelDbfs, kCompressionGainDb, 1};
    for (size_t c = 0; c < agc_.size(); ++c)
        if (!agc_[c] || WebRtcAgc_set_config(agc_[c], config) != 0)
            OutputDebugInfo("WebrtcAgc(%u): configure agc failed %d.", LogTag(this), static_cast<int>(c));
    return 0;
}

int WebrtcAgc::EnableAGC(bool enable) {
    if (enable == enabled_) return 0;
    if (enable) {
        // A band holds at most 160 frames and there are two band-split states.
        if ((rate_ != 8000 && rate_ != 16000 && rate_ != 32000) || channels_ < 1 || channels_ > 2) {
            OutputDebugInfo("WebrtcAgc(%u): format not served %d, %d.", LogTag(this), rate_, channels_);
            return -1;
        }
        const size_t frames = static_cast<size_t>(rate_ / 100);
        capture_ = std::make_unique<webrtc::AudioBuffer>(frames, channels_, frames, channels_, frames);
        render_ = std::make_unique<webrtc::AudioBuffer>(frames, channels_, frames, channels_, frames);
        frame_ = std::make_unique<webrtc::AudioFrame>();
        for (int c = 0; c < channels_; ++c) {
            void* a = WebRtcAgc_Create();
            if (!a || WebRtcAgc_Init(a, 0, 255, static_cast<int16_t>(MapAgcSetting(mode_)),
                                     static_cast<uint32_t>(rate_)) != 0)
                OutputDebugInfo("WebrtcAgc(%u): Init failed %d", LogTag(this), channels_);
            agc_.push_back(a);
        }
        levels_.assign(static_cast<size_t>(channels_), analogLevel_);
        ConfigureAgc();
    } else {
        free();
    }
    enabled_ = enable;
    OutputDebugInfo("WebrtcAgc(%u): enable agc %d.", LogTag(this), enable ? 1 : 0);
    return 0;
}

void WebrtcAgc::take(const int16_t* s, webrtc::AudioBuffer& buffer) {
    const size_t samples = static_cast<size_t>(rate_ / 100) * static_cast<size_t>(channels_);
    std::copy(s, s + samples, frame_->data_);
    buffer.DeinterleaveFrom(frame_.get());
    if (rate_ == 32000) buffer.SplitIntoFrequencyBands();
}

int WebrtcAgc::ProcessCapture(int16_t* s, bool echo) {
    if (!enabled_ || !s) return 0;
    take(s, *capture_);
    const size_t numBands = capture_->num_bands(), n = capture_->num_frames_per_band();
    for (int c = 0; c < channels_; ++c) {
        void* a = agc_[static_cast<size_t>(c)];
        if (!a) continue;
        int32_t level = 0;
        if (WebRtcAgc_VirtualMic(a, capture_->split_bands(c), numBands, n, analogLevel_, &level) != 0) break;
        levels_[static_cast<size_t>(c)] = level;
    }
    saturated_ = false;
    for (int c = 0; c < channels_; ++c) {
        void* a = agc_[static_cast<size_t>(c)];
        if (!a) continue;
        int32_t out = 0;
        uint8_t warning = 0;
        int16_t* const* bands = capture_->split_bands(c);
        if (WebRtcAgc_Process(a, bands, numBands, n, bands, levels_[static_cast<size_t>(c)], &out, echo ? 1 : 0,
                              &warning) != 0)
            break;
        levels_[static_cast<size_t>(c)] = out;
        if (warning == 1) saturated_ = true;
    }
    analogLevelSet_ = false;
    if (rate_ == 32000) capture_->MergeFrequencyBands();
    frame_->num_channels_ = channels_;
    capture_->InterleaveTo(frame_.get(), true);
    std::copy(frame_->data_, frame_->data_ + static_cast<size_t>(rate_ / 100) * static_cast<size_t>(channels_), s);
    return 0;
}

int WebrtcAgc::ProcessRenderAudio(const int16_t* s) {
    if (!enabled_ || !s) return 0;
    // Every controller hears the same far end: the low band averaged over
    // the channels.
    take(s, *render_);
    const int16_t* mixed = render_->mixed_low_pass_data();
    for (int c = 0; c < channels_; ++c) {
        void* a = agc_[static_cast<size_t>(c)];
        if (!a || WebRtcAgc_AddFarend(a, mixed, render_->num_frames_per_band()) != 0) return -1;
    }
    return 0;
}

}  // namespace ZQAudio
