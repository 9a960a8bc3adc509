#include "media/audio/audio_engine/webrtc/modules/audio_processing/EchoComponents.h"

#include <cstring>

#include <webrtc/base/checks.h>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace zqwebrtc {

namespace {
constexpr int kSoundCardRate = 48000;

int mapAecError(int code) {
    switch (code) {
        case 12001:
            return kUnsupportedFunctionError;
        case 12004:
            return kBadParameterError;
        case 12050:
            return kBadStreamParameterWarning;
        default:
            return kUnspecifiedError;
    }
}

int mapAecmError(int code) {
    switch (code) {
        case 12001:
            return kUnsupportedFunctionError;
        case 12003:
            return kNullPointerError;
        case 12004:
            return kBadParameterError;
        case 12100:
            return kBadStreamParameterWarning;
        default:
            return kUnspecifiedError;
    }
}
}  // namespace

// ---- full-band echo canceller ----

int EchoCancellationImpl::Enable(bool enable) {
    CriticalSectionScoped g(lock_);
    if (enable && host_->is_echo_control_mobile_enabled()) return kBadParameterError;
    return EnableComponent(enable);
}

int EchoCancellationImpl::enable_drift_compensation(bool enable) {
    CriticalSectionScoped g(lock_);
    driftCompensation_ = enable;
    return Configure();
}

void EchoCancellationImpl::set_stream_drift_samples(int drift) {
    wasDriftSet_ = true;
    streamDrift_ = drift;
}

int EchoCancellationImpl::set_suppression_level(SuppressionLevel level) {
    RTC_CHECK(level >= kLowSuppression && level <= kHighSuppression);
    CriticalSectionScoped g(lock_);
    suppressionLevel_ = level;
    return Configure();
}

int EchoCancellationImpl::enable_metrics(bool enable) {
    CriticalSectionScoped g(lock_);
    metrics_ = enable;
    return Configure();
}

int EchoCancellationImpl::enable_delay_logging(bool enable) {
    CriticalSectionScoped g(lock_);
    delayLogging_ = enable;
    return Configure();
}

int EchoCancellationImpl::GetMetrics(Metrics* metrics) {
    CriticalSectionScoped g(lock_);
    if (!metrics) return kNullPointerError;
    if (!is_component_enabled() || !metrics_) return kNotEnabledError;
    WebRtcAecMetrics m{};
    if (WebRtcAec_GetMetrics(handle(0), &m) != 0) return GetHandleError(handle(0));
    auto copy = [](const WebRtcAecLevel& from, Statistic& to) {
        to.instant = from.instant;
        to.average = from.average;
        to.maximum = from.max;
        to.minimum = from.min;
    };
    copy(m.rerl, metrics->residual_echo_return_loss);
    copy(m.erl, metrics->echo_return_loss);
    copy(m.erle, metrics->echo_return_loss_enhancement);
    copy(m.aNlp, metrics->a_nlp);
    return kNoError;
}

int EchoCancellationImpl::GetDelayMetrics(int* median, int* std) {
    float poor = 0;
    return GetDelayMetrics(median, std, &poor);
}

int EchoCancellationImpl::GetDelayMetrics(int* median, int* std, float* fractionPoorDelays) {
    CriticalSectionScoped g(lock_);
    if (!median || !std || !fractionPoorDelays) return kNullPointerError;
    if (!is_component_enabled() || !delayLogging_) return kNotEnabledError;
    if (WebRtcAec_GetDelayMetrics(handle(0), median, std, fractionPoorDelays) != 0) return GetHandleError(handle(0));
    return kNoError;
}

AecCore* EchoCancellationImpl::aec_core() const {
    return is_component_enabled() && num_handles() > 0 ? WebRtcAec_aec_core(handle(0)) : nullptr;
}

void* EchoCancellationImpl::CreateHandle() const { return WebRtcAec_Create(); }
void EchoCancellationImpl::DestroyHandle(void* h) const { WebRtcAec_Free(h); }

int EchoCancellationImpl::InitializeHandle(void* h) const {
    return WebRtcAec_Init(h, host_->proc_sample_rate_hz(), kSoundCardRate) == 0 ? kNoError : kUnspecifiedError;
}

int EchoCancellationImpl::ConfigureHandle(void* h) const {
    WebRtcAecConfig config{static_cast<int16_t>(suppressionLevel_), static_cast<int16_t>(driftCompensation_ ? 1 : 0),
                           static_cast<int16_t>(metrics_ ? 1 : 0), delayLogging_ ? 1 : 0};
    // The delay the module reports is trusted unless told otherwise; without
    // it the canceller searches the delay itself.
    WebRtcAec_enable_extended_filter(WebRtcAec_aec_core(h), host_->delay_correction_enabled() ? 1 : 0);
    WebRtcAec_enable_delay_agnostic(WebRtcAec_aec_core(h), host_->reported_delay_enabled() ? 0 : 1);
    return WebRtcAec_set_config(h, config) == 0 ? kNoError : kUnspecifiedError;
}

