#pragma once
// The model of the distortion that skipped CUs show, and the SSE probes that
// read it. Model distortion per pixel at QP q:
//   m(q) = (q^4 - 50 q^3 + 904 q^2 - 3862 q + 9500) * 0.0002 + offset,
// where the offset is the mean, over the skipped CUs the model was given, of
// their distortion per pixel less the polynomial's part at their QP.
//
// The model keeps integer sums, not a running mean: the models of several
// CTUs add up to the same model whatever the order, so an analysis that
// reads the CTUs other threads finished gets the same figures every run.
// Plain data: a zeroed model is an empty one. (Included by x265's own
// sources, compiled as C++98.)

#include <stdint.h>

namespace x265 {

struct ZbSkipSseModel {
    uint64_t perPixelSum;   // sum of the skipped CUs' distortion per pixel
    int64_t polynomialSum;  // sum of polynomial(qp) over them
    uint32_t count;         // how many

    // Empty.
    void reset();
    // Adds the skipped CUs of another model.
    void add(const ZbSkipSseModel& other);

    double skipSseOffset() const;
    int skipSseCount() const { return int(count); }

    // Expected SSE of a skipped block: 4^log2Size * m(qp).
    double zero_block_sse_thrd(int qp, int log2Size) const;
    // Probe of a candidate's SSE; row 0..2 picks the strictness (a row out of
    // range is clamped).
    bool zero_block_probe_sse(uint64_t sse, int qp, int log2Size, int row) const;
    // True when the SSE is above factor times the expected one.
    bool zero_block_check_merge_sse(uint64_t sse, int qp, int log2Size, double factor) const;
    // A CU ended as skip with this SSE distortion.
    void updateSkipStat(uint64_t sseDistortion, int qp, int log2Size);

    static int32_t polynomial(int qp);
};

}  // namespace x265
