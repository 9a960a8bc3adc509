#include "media/audio/audiodsp/src/source/Limiter.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kTiny = 2.2250739e-38f;
constexpr double kLog10FullScale = 4.515449934959718;  // log10 32768
}  // namespace

void Limiter::LimiterInit(float thresholdDb, int sampleRate, int channels) {
    sampleRate_ = sampleRate;
    channels_ = channels;
    threshold_ = thresholdDb / 20.0f;
    knee_ = 0.5f;
    ratio_ = 25;
    attack_ = 0.0002f;
    release_ = 0.06f;
    attackCoef_ = std::exp(-5000.0f / static_cast<float>(sampleRate));
    releaseCoef_ = std::exp(-16.666668f / static_cast<float>(sampleRate));
    peak_ = state_ = 0;
}

float Limiter::reduction(float x) const {
    const float d = x - threshold_;
    if (2 * d < -knee_) return 0;
    if (2 * d > knee_) return d;
    const float k = x - (threshold_ - knee_ / 2);
    return k * k / (2 * knee_);
}

// One detector step for a level in bels; returns the smoothed reduction.
float Limiter::step(float x) {
    const float r = reduction(x);
    peak_ = r > peak_ ? r : r + (peak_ - r) * releaseCoef_;
    state_ = peak_ + (state_ - peak_) * attackCoef_;
    return state_;
}

void Limiter::process2(short* samples, float gain, int frames) {
    if (!samples || frames < 1 || (channels_ != 1 && channels_ != 2)) return;
    auto apply = [](short v, float factor) {
        const float y = v * factor;
        if (y > 32767.0f) return short{32767};
        if (y < -32768.0f) return short{-32768};
        return static_cast<short>(y);
    };
    for (int i = 0; i < frames; ++i) {
        short* frame = samples + static_cast<size_t>(i) * channels_;
        float a = std::fabs(static_cast<float>(frame[0])) * gain;
        if (channels_ == 2) a = std::max(a, std::fabs(static_cast<float>(frame[1])) * gain);
        const float x = static_cast<float>(std::log10(a + kTiny) - kLog10FullScale);
        const float factor = std::pow(10.0f, -step(x)) * gain;
        for (int c = 0; c < channels_; ++c) frame[c] = apply(frame[c], factor);
    }
}

void Limiter::process(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        left[i] *= 32768.0f;
        right[i] *= 32768.0f;
        const float a = std::max(std::fabs(left[i]), std::fabs(right[i]));
        const float x = static_cast<float>(std::log10(a + kTiny) - kLog10FullScale);
        const float factor = std::pow(10.0f, -step(x));
        left[i] *= factor;
        right[i] *= factor;
    }
}
