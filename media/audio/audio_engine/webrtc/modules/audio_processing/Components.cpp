#include "media/audio/audio_engine/webrtc/modules/audio_processing/Components.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/HighPassBiquad.h"

#include <algorithm>
#include <cmath>

#include <webrtc/base/checks.h>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace zqwebrtc {

// ---- high-pass filter ----

// b0, b1, b2, -a1, -a2 in Q13/Q14.
const int16_t kHighPassCoefficients8kHz[5] = {3798, -7596, 3798, 7807, -3733};
const int16_t kHighPassCoefficients[5] = {4012, -8024, 4012, 8002, -3913};

void HighPassBiquad::Reset(int sampleRateHz) {
    ba = sampleRateHz == 8000 ? kHighPassCoefficients8kHz : kHighPassCoefficients;
    x[0] = x[1] = 0;
    y[0] = y[1] = y[2] = y[3] = 0;
}

void HighPassBiquad::Filter(int16_t* data, int length) {
    for (int i = 0; i < length; ++i) {
        int32_t t = (y[1] * ba[3] + y[3] * ba[4]) >> 15;
        t += y[0] * ba[3] + y[2] * ba[4];
        t *= 2;
        t += data[i] * ba[0] + x[0] * ba[1] + x[1] * ba[2];
        x[1] = x[0];
        x[0] = data[i];
        y[2] = y[0];
        y[3] = y[1];
        y[0] = static_cast<int16_t>(t >> 13);
        y[1] = static_cast<int16_t>((t - (static_cast<int32_t>(y[0]) * (1 << 13))) * 4);
        t += 2048;
        t = std::clamp<int32_t>(t, -(1 << 27), (1 << 27) - 1);
        data[i] = static_cast<int16_t>(t >> 12);
    }
}

void* HighPassFilterImpl::CreateHandle() const { return new HighPassBiquad(); }
void HighPassFilterImpl::DestroyHandle(void* h) const { delete static_cast<HighPassBiquad*>(h); }

int HighPassFilterImpl::InitializeHandle(void* h) const {
    static_cast<HighPassBiquad*>(h)->Reset(host_->proc_sample_rate_hz());
    return kNoError;
}

int HighPassFilterImpl::ProcessCaptureAudio(AudioBuffer* audio) {
    if (!is_component_enabled()) return kNoError;
    for (int c = 0; c < audio->num_channels() && c < num_handles(); ++c)
        static_cast<HighPassBiquad*>(handle(c))->Filter(audio->split_band(c, 0), audio->num_frames_per_band());
    return kNoError;
}

// ---- voice detection ----

namespace {
constexpr int kHangoverFrames = 30;  // frames reported as hangover: 31
}

int VoiceDetectionImpl::set_stream_has_voice(bool hasVoice) {
    usingExternalVad_ = true;
    streamHasVoice_ = hasVoice;
    return kNoError;
}

int VoiceDetectionImpl::set_likelihood(Likelihood likelihood) {
    RTC_CHECK(likelihood >= kVeryLowLikelihood && likelihood <= kHighLikelihood);
    CriticalSectionScoped g(lock_);
    likelihood_ = likelihood;
    return Configure();
}

int VoiceDetectionImpl::set_frame_size_ms(int size) {
    if (size != 10) return kBadParameterError;
    CriticalSectionScoped g(lock_);
    frameSizeMs_ = size;
    return Initialize();
}

void* VoiceDetectionImpl::CreateHandle() const { return WebRtcVad_Create(); }
void VoiceDetectionImpl::DestroyHandle(void* h) const { WebRtcVad_Free(static_cast<WebRtcVadInst*>(h)); }

int VoiceDetectionImpl::InitializeHandle(void* h) const {
    return WebRtcVad_Init(static_cast<WebRtcVadInst*>(h)) == 0 ? kNoError : kUnspecifiedError;
}

int VoiceDetectionImpl::ConfigureHandle(void* h) const {
    return WebRtcVad_set_mode(static_cast<WebRtcVadInst*>(h), 3 - likelihood_) == 0 ? kNoError : kUnspecifiedError;
}

