#pragma once
// Reverberation time of an impulse response from its Schroeder backward
// energy integral: the time from -5 to -25 dB, extended to 60 dB.

#include <cmath>
#include <vector>

inline double SchroederRt60(const std::vector<double>& h, int rate) {
    std::vector<double> e(h.size());
    double acc = 0;
    for (size_t i = h.size(); i-- > 0;) e[i] = (acc += h[i] * h[i]);
    auto at = [&](double dB) {
        for (size_t i = 0; i < e.size(); ++i)
            if (10 * std::log10(e[i] / e[0]) <= dB) return static_cast<double>(i);
        return static_cast<double>(e.size());
    };
    return (at(-25) - at(-5)) / rate * 3;
}
