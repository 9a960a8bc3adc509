#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "media/engine/records/YPublishConfig.h"
#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQNotification.h"
#include "media/transport/bridge/TransRequestEvents.h"

// What the video engine calls back into the media engine with, on the
// video engine's threads.
class ILiveEngineVideoEngineCallBack {
public:
    virtual ~ILiveEngineVideoEngineCallBack() = default;
    virtual void onVideoEncodedFrame(const uint8_t* data, uint32_t length, uint32_t codec, uint32_t dts, uint32_t pts,
                                     uint8_t svcSid, uint8_t svcTid, uint32_t frameType) {
        (void)data, (void)length, (void)codec, (void)dts, (void)pts, (void)svcSid, (void)svcTid, (void)frameType;
    }
    virtual void onVideoRenderedFrames(std::vector<VideoRenderNotify>& notifies) { (void)notifies; }
};

// The video engine the media engine owns: capture, preview, encoding for
// publishing and the played streams. Made by the installed factory (the
// media SDK's video engine); with none installed the engine runs without
// video.
class ILiveEngineVideoEngine {
public:
    using Factory = std::function<ILiveEngineVideoEngine*()>;
    static ILiveEngineVideoEngine* createVideoEngine();
    static void setFactory(Factory factory);
    static const char* getVideoEngineVersion();

    virtual ~ILiveEngineVideoEngine() = default;

    virtual void init() = 0;
    virtual void startVideoEngine() = 0;
    virtual void stopVideoEngine() = 0;
    virtual void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) = 0;
    virtual void stopEncodeVideo() = 0;
    virtual int32_t stopPreview() = 0;
    virtual void stopAndRecoverVideoEncode(bool stop) = 0;
    virtual void onDynamicBitrate(uint32_t bitrate) = 0;
    virtual void onRequestIFrame() = 0;
    virtual void setLowDelayMode(bool on) = 0;
    virtual void setPublisherPtsAdjustVal(uint32_t value) = 0;
    virtual void onVideoStreamArrive(const YStreamInfo& stream, uint64_t streamId) = 0;
    virtual void onVideoStreamStop(const YStreamInfo& stream, uint64_t streamId) = 0;
    virtual bool queryOnlyDecoded(uint32_t uid) = 0;
    virtual void stopPlarIvoduStream(const char* key) = 0;
    virtual void startEncodeVideo(YPublishVideoConfig& config, bool lowLatency) = 0;
    virtual uint32_t updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) = 0;
    virtual int32_t startPreview(void* view, uint32_t playType, uint32_t publishMode) = 0;
    virtual int32_t setPreviewRenderMode(uint32_t mode) = 0;
    virtual int32_t startCapture() = 0;
    virtual int32_t stopCapture() = 0;
    virtual void startPlarIvoduStream(const char* key, void* view, uint32_t scaleMode) = 0;
    // The hardware-decode switch wanted for the stream, or -1 for no change.
    virtual int32_t updatePlarIvoduStream(const char* key, uint64_t streamId, uint32_t codecType, bool hardware) = 0;
    virtual bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) = 0;
    virtual bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) = 0;
    virtual bool getPlayStreamResolutionInfo(ZQNotificationResolutionChange& info, uint64_t streamId) = 0;
    virtual uint32_t getAnchorStatvoStatInfo(char* buffer, uint32_t& length, uint64_t streamId) = 0;
    virtual uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t* length, uint64_t streamId) = 0;
};
