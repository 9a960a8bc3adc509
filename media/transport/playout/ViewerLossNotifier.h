#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

namespace protocol::media {
struct PLiveVideoBroadcast2;
}

// What the notifier reads of its stream's play handler.
class IViewerLossSource {
public:
    virtual uint64_t getStreamId() const = 0;
    virtual uint32_t getAppSubscribeStamp() const = 0;

protected:
    ~IViewerLossSource() = default;
};

// Decides every 5 s on whose side a badly playing stream's trouble most
// likely lies: 0 nothing to report, 1 the publisher, 2 this viewer's network,
// 3 this viewer's own playout, 4 both sides look fine.
class ViewerLossNotifier {
public:
    explicit ViewerLossNotifier(IViewerLossSource* handler) : m_handler(handler) {}
    virtual ~ViewerLossNotifier() = default;

    void onLiveVideoBroadcast2(const protocol::media::PLiveVideoBroadcast2& msg);
    void updateSpeakerLossInfo(uint32_t sent, uint32_t received);
    void updateSpeakerRtt(uint32_t rtt);
    void addRenderFrameCount() { ++m_renderFrameCount; }
    void updateSenseQualityStat5s(uint32_t quality, uint32_t noVideo);
    bool isPublisherStatusOk(uint32_t now);
    uint32_t getLossNotifyResult(bool myNetOk, uint32_t now);
    void resetLossInfo();
    void resetViewerLossNotifier();
    static uint32_t getLossNotifyOnNoRender5s(bool a, bool b) { return a ? 3 * (b ? 1 : 0) + 1 : 2; }
    bool isSpeakerHugeLossRate();
    bool isSpeakerHugeRtt() { return getPublisherMaxRtt() > 800; }
    void getSpeakerLossInfo(uint32_t& sent, uint32_t& received);
    uint32_t getPublisherMaxRtt();

private:
    IViewerLossSource* m_handler;
    uint32_t m_broadcastStamp = 0;
    uint32_t m_dropFrames = 0;
    uint32_t m_publishRate = 100;
    uint32_t m_backgroundTimes = 0;
    uint32_t m_maxCaptureGap = 0;
    uint32_t m_maxDisconnect = 0;
    // Period counters, written from the playout threads.
    std::atomic<uint32_t> m_renderFrameCount{0};
    std::atomic<uint32_t> m_quality{0};
    std::atomic<uint32_t> m_noVideoMax{0};
    std::deque<std::pair<uint32_t, uint32_t>> m_speakerLoss;
    std::deque<uint32_t> m_speakerRtts;
};
