#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioBuffer.h"

#include <algorithm>

namespace zqwebrtc {

AudioBuffer::AudioBuffer(int frames, int channels) : AudioBuffer(frames, channels, frames, channels, frames) {}

AudioBuffer::AudioBuffer(int inputFrames, int inputChannels, int processFrames, int processChannels, int outputFrames)
    : inputFrames_(inputFrames),
      inputChannels_(inputChannels),
      processFrames_(processFrames),
      processChannels_(processChannels),
      outputFrames_(outputFrames),
      frame_(std::make_unique<webrtc::AudioFrame>()) {
    build(inputChannels);
}

AudioBuffer::~AudioBuffer() = default;

void AudioBuffer::build(int inputChannels) {
    inputChannels_ = inputChannels;
    buffer_.reset();
    buffer_ = std::make_unique<webrtc::AudioBuffer>(static_cast<size_t>(inputFrames_), inputChannels_,
                                                    static_cast<size_t>(processFrames_), processChannels_,
                                                    static_cast<size_t>(outputFrames_));
    split_ = false;
    activity_ = kVadUnknown;
}

void AudioBuffer::BeginBlock() {
    buffer_->InitForNewData();
    split_ = false;
    activity_ = kVadUnknown;
}

void AudioBuffer::DeinterleaveFrom(const int16_t* in) {
    std::copy(in, in + static_cast<size_t>(inputFrames_) * static_cast<size_t>(inputChannels_), frame_->data_);
    buffer_->DeinterleaveFrom(frame_.get());
    split_ = false;
    activity_ = kVadUnknown;
}

void AudioBuffer::DeinterleaveMixedFrom(const int16_t* in, int channels) {
    if (channels != inputChannels_ && channels >= processChannels_) build(channels);
    DeinterleaveFrom(in);
}

void AudioBuffer::InterleaveTo(int16_t* out) const {
    frame_->num_channels_ = num_channels();
    buffer_->InterleaveTo(frame_.get(), true);
    std::copy(frame_->data_, frame_->data_ + static_cast<size_t>(outputFrames_) * static_cast<size_t>(num_channels()),
              out);
}

void AudioBuffer::CopyFrom(const float* const* planes, int inputRate) {
    const webrtc::StreamConfig config(inputRate, inputChannels_, false);
    buffer_->CopyFrom(planes, config);
    split_ = false;
    activity_ = kVadUnknown;
}

void AudioBuffer::CopyTo(int outputRate, float* const* planes) {
    const webrtc::StreamConfig config(outputRate, processChannels_, false);
    buffer_->CopyTo(config, planes);
}

void AudioBuffer::SplitIntoFrequencyBands() {
    if (num_bands() == 1) return;
    buffer_->SplitIntoFrequencyBands();
    split_ = true;
}

void AudioBuffer::MergeFrequencyBands() {
    if (num_bands() == 1 || !split_) return;
    buffer_->MergeFrequencyBands();
    split_ = false;
}

void AudioBuffer::set_activity(VadActivity a) {
    activity_ = a;
    buffer_->set_activity(a == kVadActive    ? webrtc::AudioFrame::kVadActive
                          : a == kVadPassive ? webrtc::AudioFrame::kVadPassive
                                             : webrtc::AudioFrame::kVadUnknown);
}

}  // namespace zqwebrtc
