#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/transport/common/utils/AVframe.h"

class VideoPlayHandler;

// What the renderer reports of one rendered or dropped frame.
struct FrameTraceAttribute {
    uint32_t frameId = 0;
    uint32_t frameType = 0;
    uint32_t captureStamp = 0;
    uint32_t recvStamp = 0;
    uint32_t pendingStamp = 0;
    uint32_t prepareDecodeStamp = 0;
    uint32_t decodedStamp = 0;
    uint32_t playStamp = 0;
    uint32_t prerenderStamp = 0;
    uint32_t inRenderQueueStamp = 0;
    uint32_t spare1 = 0;
    uint32_t renderStamp = 0;
    uint32_t playFrameId = 0;
    uint32_t pts = 0;
    uint32_t extCaptureStamp = 0;
    uint32_t spare2 = 0;
    uint8_t isFastAccess = 0;
    uint8_t discardFlag = 0;

    // The frame as rendered (or dropped) at `stamp`.
    static FrameTraceAttribute fromFrame(const AVframe& f, uint32_t stamp);
};

// Follows one stream's frames from receipt to render: announces the first
// played frame once per reset, passes the play delay to the application at
// most every 500 ms, notes render gaps and keeps the render delta the AV-sync
// checker reads.
class VideoPlayTracer {
public:
    static constexpr uint32_t kPlayDelayInterval = 500;
    static constexpr uint32_t kRenderDeltaValidity = 300;
    static constexpr uint32_t kNoDrawSlack = 200;

    explicit VideoPlayTracer(VideoPlayHandler* handler) : m_handler(handler) {}
    virtual ~VideoPlayTracer() = default;

    // A new frame of the stream: its receipt, whether it is a key frame and
    // its stamps go to the stream's statistics.
    void onRecvVideoFrame(AVframe& frame) const;
    void onFrameMoveToPlay(AVframe& frame, uint32_t firstNormalIFramePts, uint32_t now);
    void notifyFirstPlayInLive(uint32_t now);
    void addToPlayStatics(AVframe& frame, uint32_t firstNormalIFramePts, uint32_t now);
    void staticsWatchTime(uint32_t frameId, uint32_t now) const;
    void tryNotifyPlayDelayToApp(uint32_t now, uint32_t delay);
    void onVideoFrameDraw(const FrameTraceAttribute& attr);
    void onFrameAbortDecode(AVframe& frame, uint32_t now);
    // The render gap `attr` closes (0 when none); stores it as the last drawn frame.
    uint32_t calcNoRenderTime(const FrameTraceAttribute& attr);
    void addVideoRenderDelay(uint32_t delta, uint32_t stamp);
    void resetVideoRenderDelta(uint32_t stamp);
    uint32_t getVideoRenderDelta(uint32_t now) const;
    uint32_t getLastBadQualityStamp() const { return m_lastBadQualityStamp.load(); }
    void setLastBadQualityStamp(uint32_t stamp) { m_lastBadQualityStamp.store(stamp); }
    uint32_t getFirstFrameRenderStamp() const { return m_firstFrameRenderStamp.load(); }
    bool isFirstPlayPending() const { return m_firstPlayPending.load(); }
    uint32_t noDrawPeriods() const { return m_noDrawPeriods.load(); }
    uint32_t badQualityCount() const { return m_badQualityCount.load(); }
    uint32_t badRenderCount() const { return m_badRenderCount.load(); }
    void reset();

private:
    VideoPlayHandler* m_handler;
    // Per-frame state of the render-notice thread; reset comes from others.
    std::mutex m_drawMutex;
    FrameTraceAttribute m_lastDraw;
    uint32_t m_lastPlayDelayNotify = 0;
    // Read or reset from other threads.
    std::atomic<bool> m_firstPlayPending{true};
    std::atomic<uint32_t> m_renderDelta{0};
    std::atomic<uint32_t> m_renderDeltaResetStamp{0};
    std::atomic<uint32_t> m_renderDeltaStamp{0};
    std::atomic<uint32_t> m_firstFrameRenderStamp{0};
    std::atomic<uint32_t> m_lastBadQualityStamp{0};
    std::atomic<uint32_t> m_noDrawPeriods{0};
    std::atomic<uint32_t> m_badQualityCount{0};
    std::atomic<uint32_t> m_badRenderCount{0};
};
