#pragma once
// The processing module: cleans one 10 ms capture block at a time with the
// loudspeaker signal of the same moment as echo reference. Capture order:
// high-pass filter, mobile echo control, pre-processing (the own echo
// canceller, when present), gain analysis, voice detection, gain processing;
// the level meter reads the result. The full-band echo canceller and the
// noise suppressor are configured but not run per block.

#include <cstdio>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/detectors/CScrapReduction.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessing.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/Config.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/EchoComponents.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/PreProcImpl.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace zqwebrtc {

class AudioProcessingImpl : public AudioProcessing, public ComponentHost {
public:
    static constexpr int kMaxStreamDelayMs = 800;

    // Null when the first initialisation fails, or when the configuration asks
    // for beamforming, which this module does not have.
    static AudioProcessingImpl* Create();
    static AudioProcessingImpl* Create(const Config& config);
    // Hands the options to the module and its components.
    void SetExtraOptions(const Config& config) override;
    ~AudioProcessingImpl() override;

    int Initialize() override;
    int Initialize(int inputRate, int outputRate, int reverseRate, ChannelLayout input, ChannelLayout output,
                   ChannelLayout reverse) override;
    int set_sample_rate_hz(int rate) override;
    int input_sample_rate_hz() const override;
    int sample_rate_hz() const override { return input_sample_rate_hz(); }
    int proc_sample_rate_hz() const override { return procRate_; }
    int proc_split_sample_rate_hz() const override { return splitRate_; }
    int num_input_channels() const override { return inChannels_; }
    int num_output_channels() const override { return outChannels_; }
    int num_reverse_channels() const override { return 1; }
    void set_output_will_be_muted(bool muted) override { outputWillBeMuted_ = muted; }
    bool output_will_be_muted() const override { return outputWillBeMuted_; }

    int ProcessStream(AudioFrame* frame) override;
    // Planar float blocks in [-1, 1]: one 10 ms block per channel at
    // inputRate, resampled to the processing rate and back to outputRate, so a
    // 48 kHz device block is cleaned at 32 kHz (16 kHz with the mobile echo
    // control) and handed back at 48 kHz. A stereo input with a mono output is
    // mixed down first.
    int ProcessStream(const float* const* src, int samplesPerChannel, int inputRate, ChannelLayout inputLayout,
                      int outputRate, ChannelLayout outputLayout, float* const* dest) override;
    int AnalyzeReverseStream(AudioFrame* frame) override;
    int AnalyzeReverseStream(const float* const* data, int samplesPerChannel, int rate, ChannelLayout layout) override;

    int set_stream_delay_ms(int delay) override;
    int stream_delay_ms() const override { return streamDelayMs_; }
    bool was_stream_delay_set() const override { return streamDelaySet_; }
    void set_stream_key_pressed(bool pressed) override { keyPressed_ = pressed; }
    bool stream_key_pressed() const override { return keyPressed_; }
    void set_delay_offset_ms(int offset) override;
    int delay_offset_ms() const override { return delayOffsetMs_; }
    int StartDebugRecording(const char* fileName) override {
        return fileName ? kUnsupportedFunctionError : kNullPointerError;
    }
    int StartDebugRecording(FILE* handle) override { return handle ? kUnsupportedFunctionError : kNullPointerError; }
    int StartDebugRecordingForPlatformFile(int fd) override;
    int StopDebugRecording() override { return kUnsupportedFunctionError; }
    void SetMicBoostScale(float) override {}

    EchoCancellation* echo_cancellation() const override { return echoCancellation_.get(); }
    // The pre-processing component: the own echo canceller and noise suppressor.
    PreProcImpl* PreProc() const override { return preProc_.get(); }
    EchoControlMobile* echo_control_mobile() const override { return echoControlMobile_.get(); }
    GainControl* gain_control() const override { return gainControl_.get(); }
    HighPassFilter* high_pass_filter() const override { return highPassFilter_.get(); }
    LevelEstimator* level_estimator() const override { return levelEstimator_.get(); }
    NoiseSuppression* noise_suppression() const override { return noiseSuppression_.get(); }
    VoiceDetection* voice_detection() const override { return voiceDetection_.get(); }
    CScrapReduction* scrap_reduction() const override { return scrapReduction_.get(); }

    bool stream_has_echo() const override;
    bool is_echo_cancellation_enabled() const override { return echoCancellation_->is_enabled(); }
    bool is_echo_control_mobile_enabled() const override { return echoControlMobile_->is_enabled(); }
    bool delay_correction_enabled() const override { return delayCorrection_; }
    bool reported_delay_enabled() const override { return reportedDelay_; }
    // Transient (keyboard-click) suppression, asked for through ExperimentalNs.
    bool transient_suppression_requested() const { return transientSuppression_; }

private:
    AudioProcessingImpl();
    int InitializeLocked();
    int InitializeLocked(int inputRate, int outputRate, int reverseRate, int inChannels, int outChannels,
                         int reverseChannels);
    int MaybeInitializeLocked(int inputRate, int outputRate, int reverseRate, int inChannels, int outChannels,
                              int reverseChannels);
    bool is_data_processed() const;
    // Makes the suppressor on first need and starts it at the processing
    // formats, when transient suppression is on.
    void InitializeTransient();
    // The capture steps on the capture buffer once it holds the block; tells
    // whether the samples were rewritten.
    int ProcessCaptureLocked(bool* processed);
    int ProcessRenderLocked();
    void SuppressTransients(AudioBuffer* ca);
    std::unique_ptr<CriticalSectionWrapper> crit_;
    std::unique_ptr<EchoCancellationImpl> echoCancellation_;
    std::unique_ptr<EchoControlMobileImpl> echoControlMobile_;
    std::unique_ptr<PreProcImpl> preProc_;
    std::unique_ptr<GainControlImpl> gainControl_;
    std::unique_ptr<HighPassFilterImpl> highPassFilter_;
    std::unique_ptr<LevelEstimatorImpl> levelEstimator_;
    std::unique_ptr<NoiseSuppressionImpl> noiseSuppression_;
    std::unique_ptr<VoiceDetectionImpl> voiceDetection_;
    std::unique_ptr<CScrapReduction> scrapReduction_;
    std::vector<ProcessingComponent*> components_;

    std::unique_ptr<AudioBuffer> renderBuffer_, captureBuffer_;
    std::unique_ptr<webrtc::TransientSuppressor> transientSuppressor_;
    std::vector<float> transientData_, transientDetection_;
    int inRate_ = 16000, inChannels_ = 1, outRate_ = 16000, outChannels_ = 1;
    int reverseRate_ = 16000, reverseChannels_ = 1, reverseProcRate_ = 16000;
    int procRate_ = 16000, splitRate_ = 16000;
    int streamDelayMs_ = 0, delayOffsetMs_ = 0;
    bool streamDelaySet_ = false, outputWillBeMuted_ = false, keyPressed_ = false;
    bool transientSuppression_ = false, delayCorrection_ = false, reportedDelay_ = true;
};

}  // namespace zqwebrtc
