#pragma once
// The webrtc-based components of the processing module: high-pass filter,
// voice detection with hangover, legacy gain control taking its echo flag
// from the pre-processing component, RMS level estimation, and the noise
// suppressor (configured, not run per frame; the float suppressor stands in
// for the fixed-point one the library does not export).

#include <cstdint>

#include "media/audio/audio_engine/core/utility/WebRtcRmsLevel.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/ProcessingComponent.h"

namespace zqwebrtc {

class HighPassFilter {
public:
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual ~HighPassFilter() = default;
};

class VoiceDetection {
public:
    enum Likelihood { kVeryLowLikelihood = 0, kLowLikelihood = 1, kModerateLikelihood = 2, kHighLikelihood = 3 };
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual bool stream_has_voice() const = 0;
    virtual int set_stream_has_voice(bool hasVoice) = 0;
    virtual int set_likelihood(Likelihood likelihood) = 0;
    virtual Likelihood likelihood() const = 0;
    virtual int set_frame_size_ms(int size) = 0;
    virtual int frame_size_ms() const = 0;
    virtual ~VoiceDetection() = default;
};

class GainControl {
public:
    enum Mode { kAdaptiveAnalog = 0, kAdaptiveDigital = 1, kFixedDigital = 2 };
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual int set_stream_analog_level(int level) = 0;
    virtual int stream_analog_level() = 0;
    virtual int set_mode(Mode mode) = 0;
    virtual Mode mode() const = 0;
    virtual int set_target_level_dbfs(int level) = 0;
    virtual int target_level_dbfs() const = 0;
    virtual int set_compression_gain_db(int gain) = 0;
    virtual int compression_gain_db() const = 0;
    virtual int enable_limiter(bool enable) = 0;
    virtual bool is_limiter_enabled() const = 0;
    virtual int set_analog_level_limits(int minimum, int maximum) = 0;
    virtual int analog_level_minimum() const = 0;
    virtual int analog_level_maximum() const = 0;
    virtual bool stream_is_saturated() const = 0;
    virtual ~GainControl() = default;
};

class LevelEstimator {
public:
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual int RMS() = 0;
    virtual ~LevelEstimator() = default;
};

class NoiseSuppression {
public:
    enum Level { kLow = 0, kModerate = 1, kHigh = 2, kVeryHigh = 3 };
    virtual int Enable(bool enable) = 0;
    virtual bool is_enabled() const = 0;
    virtual int set_level(Level level) = 0;
    virtual Level level() const = 0;
    virtual float speech_probability() const = 0;
    virtual ~NoiseSuppression() = default;
};

// Base of the components: the settings interface first, then the shared
// component base; the module's formats and its lock; switching on and off
// under that lock.
template <typename Interface>
class ComponentOfModule : public Interface, public ProcessingComponent {
public:
    int Enable(bool enable) override {
        CriticalSectionScoped g(lock_);
        return EnableComponent(enable);
    }
    bool is_enabled() const override { return is_component_enabled(); }

protected:
    ComponentOfModule(const ComponentHost* host, CriticalSectionWrapper* lock) : host_(host), lock_(lock) {}
    const ComponentHost* host_;
    CriticalSectionWrapper* lock_;
};

class HighPassFilterImpl : public ComponentOfModule<HighPassFilter> {
public:
    HighPassFilterImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<HighPassFilter>(host, lock) {}
    ~HighPassFilterImpl() override { Destroy(); }
    int ProcessCaptureAudio(AudioBuffer* audio);

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void*) const override { return kNoError; }
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return host_->num_output_channels(); }
    int GetHandleError(void*) const override { return kUnspecifiedError; }
};

