#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

class VideoSendHost;

// Bits sent per kind in one second.
struct FlowStatics {
    uint32_t normal = 0;
    uint32_t fec = 0;
    uint32_t resend = 0;
    uint32_t padding = 0;
    uint32_t getTotal() const { return normal + fec + resend + padding; }
    void reset() { *this = FlowStatics(); }
};

// The video uplink's sent traffic split into normal, FEC, resend and padding
// flows, second by second (the last 20 seconds), and the last 1200
// send-to-ack delays.
class FECStatistics {
public:
    static constexpr size_t kMaxFlows = 20;
    static constexpr size_t kMaxAckIntervals = 1200;

    explicit FECStatistics(VideoSendHost* owner) : m_owner(owner) {}

    void addNormalSendFlow(uint32_t bytes);
    void addResendFlow(uint32_t bytes);
    void addFecFlow(uint32_t bytes);
    void addPaddingFlow(uint32_t bytes);
    void calcFlows();
    void showInfo(uint32_t count, uint32_t bandWidth);
    void recvAckInterval(uint32_t delay);
    uint32_t getInvalidAckIntervalTimes(uint32_t n);
    FlowStatics getLatestFlowByTimes(uint32_t n);
    float getResendAndFECFlowRatio(uint32_t n);
    uint32_t getBitRateByTimes(uint32_t n);
    float getResendAndFECToNormalFlowRatio();

private:
    FlowStatics latestLocked(uint32_t n) const;

    VideoSendHost* m_owner;
    std::mutex m_mutex;
    FlowStatics m_current;
    std::deque<FlowStatics> m_flows;
    std::deque<uint32_t> m_ackIntervals;
};
