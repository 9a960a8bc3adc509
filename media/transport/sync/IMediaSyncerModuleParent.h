#pragma once

#include <cstdint>
#include <map>
#include <set>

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

// The per-publisher and per-stream delays the downlink statistics measure
// for the multi-publisher sync. A has* answer of false: no statistics.
class IMultiSyncStatistics {
public:
    virtual bool hasAudioStatics(uint32_t uid) = 0;
    virtual uint32_t getMultiAudioTransRtt(uint32_t uid) = 0;
    virtual uint32_t getMultiAudioPlayDelay(uint32_t uid) = 0;
    virtual uint32_t getMultiAudioTotalDelay(uint32_t uid) = 0;
    virtual void resetMultiAudioSyncDelay(uint32_t uid) = 0;
    virtual bool hasVideoStatics(uint64_t streamId) = 0;
    virtual uint32_t getMultiVideoTransDelay(uint64_t streamId) = 0;
    virtual uint32_t getMultiVideoPlayDelay(uint64_t streamId) = 0;
    virtual uint32_t getMultiVideoTotalDelay(uint64_t streamId) = 0;
    virtual void addVideoJitterChangeTimes(uint64_t streamId) = 0;
    virtual void resetMultiVideoSyncDelay(uint64_t streamId) = 0;

protected:
    ~IMultiSyncStatistics() = default;
};

// What the syncers reach through the media syncer: both play modules, the
// statistics and the server's sync settings.
class IMediaSyncerModuleParent {
public:
    virtual ~IMediaSyncerModuleParent() = default;
    virtual void getAudioSpeakerList(std::set<uint32_t>& out) = 0;
    virtual IAudioStreamHandler* getAudioStreamHandler(uint32_t uid) = 0;
    virtual IAudioStreamHandler* getSyncAudioStreamHandler(uint64_t streamId) = 0;
    // Sets each stream's view (out[streamId] = view): `out` may come holding
    // streams of an earlier read, with null views.
    virtual void getVideoStreamHandlers(std::map<uint64_t, IVideoStreamHandler*>& out) = 0;
    virtual IVideoStreamHandler* getVideoStreamHandler(uint64_t streamId) = 0;
    virtual IMultiSyncStatistics* statistics() = 0;

    virtual bool isLowLatency() { return false; }
    virtual bool isConfigEnableMultiSync() { return false; }
    virtual bool isDisableMultiAvSyncTargetDecrease() { return false; }
    virtual int32_t getAVSyncOverMinJitter() { return 3000; }
    virtual uint32_t getAudioHardwareDelay() { return 0; }
    virtual uint32_t getAppId() { return 0; }
    // Low-latency sync: level 0 (off) to 3, downlink round trip, video packets a second.
    virtual uint32_t getLowLatencySyncLevel() { return 0; }
    virtual uint32_t getDownlinkRTO() { return 0; }
    virtual uint32_t getVideoPacketNum() { return 0; }
    // Cut-down of buffers that hold too much for long, and the step-wise decrease.
    virtual bool isEnableAvSyncCutdown() { return false; }
    virtual bool isDisableMultiAvSyncCutdown() { return false; }
    virtual uint32_t getAVSyncCutDownInterv() { return 10000; }
    virtual bool isAccelerateMode() { return false; }
    virtual int32_t getAccMinOverJitter() { return -1; }
    virtual int32_t getAccDecreseOverJitterStep() { return -1; }
};
