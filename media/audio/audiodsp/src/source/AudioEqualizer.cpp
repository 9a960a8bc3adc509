#include "media/audio/audiodsp/src/source/AudioEqualizer.h"

#include <algorithm>
#include <cmath>

void AudioEqualizer::Audio_Equalizer_init(int rate) {
    rate_ = rate;
    for (int k = 0; k < kBands; ++k) Audio_Equalizer_set(k, 0, 100.0 * k, 1.414);
}

void AudioEqualizer::Audio_set_eqValue(int band) {
    if (band < 0 || band >= kBands || rate_ <= 0) return;
    Band& b = bands_[band];
    b.V0 = std::pow(10.0, b.gain / 20);
    b.H0 = b.V0 - 1;
    b.wc = 2 * b.fc / rate_;
    b.fb = b.q > 0 ? b.fc / b.q : b.fc;
    b.wb = 2 * b.fb / rate_;
    const double t = std::tan(M_PI * b.wb / 2);
    b.c = b.gain >= 0 ? (t - 1) / (t + 1) : (t - b.V0) / (t + b.V0);
    b.d = -std::cos(M_PI * b.wc);
    for (auto& ch : b.state) ch[0] = ch[1] = 0;
}

void AudioEqualizer::Audio_Equalizer_set(int band, double gain, double fc, double q) {
    if (band < 0 || band >= kBands) return;
    bands_[band].gain = std::clamp(gain, -20.0, 20.0);
    bands_[band].fc = fc;
    bands_[band].q = q;
    Audio_set_eqValue(band);
}

void AudioEqualizer::Audio_Equalizer_setG(int band, double gain) {
    if (band < 0 || band >= kBands) return;
    bands_[band].gain = std::clamp(gain, -20.0, 20.0);
    Audio_set_eqValue(band);
}

void AudioEqualizer::Audio_Equalizer_setFc(int band, double fc) {
    if (band < 0 || band >= kBands) return;
    bands_[band].fc = fc;
    Audio_set_eqValue(band);
}

void AudioEqualizer::Audio_Equalizer_setQ(int band, double q) {
    if (band < 0 || band >= kBands) return;
    bands_[band].q = q;
    Audio_set_eqValue(band);
}

void AudioEqualizer::Audio_Equalizer(int channel, int band, double* x, int count) {
    if (band < 0 || band >= kBands || channel < 0 || channel > 1) return;
    Band& b = bands_[band];
    double& h1 = b.state[channel][0];
    double& h2 = b.state[channel][1];
    for (int i = 0; i < count; ++i) {
        const double h = x[i] - (1 - b.c) * b.d * h1 + b.c * h2;
        const double a = (1 - b.c) * b.d * h1 - b.c * h + h2;
        h2 = h1;
        h1 = h;
        x[i] = x[i] + (b.H0 / 2) * (x[i] - a);
    }
}

void AudioEqualizer::Audio_Equalizer_Mono(double* samples, int count) {
    for (int k = 0; k < kBands; ++k) Audio_Equalizer(0, k, samples, count);
}
