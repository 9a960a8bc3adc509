#include "media/transport/info/RTOCalculator.h"

#include <algorithm>
#include <deque>

#include "media/transport/common/log/Logger.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
}  // namespace

void RTOCalculator::create() {
    if (instance() == nullptr) s_instance.store(new RTOCalculator(), std::memory_order_release);
}

void RTOCalculator::release() { delete s_instance.exchange(nullptr); }

RTOCalculator::RTOCalculator() = default;

bool RTOCalculator::checkInvalidDownlinkRtt(uint32_t rtt, uint32_t resendTimes, uint32_t now) {
    Lock lock(m_mutex);
    if (m_lastCheckStamp != 0 && static_cast<uint32_t>(now - m_lastCheckStamp) < kCheckGapMs) return false;
    m_lastCheckStamp = now;
    uint32_t max = m_history.getMax(0);
    bool valid = max == 0 || (static_cast<uint64_t>(rtt) <= static_cast<uint64_t>(max) + 500 &&
                              (max <= 50 || static_cast<uint64_t>(rtt) <= 5ull * max));
    if (valid) {
        onRecvRtt(rtt, resendTimes);
        return true;
    }
    m_burst.addInvalid(rtt, now);
    if (m_burst.isBurstUnderWay() && m_burst.size() > kBurstAccept) {
        std::deque<uint32_t> values;
        m_burst.getInvalidValues(values);
        for (uint32_t v : values) onRecvRtt(v, resendTimes);
        m_burst.clear();
        return true;
    }
    Logger::m_instance.logger(2, "%u recv invalid down link rtt, max %u, rtt %u, consistantNum %u", m_appId, max, rtt,
                              static_cast<uint32_t>(m_burst.size()));
    return false;
}

void RTOCalculator::onRecvRtt(uint32_t rtt, uint32_t resendTimes) {
    Lock lock(m_mutex);
    m_history.add(rtt, 0);
    uint32_t srtt = m_smoothRtt.load(), var = m_smoothRttVar.load();
    if (srtt == 0) {
        srtt = rtt;
        var = rtt / 2;
    } else {
        var = (absDiff(rtt, srtt) + 7 * var) / 8;
        srtt = (rtt + 7 * srtt) / 8;
    }
    m_smoothRtt = srtt;
    m_smoothRttVar = var;
    uint32_t dev = std::min(std::max(4 * var, var + 20), var + 600);
    m_devRttVar = dev;
    uint32_t rto = srtt != 0 ? srtt + dev : 80;
    m_downlinkRto = rto;
    uint32_t n = std::max<uint32_t>(resendTimes, 4);
    uint32_t t = std::max<uint32_t>(n * rto, 4000);
    uint32_t alive = m_maxAliveTime.load();
    m_maxAliveTime = alive == 0 ? t : (t + 7 * alive) / 8;
}

void RTOCalculator::reset() {
    Lock lock(m_mutex);
    m_smoothRtt = 0;
    m_smoothRttVar = 0;
    m_devRttVar = 20;
    m_downlinkRto = 80;
    m_history.reset();
    m_maxAliveTime = 5000;
    m_minAliveTime = 0;
    m_lastCheckStamp = 0;
    m_burst.clear();
}

void RTOCalculator::setMinAliveTime(uint32_t ms) {
    Lock lock(m_mutex);
    uint32_t cur = m_minAliveTime.load();
    m_minAliveTime = cur == 0 ? ms : (ms + 7 * cur) / 8;
}
