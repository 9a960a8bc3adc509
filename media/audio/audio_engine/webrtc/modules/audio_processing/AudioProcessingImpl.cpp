#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingImpl.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace zqwebrtc {

namespace {
bool isRateSupported(int rate) { return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000; }
int layoutChannels(AudioProcessingImpl::ChannelLayout l) {
    return l == AudioProcessingImpl::kStereo || l == AudioProcessingImpl::kStereoAndKeyboard ? 2 : 1;
}
bool isLayout(AudioProcessingImpl::ChannelLayout l) {
    return l >= AudioProcessingImpl::kMono && l <= AudioProcessingImpl::kStereoAndKeyboard;
}
}  // namespace

AudioProcessingImpl* AudioProcessingImpl::Create() { return Create(Config()); }

AudioProcessing* AudioProcessing::Create() { return AudioProcessingImpl::Create(); }
AudioProcessing* AudioProcessing::Create(const Config& config) { return AudioProcessingImpl::Create(config); }
AudioProcessing* AudioProcessing::Create(const Config& config, Beamformer*) {
    return AudioProcessingImpl::Create(config);
}

AudioProcessingImpl* AudioProcessingImpl::Create(const Config& config) {
    if (config.Get<Beamforming>().enabled) return nullptr;
    auto* apm = new AudioProcessingImpl();
    apm->SetExtraOptions(config);
    if (apm->Initialize() != kNoError) {
        delete apm;
        return nullptr;
    }
    return apm;
}

AudioProcessingImpl::AudioProcessingImpl() : crit_(CriticalSectionWrapper::CreateCriticalSection()) {
    echoCancellation_ = std::make_unique<EchoCancellationImpl>(this, crit_.get());
    echoControlMobile_ = std::make_unique<EchoControlMobileImpl>(this, crit_.get());
    gainControl_ = std::make_unique<GainControlImpl>(this, crit_.get());
    highPassFilter_ = std::make_unique<HighPassFilterImpl>(this, crit_.get());
    levelEstimator_ = std::make_unique<LevelEstimatorImpl>(this, crit_.get());
    noiseSuppression_ = std::make_unique<NoiseSuppressionImpl>(this, crit_.get());
    voiceDetection_ = std::make_unique<VoiceDetectionImpl>(this, crit_.get());
    preProc_ = std::make_unique<PreProcImpl>(this, crit_.get());
    scrapReduction_ = std::make_unique<CScrapReduction>();
    // Every whole-module step walks this list in order and stops at the first
    // component that fails: the echo canceller comes before the gain control,
    // so a gain control that cannot start does not leave it at an old rate.
    components_ = {echoCancellation_.get(), echoControlMobile_.get(), preProc_.get(),          gainControl_.get(),
                   highPassFilter_.get(),   levelEstimator_.get(),    noiseSuppression_.get(), voiceDetection_.get()};
}

AudioProcessingImpl::~AudioProcessingImpl() {
    CriticalSectionScoped g(crit_.get());
    for (auto* c : components_) c->Destroy();
}

int AudioProcessingImpl::Initialize() {
    CriticalSectionScoped g(crit_.get());
    return InitializeLocked();
}

int AudioProcessingImpl::Initialize(int inputRate, int outputRate, int reverseRate, ChannelLayout input,
                                    ChannelLayout output, ChannelLayout reverse) {
    if (input > kStereoAndKeyboard || output > kStereoAndKeyboard || reverse > kStereoAndKeyboard || input < 0 ||
        output < 0 || reverse < 0)
        return kBadParameterError;
    CriticalSectionScoped g(crit_.get());
    return InitializeLocked(inputRate, outputRate, reverseRate, layoutChannels(input), layoutChannels(output),
                            layoutChannels(reverse));
}

int AudioProcessingImpl::set_sample_rate_hz(int rate) {
    CriticalSectionScoped g(crit_.get());
    return InitializeLocked(rate, rate, reverseRate_, inChannels_, outChannels_, reverseChannels_);
}

int AudioProcessingImpl::input_sample_rate_hz() const {
    CriticalSectionScoped g(crit_.get());
    return inRate_;
}

