#include "media/video/hevcext/HevcDct.h"

namespace x265 {

namespace {

// Magnitudes of the transform basis at angle m * pi / 64 for m = 0..32.
constexpr int kBasis[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                            61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

int cosine(int m) {
    m &= 127;
    if (m <= 32) return kBasis[m];
    if (m <= 64) return -kBasis[64 - m];
    if (m <= 96) return -kBasis[m - 64];
    return kBasis[128 - m];
}

}  // namespace

int zqDctMatrix(int n, int k, int col) { return cosine(k * (2 * col + 1) * (32 / n)); }

void zqForwardDct(int log2Size, const int16_t* residual, intptr_t stride, int16_t* coeff) {
    const int n = 1 << log2Size;
    const int shift1 = log2Size - 1, shift2 = log2Size + 6;
    int16_t tmp[32 * 32];  // tmp[v * n + y]: row y transformed, frequency v
    for (int y = 0; y < n; ++y)
        for (int v = 0; v < n; ++v) {
            int s = 0;
            for (int x = 0; x < n; ++x) s += zqDctMatrix(n, v, x) * residual[y * stride + x];
            tmp[v * n + y] = static_cast<int16_t>((s + (1 << (shift1 - 1))) >> shift1);
        }
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            int s = 0;
            for (int y = 0; y < n; ++y) s += zqDctMatrix(n, u, y) * tmp[v * n + y];
            coeff[u * n + v] = static_cast<int16_t>((s + (1 << (shift2 - 1))) >> shift2);
        }
}

}  // namespace x265
