#include "media/video/gl/Nv12QuadSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform;

void Nv12QuadSampler::bilinearTaps(int count, double from, double to, int size, Taps& taps) {
    taps.first.resize(std::size_t(count));
    taps.second.resize(std::size_t(count));
    taps.weight.resize(std::size_t(count));
    bool plain = true;
    for (int i = 0; i < count; ++i) {
        const double at = (from + (to - from) * (i + 0.5) / count) * size - 0.5;
        const double below = std::floor(at);
        const int k = int(below);
        const auto u = std::size_t(i);
        taps.first[u] = std::clamp(k, 0, size - 1);
        taps.second[u] = std::clamp(k + 1, 0, size - 1);
        // A weight within a hair of a texel is that texel: the coordinate
        // came through floats.
        float w = float(at - below);
        if (w < 1e-4f) w = 0;
        if (w > 1 - 1e-4f) {
            w = 0;
            taps.first[u] = taps.second[u];
        }
        taps.weight[u] = w;
        if (w != 0) plain = false;
    }
    taps.run = 0;
    if (!plain || count < 2) return;
    const int step = taps.first[1] - taps.first[0];
    if (step != 1 && step != -1) return;
    for (int i = 1; i < count; ++i)
        if (taps.first[std::size_t(i)] - taps.first[std::size_t(i - 1)] != step) return;
    taps.run = step;
}

bool Nv12QuadSampler::draw(CVPixelBuffer& nv12, CVPixelBuffer& bgra, const Edges& edges, const float* m) {
    if (nv12.planeCount() != 2 || bgra.pixelFormatType() != kCVPixelFormatType_32BGRA) return false;
    const int inW = nv12.width(), inH = nv12.height();
    const int outW = bgra.width(), outH = bgra.height();
    if (inW < 2 || inH < 2 || outW <= 0 || outH <= 0) return false;
    // The chroma texture holds whole pairs, as the upload gives it.
    const int cW = inW / 2, cH = inH / 2;
    bilinearTaps(outW, edges.sLeft, edges.sRight, inW, lumaColumns_);
    bilinearTaps(outW, edges.sLeft, edges.sRight, cW, chromaColumns_);
    bilinearTaps(outH, edges.tBottom, edges.tTop, inH, lumaRows_);
    bilinearTaps(outH, edges.tBottom, edges.tTop, cH, chromaRows_);
    lumaRow_.resize(std::size_t(inW));
    chromaRow_.resize(std::size_t(cW) * 2);
    luma_.resize(std::size_t(outW));
    cb_.resize(std::size_t(outW));
    cr_.resize(std::size_t(outW));
    const float unit = 1.0f / 255.0f;
    const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
    nv12.lockBaseAddress();
    bgra.lockBaseAddress();
    const std::uint8_t* yPlane = nv12.baseAddressOfPlane(0);
    const std::uint8_t* uvPlane = nv12.baseAddressOfPlane(1);
    const std::size_t yStride = nv12.bytesPerRowOfPlane(0), uvStride = nv12.bytesPerRowOfPlane(1);
    float* lumaRow = lumaRow_.data();
    float* chromaRow = chromaRow_.data();
    float* luma = luma_.data();
    float* cb = cb_.data();
    float* cr = cr_.data();
    const int* lFirst = lumaColumns_.first.data();
    const int* lSecond = lumaColumns_.second.data();
    const float* lWeight = lumaColumns_.weight.data();
    const int* cFirst = chromaColumns_.first.data();
    const int* cSecond = chromaColumns_.second.data();
    const float* cWeight = chromaColumns_.weight.data();
    for (int r = 0; r < outH; ++r) {
        const auto ur = std::size_t(r);
        // The two texel rows each sample reads, blended once for the row, in
        // levels.
        const std::uint8_t* y0 = yPlane + yStride * std::size_t(lumaRows_.first[ur]);
        const std::uint8_t* y1 = yPlane + yStride * std::size_t(lumaRows_.second[ur]);
        const float wy = lumaRows_.weight[ur];
        for (int i = 0; i < inW; ++i) lumaRow[i] = float(y0[i]) + wy * (float(y1[i]) - float(y0[i]));
        const std::uint8_t* c0 = uvPlane + uvStride * std::size_t(chromaRows_.first[ur]);
        const std::uint8_t* c1 = uvPlane + uvStride * std::size_t(chromaRows_.second[ur]);
        const float wc = chromaRows_.weight[ur];
        for (int i = 0; i < cW * 2; ++i) chromaRow[i] = float(c0[i]) + wc * (float(c1[i]) - float(c0[i]));
        // Across: a plain run of luma texels is read as it lies.
        if (lumaColumns_.run == 1) {
            std::memcpy(luma, lumaRow + lFirst[0], sizeof(float) * std::size_t(outW));
        } else if (lumaColumns_.run == -1) {
            const float* from = lumaRow + lFirst[0];
            for (int x = 0; x < outW; ++x) luma[x] = from[-x];
        } else {
            for (int x = 0; x < outW; ++x) {
                const float a = lumaRow[lFirst[x]], b = lumaRow[lSecond[x]];
                luma[x] = a + lWeight[x] * (b - a);
            }
        }
        for (int x = 0; x < outW; ++x) {
            const int k0 = 2 * cFirst[x], k1 = 2 * cSecond[x];
            const float w = cWeight[x];
            cb[x] = chromaRow[k0] + w * (chromaRow[k1] - chromaRow[k0]);
            cr[x] = chromaRow[k0 + 1] + w * (chromaRow[k1 + 1] - chromaRow[k0 + 1]);
        }
        // The shader's arithmetic on values of 0..1, rounded to 8 bits as
        // the GL stores them: B, G, R, opaque.
        auto* out = reinterpret_cast<std::uint32_t*>(bgra.baseAddressOfPlane(0) + bgra.bytesPerRowOfPlane(0) * ur);
        for (int x = 0; x < outW; ++x) {
            const float yv = luma[x] * unit - 16.0f / 255.0f;
            const float u = cb[x] * unit - 0.5f, v = cr[x] * unit - 0.5f;
            const float red = std::clamp(m0 * yv + m3 * u + m6 * v, 0.0f, 1.0f);
            const float green = std::clamp(m1 * yv + m4 * u + m7 * v, 0.0f, 1.0f);
            const float blue = std::clamp(m2 * yv + m5 * u + m8 * v, 0.0f, 1.0f);
            const auto level = [](float c) { return std::uint32_t(c * 255.0f + 0.5f); };
            out[x] = level(blue) | level(green) << 8 | level(red) << 16 | 0xff000000u;
        }
    }
    bgra.unlockBaseAddress();
    nv12.unlockBaseAddress();
    return true;
}