int AudioProcessingImpl::InitializeLocked(int inputRate, int outputRate, int reverseRate, int inChannels,
                                          int outChannels, int reverseChannels) {
    if (inputRate <= 0 || outputRate <= 0 || reverseRate <= 0) return kBadSampleRateError;
    if (outChannels > inChannels) return kBadNumberChannelsError;
    for (int c : {inChannels, outChannels, reverseChannels})
        if (c < 1 || c > 2) return kBadNumberChannelsError;
    inRate_ = inputRate, outRate_ = outputRate, reverseRate_ = reverseRate;
    inChannels_ = inChannels, outChannels_ = outChannels, reverseChannels_ = reverseChannels;
    const int m = std::min(inputRate, outputRate);
    procRate_ = m > 16000 ? 32000 : m > 8000 ? 16000 : 8000;
    if (echoControlMobile_->is_enabled() && m > 16000) procRate_ = 16000;
    reverseProcRate_ = procRate_ == 8000 ? 8000 : reverseRate == 32000 ? 32000 : 16000;
    splitRate_ = procRate_ == 32000 ? 16000 : procRate_;
    return InitializeLocked();
}

int AudioProcessingImpl::InitializeLocked() {
    renderBuffer_ = std::make_unique<AudioBuffer>(reverseRate_ / 100, reverseChannels_, reverseProcRate_ / 100, 1,
                                                  reverseProcRate_ / 100);
    captureBuffer_ =
        std::make_unique<AudioBuffer>(inRate_ / 100, inChannels_, procRate_ / 100, outChannels_, outRate_ / 100);
    for (auto* c : components_)
        if (int err = c->Initialize(); err != kNoError) return err;
    InitializeTransient();
    return kNoError;
}

void AudioProcessingImpl::InitializeTransient() {
    if (!transientSuppression_) return;
    if (!transientSuppressor_) transientSuppressor_ = std::make_unique<webrtc::TransientSuppressor>();
    transientSuppressor_->Initialize(procRate_, splitRate_, outChannels_);
}

int AudioProcessingImpl::MaybeInitializeLocked(int inputRate, int outputRate, int reverseRate, int inChannels,
                                               int outChannels, int reverseChannels) {
    if (inputRate == inRate_ && outputRate == outRate_ && reverseRate == reverseRate_ && inChannels == inChannels_ &&
        outChannels == outChannels_ && reverseChannels == reverseChannels_)
        return kNoError;
    return InitializeLocked(inputRate, outputRate, reverseRate, inChannels, outChannels, reverseChannels);
}

bool AudioProcessingImpl::is_data_processed() const {
    int enabled = 0;
    const ProcessingComponent* only[2] = {nullptr, nullptr};
    for (auto* c : components_)
        if (c->is_component_enabled()) {
            if (enabled < 2) only[enabled] = c;
            ++enabled;
        }
    const ProcessingComponent* le = levelEstimator_.get();
    const ProcessingComponent* vd = voiceDetection_.get();
    if (enabled == 0) return false;
    if (enabled == 1) return !(only[0] == le || only[0] == vd);
    if (enabled == 2) return !((only[0] == le && only[1] == vd) || (only[0] == vd && only[1] == le));
    return true;
}

bool AudioProcessingImpl::stream_has_echo() const {
    const EchoCancellation* pre = PreProc();
    return pre && pre->stream_has_echo();
}

int AudioProcessingImpl::ProcessStream(AudioFrame* frame) {
    CriticalSectionScoped g(crit_.get());
    if (!frame) return kNullPointerError;
    const int rate = frame->sample_rate_hz_;
    if (!isRateSupported(rate)) return kBadSampleRateError;
    if (echoControlMobile_->is_enabled() && rate > 16000) {
        ZQ_LOG(LS_ERROR) << "AECM only supports 16 or 8 kHz sample rates";
        return kUnsupportedComponentError;
    }
    if (int err = MaybeInitializeLocked(rate, rate, reverseRate_, frame->num_channels_, frame->num_channels_,
                                        reverseChannels_);
        err != kNoError)
        return err;
    if (frame->samples_per_channel_ != inRate_ / 100) return kBadDataLengthError;
    // The 16-bit path has no resampler: a frame must come at the processing
    // rate (a 48 kHz frame is resampled by the caller first).
    if (procRate_ != rate) return kBadSampleRateError;

    captureBuffer_->DeinterleaveFrom(frame->data_);
    bool processed = false;
    if (int err = ProcessCaptureLocked(&processed); err != kNoError) return err;
    if (processed || transientSuppression_) captureBuffer_->InterleaveTo(frame->data_);
    frame->vad_activity_ = static_cast<AudioFrame::VADActivity>(captureBuffer_->activity());
    return kNoError;
}

