#pragma once
// Padded random planes and the plain filter arithmetic the interpolation
// kernels are checked against.

#include "media/video/hevcext/InterpFilters.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace interp_test {

constexpr int kPad = 8;
constexpr intptr_t kStride = 64 + 2 * kPad + 16;  // odd distance to the next row

struct Plane {
    std::vector<x265::pixel> pixels = std::vector<x265::pixel>(kStride * (64 + 2 * kPad + 8));
    const x265::pixel* origin() const { return pixels.data() + kPad * kStride + kPad; }
    x265::pixel* origin() { return pixels.data() + kPad * kStride + kPad; }
};

inline Plane randomPlane(std::mt19937& rng) {
    Plane p;
    for (auto& v : p.pixels) v = static_cast<x265::pixel>(rng());
    return p;
}

inline const int16_t* taps(int T, int phase) {
    return T == 6 ? x265::g_zqSixTapFilter[phase] : x265::g_zqLumaFilter[phase];
}

// Sum of the filter at (x, y) along x (dir 0) or y (dir 1) of 32-bit samples.
template <typename S>
int tapSum(int T, int phase, const S* src, intptr_t stride, int x, int y, int dir) {
    const int o = T / 2 - 1;
    int s = 0;
    for (int k = 0; k < T; ++k) {
        const int dx = dir == 0 ? k - o : 0, dy = dir == 1 ? k - o : 0;
        s += taps(T, phase)[k] * static_cast<int>(src[(y + dy) * stride + x + dx]);
    }
    return s;
}

inline int clipPixel(int v) { return std::min(255, std::max(0, v)); }

}  // namespace interp_test
