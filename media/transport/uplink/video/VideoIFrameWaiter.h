#pragma once

#include <atomic>
#include <cstdint>

struct QVideoUploadData;

// How the key-frame waiter sees the video publish module.
class IVideoPublishDelegate {
public:
    virtual ~IVideoPublishDelegate() = default;
    virtual void statEncoderOutput(QVideoUploadData* frame, uint32_t now) = 0;
    virtual void statFrameDiscardForFlowCtrl(QVideoUploadData* frame, uint32_t now) = 0;
    virtual bool isVideoChannelReady() = 0;
};

enum WaitIFrameReason : uint32_t {
    kWaitNone = 0,
    kWaitChannelNotReady = 1,
    kWaitFlowCtrlDrop = 3,
    kWaitAtOnce = 4,
};

// Once a wait is set, every encoded frame is discarded until the next key
// frame, and the encoder is asked for one (for flow-control waits at most
// once per 5 s). A process-wide instance the publish module creates.
class VideoIFrameWaiter {
public:
    static void create();
    static void release();
    static VideoIFrameWaiter* instance();

    virtual ~VideoIFrameWaiter() = default;
    void setWaitIFrame(uint32_t reason, uint32_t now);
    bool checkWaitIFrame(QVideoUploadData* frame, IVideoPublishDelegate* delegate);
    bool checkWaitIFrame(QVideoUploadData* frame, IVideoPublishDelegate* delegate, uint32_t now);
    void checkRequestIFrame(IVideoPublishDelegate* delegate, uint32_t now);
    void tryRequestIFrame(uint32_t now);
    void staticsDiscardFrame(QVideoUploadData* frame, IVideoPublishDelegate* delegate, uint32_t now);
    void resetVideoIFrameWaiter();
    void innerResetVideoIFrameWaiter();

    uint32_t reason() const { return m_reason; }
    bool requested() const { return m_requested; }
    uint32_t discarded() const { return m_discarded; }

private:
    bool spacingForbids(uint32_t now) const;
    void request(uint32_t now);
    void reportDiscard(QVideoUploadData* frame, IVideoPublishDelegate* delegate, uint32_t now);

    // Written by the media task thread and, through the sender, by the
    // transport thread's flow-control path; single words.
    std::atomic<bool> m_requested{false};
    std::atomic<uint32_t> m_waitStamp{0};
    std::atomic<uint32_t> m_requestStamp{0};
    std::atomic<uint32_t> m_discarded{0};
    std::atomic<uint32_t> m_reason{kWaitNone};
};
