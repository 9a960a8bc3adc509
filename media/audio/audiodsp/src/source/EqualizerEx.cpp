#include "media/audio/audiodsp/src/source/EqualizerEx.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ZQAudio {

const float CF[10] = {31.25f, 62.5f, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

EqualizerEx::EqualizerEx() { eq_set_bands_real(preamp_, gains_); }

void EqualizerEx::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    DspOutputDebugInfo("EqualizerEx(%u): SetEnabled %d.", UnitId(this), enabled ? 1 : 0);
}

void EqualizerEx::SetGain(int band, float gainDb) {
    if (band >= kBands) return;  // no such band
    if (band < 0)
        preamp_ = gainDb;
    else
        gains_[band] = gainDb;
    eq_set_bands_real(preamp_, gains_);
}

void EqualizerEx::eq_set_bands_real(double preampDb, const double* bandDb) {
    for (int k = 0; k < kBands; ++k) {
        const float x = static_cast<float>(bandDb[k] + preampDb) / 20.0f;
        const float g = static_cast<float>(std::pow(10.0, static_cast<double>(x)) - 1.0);
        for (int c = 0; c < kMaxChannels; ++c) g_[c][k] = g;
    }
}

void EqualizerEx::design(int sampleRate, int channels) {
    sampleRate_ = sampleRate;
    channels_ = channels;
    const double top = static_cast<float>(sampleRate) / 2.4556135244999995;
    bands_ = 0;
    while (bands_ < kBands && CF[bands_] <= top) ++bands_;
    for (int k = 0; k < bands_; ++k) {
        const float w = static_cast<float>(static_cast<float>(CF[k] / static_cast<float>(sampleRate)) * 2 * M_PI);
        const float t = std::tan(w * 1.2247449f * 0.5f);
        const float r = (1 - t) / (1 + t);
        a0_[k] = std::cos(w) * (1 + r);
        a1_[k] = -r;
        b0_[k] = (1 - r) * 0.5f;
        b1_[k] = -1.005f;
    }
}

void EqualizerEx::Flush() {
    for (int c = 0; c < kMaxChannels; ++c)
        for (int k = 0; k < kBands; ++k) wq0_[c][k] = wq1_[c][k] = 0;
}

void EqualizerEx::Process_float(float* data, int count) {
    const int channels = std::min(channels_, kMaxChannels);
    for (int c = 0; c < channels && c < count; ++c) {
        float* w0 = wq0_[c];
        float* w1 = wq1_[c];
        const float* g = g_[c];
        for (int i = c; i < count; i += channels_) {
            float y = data[i];
            for (int k = 0; k < bands_; ++k) {
                const float w = (b0_[k] * y + a0_[k] * w0[k]) + a1_[k] * w1[k];
                y = ((b1_[k] * w1[k] + w) * g[k]) + y;
                w1[k] = w0[k];
                w0[k] = w;
            }
            data[i] = y;
        }
    }
}

void EqualizerEx::Process(short* data, int count) {
    std::vector<float> work(data, data + count);
    Process_float(work.data(), count);
    for (int i = 0; i < count; ++i) {
        const float v = std::trunc(work[i]);
        data[i] = static_cast<short>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

void EqualizerEx::Process(int* data, int count) {
    std::vector<float> work(data, data + count);
    Process_float(work.data(), count);
    // Truncation, kept inside the integer range so a runaway value cannot
    // turn into an undefined conversion.
    for (int i = 0; i < count; ++i) data[i] = static_cast<int>(std::clamp(work[i], -2147483648.0f, 2147483520.0f));
}

int EqualizerEx::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    if (!enabled_) return 0;
    if (channels > kMaxChannels || channels < 1 || !data) return 0;  // outside the unit's range
    if (sampleRate != sampleRate_ || channels != channels_) design(sampleRate, channels);
    Process(data, samplesPerChannel * channels);
    return samplesPerChannel * channels;
}

int EqualizerEx::Process(int* data, int samplesPerChannel, int sampleRate, int channels, int, int) {
    if (!enabled_) return 0;
    if (channels > kMaxChannels || channels < 1 || !data) return 0;
    if (sampleRate != sampleRate_ || channels != channels_) design(sampleRate, channels);
    Process(data, samplesPerChannel * channels);
    return samplesPerChannel * channels;
}

}  // namespace ZQAudio
