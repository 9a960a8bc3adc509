#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/playout/VideoStreamHolder.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// What the checker reads of its stream (the play handler and what it owns).
class IAVSyncStream {
public:
    virtual VideoStreamHolder* getVideoStreamHolder() = 0;
    virtual bool hasVideoDecoder() = 0;
    // The publisher's audio handler when its audio is synchronised with this stream.
    virtual IAudioStreamHandler* getSyncAudioRecvHandler() = 0;
    // Time from a video frame's due time to its rendering, ms; 0 when unknown.
    virtual uint32_t getVideoRenderDelta(uint32_t now) = 0;
    virtual uint32_t getLastBadQualityStamp() = 0;
    virtual void setSyncIgnoreBadQualityStamp(uint32_t stamp) = 0;
    virtual uint32_t getAudioHardwareDelay() = 0;

protected:
    ~IAVSyncStream() = default;
};

// Keeps a video stream's jitter buffer and its publisher's audio buffer
// informed of each other and corrects the video's external jitter by the
// audio/video offset measured at render time, at most every 300 ms.
class AVSyncChecker {
public:
    AVSyncChecker(IAVSyncStream* stream, uint32_t uid) : m_stream(stream), m_uid(uid) {}
    virtual ~AVSyncChecker() = default;

    void onTaskRun(uint32_t now);
    void updatePartnerJitterBufferInfo(uint32_t now);
    void accelerateUpdateExternalJitter(uint32_t now);
    void checkUpdateExternalBufferInfo(uint32_t now);
    void moveFrameToPending(uint32_t now);
    // The transport thread resets the checker when the stream's play info is
    // reset while the task thread runs it.
    void reset() { m_lastExternalUpdate.store(0, std::memory_order_relaxed); }
    uint32_t externalUpdates() const { return m_externalUpdates; }
    // External-jitter computations of all streams together; thins out the logs.
    static uint32_t updateExternalTimes() { return s_updateExternalTimes.load(); }

private:
    void updateExternalBufferByRenderDelta(uint32_t now);

    IAVSyncStream* m_stream;
    uint32_t m_uid;
    std::atomic<uint32_t> m_lastExternalUpdate{0};
    uint32_t m_externalUpdates = 0;
    static inline std::atomic<uint32_t> s_updateExternalTimes{0};
};
