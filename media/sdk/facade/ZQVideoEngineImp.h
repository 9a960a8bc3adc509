#pragma once
// What carries out every video operation of the media engine: one publish
// session of the video library, configured from the remote video ladders,
// fed by the engine's default camera or by a capture source of the
// application, previewed, encoded and handed back to the media engine frame
// by frame; and the remote side: one rendering view per played stream key
// inside the application's host view, render notices, decoded-size changes,
// decode-frame observers and the statistics the engine asks for.
//
// Control calls come on the caller's thread; view work hops to the main
// queue. The pipeline calls back on its own threads through a small bridge
// object, which forgets this object before it goes away.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngineVideoEngine.h"
#include "media/engine/nimbo/LiveVideoConfigInfo.h"
#include "media/engine/records/YPublishConfig.h"
#include "media/sdk/bridge/VoltaneDefaultCamera.h"
#include "media/sdk/facade/VoltaneVideoFrameObservers.h"
#include "media/sdk/bridge/ZQVideoHostView.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/gl/GLGeometry.h"
#include "media/video/pipeline/NetworkAdapterManager.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/foundation/NotificationCenter.h"

class ZQVideoLiveSession;
class ZQVideoEngineImp;
namespace platform {
class GLContext;
}

// The frames of a capture source on their way into the owner's session.
class ZQLiveExternalVideoPublisher : public VoltaneVideoPublisherProtocol {
public:
    void pushVideoData(const platform::CVPixelBufferRef& buffer, int64_t pts) override;
    void pushExtVideoData(const platform::CMSampleBufferRef& sample) override;
    void pushVideoDataRotation(const platform::CVPixelBufferRef& buffer, int64_t pts, int64_t rotation) override;
    void pushRawData(const std::vector<uint8_t>& data, int64_t pts, int64_t format, VoltaneSize size,
                     int64_t rotation) override;

    ZQVideoEngineImp* owner() const;
    void setOwner(ZQVideoEngineImp* owner);
    std::shared_ptr<VoltaneVideoCaptureProtocol> capture() const { return _capture.lock(); }
    void setCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) { _capture = capture; }

private:
    // The owner is cleared by its tear-down; pushes after that are dropped.
    mutable std::mutex _ownerLock;
    ZQVideoEngineImp* _owner = nullptr;
    std::weak_ptr<VoltaneVideoCaptureProtocol> _capture;
};

class ZQVideoEngineImp {
public:
    ZQVideoEngineImp();
    virtual ~ZQVideoEngineImp();
    ZQVideoEngineImp(const ZQVideoEngineImp&) = delete;
    ZQVideoEngineImp& operator=(const ZQVideoEngineImp&) = delete;

