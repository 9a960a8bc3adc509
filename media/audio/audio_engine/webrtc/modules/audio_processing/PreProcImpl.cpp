#include "media/audio/audio_engine/webrtc/modules/audio_processing/PreProcImpl.h"

#include <cstring>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/base/EngineLog.h"

namespace zqwebrtc {

namespace {
Aecm_aec_t* Inst(void* h) { return static_cast<Aecm_aec_t*>(h); }
}  // namespace

int PreProcImpl::Enable(bool enable) {
    CriticalSectionScoped g(lock_);
    if (enable && host_->is_echo_control_mobile_enabled()) return kBadParameterError;
    return EnableComponent(enable);
}

int PreProcImpl::enable_drift_compensation(bool enable) {
    CriticalSectionScoped g(lock_);
    driftCompensation_ = enable;
    return Configure();
}

void PreProcImpl::set_stream_drift_samples(int drift) {
    streamDrift_ = drift;
    driftSet_ = true;
}

void PreProcImpl::SetExtraOptions() {
    delayCorrection_ = host_->delay_correction_enabled();
    reportedDelay_ = host_->reported_delay_enabled();
}

void PreProcImpl::SetNewNsOn(bool on) {
    newNs_ = on;
    OutputDebugInfo("PreProcImpl: Set new ns %d", on ? 1 : 0);
}

int PreProcImpl::set_suppression_level(SuppressionLevel) {
    CriticalSectionScoped g(lock_);
    return kNoError;
}

int PreProcImpl::enable_metrics(bool enable) {
    CriticalSectionScoped g(lock_);
    metrics_ = enable;
    return Configure();
}

int PreProcImpl::GetMetrics(Metrics* metrics) {
    CriticalSectionScoped g(lock_);
    if (!metrics) return kNullPointerError;
    if (!is_component_enabled() || !metrics_) return kNotEnabledError;
    return kNoError;  // the canceller keeps no metrics
}

int PreProcImpl::enable_delay_logging(bool enable) {
    CriticalSectionScoped g(lock_);
    delayLogging_ = enable;
    return Configure();
}

int PreProcImpl::GetDelayMetrics(int* median, int* std) {
    float poor = 0;
    return GetDelayMetrics(median, std, &poor);
}

int PreProcImpl::GetDelayMetrics(int* median, int* std, float* fractionPoorDelays) {
    CriticalSectionScoped g(lock_);
    if (!median || !std) return kNullPointerError;
    if (!is_component_enabled() || !delayLogging_) return kNotEnabledError;
    *median = 0;
    *std = 0;
    if (fractionPoorDelays) *fractionPoorDelays = 0;
    return kNoError;
}

void PreProcImpl::NotifySpeekerRouting(bool) {
    OutputDebugInfo("[Info] NotifySpeekerRouting");
    resetDone_ = false;
    renderSeen_ = false;
}

void PreProcImpl::SetEQOn(bool) {
    OutputDebugInfo("SetEQ.");
    CriticalSectionScoped g(lock_);
    equaliser_ = true;
    Configure();
}

void PreProcImpl::Reset(int hangover) {
    OutputDebugInfo("[Info] PreProcImpl Reset, hangover %d.", hangover);
    hangover_ = hangover;
    resetDone_ = false;
    renderSeen_ = false;
}

int PreProcImpl::GetEchoDelay() {
    CriticalSectionScoped g(lock_);
    for (int i = 0; i < num_handles(); ++i)
        if (void* h = handle(i)) {
            const int d = AecMobile_getDelay(Inst(h));
            if (d >= 1) return d;
        }
    return 0;
}

void* PreProcImpl::CreateHandle() const {
    int32_t err = 0;
    return AecMobile_Creat(&err);
}

void PreProcImpl::DestroyHandle(void* h) const { AecMobile_Free(Inst(h)); }

int PreProcImpl::InitializeHandle(void* h) const {
    const int rate = host_->proc_sample_rate_hz();
    OutputDebugInfo("[Info] PreProcImpl Initialize, Fs: %d.", rate);
    return AecMobile_Init(Inst(h), rate, rate, rate) == 0 ? kNoError : kUnspecifiedError;
}

int PreProcImpl::ConfigureHandle(void* h) const {
    if (equaliser_) AecMobile_SetEQOn(Inst(h));
    return kNoError;
}

int PreProcImpl::ProcessRenderAudio(AudioBuffer* render) {
    if (!is_component_enabled()) return kNoError;
    const int renderChannels = host_->num_reverse_channels();
    const int frames = render->num_frames();
    for (int c = 0; c < host_->num_output_channels(); ++c)
        for (int r = 0; r < renderChannels && r < render->num_channels(); ++r) {
            void* h = handle(c * renderChannels + r);
            if (AecMobile_BufferFarend(Inst(h), render->channel(r), static_cast<int16_t>(frames)) != 0)
                return GetHandleError(h);
        }
    renderSeen_ = true;
    return kNoError;
}

void PreProcImpl::RestartIfWaiting() {
    if (resetDone_) return;
    resetDone_ = true;
    const int rate = host_->proc_sample_rate_hz();
    OutputDebugInfo("[Info] PreProcImpl DoReset, Fs: %d.", rate);
    for (int i = 0; i < num_handles(); ++i) {
        AecMobile_Init(Inst(handle(i)), rate, rate, rate);
        if (equaliser_) AecMobile_SetEQOn(Inst(handle(i)));
    }
}

int PreProcImpl::ProcessCaptureAudio(AudioBuffer* capture) {
    if (!is_component_enabled()) {
        // Once per stretch of disabled blocks, not 100 lines a second.
        if (!offLogged_) OutputDebugInfo("PreProcImpl is off!\n");
        offLogged_ = true;
        return kNoError;
    }
    offLogged_ = false;
    if (!renderSeen_) return kNoError;
    RestartIfWaiting();
    hasEcho_ = false;
    const int renderChannels = host_->num_reverse_channels();
    const int bands = capture->num_bands();
    const int16_t perBand = static_cast<int16_t>(capture->num_frames_per_band());
    const bool newNs = newNs_;
    for (int c = 0; c < capture->num_channels() && c < host_->num_output_channels(); ++c) {
        int16_t* const* split = capture->split_bands(c);
        for (int r = 0; r < renderChannels; ++r) {
            Aecm_aec_t* inst = Inst(handle(c * renderChannels + r));
            if ((inst->aecNew != 0) != newNs) {
                AecMobile_SetAecNewOn(inst, newNs ? 1 : 0);
                denoise_ = !newNs;
                OutputDebugInfo("PreProcImpl: ProcessCaptureAudio new ns %d", newNs ? 1 : 0);
            }
            const int32_t res = AecMobile_Process_Bands(inst, split, bands, perBand, split, nullptr, nullptr, nullptr,
                                                        1, denoise_ ? 1 : 0);
            if (hangover_ != 0)
                for (int b = 0; b < bands; ++b) std::memset(split[b], 0, perBand * sizeof(int16_t));
            if (res != 0) return GetHandleError(inst);
            int32_t state = 0;
            AecMobile_GetEchoState(inst, &state);
            if (state == 1) hasEcho_ = true;
        }
    }
    // One block less, never below 0, in one step: a Reset between a test
    // and a decrement would take a count of 0 to -1, which mutes for good.
    int left = hangover_.load();
    while (left != 0 && !hangover_.compare_exchange_weak(left, left > 0 ? left - 1 : 0)) {}
    driftSet_ = false;
    return kNoError;
}

}  // namespace zqwebrtc
