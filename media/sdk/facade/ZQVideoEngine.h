#pragma once
// The media engine's video engine: a thin front over the video
// implementation object (ZQVideoEngineImp: capture, encode and render), which keeps
// the remote video streams that have arrived by their 64-bit stream id to
// answer statistics and runtime queries. Entered from the engine's API
// thread and its transport callback thread; the stream table has its own
// mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/engine/base/MediaMutex.h"
#include "media/engine/engine/ILiveEngineVideoEngine.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"

class ZQVideoEngine : public ILiveEngineVideoEngine {
public:
    static constexpr const char* kVersion = "2.4.4";
    static const char* getVideoEngineVersion() { return kVersion; }
    // Makes the engine create its video engine as a front over what `make`
    // returns (null: the engine runs without video again).
    static void installFactory(std::function<std::unique_ptr<ZQVideoEngineImp>()> make);
    // The same with a front of the caller's making (null: no video).
    static void installFrontFactory(std::function<ZQVideoEngine*()> make);
    // The engine's video engine becomes this front over the real implementation.
    static void installDefaultFactory();
    // What the SDK does at start-up: the real implementation unless a
    // factory of its own has been installed.
    static void installDefaultFactoryUnlessInstalled();

    explicit ZQVideoEngine(std::unique_ptr<ZQVideoEngineImp> imp);
    ~ZQVideoEngine() override;

    void init() override {}
    bool startVideoEngine() override;
    bool stopVideoEngine() override;
    void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) override;
    void waitForCallBacks() override;
    int32_t stopEncodeVideo() override;
    int32_t stopPreview() override;
    void stopAndRecoverVideoEncode(bool) override {}
    void onDynamicBitrate(uint32_t bitrate) override;
    void onRequestIFrame() override;
    void setLowDelayMode(bool on) override;
    void setPublisherPtsAdjustVal(uint32_t) override {}
    int32_t onVideoStreamArrive(const YStreamInfo& stream, uint64_t streamId) override;
    int32_t onVideoStreamStop(const YStreamInfo& stream, uint64_t streamId) override;
    bool queryOnlyDecoded(uint32_t) override { return false; }
    int32_t stopPlarIvoduStream(const char* key) override;
    int32_t startEncodeVideo(YPublishVideoConfig& config, bool lowLatency) override;
    uint32_t updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) override;
    int32_t startPreview(void* view, uint32_t playType, uint32_t publishMode) override;
    int32_t setPreviewRenderMode(uint32_t mode) override;
    int32_t startCapture() override;
    int32_t stopCapture() override;
    int32_t startPlarIvoduStream(const char* key, void* view, uint32_t scaleMode) override;
    // The front keeps no decoder logic of its own here: it answers 0.
    int32_t updatePlarIvoduStream(const char*, uint64_t, uint32_t, bool) override { return 0; }
    // Operations the pipeline has no use for: they are accepted and change
    // nothing (mirroring goes through the preview and encode mirrors,
    // scaling through the view updates, observers through the decode and
    // pre-process callbacks).
    void setLocalVideoMirrorMode(uint32_t) override {}
    void setPubFaceBeautyLevel(float) override {}
    void changeScreenLiveMode(bool, void*) override {}
    void setPlarIvoduViewScaleMode(void*, uint32_t) override {}
    void setVideoFrameObserver(const std::string&, const std::shared_ptr<VoltaneVideoDecodeFrameObserver>&) override {}
    int32_t setLocalVideoView(void*) override { return 0; }
    bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) override;
    bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) override;
    bool getPlayStreamResolutionInfo(ZQNotificationResolutionChange& info, uint64_t streamId) override;
    uint32_t getAnchorStatvoStatInfo(char* buffer, uint32_t& length, uint64_t streamId) override;
    uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t* length, uint64_t streamId) override;

    void setOrientation(uint32_t orientation, YPublishVideoConfig& config) override;
    int32_t setCameraPosition(uint32_t position) override;
    int32_t setPubWatermark(float x, float y, float width, float height, const char* imagePath,
                            uint32_t length) override;
    void setCaptureTorchMode(int64_t mode) override;
    void liveSetVideoZoomFactor(float factor) override;
    float liveGetVideoZoomFactor() override;
    void liveFocusAndExposeTap(float x, float y) override;
    void attachCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) override;
    void setWebSdkCompatibility(bool on) override;
    // The observer (null clears it) of one user's decoded pictures, as the
    // engine hands it on from the kit's registration.
    int32_t setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                   const std::string& uid) override;
    // The implementation calls the observer after its lock, with a reference
    // of its own: a frame already on its way may still reach an observer
    // just after it was cleared or replaced here.
    int32_t setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) override;
    int32_t enablePreviewMirror(bool on) override;
    int32_t enableEncodeMirror(bool on) override;
    bool enableAnimation(bool on, float duration) override;
    int32_t updatePlarIvoduView(const char* key, void* view, uint32_t scaleMode) override;
    bool startScreenRecord(float x, float y, float width, float height, uint32_t playType,
                           uint32_t publishMode) override;
    void stopScreenRecord() override;
    void pauseScreenRecord() override;
    void resumeScreenRecord() override;
    void updateScreenRecordRegion(float x, float y, float width, float height) override;
    void getActiveWindowsInfo(std::vector<std::string>& names, std::vector<ZQRect>& rects,
                              std::vector<bool>& fullScreen) override;

    ZQVideoEngineImp& imp() { return *m_imp; }

private:
    static std::string keyOf(const YStreamInfo& s) { return YStreamInfo::packStreamKey(s.streamName, s.appId, s.uid); }
    std::unique_ptr<ZQVideoEngineImp> m_imp;
    // Recursive: the pipeline may answer inside an arrival with a question
    // about that stream on the same thread.
    MediaMutex m_streamsLock;
    std::map<uint64_t, YStreamInfo> m_streams;
};
