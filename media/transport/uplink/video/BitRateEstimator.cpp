#include "media/transport/uplink/video/BitRateEstimator.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/uplink/video/VideoSendHost.h"

namespace {
const char* const kTag = "[videoBitRate]";
}

void BitRateEstimator::setBitRateLevel(uint32_t min, uint32_t max, uint32_t cur) {
    m_minBitRate = min;
    m_maxBitRate = max;
    m_curBitRate = cur;
    m_threshold = kNoThreshold;
}

void BitRateEstimator::onPublishStatusChange() {
    Logger::m_instance.logger(2, "%s publish status change", kTag);
    m_unAck = false;
    m_sentCount = 0;
    m_resentCount = 0;
    m_switchStamp = 0;
    m_maxAckDelay = 0;
    m_tcpPingRtt = 0;
}

void BitRateEstimator::addAckDelay(uint32_t delay) {
    if (delay > 600000) return;
    uint32_t cur = m_maxAckDelay.load();
    while (delay > cur && !m_maxAckDelay.compare_exchange_weak(cur, delay)) {}
}

uint32_t BitRateEstimator::clamp(uint32_t v) const {
    if (v < m_minBitRate) return std::min(m_minBitRate, m_maxBitRate);
    if (v > m_maxBitRate) return m_maxBitRate;
    return v;
}

void BitRateEstimator::restart(uint32_t now) {
    m_switchStamp = now;
    m_unAck = false;
    m_maxAckDelay = 0;
    m_tcpPingRtt = 0;
    m_sentCount = 0;
    m_resentCount = 0;
}

bool BitRateEstimator::checkBitRate(bool linkReady, uint32_t now) {
    bool due = false;
    const uint32_t stamp = m_switchStamp;
    if (stamp == 0) {
        m_switchStamp = now;
    } else if (now - stamp >= 4000 && now - stamp <= 0x7FFFFFFEu) {
        due = true;
        Logger::m_instance.logger(2, "%s rtt %u %u, loss %u %u, cur bitrate %u threshold %u", kTag,
                                  m_maxAckDelay.load(), m_tcpPingRtt.load(), m_sentCount.load(), m_resentCount.load(),
                                  m_curBitRate, m_threshold);
    }
    uint32_t sent = m_sentCount, resent = m_resentCount;
    uint32_t lossPct = sent >= 81 ? static_cast<uint32_t>(uint64_t{resent} * 100 / sent) : 0;
    uint32_t range10 = m_maxBitRate > m_minBitRate ? (m_maxBitRate - m_minBitRate) / 10 : 0;
    if (lossPct > 50 || m_unAck) {
        decreaseBitRate(std::max(60000u, static_cast<uint32_t>(range10 * 1.5)), true);
    } else if (lossPct >= 36) {
        decreaseBitRate(std::max(40000u, range10), true);
    } else if (!due) {
        return false;
    } else {
        uint32_t delay = m_maxAckDelay, ping = m_tcpPingRtt;
        auto over = [&](uint32_t limit) { return delay > limit || (!linkReady && ping > limit); };
        if (over(500)) {
            uint32_t step = over(800) ? 30000 : over(600) ? 15000 : 2000;
            decreaseBitRate(std::min(step, range10), false);
        } else if (!changeBitRateByLoss()) {
            return false;
        }
    }
    restart(now);
    return true;
}

void BitRateEstimator::decreaseBitRate(uint32_t step, bool burst) {
    uint32_t old = m_curBitRate;
    uint32_t v = m_curBitRate > m_minBitRate + step ? m_curBitRate - step : m_minBitRate;
    m_curBitRate = clamp(v);
    if (m_curBitRate != old) {
        Logger::m_instance.logger(
            2, "%s decrease bitrate by %s from %u to %u, limit %u %u, rtt %u %u, loss %u %u, unack:%s", kTag,
            burst ? "Brust" : "MaxDelay", old, m_curBitRate, m_minBitRate, m_maxBitRate, m_maxAckDelay.load(),
            m_tcpPingRtt.load(), m_sentCount.load(), m_resentCount.load(), m_unAck ? "true" : "false");
        m_decreaseHistory.push_back(old);
    }
    if (m_owner != nullptr) m_owner->switchCodeRate(m_curBitRate);
}

bool BitRateEstimator::changeBitRateByLoss() {
    uint32_t sent = m_sentCount, resent = m_resentCount;
    if (sent < 80) return false;
    double loss = resent * 100.0 / sent;
    uint32_t step = loss < 5 ? 30000 : loss < 11 ? 20000 : loss < 18 ? 10000 : 0;
    if (step == 0) return true;
    size_t n = m_decreaseHistory.size();
    if (n > 0) {
        if (n <= 50) {
            uint64_t sum = m_decreaseHistory.back();
            for (uint32_t v : m_decreaseHistory) sum += v;
            m_threshold = static_cast<uint32_t>(sum / (n + 1));
        }
        m_decreaseHistory.clear();
    }
    uint32_t range10 = m_maxBitRate > m_minBitRate ? (m_maxBitRate - m_minBitRate) / 10 : 0;
    uint32_t inc = step;
    if (m_threshold != kNoThreshold) {
        uint32_t thr = m_threshold, cur = m_curBitRate;
        if (cur + 10000 >= thr) {
            inc = 10000;
        } else if (cur + 20000 >= thr) {
            inc = 20000;
        } else {
            uint32_t d = static_cast<uint32_t>(cur * 0.1);
            inc = cur + d < thr ? std::max(d, 30000u) : thr - cur;
        }
        // Whatever the step, near a threshold a rise stays within a tenth of the range.
        inc = std::min({inc, range10, 30000u});
    }
    uint32_t old = m_curBitRate;
    m_curBitRate = clamp(m_curBitRate + inc);
    if (m_curBitRate != old)
        Logger::m_instance.logger(
            2, "%s increase bitrate by loss rate from %u to %u, limit %u %u, rtt %u %u, loss %u %u", kTag, old,
            m_curBitRate, m_minBitRate, m_maxBitRate, m_maxAckDelay.load(), m_tcpPingRtt.load(), sent, resent);
    if (m_owner != nullptr) m_owner->switchCodeRate(m_curBitRate);
    return true;
}