int AudioProcessingImpl::ProcessCaptureLocked(bool* processed) {
    AudioBuffer* ca = captureBuffer_.get();
    *processed = is_data_processed();
    if (procRate_ == 32000 && (*processed || voiceDetection_->is_enabled() || transientSuppression_))
        ca->SplitIntoFrequencyBands();
    if (echoControlMobile_->is_enabled() && noiseSuppression_->is_enabled()) ca->CopyLowPassToReference();

    int err = highPassFilter_->ProcessCaptureAudio(ca);
    if (err == kNoError) err = echoControlMobile_->ProcessCaptureAudio(ca);
    if (err == kNoError) err = preProc_->ProcessCaptureAudio(ca);
    if (err == kNoError) err = gainControl_->AnalyzeCaptureAudio(ca);
    if (err == kNoError) err = voiceDetection_->ProcessCaptureAudio(ca);
    if (err == kNoError) err = gainControl_->ProcessCaptureAudio(ca);
    if (err != kNoError) return err;

    if (*processed && procRate_ == 32000) ca->MergeFrequencyBands();
    if (transientSuppression_) SuppressTransients(ca);
    levelEstimator_->ProcessStream(ca);
    streamDelaySet_ = false;
    return kNoError;
}

// The suppressor takes the channels one after the other as 16-bit-scaled
// floats, with the first channel's low band to detect clicks in; there is no
// keyboard channel, and the voice probability is 1.
void AudioProcessingImpl::SuppressTransients(AudioBuffer* ca) {
    const int frames = ca->num_frames(), channels = ca->num_channels(), bandFrames = ca->num_frames_per_band();
    transientData_.resize(static_cast<size_t>(frames) * channels);
    transientDetection_.resize(static_cast<size_t>(bandFrames));
    for (int c = 0; c < channels; ++c) {
        const int16_t* in = ca->channel(c);
        std::copy(in, in + frames, transientData_.begin() + static_cast<long>(c) * frames);
    }
    const int16_t* low = ca->split_band(0, 0);
    std::copy(low, low + bandFrames, transientDetection_.begin());
    transientSuppressor_->Suppress(transientData_.data(), static_cast<size_t>(frames), channels,
                                   transientDetection_.data(), static_cast<size_t>(bandFrames), nullptr, 0, 1.0f,
                                   keyPressed_);
    for (int c = 0; c < channels; ++c) {
        int16_t* out = ca->channel(c);
        const float* v = transientData_.data() + static_cast<size_t>(c) * frames;
        for (int i = 0; i < frames; ++i)
            out[i] = static_cast<int16_t>(std::lround(std::clamp(v[i], -32768.0f, 32767.0f)));
    }
}

int AudioProcessingImpl::ProcessStream(const float* const* src, int samplesPerChannel, int inputRate,
                                       ChannelLayout inputLayout, int outputRate, ChannelLayout outputLayout,
                                       float* const* dest) {
    CriticalSectionScoped g(crit_.get());
    if (!src || !dest) return kNullPointerError;
    if (!isLayout(inputLayout) || !isLayout(outputLayout)) return kBadParameterError;
    if (!isRateSupported(inputRate) || !isRateSupported(outputRate)) return kBadSampleRateError;
    const int inChannels = layoutChannels(inputLayout), outChannels = layoutChannels(outputLayout);
    for (int c = 0; c < inChannels; ++c)
        if (!src[c]) return kNullPointerError;
    for (int c = 0; c < outChannels; ++c)
        if (!dest[c]) return kNullPointerError;
    if (int err = MaybeInitializeLocked(inputRate, outputRate, reverseRate_, inChannels, outChannels, reverseChannels_);
        err != kNoError)
        return err;
    if (samplesPerChannel != inRate_ / 100) return kBadDataLengthError;

    AudioBuffer* ca = captureBuffer_.get();
    ca->CopyFrom(src, inRate_);
    bool processed = false;
    if (int err = ProcessCaptureLocked(&processed); err != kNoError) return err;
    // The output always goes through the buffer's copy out (and its
    // resampler), so the block keeps one delay whether or not a component
    // rewrote it.
    ca->CopyTo(outRate_, dest);
    return kNoError;
}

