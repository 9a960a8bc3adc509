#pragma once
// Grades the candidate CUs of an intra CTU by the activity of their source
// luma before any mode is tried, so the intra analysis can skip splitting
// smooth blocks and the unsplit mode of very busy ones. One per analysis
// (worker thread).
//
// CU positions are the z-scan index of the CU's top-left 8x8 block in the
// 64x64 CTU (bits 0, 2, 4 give x / 8, bits 1, 3, 5 give y / 8).

#include "media/video/hevcext/HevcExtTypes.h"

#include <cstddef>

namespace x265 {

class fastCuHelper {
public:
    static constexpr int kPadded = 66;

    fastCuHelper() = default;
    ~fastCuHelper();
    fastCuHelper(const fastCuHelper&) = delete;
    fastCuHelper& operator=(const fastCuHelper&) = delete;

    // Copies the CTU's 64x64 luma into the padded buffer with a one-pixel
    // border repeated from the edges; -1 (nothing changed) when the buffer
    // cannot be allocated.
    int loadFencCtu(const pixel* src, uint16_t stride);
    // Grade of a CU of the given size: 2 very busy, 0 busy, 3 moderate,
    // 1 smooth; 3 (no effect on the search) when no CTU is loaded. The QP
    // argument does not change the grade.
    int cuSplitDecideVar(int cuSize, int idx8, int qp);

    // The grade of a variance v for a CU size: T = 70 - (36 - size) / 2;
    // 2 when v > 20 T, else 1 when v < T, else 0 when v > 6 T, else 3.
    static int gradeOfVariance(float v, int cuSize);

    // Gradient grading (not used by the intra analysis).
    int UseFencCtu(const pixel* buf, int stride, int tag);
    int calcSadCu(int n, int idx8);
    void calcVar();
    void calcThres(float a, float b);
    int cuSplitDecide(int n, int idx8, float c);
    float testSubCu(int n, int a, int b);

    static float sad_c(const pixel* p, intptr_t ps, const pixel* q, intptr_t qs, int w, int h);
    static int getMpartFromCusize(int size);
    static void getCUPos8(int idx8, int& x, int& y);

    // Read-only views for the tests and callers.
    const pixel* paddedBuffer() const { return padded; }
    const pixel* work() const { return workPtr; }
    int workStride() const { return workStrideValue; }
    const float* directionalMeans() const { return means; }
    float variance() const { return var; }
    float mean() const { return meanValue; }
    float lowThreshold() const { return lowTh; }
    float highThreshold() const { return highTh; }

private:
    void insideMeans(const pixel* block, intptr_t stride, int n, float out[4]) const;

    pixel* padded = nullptr;
    const pixel* source = nullptr;
    int sourceStride = 0;
    const pixel* workPtr = nullptr;
    int workStrideValue = 0;
    bool external = false;
    float means[4] = {0, 0, 0, 0};  // right, below, below-right, above-right
    float var = -1, meanValue = -1;
    float lowTh = 0, highTh = 0;
};

}  // namespace x265
