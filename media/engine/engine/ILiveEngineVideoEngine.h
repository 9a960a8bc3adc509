#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/engine/records/YPublishConfig.h"
#include "media/engine/records/YStreamInfo.h"
#include "media/engine/records/ZQNotification.h"
#include "media/transport/bridge/TransRequestEvents.h"

// The media SDK's capture source and capture-frame observer. The engine
// never calls them: it hands them, with their type, to the video front the
// SDK installs, so the front has nothing to cast back.
class VoltaneVideoCaptureProtocol;
class VoltaneVideoCaptureFrameObserver;
class VoltaneVideoDecodeFrameObserver;

// What the video engine calls back into the media engine with, on the
// video engine's threads.
class ILiveEngineVideoEngineCallBack {
public:
    virtual ~ILiveEngineVideoEngineCallBack() = default;
    virtual void onVideoEncodedFrame(const uint8_t* data, uint32_t length, uint32_t codec, uint32_t dts, uint32_t pts,
                                     uint32_t svcSid, uint32_t svcTid, uint32_t frameType) {
        (void)data, (void)length, (void)codec, (void)dts, (void)pts, (void)svcSid, (void)svcTid, (void)frameType;
    }
    virtual void onVideoRenderedFrames(std::vector<VideoRenderNotify>& notifies) { (void)notifies; }
};

// A rectangle of the screen, in points.
struct ZQRect {
    float x = 0, y = 0, width = 0, height = 0;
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

    // The operations keep this order: a front built apart from the engine
    // core is called through these slots.
    virtual ~ILiveEngineVideoEngine() = default;

    virtual void init() = 0;
    virtual bool startVideoEngine() = 0;
    virtual bool stopVideoEngine() = 0;
    // Takes effect for the calls that start afterwards; a call already running
    // on one of the video engine's threads goes on with the callback it found.
    virtual void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) = 0;
    // Objects of the media SDK travel as shared pointers to their interface
    // types (capture source, observers); a null pointer removes. Defaults of
    // the operations below: nothing done, -1 where a result is expected.
    virtual void attachCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) { (void)capture; }
    virtual int32_t startPreview(void* view, uint32_t playType, uint32_t publishMode) = 0;
    virtual int32_t stopPreview() = 0;
    virtual int32_t setPreviewRenderMode(uint32_t mode) = 0;
    virtual void setLocalVideoMirrorMode(uint32_t mode) { (void)mode; }
    virtual int32_t startEncodeVideo(YPublishVideoConfig& config, bool lowLatency) = 0;
    virtual int32_t stopEncodeVideo() = 0;
    virtual int32_t startPlarIvoduStream(const char* key, void* view, uint32_t scaleMode) = 0;
    virtual int32_t stopPlarIvoduStream(const char* key) = 0;
    virtual int32_t updatePlarIvoduView(const char* key, void* view, uint32_t scaleMode) {
        (void)key, (void)view, (void)scaleMode;
        return -1;
    }
    virtual uint32_t updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) = 0;
    virtual int32_t setCameraPosition(uint32_t position) {
        (void)position;
        return -1;
    }
    virtual void setOrientation(uint32_t orientation, YPublishVideoConfig& config) { (void)orientation, (void)config; }
    // The image path is read up to its terminator; null: no image.
    virtual int32_t setPubWatermark(float x, float y, float width, float height, const char* imagePath,
                                    uint32_t length) {
        (void)x, (void)y, (void)width, (void)height, (void)imagePath, (void)length;
        return -1;
    }
    virtual void setPubFaceBeautyLevel(float level) { (void)level; }
    virtual bool enableAnimation(bool on, float duration) {
        (void)on, (void)duration;
        return false;
    }
    virtual void setCaptureTorchMode(int64_t mode) { (void)mode; }
    virtual int32_t onVideoStreamArrive(const YStreamInfo& stream, uint64_t streamId) = 0;
    virtual int32_t onVideoStreamStop(const YStreamInfo& stream, uint64_t streamId) = 0;
    virtual void onRequestIFrame() = 0;
    virtual void onDynamicBitrate(uint32_t bitrate) = 0;
    virtual uint32_t getAnchorStatvoStatInfo(char* buffer, uint32_t& length, uint64_t streamId) = 0;
    virtual uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t* length, uint64_t streamId) = 0;
    virtual bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) = 0;
    virtual bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) = 0;
    virtual bool getPlayStreamResolutionInfo(ZQNotificationResolutionChange& info, uint64_t streamId) = 0;
    virtual void setPublisherPtsAdjustVal(uint32_t value) = 0;
    // Screen sharing as the live picture (on) or the camera again (off);
    // `view` shows the local picture.
    virtual void changeScreenLiveMode(bool on, void* view) { (void)on, (void)view; }
    virtual void liveSetVideoZoomFactor(float factor) { (void)factor; }
    virtual float liveGetVideoZoomFactor() { return 0; }
    virtual void liveFocusAndExposeTap(float x, float y) { (void)x, (void)y; }
    virtual int32_t startCapture() = 0;
    virtual int32_t stopCapture() = 0;
    // The hardware-decode switch wanted for the stream, or -1 for no change.
    virtual int32_t updatePlarIvoduStream(const char* key, uint64_t streamId, uint32_t codecType, bool hardware) = 0;
    virtual void stopAndRecoverVideoEncode(bool stop) = 0;
    virtual void setPlarIvoduViewScaleMode(void* view, uint32_t mode) { (void)view, (void)mode; }
    virtual void setLowDelayMode(bool on) = 0;
    virtual void setWebSdkCompatibility(bool on) { (void)on; }
    // The observer of one played stream's decoded pictures (by stream key).
    virtual void setVideoFrameObserver(const std::string& key,
                                       const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer) {
        (void)key, (void)observer;
    }
    virtual bool queryOnlyDecoded(uint32_t uid) = 0;
    virtual int32_t setLocalVideoView(void* view) {
        (void)view;
        return -1;
    }
    virtual int32_t setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                           const std::string& uid) {
        (void)observer, (void)uid;
        return -1;
    }
    virtual int32_t setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
        (void)observer;
        return -1;
    }
    virtual int32_t enablePreviewMirror(bool on) {
        (void)on;
        return -1;
    }
    virtual int32_t enableEncodeMirror(bool on) {
        (void)on;
        return -1;
    }
    virtual bool startScreenRecord(float x, float y, float width, float height, uint32_t playType,
                                   uint32_t publishMode) {
        (void)x, (void)y, (void)width, (void)height, (void)playType, (void)publishMode;
        return false;
    }
    virtual void stopScreenRecord() {}
    virtual void pauseScreenRecord() {}
    virtual void resumeScreenRecord() {}
    virtual void updateScreenRecordRegion(float x, float y, float width, float height) {
        (void)x, (void)y, (void)width, (void)height;
    }
    // The windows that can be shared: name, region and whether it fills its screen.
    virtual void getActiveWindowsInfo(std::vector<std::string>& names, std::vector<ZQRect>& rects,
                                      std::vector<bool>& fullScreen) {
        (void)names, (void)rects, (void)fullScreen;
    }

    // Last, after the slots above: returns once no call into a callback is
    // running on the video engine's threads. After the callback was cleared,
    // nothing reaches the media engine from those threads any more: encoded
    // frames and render notices no longer go into the transport, which may
    // then stop. Must not be called with a lock that a callback takes, nor
    // from a callback.
    virtual void waitForCallBacks() {}
};
