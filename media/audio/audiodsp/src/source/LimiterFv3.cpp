#include "media/audio/audiodsp/src/source/LimiterFv3.h"

#include <algorithm>
#include <cmath>

#include "media/audio/audiodsp/src/source/PlanarBlock.h"

limiter_fv3::limiter_fv3() {
    model_.setSampleRate(48000);
    SetParameter(LimiterParameter{});
}

int limiter_fv3::LimitInt32(int value) { return std::clamp(value, -32768, 32767); }

void limiter_fv3::SetParameter(LimiterParameter p) {
    parameter_ = p;
    model_.setCeiling(p.fCeiling);
    model_.setThreshold(p.fCeiling + p.fThreshold);
    model_.setRelease(p.fRelease);
    model_.setAttack(p.fAttack);
    model_.setLookahead(p.fLookahead);
    model_.setLookaheadRatio(p.fLookaheadRatio);
    model_.setRMS(p.fRMS);
    model_.setStereoLink(p.fStLink > 0.5f);
    inputGain_ = fv3::utils::dB2R(p.fPreGain);
    model_.mute();
}

template <typename Sample, typename In, typename Out>
int limiter_fv3::run(Sample* data, int frames, int sampleRate, int channels, In toFloat, Out fromFloat) {
    if (!enabled_) return 0;
    if (!data || frames < 1) return 0;
    if (sampleRate != sampleRate_) {
        sampleRate_ = sampleRate;
        model_.setSampleRate(static_cast<float>(sampleRate));
        model_.mute();
    }
    const float gain = inputGain_;
    // Blocks beyond the buffers go through in pieces.
    RunPlanar(
        data, frames, channels, kMaxFrames, inL_, inR_, outL_, outR_,
        [&toFloat, gain](Sample v) { return toFloat(v) * gain; }, fromFloat,
        [this](const float* il, const float* ir, float* ol, float* orr, int n) {
            model_.processreplace(il, ir, ol, orr, n);
        });
    return frames;
}

int limiter_fv3::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    return run(
        data, samplesPerChannel, sampleRate, channels, [](short v) { return v * (1.0f / 32768.0f); },
        [](float v) {
            const double s = std::trunc(static_cast<double>(v) * 32768.0);
            return static_cast<short>(std::clamp(s, -32768.0, 32767.0));
        });
}

int limiter_fv3::Process(int* data, int samplesPerChannel, int sampleRate, int channels, int, int scaleBits) {
    const float down = std::ldexp(1.0f, -scaleBits), up = std::ldexp(1.0f, scaleBits);
    return run(
        data, samplesPerChannel, sampleRate, channels, [down](int v) { return static_cast<float>(v) * down; },
        [up](float v) {
            const double s = std::trunc(static_cast<double>(v) * up);
            return static_cast<int>(std::clamp(s, -2147483648.0, 2147483647.0));
        });
}
