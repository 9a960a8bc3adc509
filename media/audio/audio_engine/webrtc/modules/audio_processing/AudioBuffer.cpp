#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioBuffer.h"

#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace zqwebrtc {

AudioBuffer::AudioBuffer(int frames, int channels)
    : frames_(frames),
      channels_(channels),
      bands_(frames >= 320 ? 2 : 1),
      data_(channels, std::vector<int16_t>(frames, 0)),
      low_(channels, std::vector<int16_t>(frames / (frames >= 320 ? 2 : 1), 0)),
      high_(channels, std::vector<int16_t>(frames / (frames >= 320 ? 2 : 1), 0)),
      bandPtrs_(2, nullptr),
      analysisState_(channels * 2, std::vector<int32_t>(6, 0)),
      synthesisState_(channels * 2, std::vector<int32_t>(6, 0)),
      mixed_(frames / (frames >= 320 ? 2 : 1), 0) {}

void AudioBuffer::BeginBlock() {
    split_ = false;
    referenceValid_ = false;
    activity_ = kVadUnknown;
}

void AudioBuffer::DeinterleaveFrom(const int16_t* in) {
    for (int i = 0; i < frames_; ++i)
        for (int c = 0; c < channels_; ++c) data_[c][i] = in[i * channels_ + c];
    BeginBlock();
}

void AudioBuffer::DeinterleaveMixedFrom(const int16_t* in, int channels) {
    if (channels <= 1 || channels_ != 1) return DeinterleaveFrom(in);
    for (int i = 0; i < frames_; ++i) {
        int32_t sum = 0;
        for (int c = 0; c < channels; ++c) sum += in[i * channels + c];
        data_[0][i] = static_cast<int16_t>(sum / channels);
    }
    BeginBlock();
}

void AudioBuffer::InterleaveTo(int16_t* out) const {
    for (int i = 0; i < frames_; ++i)
        for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = data_[c][i];
}

void AudioBuffer::SplitIntoFrequencyBands() {
    if (bands_ == 1) return;
    for (int c = 0; c < channels_; ++c)
        WebRtcSpl_AnalysisQMF(data_[c].data(), static_cast<size_t>(frames_), low_[c].data(), high_[c].data(),
                              analysisState_[2 * c].data(), analysisState_[2 * c + 1].data());
    split_ = true;
}

void AudioBuffer::MergeFrequencyBands() {
    if (bands_ == 1 || !split_) return;
    for (int c = 0; c < channels_; ++c)
        WebRtcSpl_SynthesisQMF(low_[c].data(), high_[c].data(), static_cast<size_t>(frames_ / 2), data_[c].data(),
                               synthesisState_[2 * c].data(), synthesisState_[2 * c + 1].data());
    split_ = false;
}

int16_t* AudioBuffer::split_band(int ch, int band) {
    if (bands_ == 1) return data_[ch].data();
    return band == 0 ? low_[ch].data() : high_[ch].data();
}

int16_t* const* AudioBuffer::split_bands(int ch) {
    bandPtrs_[0] = split_band(ch, 0);
    bandPtrs_[1] = bands_ > 1 ? split_band(ch, 1) : nullptr;
    return bandPtrs_.data();
}

void AudioBuffer::CopyLowPassToReference() {
    reference_.resize(channels_);
    for (int c = 0; c < channels_; ++c) {
        const int16_t* low = split_band(c, 0);
        reference_[c].assign(low, low + num_frames_per_band());
    }
    referenceValid_ = true;
}

const int16_t* AudioBuffer::low_pass_reference(int ch) const {
    return referenceValid_ ? reference_[ch].data() : nullptr;
}

const int16_t* AudioBuffer::mixed_low_pass_data() {
    if (channels_ == 1) return split_band(0, 0);
    const int n = num_frames_per_band();
    for (int i = 0; i < n; ++i) {
        int32_t sum = 0;
        for (int c = 0; c < channels_; ++c) sum += split_band(c, 0)[i];
        mixed_[i] = static_cast<int16_t>(sum / channels_);
    }
    return mixed_.data();
}

}  // namespace zqwebrtc
