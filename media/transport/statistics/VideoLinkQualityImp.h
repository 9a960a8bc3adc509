#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "media/transport/extend/handle/StatModule.h"

// One statistics cycle's loss sample of one direction.
class CycleLossRate {
public:
    CycleLossRate(uint32_t sent, uint32_t lost, uint32_t cycleTime)
        : m_cycleTime(cycleTime), m_sent(sent), m_lost(lost > sent ? 0 : lost) {}
    virtual ~CycleLossRate() = default;

    uint32_t cycleTime() const { return m_cycleTime; }
    uint32_t sent() const { return m_sent; }
    uint32_t lost() const { return m_lost; }

private:
    uint32_t m_cycleTime;
    uint32_t m_sent;
    uint32_t m_lost;
};

// How well the proxy link carries packets in both directions: a smoothed
// RTT, sent and lost totals over the last 10 s, the uplink receive counts
// the proxy confirmed (the last 200), the uplink link scores (the last 10)
// and the resend-round estimates the send and receive paths size their
// recovery with. Fed by events; no tick.
//
// The send path reads it on the "mediaTask" thread and the receive and
// playout paths on theirs while the protocol handlers write it on the
// transport thread, so every member sits behind the one lock (not only the
// receive-count queue).
class VideoLinkQualityImp : public VideoLinkQuality {
public:
    static constexpr uint32_t kCycleWindowMs = 10000;
    static constexpr size_t kMaxReceiveCounts = 200;
    static constexpr size_t kMaxLinkScores = 10;
    static constexpr uint32_t kScorePackets = 200;
    static constexpr uint32_t kMinSentForResend = 80;

    void updateRtt(uint32_t rtt);
    void updateUplinkLossInfo(uint32_t sent, uint32_t lost, uint32_t time);
    void updateDownlinkLossInfo(uint32_t sent, uint32_t lost, uint32_t time);
    void addUplinkLossInfo(uint32_t sent, uint32_t received, uint32_t rtt) override;
    void pushLinkScoreToQueue(uint32_t a, uint32_t sent, uint32_t received);

    uint32_t getRtt();
    uint32_t getDownlinkSent() override;
    uint32_t getUplinkSent() override;
    uint32_t getDownlinkRecv() override;
    uint32_t getUplinkRecv() override;
    void getDownLinkLossInfo(uint32_t& sent, uint32_t& lost);
    bool isHighDownlinkLossRate();
    uint32_t getResendTimes(uint32_t packets) override;
    uint32_t getUplinkResendTimes(uint32_t packets) override;
    uint32_t getResendPacketCnt(uint32_t packets) override;
    void getUplinkLossInfo(uint32_t minSent, uint32_t& sent, uint32_t& received);
    double getUplinkLossRate(uint32_t minSent) override;
    bool isLinkScoreTooBad(uint32_t count, uint32_t threshold) override;
    void reset();

    // For the tests and the log.
    size_t receiveCountSize();
    size_t linkScoreSize();
    uint32_t pendingSent();

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    static void addLossInfo(std::deque<CycleLossRate>& window, uint32_t& sentTotal, uint32_t& lostTotal,
                            const CycleLossRate& cycle);
    void pushUplinkLossInfoToQueue(uint32_t sent, uint32_t received);
    void calcLinkScore(uint32_t sent, uint32_t rtt);
    void pushScore(uint32_t score);
    uint32_t uplinkRounds(uint32_t packets, uint32_t& counter);

    std::recursive_mutex m_lock;
    std::deque<CycleLossRate> m_uplinkCycles;
    std::deque<CycleLossRate> m_downlinkCycles;
    std::deque<std::pair<uint32_t, uint32_t>> m_receiveCounts;
    std::deque<uint32_t> m_linkScores;
    uint32_t m_downlinkSent = 0;
    uint32_t m_downlinkLost = 0;
    uint32_t m_uplinkSent = 0;
    uint32_t m_uplinkLost = 0;
    uint32_t m_rtt = 0;
    uint32_t m_pendingSent = 0;
};
