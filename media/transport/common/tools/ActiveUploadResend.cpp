#include "media/transport/common/tools/ActiveUploadResend.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"

ActiveUploadResend::ActiveUploadResend(uint32_t rtoSampleSize, uint32_t rttSampleSize)
    : m_rtoSampleSize(rtoSampleSize),
      m_rttSampleSize(rttSampleSize),
      m_first(kThreshold, rtoSampleSize),
      m_next(kThreshold, rtoSampleSize),
      m_ackRtt(rttSampleSize) {}

void ActiveUploadResend::onRecvRto(uint32_t firstRto, uint32_t nextRto) {
    m_first.addSample(firstRto);
    m_next.addSample(nextRto);
}

void ActiveUploadResend::onRecvAckRtt(uint32_t rtt) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ackRtt.add(rtt, 0);
}

void ActiveUploadResend::setRtoSampleSize(uint32_t n) {
    if (n == m_rtoSampleSize) return;
    Logger::m_instance.logger(2, "%s set rto sample size from %u to %u", "[videoUpload]", m_rtoSampleSize, n);
    m_rtoSampleSize = n;
    m_first.setBound(n);
    m_next.setBound(n);
}

void ActiveUploadResend::resetResendInfo() {
    m_first.clear();
    m_next.clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ackRtt.reset();
}

uint32_t ActiveUploadResend::calcFirstRto(uint32_t rttVar, uint32_t srtt, double factor, uint32_t fallback) {
    return innerCalcRto(m_first, rttVar, srtt, factor, fallback);
}

uint32_t ActiveUploadResend::calcNextRto(uint32_t rttVar, uint32_t srtt, double factor, uint32_t fallback) {
    return innerCalcRto(m_next, rttVar, srtt, factor, fallback);
}

uint32_t ActiveUploadResend::innerCalcRto(const Counter& counter, uint32_t rttVar, uint32_t srtt, double factor,
                                          uint32_t fallback) {
    // Nearly every recent timeout stayed at the threshold: use it.
    if (counter.size() >= m_rtoSampleSize && counter.over() != 0 &&
        static_cast<uint64_t>(counter.over()) * 100 < static_cast<uint64_t>(m_rtoSampleSize) * kPercent)
        return kThreshold;
    if (rttVar <= 20) return fallback;

    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_ackRtt.getSampleSize() < m_rttSampleSize) return fallback;
    const double sd = m_ackRtt.getVariance();
    const double v = rttVar;
    double k;
    if (1.2 * v > sd)
        k = std::min(factor, 1.2);
    else if (2.2 * v > sd)
        k = std::min(factor, 2.2);
    else if (3.2 * v > sd)
        k = std::min(factor, 3.2);
    else
        return fallback;
    uint32_t d = static_cast<uint32_t>(k * v);
    d = std::clamp<uint32_t>(d, 50, 500);
    return srtt + d;
}