int AudioProcessingImpl::AnalyzeReverseStream(AudioFrame* frame) {
    CriticalSectionScoped g(crit_.get());
    if (!frame) return kNullPointerError;
    const int rate = frame->sample_rate_hz_;
    if (!isRateSupported(rate) || rate != inRate_) return kBadSampleRateError;
    if (int err = MaybeInitializeLocked(inRate_, outRate_, rate, inChannels_, outChannels_, frame->num_channels_);
        err != kNoError)
        return err;
    if (frame->samples_per_channel_ != reverseRate_ / 100) return kBadDataLengthError;
    if (reverseProcRate_ != rate) return kBadSampleRateError;  // no resampler on the 16-bit path
    renderBuffer_->DeinterleaveMixedFrom(frame->data_, frame->num_channels_);
    return ProcessRenderLocked();
}

int AudioProcessingImpl::ProcessRenderLocked() {
    AudioBuffer* ra = renderBuffer_.get();
    if (reverseProcRate_ == 32000) ra->SplitIntoFrequencyBands();
    int err = preProc_->ProcessRenderAudio(ra);
    if (err == kNoError) err = echoControlMobile_->ProcessRenderAudio(ra);
    if (err == kNoError) err = gainControl_->ProcessRenderAudio(ra);
    return err;
}

int AudioProcessingImpl::AnalyzeReverseStream(const float* const* data, int samplesPerChannel, int rate,
                                              ChannelLayout layout) {
    CriticalSectionScoped g(crit_.get());
    if (!data) return kNullPointerError;
    if (!isLayout(layout)) return kBadParameterError;
    if (!isRateSupported(rate) || rate != inRate_) return kBadSampleRateError;
    const int channels = layoutChannels(layout);
    for (int c = 0; c < channels; ++c)
        if (!data[c]) return kNullPointerError;
    if (int err = MaybeInitializeLocked(inRate_, outRate_, rate, inChannels_, outChannels_, channels); err != kNoError)
        return err;
    if (samplesPerChannel != reverseRate_ / 100) return kBadDataLengthError;
    // The reference is mixed to mono at the block's rate, then brought to the
    // render processing rate.
    renderBuffer_->CopyFrom(data, reverseRate_);
    return ProcessRenderLocked();
}

void AudioProcessingImpl::SetExtraOptions(const Config& config) {
    CriticalSectionScoped g(crit_.get());
    delayCorrection_ = config.Get<DelayCorrection>().enabled;
    reportedDelay_ = config.Get<ReportedDelay>().enabled;
    // The echo canceller reads the two delay options when it configures its
    // instances.
    for (auto* c : components_) c->SetExtraOptions();
    echoCancellation_->Configure();
    if (const bool on = config.Get<ExperimentalNs>().enabled; on != transientSuppression_) {
        transientSuppression_ = on;
        InitializeTransient();
    }
}

int AudioProcessingImpl::StartDebugRecordingForPlatformFile(int fd) {
    // A copy of the descriptor, so closing the stream leaves the caller's open.
    const int copy = fd >= 0 ? dup(fd) : -1;
    FILE* stream = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (!stream && copy >= 0) close(copy);
    const int result = StartDebugRecording(stream);
    if (stream) fclose(stream);
    return result;
}

int AudioProcessingImpl::set_stream_delay_ms(int delay) {
    streamDelaySet_ = true;
    delay += delayOffsetMs_;
    if (delay < 0) {
        streamDelayMs_ = 0;
        return kBadStreamParameterWarning;
    }
    if (delay > kMaxStreamDelayMs) {
        streamDelayMs_ = kMaxStreamDelayMs;
        return kBadStreamParameterWarning;
    }
    streamDelayMs_ = delay;
    return kNoError;
}

void AudioProcessingImpl::set_delay_offset_ms(int offset) {
    CriticalSectionScoped g(crit_.get());
    delayOffsetMs_ = offset;
}

}  // namespace zqwebrtc
