#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/records/BurstChangeChecker.h"

// The downlink's round trip to the audio/video proxy, smoothed, with the
// retransmission time-out and the time a lost packet is worth waiting for.
// One per process, shared by audio and video. A sample far above the
// recent ones is held back as a glitch until the change persists.
class RTOCalculator {
public:
    static void create();
    static void release();
    static RTOCalculator* instance() { return s_instance.load(std::memory_order_acquire); }

    RTOCalculator();
    virtual ~RTOCalculator() = default;

    bool checkInvalidDownlinkRtt(uint32_t rttMs, uint32_t resendTimes, uint32_t nowMs);
    void onRecvRtt(uint32_t rttMs, uint32_t resendTimes);
    void reset();
    void setMinAliveTime(uint32_t ms);

    uint32_t getSmoothRtt() const { return m_smoothRtt.load(); }
    uint32_t getSmoothRttVar() const { return m_smoothRttVar.load(); }
    uint32_t getDevRttVar() const { return m_devRttVar.load(); }
    uint32_t getDownlinkRTO() const { return m_downlinkRto.load(); }
    uint32_t getMaxAliveTime() const {
        uint32_t a = m_maxAliveTime.load(), b = m_minAliveTime.load();
        return a > b ? a : b;
    }

    // Samples within this gap of the last looked-at one are ignored.
    static constexpr uint32_t kCheckGapMs = 400;
    // A burst of implausible samples counts once it holds more than this.
    static constexpr size_t kBurstAccept = 10;

private:
    mutable std::recursive_mutex m_mutex;
    BurstChangeChecker m_burst;
    AverageCalculator m_history{60};
    uint32_t m_appId = 0;
    std::atomic<uint32_t> m_smoothRtt{0};
    std::atomic<uint32_t> m_smoothRttVar{0};
    std::atomic<uint32_t> m_devRttVar{20};
    std::atomic<uint32_t> m_downlinkRto{80};
    std::atomic<uint32_t> m_maxAliveTime{5000};
    std::atomic<uint32_t> m_minAliveTime{0};
    uint32_t m_lastCheckStamp = 0;
    static inline std::atomic<RTOCalculator*> s_instance{nullptr};
};