    // Lifecycle.
    virtual void tearDown();
    // Calls already running keep the callback they found; waitForCallBacks
    // returns once none is left (not to be called from a callback).
    void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack* callback);
    void waitForCallBacks();
    bool startVideoEngine() { return true; }
    bool stopVideoEngine() { return true; }
    bool isUsingDefaultCamera() const { return _isUsingDefaultCapture.load(); }

    // Capture.
    void attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture);
    int32_t startCapture();
    int32_t stopCapture();
    void pushScreenData(const platform::CMSampleBufferRef& sample);

    // Preview; `view` is a ZQVideoHostView or null.
    int32_t startPreviewWithView(void* view, uint32_t playType, uint32_t publishMode);
    int32_t startPreviewWithoutAuthorization(void* view, uint32_t playType, uint32_t publishMode);
    int32_t stopPreview();
    int32_t setPreviewRenderMode(uint32_t mode);

    // Publishing.
    int32_t startEncodeVideoWithConfig(YPublishVideoConfig& config, bool lowLatency);
    int32_t stopEncodeVideo();
    bool updatePublishVideoConfig(YPublishVideoConfig& config, bool lowLatency);
    int32_t setCameraPosition(uint32_t position);
    int32_t setOrientation(int32_t orientation, YPublishVideoConfig& config);
    static void updateYPublishVideoConfigStruct(YPublishVideoConfig& config, const nlohmann::json& dictionary);
    virtual int32_t setPubWatermark(CGRect rect, const std::string& imageName);
    int32_t onRequestIFrame();
    int32_t onDynamicBitrate(uint32_t bitrate);
    int32_t setLowLatencyMode(bool on);
    void enableWebSdkCompatibility(bool on) { _mIsEnableCompatedWebSDK = on; }
    bool isWebSdkCompatibilityEnabled() const { return _mIsEnableCompatedWebSDK.load(); }
    void setCaptureTorchMode(int64_t mode);
    void liveSetVideoZoomFactor(float factor);
    float liveGetVideoZoomFactor();
    void liveFocusAndExposeTap(CGPoint point);
    int32_t enablePreviewMirror(bool on);
    int32_t enableEncodeMirror(bool on);

    // Configuration lookups.
    static std::string findPreiviewPreset(int32_t width, int32_t height);
    void findVideoConfigDictionary(uint32_t playType, uint32_t publishMode, LiveResolutionConfigInfo& info);
    // Null when the record holds no size (no remote configuration).
    nlohmann::json transformLiveResolutionConfigInfoToDictonary(const LiveResolutionConfigInfo& info) const;
    std::optional<std::vector<LiveResolutionInfo>> findVideoModifyConfigArray(uint32_t playType, uint32_t publishMode);
    // Width and height swapped so that landscape puts the larger side
    // first; with `withOrientation` the capture orientation too (3
    // landscape, 1 portrait).
    static void applyOrientation(nlohmann::json& dictionary, bool landscape, bool withOrientation);
    static int32_t encoderIdOfRemote(int32_t encodeId);

    // Screen recording of a region of the X11 screen.
    bool startScreenRecord(CGRect region, uint32_t playType, uint32_t publishMode);
    void stopScreenRecord();
    void pauseScreenRecord();
    void resumeScreenRecord();
    void updateScreenRecordRegion(CGRect region);
    virtual nlohmann::json getActiveWindowsInfo();

    // Pre-processing by the application's capture-frame observer. The
    // observer is held weakly and called under the lock, so that no frame
    // reaches it once it was cleared or replaced here (a replacement waits
    // for the frame the observer has).
    int32_t setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer);
    long needVideoPreprocessDataCallbackType();
    platform::CVPixelBufferRef process(const std::shared_ptr<platform::GLContext>& context,
                                       const platform::CVPixelBufferRef& pixelBuffer);
    bool process(const std::shared_ptr<platform::GLContext>& context, const platform::CVPixelBufferRef& pixelBuffer,
                 uint32_t sourceTexture, uint32_t destinationTexture, int textureFormat, int textureTarget, int width,
                 int height);

    // From the pipeline.
    void onEncodedFrame(const std::vector<uint8_t>& data, int64_t type, int64_t pts, int64_t dts, int32_t svcSid,
                        int32_t svcTid);
    void onAfterBeautyPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer, int64_t pts);
    // The engine's codec and frame type for a frame-type code of the library.
    static void engineFrameTypeOf(int64_t libraryType, uint32_t& codec, uint32_t& frameType);

    // Remote views by stream key; `view` is a ZQVideoHostView or null. The
    // work runs on the main queue.
    virtual int32_t startPlarIvoduStreamWithStreamKey(const std::string& key, void* view, uint32_t scaleMode);
    bool updatePlarIvoduViewWithStreamKey(const std::string& key, void* view, uint32_t scaleMode);
    virtual int32_t stopPlarIvoduStreamWithStreamKey(const std::string& key);
    virtual int32_t onVideoStreamArrive(const std::string& key, uint64_t streamId);
    virtual int32_t onVideoStreamStop(const std::string& key, uint64_t streamId);
    bool enableAnimation(bool on, double duration);
    std::shared_ptr<ZQVideolibView> viewForStreamKey(const std::string& key);
    size_t viewCount();

    // Notices from the library.
    void resolutionChangeNotifi(const nlohmann::json& info);
    void videoViewDidRender(uint64_t streamId, uint64_t pts, uint64_t userGroupId, uint64_t renderStamp,
                            uint64_t decodedStamp, bool discarded);
    void zqvideoLibLog(int32_t level, const std::string& message, const std::string& module);
    // The engine level of a library level.
    static LogLevel engineLogLevelOf(int32_t libraryLevel);

    // Decode-frame observers per user id.
    int32_t setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                   const std::string& uid);
    void SetDicCallBackToView();
    void receivePixelBufferFromDecoder(const platform::CVPixelBufferRef& pixelBuffer,
                                       const std::shared_ptr<ZQVideolibView>& renderView, uint64_t pts);

    // Statistics. Kind 0 frame rate, 1 bitrate, 2 width << 16 | height.
    virtual uint32_t getPublishRuntimeInfo(uint32_t kind);
    virtual uint32_t getPlayRuntimeInfo(const std::string& key, uint32_t kind);
    uint32_t getAnchorStatvoStatInfo(char* buffer, uint32_t capacity);
    virtual uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t capacity, const std::string& key);

    const std::shared_ptr<ZQVideoLiveSession>& videoLiveSession() const { return _videoLiveSession; }
    std::shared_ptr<ZQLiveExternalVideoPublisher> externalCapturePublisher() const;
    std::shared_ptr<VoltaneVideoCaptureProtocol> externalCapture() const { return _externalCapture.lock(); }
    std::shared_ptr<VoltaneDefaultCamera> defaultCapture() const { return _defaultCapture.lock(); }

    struct Bridge;

