#include "media/audio/audio_engine/core/detectors/Drc.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kEnv = 0.995f, kAttack = 0.998f, kRelease = 0.9999f;
}

int16_t Drc::SaturateValue(float v) {
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

bool Drc::SetParameter(float t, float f, float m) {
    if (t > f || m < 0) return false;
    thresholdTerm_ = static_cast<float>((t * -2) / 6.0206 - 1);
    fullScaleTerm_ = static_cast<float>(-f / 6.0206);
    makeUpGain_ = m;
    slope_ = thresholdTerm_ > 0 ? fullScaleTerm_ / (2 * thresholdTerm_ + 1)
                                : fullScaleTerm_ / ((thresholdTerm_ + 1) * (thresholdTerm_ + 1));
    return true;
}

void Drc::Process(int16_t* samples, int channels, int frames) {
    if (!enabled_ || frames < 1 || !samples || (channels != 1 && channels != 2)) return;
    for (int i = 0; i < frames; ++i) {
        int16_t* frame = samples + i * channels;
        float p;
        if (channels == 2) {
            const float l = frame[0] / 32768.0f, r = frame[1] / 32768.0f;
            p = l * l + r * r;
        } else {
            const float s = frame[0] / 32768.0f;
            p = 2 * s * s;
        }
        envelope_ = kEnv * envelope_ + (1.0f - kEnv) * p;
        // The logarithm of a silent envelope is minus infinity: the maximum
        // turns it into no compression.
        const float x = std::max(0.0f, static_cast<float>(std::log(envelope_) / 0.6931 + thresholdTerm_));
        if (x > gainState_)
            gainState_ = kAttack * gainState_ + (1.0f - kAttack) * x;
        else
            gainState_ = kRelease * gainState_ + (1.0f - kRelease) * x;
        const float y = gainState_ > 1 ? slope_ * (2 * gainState_ - 1) : slope_ * gainState_ * gainState_;
        const float gain = std::exp2(-y) * makeUpGain_;
        for (int c = 0; c < channels; ++c) frame[c] = SaturateValue(frame[c] * gain);
    }
}
