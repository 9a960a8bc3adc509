#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "media/transport/jitter/JitterBuffer.h"

// The audio side of the frame jitter buffer: which buffered frame is due,
// how the decode delay follows the measured jitter, how a start from a
// proxy's fast-access burst hands over to normal frames, and how excess
// audio is cut. It keeps frame records only; the frames stay in the pull
// handle (its delegate), which hears of every frame dropped here.
class AudioJitterBufferPull : public JitterBuffer {
public:
    AudioJitterBufferPull(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t minBuffer, uint32_t resendJitter,
                          bool hasVideo);
    ~AudioJitterBufferPull() override;

    void reset() override;
    // For a speaker's buffer kept instead of dropped: what dropping it says
    // and does, and back to how it was made for the speaker `uid` (saying
    // what making it says), the room of its sets and windows kept.
    void retire();
    void restart(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t minBuffer, uint32_t resendJitter,
                 bool hasVideo);
    void setHasVideo(bool on) override { m_hasVideo = on; }
    bool hasVideo() const { return m_hasVideo; }
    bool getCriticalPlayFrame(FrameBufferInfo& info, uint32_t now) override;
    bool isFrameDecodeTime(const FrameBufferInfo& f, uint32_t delta, uint32_t ext, uint32_t now,
                           uint32_t& wait) override;
    uint32_t getExpectSampSize(uint32_t ms) override;
    uint32_t getBufferPlayTime(uint32_t now) override;
    uint32_t getReadyPlayTime() const override;
    uint32_t getDecodeDeltaBufferSize(uint32_t now, uint32_t& span) override;
    uint32_t getTargetMediaJitter(bool active) override;
    uint32_t getRundantBufferTime() override;
    uint32_t getFirstFastStamp() override;
    uint32_t getLastFastStamp() override;
    void cutdownJitterBufferTime(uint32_t needMs, uint32_t now) override;
    void cutdownJitterBuffer(uint32_t targetDelta, uint32_t now) override;
    void changeFastAccessDecodeDeltaInLive(uint32_t delta) override;

    // The decode delta recomputed so that the oldest normal frame is due now.
    void calcAudioDecodeDelta(uint32_t now);
    uint32_t frameDuration() const { return m_frameDuration; }

protected:
    bool innerGetPlayFrame(FrameBufferInfo& info, uint32_t now) override;
    void addFrameBufferInfo(bool isFast, FrameBufferInfo& info) override;
    void changeNormalDecodeDelta(uint32_t now) override;
    void checkLowlatePlayState(uint32_t now) override;
    void onNewRecvJitter(uint32_t frameId, uint32_t packetId, uint32_t transit, uint32_t jitter) override;
    void calcFastDecodeDeltaOnNormalMode() override;
    void setAccelerateWhenDecDecodeDelta(uint32_t ms) override;
    void checkFrameCaptureTime(const FrameBufferInfo& info) override;

private:
    bool getAudioFrameToDecode(FrameBufferSet& set, uint32_t delay, uint32_t extra, FrameBufferInfo& info,
                               uint32_t now);
    bool getNormalFrame(FrameBufferInfo& info, uint32_t now);
    void onFirstAudioFrameOut(const FrameBufferInfo& info, uint32_t now);
    bool getFastAccessFrame(FrameBufferInfo& info, uint32_t now);
    void skipToInTimeDecodeFrame(FrameBufferSet& set, uint32_t delay, uint32_t extra, uint32_t margin, uint32_t now);
    struct DelayFigures {
        uint32_t decodedBuffer = 0;
        uint32_t bufferPlayTime = 0;
    };
    DelayFigures delayFigures(uint32_t now);
    void tryIncrNormalDecodeDelta(uint32_t now, int32_t up);
    void tryDecrNormalDecodeDelta(uint32_t now, uint32_t down);
    // The low-latency check's prepared changes (d: how far the delay is
    // from the low-latency one; empty: the speaker's continuous empty play).
    void incrLowlateDecodeDelta(uint32_t now, uint32_t d, uint32_t empty);
    void decrLowlateDecodeDelta(uint32_t now, uint32_t d);
    // The capture stamp to cut before so that the rest plays at the target
    // delay (the oldest's when it already meets it): 0 when there is none.
    uint32_t getTargetCapStamp(uint32_t targetDelta, uint32_t now);
    void checkLowLateDecodeDelta(uint32_t now);
    void changeLowLateDecodeDelta(uint32_t now);
    bool isContdAudioFrame(const FrameBufferInfo& info) const;
    bool isBatchContdSsrc(const FrameBufferSet& set) const;
    uint32_t tryGetRedundantBuffer(const FrameBufferInfo& info, uint32_t now);
    bool getPlayFrameForHasVieoOnLowlatencyMode(FrameBufferInfo& info, uint32_t now);
    bool normalThenFast(FrameBufferInfo& info, uint32_t now, bool alwaysClear);
    void noteFrameOut(const FrameBufferInfo& info);

    uint32_t m_createTime;
    uint32_t m_lastLowlateStepTime = 0;
    uint32_t m_minNormalSeq = 0;
    uint32_t m_maxFastSeqRecv = 0;
    uint32_t m_minFastSeqRecv = 0;
    uint32_t m_firstNormalOut = 0;
    uint32_t m_firstFastOut = 0;
    uint32_t m_maxFastPlaySeq = 0;
    uint32_t m_maxFastPlayTime = 0;
    uint32_t m_lastFrameOutTime = 0;
    uint32_t m_frameDuration = 20;
    // Set on the transport thread when the speaker's video starts or stops,
    // read on the audio render thread that pulls frames.
    std::atomic<bool> m_hasVideo;
    bool m_lowlateSkipped = false;
    bool m_videoSkipped = false;
    uint32_t m_criticalWaitStart = 0;
    uint32_t m_inactiveRun = 0;
    FrameBufferInfo m_lastChecked;
    bool m_hasLastChecked = false;
    uint32_t m_lastChecksDuration = 0;
};
