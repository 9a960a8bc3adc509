#include "media/video/hevcext/AnalysisRecords.h"

#include <cmath>

namespace x265 {

void GlfsHelper::reset() {
    std::lock_guard<std::mutex> g(lock);
    for (auto& c : counts) c = 0;
}

void GlfsHelper::add(int depth, int64_t delta) {
    if (depth < 0 || depth > 3) return;
    std::lock_guard<std::mutex> g(lock);
    counts[depth] = static_cast<uint64_t>(static_cast<int64_t>(counts[depth]) + delta);
}

uint64_t GlfsHelper::count(int depth) const {
    if (depth < 0 || depth > 3) return 0;
    std::lock_guard<std::mutex> g(lock);
    return counts[depth];
}

void MccTable::resize(int numCtus) {
    n = numCtus > 0 ? numCtus : 0;
    counts = n ? std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(n)) : nullptr;
    zero();
}

void MccTable::zero() {
    for (int i = 0; i < n; ++i) counts[i].store(0, std::memory_order_relaxed);
}

void ZqCtuSkipStats::addSkip(int depth, uint64_t rdCost) {
    if (depth < 0 || depth > 3) return;
    const uint64_t c = count[depth];
    avgCost[depth] = (avgCost[depth] * c + rdCost) / (c + 1);
    avgCost32[depth] = static_cast<uint32_t>(avgCost[depth]);
    count[depth] = static_cast<uint32_t>(c + 1);
}

int ZqCtuView::neighbours(int out[4]) const {
    int k = 0;
    if (above >= 0) {
        out[k++] = above;
        if (aboveLeft >= 0) out[k++] = aboveLeft;
        if (aboveRight >= 0) out[k++] = aboveRight;
    }
    if (left >= 0) out[k++] = left;
    return k;
}

int ZqLowresView::blockOf(uint32_t x, uint32_t y) const {
    const int col = static_cast<int>(x >> (cuBits + 1)), row = static_cast<int>(y >> (cuBits + 1));
    return row * maxBlocksInRow + col;
}

bool ZqLowresView::lastColumnOrRow(int block) const {
    if (maxBlocksInRow <= 0) return true;
    return block % maxBlocksInRow >= maxBlocksInRow - 1 || block / maxBlocksInRow >= maxBlocksInCol - 1;
}

int64_t ZqLowresView::sum2x2(const int32_t* v, int i) const {
    if (lastColumnOrRow(i)) return 4 * static_cast<int64_t>(v[i]);
    const int w = maxBlocksInRow;
    return static_cast<int64_t>(v[i]) + v[i + 1] + v[i + w] + v[i + w + 1];
}

int32_t ZqLowresView::avg2x2(const int32_t* v, int i) const {
    if (lastColumnOrRow(i)) return v[i];
    return static_cast<int32_t>(sum2x2(v, i) >> 2);
}

const int32_t* ZqLowresView::bestListCosts(int block) const {
    switch (bestList ? bestList[block] : 1) {
        case 2:
            return interCostL1;
        case 3:
            return interCostBi;
        default:
            return interCostL0;
    }
}

double zqQpScale(int qp) { return std::pow(2.0, (qp - 4) / 6.0); }

int zqQpStep(int qp) { return static_cast<int>(std::lround(std::pow(2.0, qp / 6.0))); }

}  // namespace x265