class VoiceDetectionImpl : public ComponentOfModule<VoiceDetection> {
public:
    VoiceDetectionImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<VoiceDetection>(host, lock) {}
    ~VoiceDetectionImpl() override { Destroy(); }
    bool stream_has_voice() const override { return streamHasVoice_; }
    int set_stream_has_voice(bool hasVoice) override;
    int set_likelihood(Likelihood likelihood) override;
    Likelihood likelihood() const override { return likelihood_; }
    int set_frame_size_ms(int size) override;
    int frame_size_ms() const override { return frameSizeMs_; }
    int ProcessCaptureAudio(AudioBuffer* audio);

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void* handle) const override;
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return 1; }
    int GetHandleError(void*) const override { return kUnspecifiedError; }

private:
    bool streamHasVoice_ = false;
    bool usingExternalVad_ = false;
    Likelihood likelihood_ = kLowLikelihood;
    int frameSizeMs_ = 10;
    int hangover_ = -1;
};

class GainControlImpl : public ComponentOfModule<GainControl> {
public:
    GainControlImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<GainControl>(host, lock) {}
    ~GainControlImpl() override { Destroy(); }
    int set_stream_analog_level(int level) override;
    int stream_analog_level() override;
    int set_mode(Mode mode) override;
    Mode mode() const override { return mode_; }
    int set_target_level_dbfs(int level) override;
    int target_level_dbfs() const override { return targetLevelDbfs_; }
    int set_compression_gain_db(int gain) override;
    int compression_gain_db() const override { return compressionGainDb_; }
    int enable_limiter(bool enable) override;
    bool is_limiter_enabled() const override { return limiterEnabled_; }
    int set_analog_level_limits(int minimum, int maximum) override;
    int analog_level_minimum() const override { return minimumLevel_; }
    int analog_level_maximum() const override { return maximumLevel_; }
    bool stream_is_saturated() const override { return streamIsSaturated_; }

    int ProcessRenderAudio(AudioBuffer* audio);
    int AnalyzeCaptureAudio(AudioBuffer* audio);
    int ProcessCaptureAudio(AudioBuffer* audio);

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void* handle) const override;
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return host_->num_output_channels(); }
    int GetHandleError(void*) const override { return kUnspecifiedError; }
    int Initialize() override;

private:
    Mode mode_ = kAdaptiveAnalog;
    int minimumLevel_ = 0, maximumLevel_ = 255;
    int targetLevelDbfs_ = 3;
    int compressionGainDb_ = 9;
    bool limiterEnabled_ = true;
    int analogCaptureLevel_ = 0;
    bool wasAnalogLevelSet_ = false;
    bool streamIsSaturated_ = false;
    std::vector<int32_t> captureLevels_;
};

// The RMS level of everything added since the last query, in dB below full
// scale (0 to 127).
class LevelEstimatorImpl : public ComponentOfModule<LevelEstimator> {
public:
    LevelEstimatorImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<LevelEstimator>(host, lock) {}
    ~LevelEstimatorImpl() override { Destroy(); }
    int RMS() override;
    int ProcessStream(AudioBuffer* audio);

protected:
    void* CreateHandle() const override { return new webrtc::RMSLevel(); }
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void*) const override { return kNoError; }
    void DestroyHandle(void* handle) const override { delete static_cast<webrtc::RMSLevel*>(handle); }
    int num_handles_required() const override { return 1; }
    int GetHandleError(void*) const override { return kUnspecifiedError; }
};

class NoiseSuppressionImpl : public ComponentOfModule<NoiseSuppression> {
public:
    NoiseSuppressionImpl(const ComponentHost* host, CriticalSectionWrapper* lock)
        : ComponentOfModule<NoiseSuppression>(host, lock) {}
    ~NoiseSuppressionImpl() override { Destroy(); }
    int set_level(Level level) override;
    Level level() const override { return level_; }
    float speech_probability() const override { return -4.0f; }

protected:
    void* CreateHandle() const override;
    int InitializeHandle(void* handle) const override;
    int ConfigureHandle(void* handle) const override;
    void DestroyHandle(void* handle) const override;
    int num_handles_required() const override { return host_->num_output_channels(); }
    int GetHandleError(void*) const override { return kUnspecifiedError; }

private:
    Level level_ = kModerate;
};

}  // namespace zqwebrtc
