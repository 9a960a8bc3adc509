#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class VideoSendHost;

// The encoder bit rate when no bandwidth figure is known (estimate mode 0):
// cut at once on heavy resending or piled-up unacknowledged data, cut in a
// 4-s cycle on long acknowledgement delays, else raise step by step, more
// cautiously near the rate at which earlier cuts began.
class BitRateEstimator {
public:
    static constexpr uint32_t kNoThreshold = 0xFFFFFFFFu;

    explicit BitRateEstimator(VideoSendHost* owner) : m_owner(owner) { m_decreaseHistory.reserve(20); }
    virtual ~BitRateEstimator() = default;

    void setBitRateLevel(uint32_t min, uint32_t max, uint32_t cur);
    void setSwitchStamp(uint32_t stamp) { m_switchStamp = stamp; }
    void onPublishStatusChange();
    void onUnAck() { m_unAck = true; }
    void onTcpPing(uint32_t rtt) { m_tcpPingRtt = rtt; }
    void addAckDelay(uint32_t delay);
    void addSent() { ++m_sentCount; }
    void addResent() {
        ++m_sentCount;
        ++m_resentCount;
    }
    bool checkBitRate(bool linkReady, uint32_t now);

    uint32_t curBitRate() const { return m_curBitRate; }
    uint32_t threshold() const { return m_threshold; }

private:
    void decreaseBitRate(uint32_t step, bool burst);
    bool changeBitRateByLoss();
    uint32_t clamp(uint32_t v) const;
    void restart(uint32_t now);

    VideoSendHost* m_owner;
    std::atomic<bool> m_unAck{false};
    std::atomic<uint32_t> m_maxAckDelay{0};
    std::atomic<uint32_t> m_tcpPingRtt{0};
    // Set by the media task when the first key frame leaves, read and reset
    // by the transport.
    std::atomic<uint32_t> m_switchStamp{0};
    std::atomic<uint32_t> m_sentCount{0};
    std::atomic<uint32_t> m_resentCount{0};
    uint32_t m_maxBitRate = 0;
    uint32_t m_minBitRate = 0;
    uint32_t m_curBitRate = 0;
    uint32_t m_threshold = kNoThreshold;
    std::vector<uint32_t> m_decreaseHistory;
};
