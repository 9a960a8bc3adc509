#pragma once

#include <cstdint>

#include "media/transport/jitter/JitterTypes.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// A remote video stream as the syncers see it (its play handler).
class IVideoStreamHandler {
public:
    virtual uint32_t getSpeakerUid() = 0;
    virtual void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) = 0;
    virtual int32_t getOverFlowBuffer(uint32_t now) = 0;
    virtual void setCutBufferStatus(bool on) = 0;
    virtual bool isFastPlayHightQualityMode() = 0;
    virtual void setAVSync(bool on) = 0;
    virtual void setVideoSenceSyncIgnoreBadQualityStamp(uint32_t now) = 0;
    virtual void setRenderSenceSyncIgnoreBadQualityStamp(uint32_t now) = 0;
    virtual void rejudgeDecodeDelta() = 0;
    virtual void changeDecodeDelta(uint32_t target, bool firstSync) = 0;
    virtual uint32_t getFristNormalCaptureStamp() = 0;
    virtual void resetVideoRenderDelta(uint32_t stamp) = 0;
    virtual void setPartnerJitterBuffer(const JitterBufferInfo& info) = 0;
    virtual int32_t getExternalJitter() = 0;
    virtual uint32_t getReadyPlayTime() = 0;
    // Low-latency sync: the buffer's smoothed network target and the target imposed on it.
    virtual uint32_t getMaxNetTargetJitter(uint32_t now) = 0;
    virtual void updateSyncTargetJitter(uint32_t now, uint32_t target) = 0;
    // Cut-down: the frame to cut to for `ms` of surplus (0: none), and the cut.
    virtual uint32_t getCutdownVideoJitterFrameId(uint32_t ms) = 0;
    virtual uint32_t tryCutdownVideoJitterBuffer(uint32_t frameId) = 0;

protected:
    ~IVideoStreamHandler() = default;
};

class IAudioDownlink;
class IVideoDownlink;

// What the syncers and the low-latency manager reach through the media
// syncer: the audio and the video play module of the downlink.
class IMediaSyncerModuleParent {
public:
    virtual ~IMediaSyncerModuleParent() = default;
    virtual IAudioDownlink* audioPlayModudle() = 0;
    virtual IVideoDownlink* videoPlayModudle() = 0;
};
