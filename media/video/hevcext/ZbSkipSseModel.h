#pragma once
// The per-picture model of the distortion that skipped CUs show, shared by
// every CU analysis of one picture, and the SSE probes that read it.
// Model distortion per pixel at QP q:
//   m(q) = (q^4 - 50 q^3 + 904 q^2 - 3862 q + 9500) * 0.0002 + offset,
// where the offset follows the skipped CUs of the picture.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace x265 {

class ZbSkipSseModel {
public:
    // Starts empty (with every picture).
    void reset();

    double skipSseOffset() const { return offset.load(std::memory_order_relaxed); }
    int skipSseCount() const;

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

private:
    // Written together under the lock; readers may see an offset one update
    // old, which the probes tolerate.
    mutable std::mutex lock;
    std::atomic<double> offset{0.0};
    int count = 0;
};

} // namespace x265
