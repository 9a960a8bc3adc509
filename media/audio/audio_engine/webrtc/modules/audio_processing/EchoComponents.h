#pragma once
// The two webrtc echo components of the processing module: the full-band
// echo canceller (configured, not run per frame: the pre-processing component
// cancels echo) and the mobile echo control (low band, 16 kHz at most). They
// exclude each other.

#include <cstdint>
#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/Components.h"

struct AecCore;

namespace zqwebrtc {

class EchoCancellation {
public:
    enum SuppressionLevel { kLowSuppression = 0, kModerateSuppression = 1, kHighSuppression = 2 };
    struct Statistic {
        int instant = 0, average = 0, maximum = 0, minimum = 0;
    };
    struct Metrics {
        Statistic residual_echo_return_loss, echo_return_loss, echo_return_loss_enhancement, a_nlp;
    };
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual int enable_drift_compensation(bool enable) = 0;
    virtual bool is_drift_compensation_enabled() const = 0;
    virtual void set_stream_drift_samples(int drift) = 0;
    virtual int stream_drift_samples() const = 0;
    virtual void SetNewNsOn(bool) {}
    virtual int set_suppression_level(SuppressionLevel level) = 0;
    virtual SuppressionLevel suppression_level() const = 0;
    virtual bool stream_has_echo() const = 0;
    virtual int enable_metrics(bool enable) = 0;
    virtual bool are_metrics_enabled() const = 0;
    virtual int GetMetrics(Metrics* metrics) = 0;
    virtual int enable_delay_logging(bool enable) = 0;
    virtual bool is_delay_logging_enabled() const = 0;
    virtual int GetDelayMetrics(int* median, int* std) = 0;
    virtual int GetDelayMetrics(int* median, int* std, float* fractionPoorDelays) = 0;
    virtual AecCore* aec_core() const = 0;
    virtual void NotifySpeekerRouting(bool) {}
    virtual void SetEQOn(bool) {}
    virtual void Reset(int) {}
    virtual int GetEchoDelay() { return 0; }
    virtual ~EchoCancellation() = default;
};

class EchoControlMobile {
public:
    enum RoutingMode {
        kQuietEarpieceOrHeadset = 0,
        kEarpiece = 1,
        kLoudEarpiece = 2,
        kSpeakerphone = 3,
        kLoudSpeakerphone = 4,
    };
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual int set_routing_mode(RoutingMode mode) = 0;
    virtual RoutingMode routing_mode() const = 0;
    virtual int enable_comfort_noise(bool enable) = 0;
    virtual bool is_comfort_noise_enabled() const = 0;
    virtual int SetEchoPath(const void* echoPath, size_t size) = 0;
    virtual int GetEchoPath(void* echoPath, size_t size) const = 0;
    static size_t echo_path_size_bytes();
    virtual ~EchoControlMobile() = default;
};

class EchoCancellationImpl : public ComponentOfModule<EchoCancellation> {
public:
    EchoCancellationImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<EchoCancellation>(host, lock) {}
    ~EchoCancellationImpl() override { Destroy(); }
    int Enable(bool enable) override;
    int enable_drift_compensation(bool enable) override;
    bool is_drift_compensation_enabled() const override { return driftCompensation_; }
    void set_stream_drift_samples(int drift) override;
    int stream_drift_samples() const override { return streamDrift_; }
    int set_suppression_level(SuppressionLevel level) override;
    SuppressionLevel suppression_level() const override { return suppressionLevel_; }
    bool stream_has_echo() const override { return false; }  // never run per frame
    int enable_metrics(bool enable) override;
    bool are_metrics_enabled() const override { return metrics_; }
    int GetMetrics(Metrics* metrics) override;
    int enable_delay_logging(bool enable) override;
    bool is_delay_logging_enabled() const override { return delayLogging_; }
    int GetDelayMetrics(int* median, int* std) override;
    int GetDelayMetrics(int* median, int* std, float* fractionPoorDelays) override;
    AecCore* aec_core() const override;

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void* handle) const override;
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return host_->num_output_channels() * host_->num_reverse_channels(); }
    int GetHandleError(void* handle) const override;

private:
    SuppressionLevel suppressionLevel_ = kModerateSuppression;
    bool driftCompensation_ = false;
    bool metrics_ = false;
    bool delayLogging_ = false;
    int streamDrift_ = 0;
    bool wasDriftSet_ = false;
};

class EchoControlMobileImpl : public ComponentOfModule<EchoControlMobile> {
public:
    EchoControlMobileImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<EchoControlMobile>(host, lock) {}
    ~EchoControlMobileImpl() override { Destroy(); }
    int Enable(bool enable) override;
    int set_routing_mode(RoutingMode mode) override;
    RoutingMode routing_mode() const override { return routingMode_; }
    int enable_comfort_noise(bool enable) override;
    bool is_comfort_noise_enabled() const override { return comfortNoise_; }
    int SetEchoPath(const void* echoPath, size_t size) override;
    int GetEchoPath(void* echoPath, size_t size) const override;
    int Initialize() override;

    // Buffers the render low band of every render channel for every capture channel.
    int ProcessRenderAudio(AudioBuffer* render);
    int ProcessCaptureAudio(AudioBuffer* capture);

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void* handle) const override;
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return host_->num_output_channels() * host_->num_reverse_channels(); }
    int GetHandleError(void* handle) const override;

private:
    RoutingMode routingMode_ = kSpeakerphone;
    bool comfortNoise_ = true;
    std::vector<uint8_t> echoPath_;
};

}  // namespace zqwebrtc
