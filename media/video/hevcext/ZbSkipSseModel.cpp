#include "media/video/hevcext/ZbSkipSseModel.h"

#include <algorithm>

namespace x265 {

namespace {
const double kProbeRows[3][3] = {{0.8, 0.5, 0.3}, {1.0, 0.7, 0.4}, {1.0, 0.8, 0.5}};

class Held {
public:
    explicit Held(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Held() { pthread_mutex_unlock(&m_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    pthread_mutex_t& m_;
};
}  // namespace

int32_t ZbSkipSseModel::polynomial(int q) { return q * q * q * q - 50 * q * q * q + 904 * q * q - 3862 * q + 9500; }

void ZbSkipSseModel::reset() {
    offset = 0.0;
    count = 0;
}

double ZbSkipSseModel::zero_block_sse_thrd(int qp, int log2Size) const {
    const double m = static_cast<double>(polynomial(qp)) * 0.0002 + offset;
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
    const uint64_t perPixel = sseDistortion >> (2 * log2Size);
    offset =
        (count * offset + static_cast<double>(perPixel) - static_cast<double>(polynomial(qp)) * 0.0002) / (count + 1);
    ++count;
}

ZbSkipSseShared::ZbSkipSseShared() {
    pthread_mutex_init(&lock_, nullptr);
    model_.reset();
}

ZbSkipSseShared::~ZbSkipSseShared() { pthread_mutex_destroy(&lock_); }

void ZbSkipSseShared::reset() {
    Held h(lock_);
    model_.reset();
}

ZbSkipSseModel ZbSkipSseShared::snapshot() const {
    Held h(lock_);
    return model_;
}

void ZbSkipSseShared::updateSkipStat(uint64_t sseDistortion, int qp, int log2Size) {
    Held h(lock_);
    model_.updateSkipStat(sseDistortion, qp, log2Size);
}

}  // namespace x265
