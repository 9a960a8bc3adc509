#pragma once
// The media engine's video engine: a thin front over the video
// implementation object (capture, encode and render pipeline), which keeps
// the remote video streams that have arrived by their 64-bit stream id to
// answer statistics and runtime queries. Entered from the engine's API
// thread and its transport callback thread; the stream table has its own
// mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/engine/engine/ILiveEngineVideoEngine.h"

// The pipeline side the front forwards to. Its owner (the video capture
// and render pipeline) supplies the implementation; every operation has a
// neutral default.
class ZQVideoEngineImp {
public:
    virtual ~ZQVideoEngineImp() = default;
    virtual void tearDown() {}
    virtual bool startVideoEngine() { return true; }
    virtual bool stopVideoEngine() { return true; }
    virtual void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) { (void)callback; }
    virtual int32_t startPreviewWithView(void* view, uint32_t playType, uint32_t publishMode) {
        (void)view, (void)playType, (void)publishMode;
        return -1;
    }
    virtual int32_t stopPreview() { return 0; }
    virtual int32_t setPreviewRenderMode(uint32_t mode) { (void)mode; return 0; }
    virtual int32_t startEncodeVideoWithConfig(YPublishVideoConfig& config, bool lowLatency) {
        (void)config, (void)lowLatency;
        return -1;
    }
    virtual int32_t stopEncodeVideo() { return 0; }
    virtual int32_t startPlarIvoduStreamWithStreamKey(const std::string& key, void* view, uint32_t scaleMode) {
        (void)key, (void)view, (void)scaleMode;
        return -1;
    }
    virtual int32_t stopPlarIvoduStreamWithStreamKey(const std::string& key) { (void)key; return 0; }
    virtual bool updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) {
        (void)config, (void)lowLatency;
        return false;
    }
    virtual int32_t onVideoStreamArrive(const std::string& key, uint64_t streamId) { (void)key, (void)streamId; return 0; }
    virtual int32_t onVideoStreamStop(const std::string& key, uint64_t streamId) { (void)key, (void)streamId; return 0; }
    virtual int32_t onRequestIFrame() { return 0; }
    virtual int32_t onDynamicBitrate(uint32_t bitrate) { (void)bitrate; return 0; }
    virtual uint32_t getAnchorStatvoStatInfo(char* buffer, uint32_t capacity) { (void)buffer, (void)capacity; return 0; }
    virtual uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t capacity, const std::string& key) {
        (void)buffer, (void)capacity, (void)key;
        return 0;
    }
    // Kind 0 frame rate, 1 bitrate, 2 width << 16 | height.
    virtual uint32_t getPublishRuntimeInfo(uint32_t kind) { (void)kind; return 0; }
    virtual uint32_t getPlayRuntimeInfo(const std::string& key, uint32_t kind) { (void)key, (void)kind; return 0; }
    virtual int32_t startCapture() { return 0; }
    virtual int32_t stopCapture() { return 0; }
    virtual int32_t setLowLatencyMode(bool on) { (void)on; return 0; }
};

class ZQVideoEngine : public ILiveEngineVideoEngine {
public:
    static constexpr const char* kVersion = "2.4.4";
    static const char* getVideoEngineVersion() { return kVersion; }
    // Makes the engine create its video engine as a front over what `make`
    // returns (null: the engine runs without video again).
    static void installFactory(std::function<std::unique_ptr<ZQVideoEngineImp>()> make);

    explicit ZQVideoEngine(std::unique_ptr<ZQVideoEngineImp> imp);
    ~ZQVideoEngine() override;

    void init() override {}
    void startVideoEngine() override;
    void stopVideoEngine() override;
    void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback) override;
    void stopEncodeVideo() override;
    int32_t stopPreview() override;
    void stopAndRecoverVideoEncode(bool) override {}
    void onDynamicBitrate(uint32_t bitrate) override;
    void onRequestIFrame() override;
    void setLowDelayMode(bool on) override;
    void setPublisherPtsAdjustVal(uint32_t) override {}
    void onVideoStreamArrive(const YStreamInfo& stream, uint64_t streamId) override;
    void onVideoStreamStop(const YStreamInfo& stream, uint64_t streamId) override;
    bool queryOnlyDecoded(uint32_t) override { return false; }
    void stopPlarIvoduStream(const char* key) override;
    void startEncodeVideo(YPublishVideoConfig& config, bool lowLatency) override;
    uint32_t updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency) override;
    int32_t startPreview(void* view, uint32_t playType, uint32_t publishMode) override;
    int32_t setPreviewRenderMode(uint32_t mode) override;
    int32_t startCapture() override;
    int32_t stopCapture() override;
    void startPlarIvoduStream(const char* key, void* view, uint32_t scaleMode) override;
    int32_t updatePlarIvoduStream(const char*, uint64_t, uint32_t, bool) override { return -1; }
    bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo& info, uint32_t intervalMs) override;
    bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>& out, uint32_t intervalMs) override;
    bool getPlayStreamResolutionInfo(ZQNotificationResolutionChange& info, uint64_t streamId) override;
    uint32_t getAnchorStatvoStatInfo(char* buffer, uint32_t& length, uint64_t streamId) override;
    uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t* length, uint64_t streamId) override;

private:
    static std::string keyOf(const YStreamInfo& s) { return YStreamInfo::packStreamKey(s.streamName, s.appId, s.uid); }
    std::unique_ptr<ZQVideoEngineImp> m_imp;
    std::mutex m_streamsLock;
    std::map<uint64_t, YStreamInfo> m_streams;
};
