#pragma once
// The processing module's own echo canceller and noise suppressor: on the
// render path it buffers the far end, on the capture path it cancels echo in
// every capture channel against every render channel and reports whether
// echo is present (the gain control reads that). It waits for the far end
// after construction, a reset or a loudspeaker route change, restarts its
// cancellers when the far end flows again, and can mute a number of blocks
// after a reset.

#include <atomic>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/EchoComponents.h"

namespace zqwebrtc {

class PreProcImpl : public ComponentOfModule<EchoCancellation> {
public:
    PreProcImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<EchoCancellation>(host, lock) {}
    ~PreProcImpl() override { Destroy(); }

    int Enable(bool enable) override;
    int enable_drift_compensation(bool enable) override;
    bool is_drift_compensation_enabled() const override { return driftCompensation_; }
    void set_stream_drift_samples(int drift) override;
    int stream_drift_samples() const override { return streamDrift_; }
    void SetNewNsOn(bool on) override;
    int set_suppression_level(SuppressionLevel level) override;
    SuppressionLevel suppression_level() const override { return kModerateSuppression; }
    bool stream_has_echo() const override { return hasEcho_.load(); }
    int enable_metrics(bool enable) override;
    bool are_metrics_enabled() const override { return metrics_; }
    int GetMetrics(Metrics* metrics) override;
    int enable_delay_logging(bool enable) override;
    bool is_delay_logging_enabled() const override { return delayLogging_; }
    int GetDelayMetrics(int* median, int* std) override;
    int GetDelayMetrics(int* median, int* std, float* fractionPoorDelays) override;
    AecCore* aec_core() const override { return nullptr; }
    void NotifySpeekerRouting(bool) override;
    void SetEQOn(bool) override;
    // Waits for the far end again and mutes the first hangover processed blocks.
    void Reset(int hangover) override;
    int GetEchoDelay() override;

    int ProcessRenderAudio(AudioBuffer* render);
    int ProcessCaptureAudio(AudioBuffer* capture);

    // The denoise switch handed to the cancellers (off while the new mode runs).
    bool denoise_on() const { return denoise_.load(); }

    // The module's delay options, taken as the full-band canceller takes
    // them. This canceller finds the echo delay itself, so it reads neither.
    void SetExtraOptions() override;
    bool is_delay_correction_enabled() const { return delayCorrection_; }
    bool is_reported_delay_enabled() const { return reportedDelay_; }

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void* handle) const override;
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return host_->num_output_channels() * host_->num_reverse_channels(); }
    int GetHandleError(void*) const override { return kNoError; }

private:
    // Restarts every canceller once after construction, a reset or a route
    // change.
    void RestartIfWaiting();
    bool driftCompensation_ = false;
    bool metrics_ = false;
    bool delayLogging_ = false;
    bool delayCorrection_ = false;
    bool reportedDelay_ = true;
    bool equaliser_ = false;
    std::atomic<int> streamDrift_{0};
    std::atomic<bool> driftSet_{false};
    std::atomic<bool> hasEcho_{false};
    std::atomic<int> hangover_{0};
    std::atomic<bool> denoise_{true};
    std::atomic<bool> newNs_{false};
    std::atomic<bool> resetDone_{false};
    std::atomic<bool> renderSeen_{false};
    bool offLogged_ = false;
};

}  // namespace zqwebrtc
