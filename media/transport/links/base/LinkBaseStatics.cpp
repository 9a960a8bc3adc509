#include "media/transport/links/base/LinkBaseStatics.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"

namespace {

constexpr uint32_t kBounds[14] = {30, 60, 100, 150, 200, 300, 400, 500, 700, 1000, 1500, 2000, 2500, 3000};
constexpr uint32_t kMaxCountedRtt = 600000;

uint32_t nowMs() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

std::string wallClockText() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return std::string();
    tm local{};
    time_t secs = tv.tv_sec;
    if (localtime_r(&secs, &local) == nullptr) return std::string();
    char buf[32];
    size_t n = strftime(buf, sizeof(buf), "%H:%M:%S", &local);
    if (n == 0) return std::string();
    snprintf(buf + n, sizeof(buf) - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

uint32_t cycle(uint32_t now, uint32_t& start, std::atomic<uint32_t>& counter, uint32_t& elapsed, uint32_t& count) {
    elapsed = start < now ? now - start : now;
    count = counter.exchange(0);
    start = now;
    return count;
}

}  // namespace

LinkBaseStatics::LinkBaseStatics() : m_resetTime(nowMs()) {}

void LinkBaseStatics::clearConnectionCounters() {
    m_recv = 0;
    m_sent = 0;
    m_totalRecv = 0;
    m_cycleSent = 0;
    m_sentPerSecond = 0;
    m_cycleRecv = 0;
    m_lastServerSendCnt = 0;
    m_cycleStart = 0;
    m_recv20s = 0;
    m_start20s = 0;
    m_recv60s = 0;
    m_start60s = 0;
}

void LinkBaseStatics::resetLossStatics() { clearConnectionCounters(); }

void LinkBaseStatics::resetStateStatics() {
    uint32_t now = nowMs();
    m_rttSum = 0;
    m_rttCount = 0;
    m_rttMax = 0;
    m_rttMin = 0xFFFFFFFFu;
    m_reconnectCnt = 0;
    m_disconnectTotal = 0;
    m_resetTime = now;
    if (m_readyTime != 0) m_readyTime = static_cast<int32_t>(now);
    if (m_closeTime != 0) m_closeTime = now;
    m_lossTimes = 0;
    m_timeoutTimes = 0;
}

void LinkBaseStatics::addSent() {
    ++m_sent;
    ++m_cycleSent;
    ++m_sentPerSecond;
}

void LinkBaseStatics::addRecv() {
    ++m_recv;
    ++m_totalRecv;
    ++m_cycleRecv;
    ++m_recv20s;
    ++m_recv60s;
}

void LinkBaseStatics::addConnectTime() {
    if (m_closeTime != 0) ++m_reconnectCnt;
}

void LinkBaseStatics::onReady(uint32_t now) {
    m_readyTime = static_cast<int32_t>(now);
    uint32_t since = m_closeTime != 0 ? m_closeTime.load() : m_resetTime;
    uint32_t gap = now - since;
    m_disconnectTotal += static_cast<int32_t>(gap);
    m_disconnectSinceRead += gap;
    m_closeTime = 0;
    clearConnectionCounters();
}

void LinkBaseStatics::onClose(uint32_t now) {
    m_closeTime = now;
    m_readyTime = 0;
    clearConnectionCounters();
}

uint32_t LinkBaseStatics::onCycle(uint32_t now, uint32_t& elapsed, uint32_t& count) {
    return cycle(now, m_cycleStart, m_cycleRecv, elapsed, count);
}
uint32_t LinkBaseStatics::onCycle20s(uint32_t now, uint32_t& elapsed, uint32_t& count) {
    return cycle(now, m_start20s, m_recv20s, elapsed, count);
}
uint32_t LinkBaseStatics::onCycle60s(uint32_t now, uint32_t& elapsed, uint32_t& count) {
    return cycle(now, m_start60s, m_recv60s, elapsed, count);
}

void LinkBaseStatics::onSendPing(uint32_t now) {
    ++m_pingCount;
    m_pings.push_back(LinkPingInfo{wallClockText(), now, 0xFFFFFFFFu});
    if (m_pings.size() > kMaxPingHistory) m_pings.pop_front();
}

void LinkBaseStatics::matchPing(uint32_t rtt, uint32_t now) {
    ++m_pingResCount;
    uint32_t sent = now - rtt;
    for (LinkPingInfo& p : m_pings) {
        if (p.sendTick == sent) {
            p.rtt = rtt;
            break;
        }
    }
}

void LinkBaseStatics::updateRtt(uint32_t rtt, uint32_t now) { matchPing(rtt, now); }

void LinkBaseStatics::onPingRtt(uint32_t rtt, uint32_t now) {
    matchPing(rtt, now);
    if (rtt > kMaxCountedRtt) return;
    uint32_t b = 14;
    for (uint32_t i = 0; i < 14; ++i) {
        if (rtt <= kBounds[i]) {
            b = i;
            break;
        }
    }
    ++m_histogram[b];
    {
        std::lock_guard<std::mutex> g(m_windowLock);
        m_window.add(rtt, now);
    }
    m_rttSum += rtt;
    ++m_rttCount;
    if (rtt > m_rttMax) m_rttMax = rtt;
    if (rtt < m_rttMin) m_rttMin = rtt;
}

double LinkBaseStatics::getPingRttVariance() const {
    std::lock_guard<std::mutex> g(m_windowLock);
    return m_window.getDoubleVariance();
}

uint32_t LinkBaseStatics::getDownRttAverage() const {
    uint32_t n = m_rttCount;
    return n == 0 ? 0 : static_cast<uint32_t>(m_rttSum / n);
}

uint32_t LinkBaseStatics::getDisconnectTotalTime() const { return getDisconnectTotalTime(nowMs()); }

uint32_t LinkBaseStatics::getDisconnectTotalTime(uint32_t now) const {
    if (m_readyTime != 0) return static_cast<uint32_t>(m_disconnectTotal.load());
    if (m_closeTime != 0) return static_cast<uint32_t>(m_disconnectTotal.load()) + (now - m_closeTime);
    return now - m_resetTime;
}

uint32_t LinkBaseStatics::rgetDisconnectTotalTime5s(uint32_t now) {
    if (m_readyTime != 0 || m_closeTime != 0) {
        uint32_t v = m_disconnectSinceRead + (m_closeTime != 0 ? now - m_closeTime : 0);
        m_disconnectSinceRead = 0;
        return v;
    }
    m_disconnectSinceRead = 0;
    return now - m_resetTime;
}

uint32_t LinkBaseStatics::getLatestAvgRtt(uint32_t now, uint32_t span, uint32_t& count) const {
    std::lock_guard<std::mutex> g(m_windowLock);
    return m_window.getLatestAverage(now, span, count);
}

bool LinkBaseStatics::isLinkNoData(uint32_t limit, uint32_t now) const {
    uint32_t last = m_lastRecvTime;
    if (last == 0 || now == last) return false;
    uint32_t d = now - last;
    return d < 0x7FFFFFFFu && d > limit;
}

void LinkBaseStatics::formatRttDist(StrStream& out) {
    for (uint32_t i = 0; i < kBuckets; ++i) {
        int bound = i < 14 ? static_cast<int>(kBounds[i]) : -1;
        out << " " << bound << ":" << m_histogram[i];
        m_histogram[i] = 0;
    }
}

void LinkBaseStatics::getLinkPingInfo(StrStream& out, bool clear) {
    out << "pingCnt " << m_pingCount << " pingResCnt " << m_pingResCount << " ";
    m_pingCount = 0;
    m_pingResCount = 0;
    if (!m_pings.empty()) {
        out << "rtt[";
        for (auto it = m_pings.begin(); it != m_pings.end();) {
            out << it->time.c_str() << "(" << it->sendTick << ")"
                << ":" << it->rtt << "/";
            if (it->rtt != 0xFFFFFFFFu)
                it = m_pings.erase(it);
            else
                ++it;
        }
        out << "]";
    }
    if (clear) m_pings.clear();
}
