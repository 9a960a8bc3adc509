#include "media/audio/audiodsp/src/source/AudioExciterFilter.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {
struct SlotDefault {
    int pass, kind;
    double frequency;
};
const SlotDefault kDefaults[AudioExciterFilter::kSlots] = {
    {1, 2, 100}, {0, 2, 15000}, {0, 4, 200}, {1, 4, 200},  {0, 4, 1000}, {1, 4, 1000}, {0, 4, 1000}, {1, 4, 1000},
    {1, 4, 60},  {0, 4, 200},   {1, 4, 200}, {0, 4, 2000}, {1, 4, 2000}, {0, 4, 2000}, {1, 4, 2000},
};
}  // namespace

void AudioExciterFilter::Audio_Filter_Init(int rate) {
    rate_ = rate;
    for (int s = 0; s < kSlots; ++s) {
        slots_[s] = Slot{};
        slots_[s].pass = kDefaults[s].pass;
        Audio_BA_Set(kDefaults[s].kind, s, kDefaults[s].frequency);
    }
}

void AudioExciterFilter::Audio_BA_Set(int kind, int slot, double f) {
    if (slot < 0 || slot >= kSlots) return;
    Slot& s = slots_[slot];
    s.kind = kind;
    if (kind <= 0 || rate_ <= 0) return;
    const double fs = rate_;
    const bool high = s.pass != 0;
    if (kind == 1) {
        const double K = std::tan(1.6 * M_PI * f / fs), c = (K - 1) / (K + 1);
        s.a1 = c;
        s.a2 = 0;
        s.b0 = high ? (1 - c) / 2 : (1 + c) / 2;
        s.b1 = high ? (c - 1) / 2 : (1 + c) / 2;
        s.b2 = 0;
        return;
    }
    double K;
    if (kind == 2)
        K = high ? std::tan(M_PI * f * 1.3 / fs) : std::tan(M_PI * f / (1.3 * fs));
    else
        K = std::tan(M_PI * f / fs);
    const double D = 1 + std::sqrt(2.0) * K + K * K;
    s.a1 = 2 * (K * K - 1) / D;
    s.a2 = (1 - std::sqrt(2.0) * K + K * K) / D;
    if (high) {
        s.b0 = 1 / D;
        s.b1 = -2 * s.b0;
    } else {
        s.b0 = K * K / D;
        s.b1 = 2 * s.b0;
    }
    s.b2 = s.b0;
}

void AudioExciterFilter::Audio_ACrossFrequencySet(int kind, double f) {
    for (int s : {2, 3}) Audio_BA_Set(kind, s, f);
}
void AudioExciterFilter::Audio_BCrossFrequencySet(int kind, double f) {
    for (int s : {4, 5, 6, 7}) Audio_BA_Set(kind, s, f);
}
void AudioExciterFilter::Audio_CCrossFrequencySet(int kind, double f) {
    for (int s : {9, 10}) Audio_BA_Set(kind, s, f);
}
void AudioExciterFilter::Audio_DCrossFrequencySet(int kind, double f) {
    for (int s : {11, 12, 13, 14}) Audio_BA_Set(kind, s, f);
}

void AudioExciterFilter::Audio_Filter(int slot, int channel, const double* in, double* out, int count) {
    if (slot < 0 || slot >= kSlots || channel < 0 || channel >= kChannels) return;
    Slot& s = slots_[slot];
    const int stages = s.kind <= 2 ? 1 : s.kind <= 4 ? 2 : 3;
    if (out != in) std::memmove(out, in, sizeof(double) * static_cast<size_t>(count > 0 ? count : 0));
    for (int st = 0; st < stages; ++st) {
        double* w = s.state[channel][st];
        for (int i = 0; i < count; ++i) {
            const double x = out[i];
            const double v = x - s.a1 * w[0] - s.a2 * w[1];
            out[i] = s.b0 * v + s.b1 * w[0] + s.b2 * w[1];
            w[1] = w[0];
            w[0] = v;
        }
    }
}
