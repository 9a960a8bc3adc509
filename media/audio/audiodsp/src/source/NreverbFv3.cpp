#include "media/audio/audiodsp/src/source/NreverbFv3.h"

#include <algorithm>
#include <cmath>

#include "media/audio/audiodsp/src/source/PlanarBlock.h"

NreverbFv3::NreverbFv3() : current_(&a_) {
    a_.setMuteOnChange(true);
    a_.setSampleRate(48000);
    b_.setMuteOnChange(true);
    b_.setSampleRate(48000);
    b_.setapfeedback(0.3f);
    SetParameter(NreverbFv3Parameter{});
}

int NreverbFv3::LimitInt32(int value) { return std::clamp(value, -32768, 32767); }

void NreverbFv3::SetParameter(NreverbFv3Parameter p) {
    parameter_ = p;
    const long factor = std::max(1L, static_cast<long>(std::ceil(p.factor)));
    const bool wantB = p.factor == 5.0f || p.factor - std::floor(p.factor) > 0.5f;
    if (wantB == modelA_) {
        current_ = wantB ? static_cast<fv3::nrev*>(&b_) : &a_;
        modelA_ = !wantB;
        current_->setSampleRate(static_cast<float>(sampleRate_));
        current_->mute();
    }
    if (current_->getOSFactor() != factor) {
        current_->setOSFactor(factor, kConverterType);
        current_->mute();
    }
    current_->setwet(p.wet);
    current_->setdry(p.dry);
    current_->setfeedback(p.feedback);
    current_->setdamp(p.damp1);
    current_->setdamp2(p.damp2);
    current_->setdamp3(p.damp3);
    current_->setrt60(p.reverbTime);
    current_->setwidth(p.width);
    current_->setPreDelay(p.delay);
}

template <typename Sample, typename In, typename Out>
int NreverbFv3::run(Sample* data, int frames, int sampleRate, int channels, In toFloat, Out fromFloat) {
    if (!enabled_) return 0;
    if (!data || frames < 1) return 0;
    if (sampleRate != sampleRate_) {
        sampleRate_ = sampleRate;
        current_->setSampleRate(static_cast<float>(sampleRate));
    }
    // Blocks beyond the buffers go through in pieces.
    RunPlanar(data, frames, channels, kMaxFrames, inL_, inR_, outL_, outR_, toFloat, fromFloat,
              [this](const float* il, const float* ir, float* ol, float* orr, int n) {
                  current_->processreplace(il, ir, ol, orr, n);
              });
    return frames;
}

int NreverbFv3::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    return run(
        data, samplesPerChannel, sampleRate, channels, [](short v) { return v * (1.0f / 32768.0f); },
        [](float v) {
            return static_cast<short>(LimitInt32(static_cast<int>(std::clamp(std::trunc(v * 32768.0f), -1e9f, 1e9f))));
        });
}

int NreverbFv3::Process(int* data, int samplesPerChannel, int sampleRate, int channels, int, int scaleBits) {
    const float down = std::ldexp(1.0f, -scaleBits), up = std::ldexp(1.0f, scaleBits);
    return run(
        data, samplesPerChannel, sampleRate, channels, [down](int v) { return static_cast<float>(v) * down; },
        [up](float v) { return static_cast<int>(std::clamp(std::trunc(v * up), -2147483648.0f, 2147483520.0f)); });
}
