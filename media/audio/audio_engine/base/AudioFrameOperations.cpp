#include "media/audio/audio_engine/base/AudioFrameOperations.h"

#include <cstring>

namespace zqwebrtc {

void AudioFrameOperations::MonoToStereo(const int16_t* src, int n, int16_t* dst) {
    // Backwards, so that src and dst may be the same buffer.
    for (int i = n - 1; i >= 0; --i) {
        int16_t s = src[i];
        dst[2 * i] = s;
        dst[2 * i + 1] = s;
    }
}

int AudioFrameOperations::MonoToStereo(AudioFrame* frame) {
    if (frame->num_channels_ != 1) return -1;
    if (2 * frame->samples_per_channel_ >= AudioFrame::kMaxDataSizeSamples) return -1;
    int16_t tmp[AudioFrame::kMaxDataSizeSamples];
    std::memcpy(tmp, frame->data_, sizeof(int16_t) * frame->samples_per_channel_);
    MonoToStereo(tmp, frame->samples_per_channel_, frame->data_);
    frame->num_channels_ = 2;
    return 0;
}

void AudioFrameOperations::StereoToMono(const int16_t* src, int n, int16_t* dst) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<int16_t>((static_cast<int32_t>(src[2 * i]) + src[2 * i + 1]) >> 1);
}

int AudioFrameOperations::StereoToMono(AudioFrame* frame) {
    if (frame->num_channels_ != 2) return -1;
    StereoToMono(frame->data_, frame->samples_per_channel_, frame->data_);
    frame->num_channels_ = 1;
    return 0;
}

void AudioFrameOperations::SwapStereoChannels(AudioFrame* frame) {
    if (frame->num_channels_ != 2) return;
    for (int i = 0; i < frame->samples_per_channel_ * 2; i += 2) {
        int16_t t = frame->data_[i];
        frame->data_[i] = frame->data_[i + 1];
        frame->data_[i + 1] = t;
    }
}

void AudioFrameOperations::Mute(AudioFrame& frame) {
    const int n = frame.samples_per_channel_ * frame.num_channels_;
    if (n > 0) std::memset(frame.data_, 0, sizeof(int16_t) * n);
}

int AudioFrameOperations::Scale(float left, float right, AudioFrame& frame) {
    if (frame.num_channels_ != 2) return -1;
    for (int i = 0; i < frame.samples_per_channel_; ++i) {
        // The product wraps to 16 bits by design: callers scale by at most 1.
        frame.data_[2 * i] = static_cast<int16_t>(static_cast<int32_t>(left * frame.data_[2 * i]));
        frame.data_[2 * i + 1] = static_cast<int16_t>(static_cast<int32_t>(right * frame.data_[2 * i + 1]));
    }
    return 0;
}

int AudioFrameOperations::ScaleWithSat(float scale, AudioFrame& frame) {
    int n = frame.samples_per_channel_ * frame.num_channels_;
    for (int i = 0; i < n; ++i) {
        int32_t v = static_cast<int32_t>(scale * frame.data_[i]);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        frame.data_[i] = static_cast<int16_t>(v);
    }
    return 0;
}

}  // namespace zqwebrtc
