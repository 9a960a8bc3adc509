#pragma once
// Signals shared by the echo canceller's tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace aectest {

// Gaussian noise of the given standard deviation, saturated to 16 bits.
inline std::vector<int16_t> Noise(int n, float amp, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.f, amp);
    std::vector<int16_t> v(n);
    for (auto& s : v) s = static_cast<int16_t>(std::clamp(g(rng), -32768.f, 32767.f));
    return v;
}

// Far-end noise bursts (speech-like on/off) and their echo: delay then a
// short decaying tail.
struct Path {
    std::vector<int16_t> far, near;
};

inline Path MakePath(int rate, int seconds, int delaySamples) {
    Path p;
    const int n = rate * seconds;
    p.far = Noise(n, 3000.f, 11);
    for (int i = 0; i < n; ++i) {
        const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 2.0 * i / rate);
        p.far[i] = static_cast<int16_t>(p.far[i] * env);
    }
    const float taps[] = {0.5f, -0.2f, 0.12f, 0.05f, -0.03f};
    p.near.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        float s = 0;
        for (int k = 0; k < 5; ++k) {
            const int j = i - delaySamples - 3 * k;
            if (j >= 0) s += taps[k] * p.far[j];
        }
        p.near[i] = static_cast<int16_t>(s);
    }
    return p;
}

}  // namespace aectest
