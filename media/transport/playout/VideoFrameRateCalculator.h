#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "media/transport/common/utils/AVframe.h"

// Measures a remote stream's frame interval from the capture stamps of
// arriving frames, keeps a B-frame rate and estimates capture stamps by id.
class VideoFrameRateCalculator {
public:
    explicit VideoFrameRateCalculator(uint32_t frameRate);
    virtual ~VideoFrameRateCalculator() = default;

    void onRecvFrame(uint32_t frameId, bool isBFrame, uint32_t captureStamp);
    void calculateFrameRate(uint32_t frameId, uint32_t captureStamp);
    void calculateBFrameRate(uint32_t captureStamp);
    void updateFrameInterval(uint32_t frameId, uint32_t captureStamp, double sample);
    double getRealFrameRate();
    // Read from the decode and render-notice threads while frames arrive.
    double getRealBFrameRate() const {
        std::lock_guard<std::recursive_mutex> l(m_mutex);
        return m_bFrameRate;
    }
    double getFrameInterval() const {
        std::lock_guard<std::recursive_mutex> l(m_mutex);
        return m_frameInterval;
    }
    uint32_t getEstimateCaptureStamp(uint32_t frameId);
    void reset();

private:
    mutable std::recursive_mutex m_mutex;
    uint32_t m_bWindowStart = 0;
    uint32_t m_lastFrameId = 0;
    uint32_t m_lastCaptureStamp = 0;
    uint32_t m_bFrameCount = 0;
    double m_frameInterval = 0;
    double m_bFrameRate = 0;
    std::deque<double> m_outliers;
};

// Which key and SEI frames wait in the pending list, so a run of P frames can
// be dropped up to the next one.
class VideoFrameTrace {
public:
    virtual ~VideoFrameTrace() = default;
    void onFramePending(const AVframe& frame);
    void onFrameDecoding(const AVframe& frame);
    uint32_t getFirstSPIFrameInTail(uint32_t frameId);
    uint32_t getIFrameCount();
    void reset();

private:
    std::recursive_mutex m_mutex;
    uint32_t m_pendingIFrameCount = 0;
    uint32_t m_maxPendingIFrameId = 0;
    uint32_t m_maxPendingSeiFrameId = 0;
};
