#pragma once

#include <atomic>

#include "media/transport/jitter/JitterBuffer.h"

// Jitter buffer of one remote video stream. Frames of the fast-access burst
// and of the live stream are kept apart until the first live key frame; the
// first live frame out ends fast access. A needed change of the decode delta
// is spread over the following frames (5 ms per frame, larger low-latency
// steps) and an over-full low-latency buffer is cut down.
class VideoJitterBuffer : public JitterBuffer {
public:
    VideoJitterBuffer(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t appId, uint32_t minBuffer,
                      uint32_t resendJitter, uint32_t queueCapacity);
    ~VideoJitterBuffer() override;

    void reset() override;
    void decreaseDecodeDelta(uint32_t d) override { innerDecreaseVideoDecodeDelta(d, true); }
    void increaseDeocdeDelta(uint32_t d) override { innerIncreaseVideoDecodeDelta(d, true); }
    bool isIncreasingDecodeDelta() const override { return m_pendingSmoothDelta > 0; }
    bool isTimeToPlay(bool fast, uint32_t capStamp, uint32_t now) const override;
    bool canWaitParnerReady(uint32_t, uint32_t) const override { return false; }
    uint32_t getFirstNormalIFrameId() const override { return m_firstNormalIFrameId.load(); }
    uint32_t getBufferPlayTime(uint32_t now) override;
    uint32_t getDefaultBeforeHandDecodeTime() const override;
    uint32_t getFirstFastStamp() override;
    uint32_t getLastFastStamp() override;
    uint32_t getCutdownVideoJitterFrameId(uint32_t ms) override;
    uint32_t tryCutdownVideoJitterBuffer(uint32_t frameId) override;
    // Drops the normal records before frameId (and their raw frames in the
    // delegate) and restarts the decode delta at the first kept frame.
    uint32_t cutdownVideoJitterBuffer(uint32_t frameId);
    // The extra wait of the fast-access decode delta: what a fast-access burst
    // lacks of the minimum gate; 0 when none.
    uint32_t calcVideoFastMinbufferInterv();
    uint32_t getExpectWaitDecodeTime(uint32_t now) override;

    bool isFastAccessEmpty();
    static uint32_t getDecodeDeltaChanngeThreshold(uint32_t minBuffer);
    void innerIncreaseVideoDecodeDelta(uint32_t d, bool force);
    void innerDecreaseVideoDecodeDelta(uint32_t d, bool force);
    void trimNormalVideodelta();
    void trimLowlatelVideodelta();
    void smoothChangeDecodeDelta(uint32_t now);
    void checkLowlateVideoDelta(uint32_t now);
    void tryResetVideoDecodeDelta(uint32_t now);
    void calcVideoDecodeDelta(uint32_t now);
    void checkCutdownBuffer(uint32_t now, bool force) override;
    // A low-latency video buffer compares its decode delta with the target
    // at most this often.
    static constexpr uint32_t kLowlateCheckInterval = 4000;
    int32_t pendingSmoothDelta() const { return m_pendingSmoothDelta; }
    int32_t pendingLowlateDelta() const { return m_pendingLowlateDelta; }
    uint32_t firstNormalOutId() const { return m_firstNormalOutId; }
    void setPendingSmoothDelta(int32_t p, bool forced) {
        m_pendingSmoothDelta = p;
        m_forceSmoothDelta = forced;
    }
    void setPendingLowlateDelta(int32_t p) { m_pendingLowlateDelta = p; }

protected:
    bool innerGetPlayFrame(FrameBufferInfo& out, uint32_t now) override;
    void addFrameBufferInfo(bool fast, FrameBufferInfo& f) override;
    void checkLowlatePlayState(uint32_t now) override;
    void changeNormalDecodeDelta(uint32_t now) override;
    void onNewRecvJitter(uint32_t frameId, uint32_t seq, uint32_t rc, uint32_t jitter) override;
    void calcFastDecodeDeltaOnNormalMode() override;

private:
    bool getNormalFrame(FrameBufferInfo& out, uint32_t now);
    bool getFastAccessFrame(FrameBufferInfo& out, uint32_t now);
    bool getVideoFrameToDecode(FrameBufferSet& set, uint32_t delta, uint32_t ext, FrameBufferInfo& out, uint32_t now);
    bool tryReCalcNormalDecodeDelta(FrameBufferInfo& out, uint32_t now);
    bool tryReCalcFastDecodeDelta(FrameBufferInfo& out, uint32_t now);
    void onNormalFrameOut(uint32_t id, uint32_t now);
    void moveFramesFromFastAccessToNormal(uint32_t keyId);
    void addFastAccssFrame(FrameBufferInfo& f);
    uint32_t frameRateOr24() const;
    enum class SmoothOutcome { kNone, kIncrease, kBelowGate, kDecrease };
    void logSmoothChange(SmoothOutcome outcome, int32_t r, uint32_t extra, uint32_t now);

    uint32_t m_firstFastKeyStamp = 0;
    std::atomic<uint32_t> m_firstNormalIFrameId{0};  // read without the lock
    uint32_t m_firstFastOutId = 0;
    uint32_t m_firstNormalOutId = 0;
    bool m_normalOut = false;
    bool m_fastOut = false;
    uint32_t m_lastOutTime = 0;
    int32_t m_pendingSmoothDelta = 0;
    bool m_forceSmoothDelta = false;
};