int VoiceDetectionImpl::ProcessCaptureAudio(AudioBuffer* audio) {
    if (!is_component_enabled()) {
        streamHasVoice_ = true;
        audio->set_activity(kVadActive);
        return kNoError;
    }
    if (usingExternalVad_) {
        usingExternalVad_ = false;
        return kNoError;
    }
    const int splitRate = host_->proc_split_sample_rate_hz();
    const int vad = WebRtcVad_Process(static_cast<WebRtcVadInst*>(handle(0)), splitRate, audio->mixed_low_pass_data(),
                                      static_cast<size_t>(frameSizeMs_ * splitRate / 1000));
    if (vad == 1) {
        hangover_ = 0;
        streamHasVoice_ = true;
        audio->set_activity(kVadActive);
    } else if (static_cast<unsigned>(hangover_) <= kHangoverFrames) {
        ++hangover_;
        streamHasVoice_ = true;
        audio->set_activity(kVadHangover);
    } else {
        streamHasVoice_ = false;
        audio->set_activity(kVadPassive);
    }
    return kNoError;
}

// ---- gain control ----

int GainControlImpl::Initialize() {
    const int err = ProcessingComponent::Initialize();
    if (err != kNoError || !is_component_enabled()) return err;
    captureLevels_.assign(num_handles(), analogCaptureLevel_);
    return kNoError;
}

int GainControlImpl::set_stream_analog_level(int level) {
    CriticalSectionScoped g(lock_);
    wasAnalogLevelSet_ = true;  // even a refused level counts as set
    if (level < minimumLevel_ || level > maximumLevel_) return kBadParameterError;
    analogCaptureLevel_ = level;
    return kNoError;
}

int GainControlImpl::stream_analog_level() { return analogCaptureLevel_; }

int GainControlImpl::set_mode(Mode mode) {
    RTC_CHECK(mode >= kAdaptiveAnalog && mode <= kFixedDigital);
    CriticalSectionScoped g(lock_);
    mode_ = mode;
    return Initialize();
}

int GainControlImpl::set_target_level_dbfs(int level) {
    if (level < 0 || level > 31) return kBadParameterError;
    CriticalSectionScoped g(lock_);
    targetLevelDbfs_ = level;
    return Configure();
}

int GainControlImpl::set_compression_gain_db(int gain) {
    if (gain < 0 || gain > 90) return kBadParameterError;
    CriticalSectionScoped g(lock_);
    compressionGainDb_ = gain;
    return Configure();
}

int GainControlImpl::enable_limiter(bool enable) {
    CriticalSectionScoped g(lock_);
    limiterEnabled_ = enable;
    return Configure();
}

int GainControlImpl::set_analog_level_limits(int minimum, int maximum) {
    if (minimum < 0 || maximum > 65535 || maximum < minimum) return kBadParameterError;
    CriticalSectionScoped g(lock_);
    minimumLevel_ = minimum;
    maximumLevel_ = maximum;
    return Initialize();
}

void* GainControlImpl::CreateHandle() const { return WebRtcAgc_Create(); }
void GainControlImpl::DestroyHandle(void* h) const { WebRtcAgc_Free(h); }

int GainControlImpl::InitializeHandle(void* h) const {
    return WebRtcAgc_Init(h, minimumLevel_, maximumLevel_, static_cast<int16_t>(mode_ + 1),
                          static_cast<uint32_t>(host_->proc_sample_rate_hz())) == 0
               ? kNoError
               : kUnspecifiedError;
}

int GainControlImpl::ConfigureHandle(void* h) const {
    WebRtcAgcConfig config{static_cast<int16_t>(targetLevelDbfs_), static_cast<int16_t>(compressionGainDb_),
                           static_cast<uint8_t>(limiterEnabled_ ? 1 : 0)};
    return WebRtcAgc_set_config(h, config) == 0 ? kNoError : kUnspecifiedError;
}

int GainControlImpl::ProcessRenderAudio(AudioBuffer* audio) {
    if (!is_component_enabled()) return kNoError;
    const int16_t* far = audio->mixed_low_pass_data();
    for (int i = 0; i < num_handles(); ++i)
        if (WebRtcAgc_AddFarend(handle(i), far, static_cast<size_t>(audio->num_frames_per_band())) != 0)
            return kUnspecifiedError;
    return kNoError;
}

