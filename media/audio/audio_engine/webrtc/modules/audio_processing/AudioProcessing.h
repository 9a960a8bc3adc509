#pragma once
// The processing module as its callers hold it: formats, the two frame
// paths, the stream values and the components. AudioProcessingImpl is its
// one implementation.

#include <cstdio>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/Components.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/Config.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/EchoComponents.h"

class CScrapReduction;

namespace zqwebrtc {

// Beamforming is not part of this module: a beamformer handed to Create is
// not used.
class Beamformer;

class AudioProcessing {
public:
    enum ChannelLayout { kMono = 0, kStereo = 1, kMonoAndKeyboard = 2, kStereoAndKeyboard = 3 };

    // Null when the first initialisation fails (or the configuration asks for
    // beamforming).
    static AudioProcessing* Create();
    static AudioProcessing* Create(const Config& config);
    static AudioProcessing* Create(const Config& config, Beamformer* beamformer);

    virtual ~AudioProcessing() = default;
    virtual int Initialize() = 0;
    virtual int Initialize(int inputRate, int outputRate, int reverseRate, ChannelLayout input, ChannelLayout output,
                           ChannelLayout reverse) = 0;
    virtual void SetExtraOptions(const Config& config) = 0;
    virtual int set_sample_rate_hz(int rate) = 0;
    virtual int input_sample_rate_hz() const = 0;
    virtual int sample_rate_hz() const = 0;
    virtual int proc_sample_rate_hz() const = 0;
    virtual int proc_split_sample_rate_hz() const = 0;
    virtual int num_input_channels() const = 0;
    virtual int num_output_channels() const = 0;
    virtual int num_reverse_channels() const = 0;
    virtual void set_output_will_be_muted(bool muted) = 0;
    virtual bool output_will_be_muted() const = 0;
    virtual int ProcessStream(AudioFrame* frame) = 0;
    virtual int ProcessStream(const float* const* src, int samplesPerChannel, int inputRate, ChannelLayout inputLayout,
                              int outputRate, ChannelLayout outputLayout, float* const* dest) = 0;
    virtual int AnalyzeReverseStream(AudioFrame* frame) = 0;
    virtual int AnalyzeReverseStream(const float* const* data, int samplesPerChannel, int rate,
                                     ChannelLayout layout) = 0;
    virtual int set_stream_delay_ms(int delay) = 0;
    virtual int stream_delay_ms() const = 0;
    virtual bool was_stream_delay_set() const = 0;
    virtual void set_stream_key_pressed(bool pressed) = 0;
    virtual bool stream_key_pressed() const = 0;
    virtual void set_delay_offset_ms(int offset) = 0;
    virtual int delay_offset_ms() const = 0;
    virtual int StartDebugRecording(const char* fileName) = 0;
    virtual int StartDebugRecording(FILE* handle) = 0;
    virtual int StartDebugRecordingForPlatformFile(int fd) = 0;
    virtual int StopDebugRecording() = 0;
    virtual EchoCancellation* echo_cancellation() const = 0;
    // The pre-processing component: the own echo canceller and noise suppressor.
    virtual EchoCancellation* PreProc() const = 0;
    virtual EchoControlMobile* echo_control_mobile() const = 0;
    virtual GainControl* gain_control() const = 0;
    virtual HighPassFilter* high_pass_filter() const = 0;
    virtual LevelEstimator* level_estimator() const = 0;
    virtual NoiseSuppression* noise_suppression() const = 0;
    virtual VoiceDetection* voice_detection() const = 0;
    virtual CScrapReduction* scrap_reduction() const = 0;
    virtual void SetMicBoostScale(float scale) = 0;
};

}  // namespace zqwebrtc
