#pragma once
// One block of interleaved signed 16-bit PCM as it travels between the device
// layer, the engine core and the processing chain (10 ms per block).

#include <cstdint>
#include <cstring>

namespace zqwebrtc {

class AudioFrame {
public:
    static constexpr int kMaxDataSizeSamples = 5292;  // over all channels

    enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2, kVadHangover = 3 };

    AudioFrame() { std::memset(data_, 0, sizeof data_); }

    // Copies samples per channel x channels samples and the format and timing fields.
    void CopyFrom(const AudioFrame& src) {
        if (this == &src) return;
        samples_per_channel_ = src.samples_per_channel_;
        num_channels_ = src.num_channels_;
        sample_rate_hz_ = src.sample_rate_hz_;
        vad_activity_ = src.vad_activity_;
        timestamp_ = src.timestamp_;
        elapsed_time_ms_ = src.elapsed_time_ms_;
        ntp_time_ms_ = src.ntp_time_ms_;
        int n = samples_per_channel_ * num_channels_;
        if (n > kMaxDataSizeSamples) n = kMaxDataSizeSamples;
        if (n > 0) std::memcpy(data_, src.data_, static_cast<size_t>(n) * sizeof(int16_t));
    }

    // Sets the format and copies data (or zeroes when data is null).
    void UpdateFrame(const int16_t* data, int samplesPerChannel, int sampleRateHz, int channels) {
        samples_per_channel_ = samplesPerChannel;
        sample_rate_hz_ = sampleRateHz;
        num_channels_ = channels;
        int n = samplesPerChannel * channels;
        if (n > kMaxDataSizeSamples) n = kMaxDataSizeSamples;
        if (n <= 0) return;
        if (data)
            std::memcpy(data_, data, static_cast<size_t>(n) * sizeof(int16_t));
        else
            std::memset(data_, 0, static_cast<size_t>(n) * sizeof(int16_t));
    }

    int16_t data_[kMaxDataSizeSamples];
    int samples_per_channel_ = 0;
    int num_channels_ = 1;
    int sample_rate_hz_ = 0;
    VADActivity vad_activity_ = kVadUnknown;
    uint32_t timestamp_ = 0;
    int64_t elapsed_time_ms_ = -1;
    int64_t ntp_time_ms_ = -1;
};

}  // namespace zqwebrtc
