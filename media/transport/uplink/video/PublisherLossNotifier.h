#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

class VideoSendHost;

// Watches the publishing side for trouble viewers will see as lost video:
// frames dropped by flow control, an encoder rate stuck at or below the
// configured minimum, a low publish rate. Each second it decides whether the
// publisher broadcast goes out now (every 5 s, at once when trouble starts)
// and whether the application hears of a change of the publisher-loss
// state; it also keeps the last 5 s of capture gaps and frame counts.
class PublisherLossNotifier {
public:
    static constexpr size_t kHistory = 5;

    explicit PublisherLossNotifier(VideoSendHost* owner) : m_owner(owner) {}
    virtual ~PublisherLossNotifier() = default;

    void resetPublisherLossNotifier();
    void onUploadFrame(uint32_t captureStamp);
    void addDropFrameCnt();
    void updateCurEncodeBitRate(uint32_t bps);
    void onTimeout(uint32_t now);
    uint32_t rgetDropFrameCnt5s();
    uint32_t getMaxCaptureGap(uint32_t now);
    uint32_t getMinFrameRate();
    // The two checks alone (the tick runs both after rolling the second).
    void checkSendBroadcastMsg(uint32_t now);
    void checkNotifyPublisherLoss(uint32_t now);
    bool lastBroadcastInTrouble() const { return m_broadcastTrouble; }
    bool lastNotifiedTrouble() const { return m_notifiedTrouble; }

private:
    static void push(std::deque<uint32_t>& d, uint32_t v);
    uint32_t publishRate();

    VideoSendHost* m_owner;
    std::mutex m_mutex;  // the per-second values and the histories
    uint32_t m_lastBroadcast = 0;
    bool m_broadcastTrouble = false;
    uint32_t m_lastNotify = 0;
    bool m_notifiedTrouble = false;
    std::atomic<uint32_t> m_dropSinceNotify{0};
    std::atomic<uint32_t> m_dropSinceRead{0};
    uint32_t m_lastFrameStamp = 0;
    uint32_t m_framesThisSecond = 0;
    uint32_t m_maxGapThisSecond = 0;
    std::deque<uint32_t> m_bitRates, m_gaps, m_frameCounts;
};
