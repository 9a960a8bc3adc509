#include "media/transport/playout/VideoFrameRateCalculator.h"

#include <algorithm>
#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
bool isVideo(const AVframe& f) { return f.mediaKind == 2 || f.mediaKind == 4; }
}  // namespace

VideoFrameRateCalculator::VideoFrameRateCalculator(uint32_t frameRate) {
    if (frameRate >= 4 && frameRate < 50) m_frameInterval = 1000.0 / frameRate;
}

void VideoFrameRateCalculator::onRecvFrame(uint32_t frameId, bool isBFrame, uint32_t captureStamp) {
    calculateFrameRate(frameId, captureStamp);
    if (isBFrame) calculateBFrameRate(captureStamp);
}

void VideoFrameRateCalculator::calculateFrameRate(uint32_t frameId, uint32_t captureStamp) {
    Lock lock(m_mutex);
    // Frame id 0 marks "no sample yet".
    if (m_lastFrameId == 0) {
        m_lastFrameId = frameId;
        m_lastCaptureStamp = captureStamp;
        return;
    }
    if (frameId == m_lastFrameId || captureStamp == m_lastCaptureStamp) return;
    double sample = serial::isAfter(frameId, m_lastFrameId)
                        ? static_cast<double>(captureStamp - m_lastCaptureStamp) / (frameId - m_lastFrameId)
                        : static_cast<double>(m_lastCaptureStamp - captureStamp) / (m_lastFrameId - frameId);
    updateFrameInterval(frameId, captureStamp, sample);
    m_lastFrameId = frameId;
    m_lastCaptureStamp = captureStamp;
}

void VideoFrameRateCalculator::updateFrameInterval(uint32_t frameId, uint32_t captureStamp, double x) {
    Lock lock(m_mutex);
    if (m_frameInterval < 1e-8) {
        m_frameInterval = x;
        return;
    }
    if (m_frameInterval <= 20 * x && x <= 20 * m_frameInterval) {
        m_frameInterval = (31 * m_frameInterval + x) / 32;
        m_outliers.clear();
        return;
    }
    m_outliers.push_back(x);
    Logger::m_instance.logger(2, "%s frame rate is valid %.3lf %.3lf, last %u %u, cur %u %u, errorTimes %u",
                              "[videoRecv]", m_frameInterval, x, m_lastFrameId, m_lastCaptureStamp, frameId,
                              captureStamp, static_cast<uint32_t>(m_outliers.size()));
    if (m_outliers.size() >= 10) {
        for (double o : m_outliers) m_frameInterval = (31 * m_frameInterval + o) / 32;
        m_outliers.clear();
    }
}

void VideoFrameRateCalculator::calculateBFrameRate(uint32_t captureStamp) {
    Lock lock(m_mutex);
    if (m_bWindowStart == 0) {
        m_bFrameCount = 1;
        m_bWindowStart = captureStamp;
        return;
    }
    if (serial::isBefore(captureStamp, m_bWindowStart)) return;
    ++m_bFrameCount;
    if (captureStamp - m_bWindowStart >= 1000) {
        m_bFrameRate = m_bFrameRate < 1e-8 ? m_bFrameCount : (m_bFrameCount + 7 * m_bFrameRate) / 8;
        m_bWindowStart = captureStamp;
        m_bFrameCount = 0;
    }
}

double VideoFrameRateCalculator::getRealFrameRate() {
    Lock lock(m_mutex);
    return m_frameInterval < 1e-8 ? 0 : 1000.0 / m_frameInterval;
}

uint32_t VideoFrameRateCalculator::getEstimateCaptureStamp(uint32_t frameId) {
    Lock lock(m_mutex);
    if (m_frameInterval < 1e-8) return 0xFFFFFFFFu;
    double offset = serial::isAtOrAfter(m_lastFrameId, frameId) ? -m_frameInterval * (m_lastFrameId - frameId)
                                                                : m_frameInterval * (frameId - m_lastFrameId);
    // Through a signed 64-bit value: a negative or huge estimate wraps modulo
    // 2^32 like the stamps do, instead of an undefined float-to-unsigned cast.
    double v = static_cast<double>(m_lastCaptureStamp) + offset;
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

void VideoFrameRateCalculator::reset() {
    Lock lock(m_mutex);
    m_bWindowStart = m_lastFrameId = m_lastCaptureStamp = m_bFrameCount = 0;
    m_bFrameRate = 0;
    m_outliers.clear();
}

void VideoFrameTrace::onFramePending(const AVframe& f) {
    Lock lock(m_mutex);
    if (isVideo(f) && f.frameType == 0) {
        ++m_pendingIFrameCount;
        m_maxPendingIFrameId = std::max(m_maxPendingIFrameId, f.frameId);
    } else if (isVideo(f) && f.frameType == 3) {
        m_maxPendingSeiFrameId = std::max(m_maxPendingSeiFrameId, f.frameId);
    }
}

void VideoFrameTrace::onFrameDecoding(const AVframe& f) {
    Lock lock(m_mutex);
    if (isVideo(f) && f.frameType == 0) {
        if (m_pendingIFrameCount > 0) --m_pendingIFrameCount;
        if (m_maxPendingIFrameId == f.frameId) m_maxPendingIFrameId = 0;
    } else if (isVideo(f) && f.frameType == 3 && m_maxPendingSeiFrameId == f.frameId) {
        m_maxPendingSeiFrameId = 0;
    }
}

uint32_t VideoFrameTrace::getFirstSPIFrameInTail(uint32_t frameId) {
    Lock lock(m_mutex);
    if (m_maxPendingIFrameId > frameId) return m_maxPendingIFrameId;
    if (m_maxPendingSeiFrameId > frameId) return m_maxPendingSeiFrameId;
    return 0;
}

uint32_t VideoFrameTrace::getIFrameCount() {
    Lock lock(m_mutex);
    return m_pendingIFrameCount;
}

void VideoFrameTrace::reset() {
    Lock lock(m_mutex);
    m_pendingIFrameCount = m_maxPendingIFrameId = m_maxPendingSeiFrameId = 0;
}
