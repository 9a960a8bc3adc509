#include "media/audio/audio_engine/karaoke/ETrebleBass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace {

struct Coefficients {
    double k1 = 0, c1 = 0, c2 = 0, k1b = 0, c1b = 0, c2b = 0;
};

Coefficients coefficientsFor(int rate) {
    if (rate == 44100) return {-0.95814538, -1.9361143, 0.93788421, -0.86678845, -1.8400651, 0.85890043};
    if (rate == 32000) return {-0.94276434, -1.9120766, 0.91539866, -0.82067877, -1.7759734, 0.81076688};
    return {};
}

int blockLengthFor(int rate) {
    if (rate == 48000) return 24;
    if (rate == 32000) return 16;
    return 22;
}

// Breakpoints at 1, 12, 25 and 50.
double interpolate(const double (&t)[4], int v) {
    static const int at[4] = {1, 12, 25, 50};
    if (v <= 0) return 0;
    int i = v < 12 ? 0 : (v < 25 ? 1 : 2);
    return t[i] + (t[i + 1] - t[i]) * static_cast<double>(v - at[i]) / static_cast<double>(at[i + 1] - at[i]);
}

const double kNegX[4] = {0, 0, 0, 0}, kNegY[4] = {0, 2, 4, 5}, kNegZ[4] = {0, -1, -2, -4};
const double kPosX[4] = {2.7, 4.3, 2.8, 3.6}, kPosY[4] = {2.7, 2.7, -0.28, -1.1}, kPosZ[4] = {2.5, 5.4, 5.7, 8.7};

// One section: a first-order and a second-order all-pass mixed by G.
struct Section {
    double a1 = 0, a2 = 0;  // input at n-1, n-2
    double A1 = 0;          // first-order output at n-1
    double B1 = 0, B2 = 0;  // second-order output at n-1, n-2
    double run(double a, double k1, double c1, double c2, double g) {
        const double A = k1 * (a - A1) + a1;
        const double B = c2 * (a - B2) + c1 * (a1 - B1) + a2;
        a2 = a1;
        a1 = a;
        A1 = A;
        B2 = B1;
        B1 = B;
        return B * (g / 2 - 0.5) + A * (g / 2 + 0.5);
    }
};

}  // namespace

struct ETrebleBass::State {
    int rate = 0, channels = 0, value = 0;
    int blockLength = 22, frameCounter = 0, blockCounter = 0;
    Section s1[2], s2[2];
    double H = 0, inputGain = 1.0, makeUpGain = 1.0;
    double L1 = 0, L2 = 0, L3 = 0, G1 = 1.0, G2 = 1.0, Gout = 1.0;
    Coefficients k;

    void control() {
        double X = 0, Y = 0, Z = 0;
        if (value > 0) {
            X = interpolate(kPosX, value), Y = interpolate(kPosY, value), Z = interpolate(kPosZ, value);
        } else if (value < 0) {
            X = interpolate(kNegX, -value), Y = interpolate(kNegY, -value), Z = interpolate(kNegZ, -value);
        }
        H = 0.96723163 * H + 0.03276839 * std::max({X, Y, Z, 0.0});
        inputGain = std::pow(10.0, -H / 20);
        makeUpGain = 1.0 / inputGain;
        L1 = 0.9394131 * L1 + 0.060586937 * (X - Y);
        L2 = 0.9394131 * L2 + 0.060586937 * (Y - Z);
        L3 = 0.9394131 * L3 + 0.060586937 * Z;
        G1 = std::pow(10.0, L1 / 20);
        G2 = std::pow(10.0, L2 / 20);
        Gout = std::pow(10.0, L3 / 20);
    }
};

ETrebleBass::ETrebleBass(int sampleRate, int channels) : rate_(sampleRate), channels_(channels) {
    if ((sampleRate != 44100 && sampleRate != 32000) || channels > 2)
        OutputDebugInfo("ETrebleBass(%u): error, not supported samplrate %d or channel %d.", LogTag(this), sampleRate,
                        channels);
    CreateTrebleBass();
}

ETrebleBass::~ETrebleBass() = default;

ETrebleBass::State* ETrebleBass::CreateTrebleBass() {
    state_ = std::make_unique<State>();
    state_->rate = rate_;
    state_->channels = channels_;
    state_->blockLength = blockLengthFor(rate_);
    state_->k = coefficientsFor(rate_);
    return state_.get();
}

void ETrebleBass::FreeTrebleBass() { state_.reset(); }

bool ETrebleBass::SetEnable(bool enable) {
    if (enable != enabled_) {
        if (enable)
            CreateTrebleBass();
        else
            FreeTrebleBass();
        enabled_ = enable;
    }
    OutputDebugInfo("ETrebleBass(%u): enable %d.", LogTag(this), enable ? 1 : 0);
    return true;
}

int ETrebleBass::SetValue(int value) {
    if (!enabled_ || !state_) return -1;
    if (value < -50 || value > 50) return -2;
    state_->value = value;
    return 0;
}

double ETrebleBass::InputGain() const { return state_ ? state_->inputGain : 1.0; }
double ETrebleBass::OutputGain() const { return state_ ? state_->Gout : 1.0; }

void ETrebleBass::Process(float* data, int frames, int, int, float* makeUp) {
    if (!enabled_ || !state_ || !data) return;
    State& s = *state_;
    // Beyond two channels the further channels pass unfiltered.
    const int ch = std::max(1, channels_);
    const int filtered = std::min(ch, 2);
    for (int n = 0; n < frames; ++n) {
        for (int c = 0; c < ch; ++c) {
            float& x = data[n * ch + c];
            if (makeUp) makeUp[n * ch + c] = static_cast<float>(s.makeUpGain);
            if (c >= filtered) continue;
            const double a = static_cast<double>(x) * (makeUp ? s.inputGain : 1.0);
            const double e = s.s1[c].run(a, s.k.k1, s.k.c1, s.k.c2, s.G1);
            const double f = s.s2[c].run(e, s.k.k1b, s.k.c1b, s.k.c2b, s.G2);
            x = static_cast<float>(f * s.Gout);
        }
        if (++s.frameCounter >= s.blockLength) {
            s.frameCounter = 0;
            if (++s.blockCounter >= 10) {
                s.blockCounter = 0;
                s.control();
            }
        }
    }
}

void ETrebleBass::Process(int32_t* data, int samplesPerChannel, int sampleRate, int channels) {
    if (!enabled_ || !state_ || !data || samplesPerChannel <= 0) return;
    const size_t n = static_cast<size_t>(samplesPerChannel) * static_cast<size_t>(std::max(1, channels_));
    std::vector<float> f(n), makeUp(n, 1.0f);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<float>(data[i]);
    Process(f.data(), samplesPerChannel, sampleRate, channels, makeUp.data());
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<int32_t>(f[i] * makeUp[i]);
}
