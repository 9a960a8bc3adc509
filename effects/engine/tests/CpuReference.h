#pragma once
// Helpers of the CPU references the beauty tests compare GPU passes with:
// a four-channel plane sampled the way GL samples (bilinear, clamp to
// edge), 8-bit storage of intermediates and the hard-light step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <vector>

namespace engine_test {

struct Plane {
    int w, h;
    std::vector<double> v;  // 4 channels
    double at(int x, int y, int c) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return v[(size_t(y) * w + x) * 4 + c];
    }
    // Sample at pixel (x, y) moved by (dx, dy) pixels.
    double sample(int x, int y, double dx, double dy, int c) const {
        const double u = x + dx, t = y + dy;
        const int x0 = int(std::floor(u)), y0 = int(std::floor(t));
        const double a = u - x0, b = t - y0;
        return (1 - a) * (1 - b) * at(x0, y0, c) + a * (1 - b) * at(x0 + 1, y0, c) + (1 - a) * b * at(x0, y0 + 1, c) +
               a * b * at(x0 + 1, y0 + 1, c);
    }
    double* px(int x, int y) { return &v[(size_t(y) * w + x) * 4]; }
};

inline double q8(double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; }
inline double hl(double h) { return h < 0.5 ? 2 * h * h : 1 - 2 * (1 - h) * (1 - h); }

// The 9-tap Gaussian weights of the beauty passes, centre first.
constexpr double kGauss9[5] = {0.227027, 0.1945946, 0.1216216, 0.05405406, 0.01621622};

// Passes whose result hangs on a threshold, or that amplify an 8-bit
// rounding (variances of stored means), may differ by a few levels at a
// few texels: nearly every value must agree within `within` and none by
// more than `worst`.
inline void ExpectMostlyClose(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int within = 2,
                              int worst = 6) {
    ASSERT_EQ(a.size(), b.size());
    int most = 0;
    size_t off = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        most = std::max(most, d);
        off += d > within;
    }
    EXPECT_LE(most, worst);
    EXPECT_LE(off, a.size() / 500) << off << " values off by more than " << within;
}

}  // namespace engine_test
