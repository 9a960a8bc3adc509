#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

class VideoSendHost;

// Turns the uplink bandwidth into the encoder bit rate (estimate modes 1 to
// 3): every 4 s the step rule (server bandwidth) or the share rule; with
// send flow control at most once a second the flow-control rule; with
// allocation configured the allocation rule. Keeps the bandwidth-enough
// flag. Runs on the transport thread.
class BandWidthEstimator {
public:
    static constexpr size_t kMaxHistory = 5000;

    explicit BandWidthEstimator(VideoSendHost* owner) : m_owner(owner) {}

    void setBandWidth(uint32_t bps) { m_bandWidth = bps; }
    uint32_t getBandWidth() const { return m_bandWidth; }
    uint32_t getMinBitrate() const { return m_minBitRate; }
    uint32_t getMaxBitrate() const { return m_maxBitRate; }
    bool isBandWidthEnough() const { return m_bandWidthEnough; }
    uint32_t getRecentMaxBandWidth() const { return m_recentMaxBandWidth; }
    uint32_t getUpMaxBitRate() const { return m_upMaxBitRate; }
    void setBitRateRange(uint32_t min, uint32_t max, uint32_t& cur);
    void setSwitchStamp(uint32_t stamp) { m_switchStamp = stamp; }
    void onPublishStatusChange();
    void onUnAck() { m_unAck = true; }
    void onTimeout(uint32_t count, uint32_t now);
    void updateBandWidth(uint32_t bps, uint32_t now);
    void checkBitRate(uint32_t now);
    void allocateAvailableBandWidth(uint32_t now);
    void allocAvailBandWidthOnFlowCtrl(uint32_t now);
    uint32_t getNextTargetBitRate(uint32_t now);
    float getResendAndFecRation(uint32_t bandWidth);
    void webRTCEstimateCheckBitRate();

private:
    bool fourSecondCycle(uint32_t now);
    void tryIncreaseBitRate(uint32_t cur, uint32_t sent);
    void tryDecreaseBitRate(uint32_t cur, uint32_t sent);
    uint32_t clamp(uint32_t v) const;
    uint32_t curBitRate() const;

    VideoSendHost* m_owner;
    std::deque<std::pair<uint32_t, uint32_t>> m_bandWidthHistory;  // (bandwidth, stamp)
    // Set on the transport thread, read by the send policies and the statistics.
    std::atomic<uint32_t> m_bandWidth{0};
    uint32_t m_upMaxBitRate = 0;
    uint32_t m_recentMaxBandWidth = 0;
    uint32_t m_minBitRate = 0;
    uint32_t m_maxBitRate = 0;
    uint32_t m_switchStamp = 0;
    bool m_unAck = false;
    bool m_bandWidthEnough = true;
};
