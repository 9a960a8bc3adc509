#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/transport/common/tools/CycleCounter.h"

class StrStream;
namespace protocol::media {
struct PStreamData2;
}

// The resend budget of one receiver: requests counted over 20 one-second
// cycles and over 20 cycles of 50 ms; a request beyond either limit is
// refused (and counted once per distinct request time).
class DownlinkResendLimit {
public:
    DownlinkResendLimit();
    virtual ~DownlinkResendLimit() = default;

    void setResendLimit(uint32_t limit20s, uint32_t limit1s);
    bool canSendDownlinkResend(uint32_t nowMs);
    void addResendCount();
    void onTimeout(uint32_t count, uint32_t nowMs);
    void updateMonitorInfo(uint32_t nowMs);
    uint32_t getLatestResendNum(uint32_t cycles);
    uint32_t regetOneSecondMaxResendTimes();
    void reset();
    void toStr(StrStream& text, uint32_t cycles);

    uint32_t limit20s() const { return m_limit20s; }
    uint32_t limit1s() const { return m_limit1s; }
    uint32_t exceedCount() const { return m_exceedCount; }
    uint32_t exceed1sCount() const { return m_exceed1sCount; }

private:
    static uint32_t total(const CycleCounter& c) { return c.openCount() + c.windowSum(); }

    std::recursive_mutex m_mutex;
    CycleCounter m_counter20s{19};
    CycleCounter m_counter1s{19};
    uint32_t m_appId = 0;
    uint32_t m_limit20s = 0;
    uint32_t m_limit1s = 0;
    uint32_t m_last50msStamp = 0;
    uint32_t m_exceedCount = 0;
    uint32_t m_exceed1sCount = 0;
    uint32_t m_maxPerSecond = 0;
    uint32_t m_lastRefuseStamp = 0;
};

// The wait before the first resend request of a video gap, from the spread
// of recent packet delays.
class FirstDLRTOCalculator {
public:
    virtual ~FirstDLRTOCalculator() = default;
    // From a video packet just received: none for fast-access data, resend
    // answers and packets the publisher sent again (flags bit 0x8000).
    uint32_t calculateFirstRto(const protocol::media::PStreamData2* packet, uint32_t nowMs);
    void reset();
    uint64_t getMaxRecvJitter() const { return m_maxRecvJitter; }
    size_t historySize() const { return m_count; }

    static constexpr size_t kHistory = 200;

private:
    void add(uint64_t d);
    uint64_t m_maxRecvJitter = 0;
    // The last kHistory delays in a fixed ring (oldest at m_head): the
    // per-packet path allocates nothing.
    std::array<uint64_t, kHistory> m_history{};
    size_t m_head = 0;
    size_t m_count = 0;
};
