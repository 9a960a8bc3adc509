#include "media/audio/audio_engine/core/apm/AudioKalaok.h"

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/base/EngineLog.h"

using zqwebrtc::AudioBuffer;
using zqwebrtc::AudioFrame;
using zqwebrtc::CriticalSectionScoped;
using zqwebrtc::CriticalSectionWrapper;

AudioKalaok::AudioKalaok() : lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

AudioKalaok::AudioKalaok(int sampleRate, int channels) : AudioKalaok() {
    sampleRate_ = sampleRate;
    channels_ = channels;
    samplesPerChannel_ = sampleRate / 100;
}

AudioKalaok::~AudioKalaok() {
    CriticalSectionScoped g(lock_.get());
    dropObjects();
}

void AudioKalaok::CreateAecmHandle() {
    if (echoCanceller_) return;
    int32_t error = 0;
    echoCanceller_ = AecMobile_Creat(&error);
    if (!echoCanceller_) return;
    AecMobile_Init(echoCanceller_, sampleRate_, sampleRate_, sampleRate_);
    highPass_.Reset(sampleRate_);
}

void AudioKalaok::DestroyAecmHandle() {
    if (echoCanceller_) AecMobile_Free(echoCanceller_);
    echoCanceller_ = nullptr;
}

void AudioKalaok::createObjects() {
    nearBuffer_ = std::make_unique<AudioBuffer>(samplesPerChannel_, channels_);
    farBuffer_ = std::make_unique<AudioBuffer>(samplesPerChannel_, channels_);
    alignedFar_ = std::make_unique<AudioBuffer>(samplesPerChannel_, channels_);
    alignedNear_ = std::make_unique<AudioBuffer>(samplesPerChannel_, channels_);
    mixer_ = std::make_unique<CAudioMixer>(sampleRate_, samplesPerChannel_, channels_);
    compressor_ = std::make_unique<Drc>();
    CreateAecmHandle();
}

void AudioKalaok::dropObjects() {
    nearBuffer_.reset();
    farBuffer_.reset();
    alignedFar_.reset();
    alignedNear_.reset();
    mixer_.reset();
    compressor_.reset();
    DestroyAecmHandle();
}

bool AudioKalaok::SetEnable(bool enable) {
    CriticalSectionScoped g(lock_.get());
    if (enable == enabled_) return false;
    enabled_ = enable;
    dropObjects();
    if (enable) createObjects();
    OutputDebugInfo("AudioKalaok: Set Enable = %d", enable ? 1 : 0);
    return true;
}

bool AudioKalaok::IsEnabled() const {
    CriticalSectionScoped g(lock_.get());
    return enabled_;
}

void AudioKalaok::SetFsAndChannels(int sampleRate, int channels) {
    CriticalSectionScoped g(lock_.get());
    if (sampleRate != sampleRate_ || channels != channels_) {
        sampleRate_ = sampleRate;
        channels_ = channels;
        samplesPerChannel_ = sampleRate / 100;
        dropObjects();
        if (enabled_) createObjects();
    }
    OutputDebugInfo("AudioKalaok: Set sampleRate = %d, channel = %d", sampleRate, channels);
}

void AudioKalaok::ProcessPlayoutData(const AudioFrame& frame) {
    CriticalSectionScoped g(lock_.get());
    if (!enabled_ || !echoCanceller_ || !farBuffer_) return;
    farBuffer_->DeinterleaveFrom(frame.data_);
    AecMobile_BufferFarend(echoCanceller_, farBuffer_->channel(0), static_cast<int16_t>(samplesPerChannel_));
}

void AudioKalaok::ProcessAlignedFarendData(AudioFrame& frame) {
    compressor_->Process(frame.data_, frame.num_channels_, frame.samples_per_channel_);
}

void AudioKalaok::ProcessRecordedData(const AudioFrame& in, AudioFrame& out) {
    CriticalSectionScoped g(lock_.get());
    if (!enabled_) return;
    out.CopyFrom(in);
    if (!echoCanceller_ || !nearBuffer_) return;
    AudioFrame a, b;  // the aligned far end and the aligned near end
    a.UpdateFrame(nullptr, in.samples_per_channel_, in.sample_rate_hz_, in.num_channels_);
    b.UpdateFrame(nullptr, in.samples_per_channel_, in.sample_rate_hz_, in.num_channels_);
    nearBuffer_->DeinterleaveFrom(out.data_);
    // The high-pass step runs on the lowest band after the split, so it acts
    // on this block rather than on what the band held from the previous one.
    const bool split = sampleRate_ == 32000;
    if (split) nearBuffer_->SplitIntoFrequencyBands();
    highPass_.Filter(nearBuffer_->split_band(0, 0), nearBuffer_->num_frames_per_band());
    alignedFar_->BeginBlock();
    alignedNear_->BeginBlock();
    const int bands = nearBuffer_->num_bands();
    AecMobile_Process_Bands(echoCanceller_, nearBuffer_->split_bands(0), bands,
                            static_cast<int16_t>(nearBuffer_->num_frames_per_band()), nearBuffer_->split_bands(0),
                            alignedFar_->split_bands(0), alignedNear_->split_bands(0), nullptr, 1, 0);
    if (split) {
        nearBuffer_->MergeFrequencyBands();
        alignedFar_->MarkSplit();
        alignedFar_->MergeFrequencyBands();
        alignedNear_->MarkSplit();
        alignedNear_->MergeFrequencyBands();
    }
    alignedFar_->InterleaveTo(a.data_);
    alignedNear_->InterleaveTo(b.data_);
    ProcessAlignedNearendData(b);
    ProcessAlignedFarendData(a);
    AudioFrame* nearCopy = mixer_->NewMixFrame();
    AudioFrame* farCopy = mixer_->NewMixFrame();
    nearCopy->CopyFrom(b);
    farCopy->CopyFrom(a);
    mixer_->GetMixedFrame(&out);
    mixer_->DeleteMixFrame(nearCopy);
    mixer_->DeleteMixFrame(farCopy);
    ProcessMixedData(out);
    out.vad_activity_ = AudioFrame::kVadActive;
}

uint32_t AudioKalaok::GetDelay() {
    CriticalSectionScoped g(lock_.get());
    if (!enabled_ || !echoCanceller_) return 0xFFFFFFFFu;
    const int32_t d = AecMobile_getDelay(echoCanceller_);
    return d < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}
