#include "media/audio/audiodsp/src/source/VoiceEffectStages.h"

#include <algorithm>
#include <cmath>

namespace {

struct EchoType {
    float delay, decay;
    bool emphasis;
};
const EchoType kEchoTypes[4] = {
    {0.2f, 0.4f, false}, {0.027f, 0.65f, true}, {0.01f, 0.65f, true}, {0.066f, 0.45f, false}};

// The sweep of echo lengths is one slow cosine turn from 432 samples down to
// 112 and back. The table the effect was tuned with rounds a few entries the
// other way: it rests at 432 for exactly eight entries at each end (the
// rounded cosine reaches 432 one entry further on each side) and has 159 at
// entry 240. Those entries are set as tuned; the rest is the rounded cosine.
struct Sweep {
    short v[EffectEcho::kSweep];
    Sweep() {
        for (int i = 0; i < EffectEcho::kSweep; ++i)
            v[i] = static_cast<short>(std::lround(272 + 160 * std::cos(2 * M_PI * i / 639)));
        v[8] = v[EffectEcho::kSweep - 9] = 431;
        v[240] = 159;
    }
};
const Sweep kSweepTable;

inline short limit16(double v) { return static_cast<short>(std::clamp(std::trunc(v), -32768.0, 32767.0)); }

}  // namespace

EffectEcho::EffectEcho(int sampleRate, int type) : type_(std::clamp(type, 0, 3)), rate_(sampleRate) {
    delay_ = kEchoTypes[type_].delay;
    decay_ = kEchoTypes[type_].decay;
    // Lengths are kept in 16 bits; a longer delay is held at the largest.
    length_ = maxLength_ = static_cast<short>(std::clamp(static_cast<long>(delay_ * rate_), 1L, 32767L));
    first_.assign(static_cast<size_t>(maxLength_), 0.0f);
    second_.assign(static_cast<size_t>(maxLength_), 0.0f);
}

void EffectEcho::_UpdateParameters() {
    if (type_ != 1 || counter_ % 20 != 0) return;
    index_ = index_ == kSweep - 1 ? 0 : index_ + 1;
    length_ = std::min(kSweepTable.v[index_], maxLength_);
}

void EffectEcho::_PreEmphasis(short* samples, short count) {
    for (int i = 0; i < count; ++i) {
        const short x = samples[i];
        samples[i] = limit16(static_cast<float>(x - 0.97f * previous_));
        previous_ = x;
    }
}

void EffectEcho::_ProcessOnce(short* samples, short count, std::vector<float>& buffer, short& position) {
    for (int i = 0; i < count; ++i) {
        if (position >= length_) position = 0;
        const float v = static_cast<float>(buffer[static_cast<size_t>(position)] * decay_ + samples[i]);
        buffer[static_cast<size_t>(position)] = v;
        samples[i] = limit16(v);
        ++position;
    }
}

int EffectEcho::ProcessBlock(short* samples, short count) {
    ++counter_;
    _UpdateParameters();
    const bool twoPasses = kEchoTypes[type_].emphasis;
    if (twoPasses) _PreEmphasis(samples, count);
    _ProcessOnce(samples, count, first_, firstPos_);
    if (twoPasses) _ProcessOnce(samples, count, second_, secondPos_);
    return count;
}

EffectPhaser::EffectPhaser(short sampleRate) : rate_(sampleRate) {}

int EffectPhaser::ProcessBlock(const short* input, short* output, short count) {
    const int stages = std::clamp(stages_, 1, kMaxStages);
    for (int j = stagesInUse_; j < stages; ++j) state_[j] = 0;
    stagesInUse_ = stages;
    step_ = 2 * frequency_ * M_PI / rate_;
    phase_ = startPhase_ * M_PI / 180;
    outGain_ = std::pow(10.0, outGainDb_ / 20);
    for (int i = 0; i < count; ++i) {
        const double in = input[i] * (1.0 / 32768);
        const short old = counter_;
        counter_ = static_cast<short>(static_cast<unsigned short>(counter_) + 1);
        if (old % 20 == 0) {
            const double s = (std::cos(counter_ * step_ + phase_) + 1) / 2;
            gain_ = 1 - depth_ * (std::expm1(4 * s) / std::expm1(4.0)) / 255;
        }
        double m = in + feedbackOut_ * feedback_ / 101;
        for (int j = 0; j < stages; ++j) {
            const double t = state_[j];
            state_[j] = gain_ * t + m;
            m = t - gain_ * state_[j];
        }
        feedbackOut_ = m;
        output[i] = limit16((in * (255 - dryWet_) + m * dryWet_) * outGain_ / 255 * 32768);
    }
    return count;
}

EffectTremolo::EffectTremolo(short sampleRate) : rate_(sampleRate) {}

int EffectTremolo::ProcessBlock(short* samples, short count) {
    const float step = static_cast<float>(2 * M_PI / rate_ * frequency_);
    for (int i = 0; i < count; ++i) {
        const float g = static_cast<float>(static_cast<float>(std::sin(phase_)) * depth_ / 2 + (1 - depth_ / 2));
        samples[i] = limit16(static_cast<float>(samples[i] * g));
        phase_ += step;
        if (phase_ >= 2 * M_PI)
            phase_ -= 2 * M_PI;
        else if (phase_ < 0)
            phase_ += 2 * M_PI;
    }
    return count;
}
