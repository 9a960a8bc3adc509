#pragma once
// Checks a grid warp drawn from a frame whose colour encodes the texture
// coordinate (red = x, green = 2y, on a 256 x 128 frame): at every pixel
// centre, the coordinate the warped grid interpolates there (linear across
// each of the cell's two triangles) must be the colour drawn.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/engine/FrameData.h"

namespace beauty_test {

constexpr int kWarpW = 256, kWarpH = 128;

struct V2 {
    double x, y;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
inline double dist(V2 a, V2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

inline std::vector<uint8_t> CoordinateFrame() {
    std::vector<uint8_t> px(size_t(kWarpW) * kWarpH * 4);
    for (int y = 0; y < kWarpH; ++y)
        for (int x = 0; x < kWarpW; ++x) {
            uint8_t* p = &px[(size_t(y) * kWarpW + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(2 * y), p[2] = 0, p[3] = 255;
        }
    return px;
}

struct WarpCheck {
    int worst = 0;  // largest difference in levels
    int moved = 0;  // pixels that show another place than their own
    int off = 0;    // pixels more than 2 levels from the expected
};

// The texture coordinate a k x l grid whose vertices sample `warp` gives
// at texture coordinate (u, v): linear across each cell's two triangles.
inline V2 GridWarpAt(int k, int l, const std::function<V2(double, double)>& warp, double u, double v) {
    const double gx = std::clamp(u, 0.0, 1.0) * (k - 1), gy = std::clamp(v, 0.0, 1.0) * (l - 1);
    const int c = std::min(int(gx), k - 2), r = std::min(int(gy), l - 2);
    const double fx = gx - c, fy = gy - r;
    auto vert = [&](int cc, int rr) { return warp(double(cc) / (k - 1), double(rr) / (l - 1)); };
    if (fx + fy <= 1) {
        const V2 a = vert(c, r), b = vert(c + 1, r), d = vert(c, r + 1);
        return {a.x + (b.x - a.x) * fx + (d.x - a.x) * fy, a.y + (b.y - a.y) * fx + (d.y - a.y) * fy};
    }
    const V2 b = vert(c + 1, r), e = vert(c + 1, r + 1), d = vert(c, r + 1);
    return {e.x + (d.x - e.x) * (1 - fx) + (b.x - e.x) * (1 - fy),
            e.y + (d.y - e.y) * (1 - fx) + (b.y - e.y) * (1 - fy)};
}

// `mapping` gives, for a texture coordinate of the output, the one it shows.
inline WarpCheck CompareMapping(const std::vector<uint8_t>& got, const std::function<V2(double, double)>& mapping) {
    WarpCheck check;
    for (int y = 0; y < kWarpH; ++y)
        for (int x = 0; x < kWarpW; ++x) {
            const V2 t = mapping((x + 0.5) / kWarpW, (y + 0.5) / kWarpH);
            const double red = std::clamp(t.x * kWarpW - 0.5, 0.0, 255.0);
            const double green = std::clamp(2 * (t.y * kWarpH - 0.5), 0.0, 254.0);
            const uint8_t* g = &got[(size_t(y) * kWarpW + x) * 4];
            const int d = int(std::lround(std::max(std::fabs(g[0] - red), std::fabs(g[1] - green))));
            check.worst = std::max(check.worst, d);
            check.off += d > 2;
            check.moved += std::abs(g[0] - x) > 2 || std::abs(g[1] - 2 * y) > 2;
        }
    return check;
}

// `warp` maps a vertex's texture coordinate to the one it samples.
inline WarpCheck CompareWarp(const std::vector<uint8_t>& got, int k, int l,
                             const std::function<V2(double, double)>& warp) {
    return CompareMapping(got, [&](double u, double v) { return GridWarpAt(k, l, warp, u, v); });
}

// A face filling the middle of the frame: an oval contour of 33 points
// (16 the chin), brows, nose, eyes and mouth where a 106-point tracker puts
// them.
inline void SyntheticFace106(_SF_FaceFrameData& f) {
    f.facePointsCount = 106;
    auto set = [&](int i, double x, double y) { f.facePoints[2 * i] = float(x), f.facePoints[2 * i + 1] = float(y); };
    for (int i = 0; i <= 32; ++i) {
        const double a = 3.141593 * (0.1 + 0.8 * i / 32.0);
        set(i, 0.5 - 0.22 * std::cos(a), 0.55 - 0.4 * std::sin(a));
    }
    for (int i = 33; i <= 42; ++i) set(i, 0.36 + (i - 33) * 0.03, 0.7);
    for (int i = 43; i <= 46; ++i) set(i, 0.5, 0.62 - (i - 43) * 0.04);
    for (int i = 64; i <= 71; ++i) set(i, 0.36 + (i - 64) * 0.04, 0.68);
    set(74, 0.42, 0.6), set(77, 0.58, 0.6), set(78, 0.47, 0.55), set(79, 0.53, 0.55);
    set(80, 0.46, 0.5), set(81, 0.54, 0.5), set(82, 0.47, 0.47), set(83, 0.53, 0.47);
    set(84, 0.43, 0.35), set(87, 0.45, 0.35), set(90, 0.57, 0.35), set(93, 0.55, 0.35);
}

}  // namespace beauty_test
