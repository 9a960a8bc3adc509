#include "media/video/hevcext/ZbSkipSseModel.h"

#include <algorithm>

namespace x265 {

namespace {
const double kProbeRows[3][3] = {{0.8, 0.5, 0.3}, {1.0, 0.7, 0.4}, {1.0, 0.8, 0.5}};
}

int32_t ZbSkipSseModel::polynomial(int q) { return q * q * q * q - 50 * q * q * q + 904 * q * q - 3862 * q + 9500; }

void ZbSkipSseModel::reset() {
    perPixelSum = 0;
    polynomialSum = 0;
    count = 0;
}

void ZbSkipSseModel::add(const ZbSkipSseModel& other) {
    perPixelSum += other.perPixelSum;
    polynomialSum += other.polynomialSum;
    count += other.count;
}

double ZbSkipSseModel::skipSseOffset() const {
    if (!count) return 0.0;
    return (static_cast<double>(perPixelSum) - static_cast<double>(polynomialSum) * 0.0002) / count;
}

double ZbSkipSseModel::zero_block_sse_thrd(int qp, int log2Size) const {
    const double m = static_cast<double>(polynomial(qp)) * 0.0002 + skipSseOffset();
    return static_cast<double>(uint64_t{1} << (2 * log2Size)) * m;
}

bool ZbSkipSseModel::zero_block_probe_sse(uint64_t sse, int qp, int log2Size, int row) const {
    const double* r = kProbeRows[std::clamp(row, 0, 2)];
    const double t = log2Size <= 4 ? r[0] : log2Size == 5 ? r[1] : r[2];
    return static_cast<double>(sse) < t * zero_block_sse_thrd(qp, log2Size);
}

bool ZbSkipSseModel::zero_block_check_merge_sse(uint64_t sse, int qp, int log2Size, double factor) const {
    return static_cast<double>(sse) > factor * zero_block_sse_thrd(qp, log2Size);
}

void ZbSkipSseModel::updateSkipStat(uint64_t sseDistortion, int qp, int log2Size) {
    perPixelSum += sseDistortion >> (2 * log2Size);
    polynomialSum += polynomial(qp);
    ++count;
}

}  // namespace x265
