#include "media/video/hevcext/fastCuHelper.h"

#include "media/video/hevcext/CalcVar.h"

#include <cstdlib>
#include <cstring>

namespace x265 {

namespace {
constexpr size_t kBufferBytes = 4384;  // 66 * 66 rounded up to 32

// (dx, dy) of the four directions: right, below, below-right, above-right.
constexpr int kDir[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
}  // namespace

fastCuHelper::~fastCuHelper() {
    std::free(padded);
    padded = nullptr;
    source = nullptr;
    workPtr = nullptr;
}

int fastCuHelper::loadFencCtu(const pixel* src, uint16_t stride) {
    if (!padded) {
        void* p = nullptr;
        if (posix_memalign(&p, 32, kBufferBytes) != 0) return -1;
        padded = static_cast<pixel*>(p);
    }
    for (int y = 0; y < 64; ++y) std::memcpy(padded + (y + 1) * kPadded + 1, src + y * stride, 64);
    std::memcpy(padded + 1, padded + kPadded + 1, 64);
    std::memcpy(padded + 65 * kPadded + 1, padded + 64 * kPadded + 1, 64);
    for (int y = 0; y < kPadded; ++y) {
        padded[y * kPadded] = padded[y * kPadded + 1];
        padded[y * kPadded + 65] = padded[y * kPadded + 64];
    }
    source = src;
    sourceStride = 64;
    workPtr = padded + kPadded + 1;
    workStrideValue = kPadded;
    return 0;
}

int fastCuHelper::cuSplitDecideVar(int cuSize, int idx8, int /*qp*/) {
    if (!workPtr) return 3;
    int x = 0, y = 0;
    getCUPos8(idx8, x, y);
    uint32_t m = 0;
    return gradeOfVariance(zqCalcVarForSize(cuSize)(workPtr + y * workStrideValue + x, workStrideValue, &m), cuSize);
}

int fastCuHelper::gradeOfVariance(float v, int cuSize) {
    const float t = static_cast<float>(70 - (36 - cuSize) / 2);
    if (v > 20 * t) return 2;
    if (v < t) return 1;
    if (v > 6 * t) return 0;
    return 3;
}

int fastCuHelper::UseFencCtu(const pixel* buf, int stride, int /*tag*/) {
    source = buf;
    workPtr = buf;
    sourceStride = 64;
    workStrideValue = stride;
    external = true;
    return 0;
}

void fastCuHelper::insideMeans(const pixel* block, intptr_t stride, int n, float out[4]) const {
    for (int d = 0; d < 4; ++d) {
        const int dx = kDir[d][0], dy = kDir[d][1];
        uint64_t sum = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int ox = x + dx, oy = y + dy;
                if (ox < 0 || ox >= n || oy < 0 || oy >= n) continue;
                sum += static_cast<uint64_t>(std::abs(block[y * stride + x] - block[oy * stride + ox]));
            }
        const float pairs = d < 2 ? static_cast<float>(n * (n - 1)) : static_cast<float>((n - 1) * (n - 1));
        out[d] = pairs > 0 ? static_cast<float>(sum) / pairs : 0.0f;
    }
}

int fastCuHelper::calcSadCu(int n, int idx8) {
    if (!source) return 0;
    int x = 0, y = 0;
    getCUPos8(idx8, x, y);
    if (external) {
        insideMeans(workPtr + y * workStrideValue + x, workStrideValue, n, means);
        return 0;
    }
    // The shifted comparisons run over a block of a size the SAD kernels
    // have (8x8 for any other) and are averaged over the CU's own pixels.
    const int w = (n == 8 || n == 16 || n == 32 || n == 64) ? n : 8;
    const pixel* block = source + y * sourceStride + x;
    const pixel* shifted = workPtr + y * workStrideValue + x;
    for (int d = 0; d < 4; ++d) {
        const pixel* ref = shifted + kDir[d][1] * workStrideValue + kDir[d][0];
        uint64_t sum = 0;
        for (int r = 0; r < w; ++r)
            for (int c = 0; c < w; ++c)
                sum += static_cast<uint64_t>(std::abs(block[r * sourceStride + c] - ref[r * workStrideValue + c]));
        means[d] = static_cast<float>(sum) / static_cast<float>(n * n);
    }
    return 0;
}

void fastCuHelper::calcVar() {
    meanValue = (means[0] + means[1] + means[2] + means[3]) / 4;
    float s = 0;
    for (float m : means) s += (m - meanValue) * (m - meanValue);
    var = s / 4;
}

void fastCuHelper::calcThres(float a, float b) {
    const float p = a * b;
    lowTh = (p + 400) / 2048;
    highTh = (p + 9000) / 2048;
}

int fastCuHelper::cuSplitDecide(int n, int idx8, float c) {
    calcSadCu(n, idx8);
    calcVar();
    calcThres(c, static_cast<float>(n));
    if (var < lowTh && meanValue < 2) return 1;
    if (var > highTh) return 0;
    return 3;
}

float fastCuHelper::testSubCu(int n, int a, int b) {
    if (!source) return 0;
    float m[4];
    insideMeans(source + b * n * sourceStride + a * n, sourceStride, n, m);
    const float avg = (m[0] + m[1] + m[2] + m[3]) / 4;
    float s = 0;
    for (float v : m) s += (v - avg) * (v - avg);
    return s / 4;
}

float fastCuHelper::sad_c(const pixel* p, intptr_t ps, const pixel* q, intptr_t qs, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    uint64_t sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += static_cast<uint64_t>(std::abs(p[y * ps + x] - q[y * qs + x]));
    return static_cast<float>(sum) / static_cast<float>(w * h);
}

int fastCuHelper::getMpartFromCusize(int size) {
    switch (size) {
        case 16:
            return 2;
        case 32:
            return 3;
        case 64:
            return 4;
        default:
            return 1;
    }
}

void fastCuHelper::getCUPos8(int idx8, int& x, int& y) {
    x = 8 * (idx8 & 1) + 16 * ((idx8 >> 2) & 1) + 32 * ((idx8 >> 4) & 1);
    y = 8 * ((idx8 >> 1) & 1) + 16 * ((idx8 >> 3) & 1) + 32 * ((idx8 >> 5) & 1);
}

}  // namespace x265
