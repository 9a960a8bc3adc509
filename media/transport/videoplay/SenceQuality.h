#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

#include "media/transport/common/utils/AVframe.h"
#include "media/transport/videoplay/VideoPlayTracer.h"

// Judges frame by frame whether the picture runs smoothly and, when it does
// not, names the stage that caused the stall. Codes: 0 good, 1 stall with no
// stage to blame, 2 frames skipped, 3 low frame rate, 4 receive to show,
// 5 receive to pending, 6 pending to decode, 7 decoding, 8 decoded to show,
// 9 skipped by discards, 10 low rate by discards, 11 render queue,
// 12 waited before being pushed to the decoder.
class SenceQualityBase {
public:
    static constexpr size_t kMaxDiscards = 800;
    static constexpr size_t kMaxPushDecode = 200;
    static constexpr uint32_t kIgnoreWindow = 20000;

    // The stamps of one frame as both checkers see them; `show` is the
    // play stamp or the render stamp.
    struct Frame {
        uint32_t playFrameId = 0, pts = 0, recvStamp = 0, pendingStamp = 0, prepareDecodeStamp = 0, decodedStamp = 0,
                 prerenderStamp = 0, inRenderQueueStamp = 0, show = 0;
        uint8_t discard = 0;
    };

    // `frameRate` answers the publisher's frame rate (0: unknown).
    SenceQualityBase(const char* tag, bool render, uint32_t appId, uint32_t uid, uint32_t (*frameRate)(void*),
                     void* ctx)
        : m_tag(tag), m_render(render), m_appId(appId), m_uid(uid), m_frameRate(frameRate), m_ctx(ctx) {}
    virtual ~SenceQualityBase() = default;

    void pushFrameToDecode(uint32_t frameId, uint32_t now, uint32_t pts);
    void addDiscardFrame(uint32_t frameId);
    uint32_t getDiscardFrameNum(uint32_t from, uint32_t to);
    void setSyncIgnoreBadQualityStamp(uint32_t stamp);
    void setBGIgnoreBadQualityStamp(uint32_t stamp);
    void reset();
    uint32_t calculateInterval(uint32_t a, uint32_t b) const;
    size_t showWindowSize();
    bool isRenderPause(uint32_t pts);
    uint32_t getRecentMaxPushDecodeDelta(uint32_t pts);
    // The frame's stamps as one line.
    void printFrameInfo(const Frame& f) const;
    // Stalls the viewer saw: renders more than 300 ms after the one before
    // (render checker only).
    uint32_t userStallCount() const { return m_userStalls; }

protected:
    // 1 when the frame is shown more than 300 ms after the last checked one;
    // 0 otherwise, and when either stamp runs backwards.
    uint32_t checkUserStall(const Frame& f);
    uint32_t checkQuality(const Frame& f, bool fastAccess, uint32_t& noVideo);
    void abort(const Frame& f);

private:
    struct Push {
        uint32_t frameId, stamp, pts;
    };
    struct PushLess {
        bool operator()(const Push& a, const Push& b) const;
    };

    uint32_t checkFrame(const Frame& f, uint32_t& noVideo);
    uint32_t checkFrameSkipped(const Frame& f, uint32_t& noVideo);
    uint32_t checkFrameIncontinuous(const Frame& f, uint32_t& noVideo);
    uint32_t checkLowFrameRate(const Frame& f);
    bool checkIgnoreBadQuality(const Frame& f);
    void setInfo(const Frame& f);
    uint32_t verdict(uint32_t code, const Frame& f, uint32_t lastUse, uint32_t use, uint32_t maxDelta = 0);

    const char* m_tag;
    bool m_render;
    uint32_t m_appId, m_uid;
    uint32_t (*m_frameRate)(void*);
    void* m_ctx;
    std::recursive_mutex m_mutex;
    std::set<uint32_t> m_discardFrames;
    std::deque<std::pair<uint32_t, uint32_t>> m_showWindow;
    std::set<Push, PushLess> m_pushDecode;
    Frame m_last;
    bool m_skipNext = false;
    uint32_t m_syncIgnoreStamp = 0;
    uint32_t m_bgIgnoreStamp = 0;
    uint32_t m_userStalls = 0;
};

// Judged when a frame is handed to play.
class VideoSenceQuality : public SenceQualityBase {
public:
    VideoSenceQuality(uint32_t appId, uint32_t uid, uint32_t (*frameRate)(void*) = nullptr, void* ctx = nullptr)
        : SenceQualityBase("[videoSenceQuality]", false, appId, uid, frameRate, ctx) {}
    uint32_t checkQuality(const AVframe& frame, uint32_t& noVideo);
    void onFrameAbortDecode(const AVframe& frame) { abort(toFrame(frame)); }
    void printFrameInfo(const AVframe& frame) const { SenceQualityBase::printFrameInfo(toFrame(frame)); }
    static Frame toFrame(const AVframe& f);
};

// Judged when a frame is rendered.
class RenderSenceQuality : public SenceQualityBase {
public:
    RenderSenceQuality(uint32_t appId, uint32_t uid, uint32_t (*frameRate)(void*) = nullptr, void* ctx = nullptr)
        : SenceQualityBase("[renderSenceQuality]", true, appId, uid, frameRate, ctx) {}
    uint32_t checkQuality(const FrameTraceAttribute& attr, uint32_t& noVideo);
    void onFrameAbortDecode(const FrameTraceAttribute& attr) { abort(toFrame(attr)); }
    void printFrameInfo(const FrameTraceAttribute& attr) const { SenceQualityBase::printFrameInfo(toFrame(attr)); }
    // The user-visible stall test of the frame against the last one checked.
    uint32_t checkVideoUserQuality(const FrameTraceAttribute& attr) { return checkUserStall(toFrame(attr)); }
    static Frame toFrame(const FrameTraceAttribute& a);
};
