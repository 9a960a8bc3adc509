#pragma once
// The model of the distortion that skipped CUs show, and the SSE probes that
// read it. Model distortion per pixel at QP q:
//   m(q) = (q^4 - 50 q^3 + 904 q^2 - 3862 q + 9500) * 0.0002 + skipSseOffset,
// where skipSseOffset is the running mean, over the skipped CUs the model was
// given, of their distortion per pixel less the polynomial's part at their QP.
//
// A picture has one model, shared by every analysis coding it
// (ZbSkipSseShared): updates take its lock so that the offset and the count
// move together, and a reader copies both under the same lock. ZbSkipSseModel
// is the plain value; zeroed it is an empty model. (Included by x265's own
// sources, compiled as C++98.)

#include <pthread.h>
#include <stdint.h>

namespace x265 {

struct ZbSkipSseModel {
    double offset;  // skipSseOffset
    int count;      // skipSseCount

    // Empty.
    void reset();

    double skipSseOffset() const { return offset; }
    int skipSseCount() const { return count; }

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

// The picture's model: one per picture, updated and read by the analyses of
// all its rows (and their mode helpers) on their own threads.
class ZbSkipSseShared {
public:
    ZbSkipSseShared();
    ~ZbSkipSseShared();

    // Empty again, for the next picture.
    void reset();
    // The model as it stands (the offset and count of the same update).
    ZbSkipSseModel snapshot() const;
    // A CU ended as skip with this SSE distortion.
    void updateSkipStat(uint64_t sseDistortion, int qp, int log2Size);

private:
    ZbSkipSseShared(const ZbSkipSseShared&);
    ZbSkipSseShared& operator=(const ZbSkipSseShared&);

    mutable pthread_mutex_t lock_;
    ZbSkipSseModel model_;
};

}  // namespace x265
