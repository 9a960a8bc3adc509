#include "media/transport/playout/VideoDecodeDiscard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/jitter/JitterEnv.h"

namespace {
constexpr uint32_t kPendingThreshold[6] = {250, 400, 500, 800, 750, 1200};
constexpr int64_t kRandMax = 0x7FFFFFFF;
bool isB(const AVframe& f) {
    FrameUtils* u = FrameUtils::instance();
    return u != nullptr && u->isBFrame(f);
}
}  // namespace

VideoDecodeDiscard::VideoDecodeDiscard(IDecodeDiscardSource* source, uint32_t bitRate, uint32_t frameRate)
    : m_source(source), m_bitRate(bitRate), m_random([] { return static_cast<uint32_t>(std::rand()); }) {
    if (frameRate >= 4 && frameRate <= 49) {
        m_cfgFrameRate = frameRate;
        m_decodeTime = 500.0 / frameRate;
    }
}

bool VideoDecodeDiscard::discardCurFrame(const AVframe& frame) {
    if (!discardFrameByPending(frame) && !discardFrameByDecodeRate(frame)) return false;
    reportDecodeSlowEvent();
    return true;
}

bool VideoDecodeDiscard::discardFrameByPending(const AVframe& frame) {
    uint32_t n = m_source->getPendingListCount();
    uint32_t t = m_source->getPendingListPlayTime();
    int i = (jitterenv::isLowLatency() && n >= 3) ? 0 : 1;
    uint32_t t1 = kPendingThreshold[i], t2 = kPendingThreshold[i + 2], t3 = kPendingThreshold[i + 4];
    bool b = isB(frame);
    if (t <= t1) return false;
    if (t <= t2) {
        // 64-bit products: (t - T1) x (2^31 - 1) does not fit 32 bits.
        return b && static_cast<int64_t>(m_random()) * t1 <= static_cast<int64_t>(t - t1) * kRandMax;
    }
    if (t <= t3) {
        if (b) return true;
        double rate = m_source->getRealFrameRate();
        if (m_decodeTime * rate > 1000) {
            Logger::m_instance.logger(2, "%s %u %u need to discard P frame for frames pending too long %u %.3lf %.3lf",
                                      "[videoDecode]", static_cast<uint32_t>(m_source->getStreamId() >> 32),
                                      m_source->getAppId(), t, m_decodeTime, rate);
            return true;
        }
        return false;
    }
    if (!b)
        Logger::m_instance.logger(2, "%s %u %u need to discard P frame for frames pending too long %u", "[videoDecode]",
                                  static_cast<uint32_t>(m_source->getStreamId() >> 32), m_source->getAppId(), t);
    return true;
}

bool VideoDecodeDiscard::discardFrameByDecodeRate(const AVframe& frame) {
    if (std::fabs(m_decodeTime) < 1e-8) return false;
    double rate = m_source->getRealFrameRate();
    double need = m_decodeTime * rate;
    if (need <= 1000) return false;
    double bRate = m_source->getRealBFrameRate();
    if (need > m_decodeTime * bRate + 1000) {
        if (!isB(frame))
            Logger::m_instance.logger(2,
                                      "%s %u %u need to discard P frame for discard all B frames is not enough delay "
                                      "%.3lf, rate %.3lf %.3lf",
                                      "[videoDecode]", static_cast<uint32_t>(m_source->getStreamId() >> 32),
                                      m_source->getAppId(), m_decodeTime, bRate, rate);
        return true;
    }
    if (!isB(frame)) return false;
    return (need - 1000) * static_cast<double>(kRandMax) >= m_decodeTime * bRate * static_cast<double>(m_random());
}

void VideoDecodeDiscard::reportDecodeSlowEvent() {
    uint32_t t = jitterenv::now();
    if (m_lastSlowReport == 0) {
        m_lastSlowReport = t;
        return;
    }
    if (static_cast<uint32_t>(t - m_lastSlowReport) < 2000) return;
    m_lastSlowReport = t;
    uint32_t decodeRate = static_cast<uint32_t>(1000.0 / std::max(1.0, m_decodeTime));
    if (m_slowNotice)
        m_slowNotice(m_source->getStreamId(), m_bitRate, m_cfgFrameRate, decodeRate,
                     m_decodeReportA.load(std::memory_order_relaxed), m_decodeReportB.load(std::memory_order_relaxed));
}

void VideoDecodeDiscard::addDecodeTime(uint32_t ms) {
    m_decodeTime = m_decodeTime == 0 ? ms : (ms + 31.0 * m_decodeTime) / 32.0;
}

uint32_t VideoDecodeDiscard::getBeforeHandDecodeTime() {
    double f = std::max(static_cast<double>(m_cfgFrameRate), m_source->getRealFrameRate());
    double c = f < 1e-8 ? 0 : 3000.0 / f;
    return static_cast<uint32_t>(std::min(std::max(c, 3 * m_decodeTime), 200.0));
}

uint32_t VideoDecodeDiscard::getDecodeAllSpareTime() {
    double f = std::max(static_cast<double>(m_cfgFrameRate), m_source->getRealFrameRate());
    if (f < 1e-8) return 0xFFFFFFFFu;
    double interval = 1000.0 / f;
    if (m_decodeTime + 3 > interval) return 0;
    return static_cast<uint32_t>(interval - m_decodeTime - 3);
}
