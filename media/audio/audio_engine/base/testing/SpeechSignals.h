#pragma once
// Synthetic test signals for the audio processing tests: a speech-like voice
// (a glottal pulse train with a wandering pitch through three formant
// resonators, shaped into syllables with pauses between words), white noise,
// tones, an echo path (delay plus a decaying impulse response), and the level
// measures the tests compare (RMS in dBFS, echo return loss enhancement).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane::audiotest {

// Per-sample voicing of a talker: words of 150-400 ms separated by 80-300 ms
// pauses; long silences every few words.
inline std::vector<bool> speechActivity(size_t samples, int rate, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> word(150, 400), gap(80, 300);
    std::vector<bool> on(samples, false);
    size_t pos = static_cast<size_t>(rate / 10);
    int count = 0;
    while (pos < samples) {
        size_t len = static_cast<size_t>(word(rng)) * rate / 1000;
        for (size_t i = pos; i < std::min(samples, pos + len); ++i) on[i] = true;
        pos += len + static_cast<size_t>(gap(rng)) * rate / 1000;
        if (++count % 5 == 0) pos += static_cast<size_t>(rate) * 3 / 5;
    }
    return on;
}

// A speech-like voice at roughly the given RMS (in full-scale units, 1.0 =
// 32768), silent where activity is false.
inline std::vector<float> speechLike(size_t samples, int rate, uint32_t seed, float rms = 0.1f,
                                     const std::vector<bool>* activity = nullptr) {
    std::vector<bool> own;
    if (!activity) {
        own = speechActivity(samples, rate, seed);
        activity = &own;
    }
    std::mt19937 rng(seed * 7919u + 1);
    std::normal_distribution<float> aspiration(0.f, 0.05f);
    const double formants[3][2] = {{700, 130}, {1220, 70}, {2600, 160}};
    double state[3][2] = {};
    double phase = 0, pitch = 110 + (seed % 5) * 20;
    double env = 0;
    std::vector<float> out(samples);
    for (size_t i = 0; i < samples; ++i) {
        // Pitch and formants drift slowly, like intonation and changing vowels.
        double t = static_cast<double>(i) / rate;
        double f0 = pitch * (1 + 0.15 * std::sin(2 * M_PI * 1.3 * t + seed));
        phase += f0 / rate;
        double excitation = 0;
        if (phase >= 1) {
            phase -= 1;
            excitation = 1;
        }
        excitation += aspiration(rng);
        double y = excitation;
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            double f = formants[k][0] * (1 + 0.2 * std::sin(2 * M_PI * (0.7 + 0.3 * k) * t + k + seed));
            double r = std::exp(-M_PI * formants[k][1] / rate);
            double a1 = 2 * r * std::cos(2 * M_PI * f / rate), a2 = -r * r;
            double v = (1 - r) * y + a1 * state[k][0] + a2 * state[k][1];
            state[k][1] = state[k][0];
            state[k][0] = v;
            sum += v / (k + 1);
        }
        double target = (*activity)[i] ? 1.0 : 0.0;
        env += (target - env) * (target > env ? 0.004 : 0.002) * 48000.0 / rate;
        out[i] = static_cast<float>(sum * env);
    }
    // Scale the voiced part to the wanted RMS.
    double e = 0;
    size_t n = 0;
    for (size_t i = 0; i < samples; ++i)
        if ((*activity)[i]) e += out[i] * out[i], ++n;
    double scale = n && e > 0 ? rms / std::sqrt(e / n) : 0;
    for (auto& v : out) v = static_cast<float>(std::clamp(v * scale, -1.0, 1.0));
    return out;
}

inline std::vector<float> whiteNoise(size_t samples, float rms, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.f, rms);
    std::vector<float> out(samples);
    for (auto& v : out) v = std::clamp(g(rng), -1.f, 1.f);
    return out;
}

inline std::vector<float> tone(size_t samples, int rate, double frequency, float amplitude) {
    std::vector<float> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / rate));
    return out;
}

// A room-like echo path: the delay, then a decaying noise tail of the given
// length, scaled to the given gain (sum of squares of the taps).
inline std::vector<float> roomResponse(int rate, double tailMs, float gain, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.f, 1.f);
    size_t n = std::max<size_t>(1, static_cast<size_t>(tailMs * rate / 1000));
    std::vector<float> h(n);
    double e = 0;
    for (size_t i = 0; i < n; ++i) {
        h[i] = g(rng) * static_cast<float>(std::exp(-6.0 * i / n));
        if (i == 0) h[i] = 1.5f;
        e += h[i] * h[i];
    }
    for (auto& v : h) v = static_cast<float>(v * gain / std::sqrt(e));
    return h;
}

// x delayed by delaySamples and filtered by h.
inline std::vector<float> echoOf(const std::vector<float>& x, size_t delaySamples, const std::vector<float>& h) {
    std::vector<float> y(x.size(), 0.f);
    for (size_t i = delaySamples; i < x.size(); ++i) {
        double acc = 0;
        size_t src = i - delaySamples;
        size_t taps = std::min(h.size(), src + 1);
        for (size_t k = 0; k < taps; ++k) acc += h[k] * x[src - k];
        y[i] = static_cast<float>(acc);
    }
    return y;
}

inline std::vector<int16_t> toPcm(const std::vector<float>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::lrint(std::clamp(x[i] * 32768.f, -32768.f, 32767.f)));
    return out;
}

inline std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = std::clamp(a[i] + (i < b.size() ? b[i] : 0.f), -1.f, 1.f);
    return out;
}

template <typename T>
double energy(const std::vector<T>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

// RMS level in dB relative to full scale (32768 for 16-bit samples, 1.0 for floats).
template <typename T>
double rmsDbfs(const std::vector<T>& x, size_t from, size_t to, double fullScale) {
    size_t n = std::min(to, x.size()) - from;
    double e = energy(x, from, to) / std::max<size_t>(1, n);
    return 10 * std::log10(e / (fullScale * fullScale) + 1e-20);
}

// Echo return loss enhancement in dB over [from, to): microphone echo
// energy against what is left of it.
template <typename T>
double erleDb(const std::vector<T>& mic, const std::vector<T>& out, size_t from, size_t to) {
    return 10 * std::log10((energy(mic, from, to) + 1e-9) / (energy(out, from, to) + 1e-9));
}

}  // namespace orvane::audiotest
