#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>
#include <deque>
#include <string>

#include "media/transport/common/tools/AverageCalculator.h"

class StrStream;

// One ping sent on a link and, once answered, its round trip.
struct LinkPingInfo {
    std::string time;  // "%H:%M:%S.mmm" of the send, empty when unknown
    uint32_t sendTick = 0;
    uint32_t rtt = 0xFFFFFFFFu;
};

// Counters and round-trip figures of one link. Written on the transport
// thread; the 32-bit counters are atomics so that statistics readers on
// other threads see each value whole.
class LinkBaseStatics {
public:
    static constexpr uint32_t kMaxPingHistory = 200;
    static constexpr uint32_t kBuckets = 15;

    LinkBaseStatics();
    virtual ~LinkBaseStatics() = default;

    virtual void resetStateStatics();
    virtual void addSent();
    virtual void addRecv();
    virtual void addConnectTime();
    virtual void addLossTimes() { ++m_lossTimes; }
    virtual void addTimeoutTimes() { ++m_timeoutTimes; }
    virtual void resetRecv() { m_recv = 0; }
    virtual void resetSent() { m_sent = 0; }
    virtual void resetCycleSent() { m_cycleSent = 0; }
    virtual void resetSentPerSecond() { m_sentPerSecond = 0; }
    virtual void setLastServerSendCnt(uint32_t v) { m_lastServerSendCnt = v; }
    virtual void onReady(uint32_t now);
    virtual void onClose(uint32_t now);
    virtual uint32_t onCycle(uint32_t now, uint32_t& elapsed, uint32_t& count);
    virtual uint32_t onCycle20s(uint32_t now, uint32_t& elapsed, uint32_t& count);
    virtual void onSendPing(uint32_t now);
    virtual void onPingRtt(uint32_t rtt, uint32_t now);
    virtual uint32_t onCycle60s(uint32_t now, uint32_t& elapsed, uint32_t& count);
    virtual void formatRttDist(StrStream& out);
    virtual void setRecvTime(uint32_t tick) { m_lastRecvTime = tick; }
    virtual void getLinkPingInfo(StrStream& out, bool clear);
    virtual bool isLinkNoData(uint32_t limit, uint32_t now) const;
    virtual uint32_t getSent() const { return m_sent; }
    virtual uint32_t getSentPerSecond() const { return m_sentPerSecond; }
    virtual uint32_t getRecv() const { return m_recv; }
    virtual uint32_t getTotalRecv() const { return m_totalRecv; }
    virtual uint32_t getCycleSent() const { return m_cycleSent; }
    virtual uint32_t getCycleRecv() const { return m_cycleRecv; }
    virtual uint32_t getLastServerSendCnt() const { return m_lastServerSendCnt; }
    virtual uint32_t getPingRtt() const {
        return withWindow([](const AverageCalculator& w) { return w.getAverage(0); });
    }
    virtual uint32_t getPingRttMin() const {
        return withWindow([](const AverageCalculator& w) { return w.getMin(0); });
    }
    virtual uint32_t getPingRttMax() const {
        return withWindow([](const AverageCalculator& w) { return w.getMax(0); });
    }
    virtual double getPingRttVariance() const;
    virtual uint32_t getDownRttMin() const { return m_rttMin; }
    virtual uint32_t getDownRttMax() const { return m_rttMax; }
    virtual uint32_t getDownRttCount() const { return m_rttCount; }
    virtual uint32_t getDownRttAverage() const;
    virtual uint32_t getReconnectCnt() const { return m_reconnectCnt; }
    virtual uint32_t getDisconnectTotalTime() const;
    virtual uint32_t rgetDisconnectTotalTime5s(uint32_t now);
    virtual uint32_t getLastRtt() const {
        return withWindow([](const AverageCalculator& w) { return w.getBack(); });
    }
    virtual uint32_t getLatestAvgRtt(uint32_t now, uint32_t span, uint32_t& count) const;
    virtual uint32_t getLossTimes() const { return m_lossTimes; }
    virtual uint32_t getTimeoutTimes() const { return m_timeoutTimes; }
    virtual uint32_t getMaxRtt() const {
        return withWindow([](const AverageCalculator& w) { return w.getMax(0); });
    }

    void updateRtt(uint32_t rtt, uint32_t now);
    void resetLossStatics();
    uint32_t bucket(uint32_t i) const { return i < kBuckets ? m_histogram[i] : 0; }
    size_t pingHistorySize() const { return m_pings.size(); }
    uint32_t getDisconnectTotalTime(uint32_t now) const;

private:
    void clearConnectionCounters();
    void matchPing(uint32_t rtt, uint32_t now);

    // Ping answers land on the transport thread; the media task reads the
    // averages for its resend timing.
    template <typename F>
    uint32_t withWindow(F f) const {
        std::lock_guard<std::mutex> g(m_windowLock);
        return f(m_window);
    }
    mutable std::mutex m_windowLock;
    AverageCalculator m_window{20};
    uint64_t m_rttSum = 0;
    std::atomic<uint32_t> m_rttCount{0};
    std::atomic<uint32_t> m_rttMax{0};
    std::atomic<uint32_t> m_rttMin{0xFFFFFFFFu};
    uint32_t m_histogram[kBuckets] = {};
    std::deque<LinkPingInfo> m_pings;
    std::atomic<uint32_t> m_recv{0};
    std::atomic<uint32_t> m_sent{0};
    std::atomic<uint32_t> m_totalRecv{0};
    std::atomic<uint32_t> m_cycleSent{0};
    std::atomic<uint32_t> m_sentPerSecond{0};
    std::atomic<uint32_t> m_cycleRecv{0};
    std::atomic<uint32_t> m_lastServerSendCnt{0};
    uint32_t m_cycleStart = 0;
    std::atomic<uint32_t> m_recv20s{0};
    uint32_t m_start20s = 0;
    std::atomic<uint32_t> m_recv60s{0};
    uint32_t m_start60s = 0;
    std::atomic<uint32_t> m_reconnectCnt{0};
    std::atomic<int32_t> m_disconnectTotal{0};
    uint32_t m_disconnectSinceRead = 0;
    uint32_t m_resetTime = 0;
    std::atomic<int32_t> m_readyTime{0};
    std::atomic<uint32_t> m_closeTime{0};
    std::atomic<uint32_t> m_lossTimes{0};
    std::atomic<uint32_t> m_timeoutTimes{0};
    std::atomic<uint32_t> m_lastRecvTime{0};
    uint32_t m_pingCount = 0;
    uint32_t m_pingResCount = 0;
};