int EchoCancellationImpl::GetHandleError(void* h) const { return mapAecError(WebRtcAec_get_error_code(h)); }

// ---- mobile echo control ----

size_t EchoControlMobile::echo_path_size_bytes() { return WebRtcAecm_echo_path_size_bytes(); }

int EchoControlMobileImpl::Enable(bool enable) {
    CriticalSectionScoped g(lock_);
    if (enable && host_->is_echo_cancellation_enabled()) return kBadParameterError;
    return EnableComponent(enable);
}

int EchoControlMobileImpl::set_routing_mode(RoutingMode mode) {
    RTC_CHECK(mode >= kQuietEarpieceOrHeadset && mode <= kLoudSpeakerphone);
    CriticalSectionScoped g(lock_);
    routingMode_ = mode;
    return Configure();
}

int EchoControlMobileImpl::enable_comfort_noise(bool enable) {
    CriticalSectionScoped g(lock_);
    comfortNoise_ = enable;
    return Configure();
}

int EchoControlMobileImpl::SetEchoPath(const void* echoPath, size_t size) {
    CriticalSectionScoped g(lock_);
    if (!echoPath) return kNullPointerError;
    if (size != echo_path_size_bytes()) return kBadParameterError;
    const auto* bytes = static_cast<const uint8_t*>(echoPath);
    echoPath_.assign(bytes, bytes + size);
    return Initialize();
}

int EchoControlMobileImpl::GetEchoPath(void* echoPath, size_t size) const {
    CriticalSectionScoped g(lock_);
    if (!echoPath) return kNullPointerError;
    if (size != echo_path_size_bytes()) return kBadParameterError;
    if (!is_component_enabled()) return kNotEnabledError;
    if (WebRtcAecm_GetEchoPath(handle(0), echoPath, size) != 0) return GetHandleError(handle(0));
    return kNoError;
}

int EchoControlMobileImpl::Initialize() {
    if (!is_component_enabled()) return kNoError;
    if (host_->proc_sample_rate_hz() > 16000) {
        ZQ_LOG(LS_ERROR) << "AECM only supports 16 kHz or lower sample rates";
        return kBadSampleRateError;
    }
    return ProcessingComponent::Initialize();
}

void* EchoControlMobileImpl::CreateHandle() const { return WebRtcAecm_Create(); }
void EchoControlMobileImpl::DestroyHandle(void* h) const { WebRtcAecm_Free(h); }

int EchoControlMobileImpl::InitializeHandle(void* h) const {
    if (WebRtcAecm_Init(h, host_->proc_sample_rate_hz()) != 0) return kUnspecifiedError;
    if (!echoPath_.empty() && WebRtcAecm_InitEchoPath(h, echoPath_.data(), echoPath_.size()) != 0)
        return kUnspecifiedError;
    return kNoError;
}

int EchoControlMobileImpl::ConfigureHandle(void* h) const {
    WebRtcAecmConfig config{static_cast<int16_t>(comfortNoise_ ? 1 : 0), static_cast<int16_t>(routingMode_)};
    return WebRtcAecm_set_config(h, config) == 0 ? kNoError : kUnspecifiedError;
}

int EchoControlMobileImpl::GetHandleError(void* h) const { return mapAecmError(WebRtcAecm_get_error_code(h)); }

int EchoControlMobileImpl::ProcessRenderAudio(AudioBuffer* render) {
    if (!is_component_enabled()) return kNoError;
    const int renderChannels = host_->num_reverse_channels();
    for (int i = 0; i < host_->num_output_channels(); ++i)
        for (int j = 0; j < renderChannels && j < render->num_channels(); ++j) {
            void* h = handle(i * renderChannels + j);
            if (WebRtcAecm_BufferFarend(h, render->split_band(j, 0),
                                        static_cast<size_t>(render->num_frames_per_band())) != 0)
                return GetHandleError(h);
        }
    return kNoError;
}

int EchoControlMobileImpl::ProcessCaptureAudio(AudioBuffer* capture) {
    if (!is_component_enabled()) return kNoError;
    if (!host_->was_stream_delay_set()) return kStreamParameterNotSetError;
    const int renderChannels = host_->num_reverse_channels();
    const size_t frames = static_cast<size_t>(capture->num_frames_per_band());
    for (int i = 0; i < capture->num_channels() && i < host_->num_output_channels(); ++i) {
        const int16_t* reference = capture->low_pass_reference(i);
        int16_t* low = capture->split_band(i, 0);
        const int16_t* noisy = reference ? reference : low;
        const int16_t* clean = reference ? low : nullptr;
        for (int j = 0; j < renderChannels; ++j) {
            void* h = handle(i * renderChannels + j);
            if (WebRtcAecm_Process(h, noisy, clean, low, frames, static_cast<int16_t>(host_->stream_delay_ms())) != 0)
                return GetHandleError(h);
        }
    }
    return kNoError;
}

}  // namespace zqwebrtc