int GainControlImpl::AnalyzeCaptureAudio(AudioBuffer* audio) {
    if (!is_component_enabled()) return kNoError;
    const size_t bands = static_cast<size_t>(audio->num_bands());
    const size_t frames = static_cast<size_t>(audio->num_frames_per_band());
    for (int i = 0; i < num_handles() && i < audio->num_channels(); ++i) {
        if (mode_ == kAdaptiveAnalog) {
            captureLevels_[i] = analogCaptureLevel_;
            if (WebRtcAgc_AddMic(handle(i), audio->split_bands(i), bands, frames) != 0) return kUnspecifiedError;
        } else if (mode_ == kAdaptiveDigital) {
            int32_t level = 0;
            if (WebRtcAgc_VirtualMic(handle(i), audio->split_bands(i), bands, frames, analogCaptureLevel_, &level) != 0)
                return kUnspecifiedError;
            captureLevels_[i] = level;
        }
    }
    return kNoError;
}

int GainControlImpl::ProcessCaptureAudio(AudioBuffer* audio) {
    if (!is_component_enabled()) return kNoError;
    if (mode_ == kAdaptiveAnalog && !wasAnalogLevelSet_) return kStreamParameterNotSetError;
    streamIsSaturated_ = false;
    const size_t bands = static_cast<size_t>(audio->num_bands());
    const size_t frames = static_cast<size_t>(audio->num_frames_per_band());
    const int channels = std::min(num_handles(), audio->num_channels());
    for (int i = 0; i < channels; ++i) {
        int32_t level = 0;
        uint8_t saturated = 0;
        int16_t* const* b = audio->split_bands(i);
        if (WebRtcAgc_Process(handle(i), b, bands, frames, b, captureLevels_[i], &level,
                              static_cast<int16_t>(host_->stream_has_echo() ? 1 : 0), &saturated) != 0)
            return kUnspecifiedError;
        captureLevels_[i] = level;
        if (saturated) streamIsSaturated_ = true;
    }
    if (mode_ == kAdaptiveAnalog && channels > 0) {
        long sum = 0;
        for (int i = 0; i < channels; ++i) sum += captureLevels_[i];
        analogCaptureLevel_ = static_cast<int>(sum / channels);
    }
    wasAnalogLevelSet_ = false;
    return kNoError;
}

// ---- level estimation ----

int LevelEstimatorImpl::InitializeHandle(void* h) const {
    static_cast<webrtc::RMSLevel*>(h)->Reset();
    return kNoError;
}

int LevelEstimatorImpl::ProcessStream(AudioBuffer* audio) {
    if (!is_component_enabled()) return kNoError;
    auto* meter = static_cast<webrtc::RMSLevel*>(handle(0));
    for (int c = 0; c < audio->num_channels(); ++c)
        meter->Process(audio->channel(c), static_cast<size_t>(audio->num_frames()));
    return kNoError;
}

int LevelEstimatorImpl::RMS() {
    if (!is_component_enabled()) return kNotEnabledError;
    return static_cast<webrtc::RMSLevel*>(handle(0))->RMS();
}

// ---- noise suppression ----

int NoiseSuppressionImpl::set_level(Level level) {
    RTC_CHECK(level >= kLow && level <= kVeryHigh);
    CriticalSectionScoped g(lock_);
    level_ = level;
    return Configure();
}

void* NoiseSuppressionImpl::CreateHandle() const { return WebRtcNs_Create(); }
void NoiseSuppressionImpl::DestroyHandle(void* h) const { WebRtcNs_Free(static_cast<WebRtcNsInst*>(h)); }

int NoiseSuppressionImpl::InitializeHandle(void* h) const {
    return WebRtcNs_Init(static_cast<WebRtcNsInst*>(h), static_cast<uint32_t>(host_->proc_sample_rate_hz())) == 0
               ? kNoError
               : kUnspecifiedError;
}

int NoiseSuppressionImpl::ConfigureHandle(void* h) const {
    return WebRtcNs_set_policy(static_cast<WebRtcNsInst*>(h), level_) == 0 ? kNoError : kUnspecifiedError;
}

}  // namespace zqwebrtc