private:
    void ensurePublisher();
    void bindCaptureToPublisher(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture);
    void createSession();
    // Everything the block needs runs with the table lock taken per access.
    std::shared_ptr<ZQVideolibView> takeView(const std::string& key);
    std::vector<std::pair<std::string, std::shared_ptr<ZQVideolibView>>> viewsSnapshot();
    void applyDecodeCallbacksLocked();
    // Disconnects every remote view, takes it out of its host, empties the table.
    void tearDownViews();
    static std::string uidOfStreamId(uint64_t streamId);
    // The bridge as the views' decode callback.
    std::shared_ptr<ZQVideolibDecodeCallback> decodeCallback() const;

    std::atomic<bool> _isUsingDefaultCapture{true};
    std::atomic<bool> _mIsEnableCompatedWebSDK{false};
    // The media engine's callback, taken for the length of one call: the
    // calls running through it are counted, so that clearing it and waiting
    // leaves none still inside the media engine.
    class CallBackScope {
    public:
        explicit CallBackScope(ZQVideoEngineImp& imp);
        ~CallBackScope();
        CallBackScope(const CallBackScope&) = delete;
        CallBackScope& operator=(const CallBackScope&) = delete;
        ILiveEngineVideoEngineCallBack* get() const { return m_callBack; }

    private:
        ZQVideoEngineImp& m_imp;
        ILiveEngineVideoEngineCallBack* m_callBack = nullptr;
    };
    std::mutex m_callBackMutex;
    std::condition_variable m_callBacksDone;
    ILiveEngineVideoEngineCallBack* _pVideoEngineCallBack = nullptr;  // under m_callBackMutex
    int m_runningCallBacks = 0;                                       // under m_callBackMutex
    std::mutex m_viewsLock;
    std::map<std::string, std::shared_ptr<ZQVideolibView>> _streamKeyToView;
    std::shared_ptr<ZQVideoLiveSession> _videoLiveSession;
    std::weak_ptr<VoltaneVideoCaptureProtocol> _externalCapture;
    std::weak_ptr<VoltaneDefaultCamera> _defaultCapture;
    mutable std::mutex m_publisherLock;
    std::shared_ptr<ZQLiveExternalVideoPublisher> _externalCapturePublisher;
    // Guards the observers between the application's registrations and the
    // pipeline's callbacks.
    std::recursive_mutex _lockAppAndSdk;
    std::map<std::string, std::shared_ptr<VoltaneVideoDecodeFrameObserver>> _uidToDecFrameCallbackID;
    // Replaced under the lock, so a frame in progress keeps its observer;
    // atomic, so the data-kind question can read it without the lock.
    std::atomic<std::weak_ptr<VoltaneVideoCaptureFrameObserver>> _m_vidPreProcCallback;
    std::shared_ptr<Bridge> m_bridge;
    platform::ObserverToken m_resolutionToken;
};
