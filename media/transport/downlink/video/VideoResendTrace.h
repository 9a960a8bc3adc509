#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "media/transport/downlink/video/NodeStash.h"

class StrStream;

// The history of one lost packet's resend requests: when it was noticed,
// each request or refusal with the time since the previous one, the wait
// for the proxy's status, the time held back as too early, the first
// time-out. Pooled; zero-filled on the way back.
struct ResendTraceItem {
    static constexpr uint32_t kIntervals = 20;
    uint32_t times = 0;
    uint32_t addStamp = 0;
    uint32_t lastStamp = 0;
    uint32_t sum = 0;
    uint32_t recvStatusPending = 0;
    uint32_t tooEarlyResendLimit = 0;
    uint32_t firstRto = 0;
    uint32_t intervals[kIntervals] = {};
    uint8_t limited[kIntervals] = {};

    void reset() { *this = ResendTraceItem(); }
    void toStr(StrStream& out, uint32_t now) const;
};

// Per stream: the traced lost packets (at most 2200), how many resend
// events packets needed before they were finished with, and how many were
// dropped when their alive time ran out. Only records and prints; the
// resend logic reads back the pending interval and the resend count.
class VideoResendTrace {
public:
    static constexpr size_t kMaxItems = 2200;
    static constexpr uint32_t kBins = 30;
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;

    ~VideoResendTrace() { reset(); }

    void onAddResendInfo(uint32_t seq, uint32_t rto, uint32_t now);
    void onServerRecvSeq(uint32_t seq, uint32_t now);
    void addTooEarlyResendLimit(uint32_t seq, uint32_t ms);
    uint32_t onSendResend(uint32_t seq, uint32_t now, bool& isFirst);
    void onResendLimit(uint32_t seq, uint32_t now);
    uint32_t getResendPendingInterval(uint32_t seq, uint32_t now);
    uint32_t regetResendPendingInterval(uint32_t seq, uint32_t now);
    void addResendTimes(uint32_t n);
    void deleteResendTrace(uint32_t seq);
    uint32_t getResendTimes(uint32_t seq);
    void addExceedResendAliveNum();
    void printResendTrace(uint32_t a, uint32_t b, uint32_t seq, uint32_t now);
    void toStr(StrStream& out);
    void reset();
    // Every spare-entry stash made full (NodeStash::fill).
    void fillSpares();

    size_t size();
    // A copy of seq's item (for inspection); false when absent.
    bool copyItem(uint32_t seq, ResendTraceItem& out);
    uint32_t resendTimesCount(uint32_t bin);

private:
    ResendTraceItem* find(uint32_t seq);
    // Records one event; true when seq is traced. n is the event's index.
    bool record(uint32_t seq, uint32_t now, bool refusal, uint32_t& interval, uint32_t& n);

    std::recursive_mutex m_lock;
    std::map<uint32_t, ResendTraceItem*> m_items;
    // A traced loss ends when its packet comes or is played past, and the
    // next losses take its node.
    NodeStash<std::map<uint32_t, ResendTraceItem*>> m_stash{kMaxItems + 1};
    uint32_t m_resendTimes[kBins] = {};
    uint32_t m_exceedResendAlive = 0;
};
