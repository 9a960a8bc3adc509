#include "media/transport/downlink/DownlinkResendLimit.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/protocol/PStreamData2.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

DownlinkResendLimit::DownlinkResendLimit() = default;

void DownlinkResendLimit::setResendLimit(uint32_t limit20s, uint32_t limit1s) {
    Logger::m_instance.logger(2, "%s %u reset limit, 20s %u %u, 1s %u %u", "[ADLRS]", m_appId, m_limit20s, limit20s,
                              m_limit1s, limit1s);
    m_limit20s = limit20s;
    m_limit1s = limit1s;
}

bool DownlinkResendLimit::canSendDownlinkResend(uint32_t now) {
    Lock lock(m_mutex);
    if (total(m_counter20s) < m_limit20s) {
        if (total(m_counter1s) <= m_limit1s) {
            m_lastRefuseStamp = 0;
            return true;
        }
        if (now != m_lastRefuseStamp) {
            m_lastRefuseStamp = now;
            ++m_exceedCount;
            ++m_exceed1sCount;
        }
        return false;
    }
    if (now != m_lastRefuseStamp) {
        m_lastRefuseStamp = now;
        ++m_exceedCount;
    }
    return false;
}

void DownlinkResendLimit::addResendCount() {
    Lock lock(m_mutex);
    m_counter20s.add(1);
    m_counter1s.add(1);
}

void DownlinkResendLimit::onTimeout(uint32_t, uint32_t) {
    Lock lock(m_mutex);
    m_maxPerSecond = std::max(m_maxPerSecond, m_counter20s.calculate());
}

void DownlinkResendLimit::updateMonitorInfo(uint32_t now) {
    Lock lock(m_mutex);
    if (m_last50msStamp == 0) {
        m_last50msStamp = now;
    } else if (static_cast<uint32_t>(now - m_last50msStamp) >= 50) {
        m_last50msStamp += 50;
        m_counter1s.calculate();
    }
}

uint32_t DownlinkResendLimit::getLatestResendNum(uint32_t cycles) {
    Lock lock(m_mutex);
    uint32_t n = m_counter20s.openCount();
    const auto& w = m_counter20s.window();
    uint32_t take = cycles == 0 ? 0 : cycles - 1;
    for (auto it = w.rbegin(); it != w.rend() && take > 0; ++it, --take) n += *it;
    return n;
}

uint32_t DownlinkResendLimit::regetOneSecondMaxResendTimes() {
    uint32_t v = m_maxPerSecond;
    m_maxPerSecond = 0;
    return v;
}

void DownlinkResendLimit::reset() {
    Lock lock(m_mutex);
    m_counter20s.clear();
    m_counter1s.clear();
    m_last50msStamp = m_exceedCount = m_exceed1sCount = m_lastRefuseStamp = 0;
}

void DownlinkResendLimit::toStr(StrStream& text, uint32_t cycles) {
    text << m_limit20s << " " << m_limit1s << ", ";
    {
        Lock lock(m_mutex);
        m_counter20s.toStr(text, cycles);
    }
    text << ", exceed " << m_exceedCount << " " << m_exceed1sCount;
    m_exceedCount = m_exceed1sCount = 0;
}

// ---------------------------------------------------------------- first RTO

uint32_t FirstDLRTOCalculator::calculateFirstRto(const protocol::media::PStreamData2* packet, uint32_t now) {
    if (packet == nullptr || packet->isFastAccess || packet->isResend || (packet->flags & 0x8000u) != 0) return 0;
    const uint32_t captureStamp = packet->captureStamp;
    // On a 64-bit line, so that a local time numerically below the sender's
    // stamp still orders correctly.
    uint64_t d = static_cast<uint64_t>(now) - captureStamp + (1ull << 32);
    if (m_count < 20) {
        add(d);
        return 150;
    }
    uint64_t m = m_maxRecvJitter;
    if (d > m) {
        if (d < m + 800) add(d);
        return 30;
    }
    add(d);
    uint32_t diff = static_cast<uint32_t>(m - d);
    return std::clamp<uint32_t>(diff, 30, 600);
}

void FirstDLRTOCalculator::add(uint64_t d) {
    m_maxRecvJitter = std::max(m_maxRecvJitter, d);
    if (m_count < kHistory) {
        m_history[(m_head + m_count) % kHistory] = d;
        ++m_count;
        return;
    }
    // Full: the newest takes the oldest's place.
    uint64_t dropped = m_history[m_head];
    m_history[m_head] = d;
    m_head = (m_head + 1) % kHistory;
    if (dropped == m_maxRecvJitter && d != dropped)
        m_maxRecvJitter = *std::max_element(m_history.begin(), m_history.end());
}

void FirstDLRTOCalculator::reset() {
    m_head = 0;
    m_count = 0;
    m_maxRecvJitter = 0;
}
