#pragma once
// The local publish side: builds, links and owns the stages of the camera
// publish chain and offers one object to start and stop capture and
// encoding, change the configuration and read statistics. It is itself the
// stage between the encode statistics and the encode callback, where it sees
// every encoded frame and paces the periodic publish reports.
//
// The chain: camera (or screen) -> capture statistics -> GL queue hop (newest
// frame wins, room for one) -> GL preview (or, for the screen, screen
// processing) -> encoder selector -> encode statistics -> session -> encode
// callback -> encode delegate. The application's own frames enter through
// the external source and its statistics straight into the encoder selector
// (or the GL preview when they are to be beautified). With a beauty or
// decode delegate the GL preview's output goes to the delegate callback
// stage instead, until the camera is started again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "media/video/gl/GLGeometry.h"
#include "media/video/pipeline/NetworkAdapterManager.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"

class AsyncMediaFilter;
class EncodeCallbackFilter;
class ExternalCaptureFilter;
class GLPreprocCallbackFilter;
class ScreenProcessFilter;
class ScreenRecorderFilter;
class VideoPreProcessFilter;
class VideoPreSynthesisManager;
class ZQVideoLiveBeautyDelegate;
class ZQVideoLiveDecodeDelegate;
class ZQVideoPreprocessor;
class EncoderWrapperFilter;
class MacCameraCaptureFilter;
class VideoStatisticFilter;
class ZQVideoLiveEncodeDelegate;
class CameraPreviewFilter;
class MobileLiveVideoSticker;

class ZQVideoLiveSession : public ZQMediaFilter,
                           public ZQDownstreamLink,
                           public ZQVideoConfigReceiver,
                           public std::enable_shared_from_this<ZQVideoLiveSession> {
public:
    // The preview is the host view's bounds, or none: the GL preview then has
    // no view until setLocalPreview().
    static std::shared_ptr<ZQVideoLiveSession> initWithPreview(std::optional<CGRect> preview,
                                                               std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate);
    static std::shared_ptr<ZQVideoLiveSession> initWithPreview(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate) {
        return initWithPreview(std::nullopt, std::move(delegate));
    }
    ~ZQVideoLiveSession() override;

    void startCapture();
    void stopCapture();
    void startEncode();
    void stopEncode();
    void requestEncodeKeyFrame();

    // Screen sharing through the same encoder: the hop feeds the screen
    // processing stage until the camera is started again. False when the
    // screen cannot be recorded.
    bool startScreenRecord(CGRect region);
    void stopScreenRecord();
    // The screen route without the screen source: the camera is detached and
    // the hop feeds the screen processing stage into the encoder, but no
    // screen is recorded. For an external video source, whose frames must
    // not be mixed with screen pictures in the same encoder.
    void routeThroughScreenProcessing();
    void pauseScreenRecord();
    void resumeScreenRecord();
    void updateScreenRecordRegion(CGRect region);
    nlohmann::json getActiveWindowsInfo();

    // The application's own frames.
    void startExternalCapture();
    void stopExternalCapture();
    // True routes external frames through the GL preview.
    void setExternCaptureBeauty(bool on);
    void pushExternalCaptureBuffer(const platform::CMSampleBufferRef& sampleBuffer);
    void pushExternalCaptureBuffer(const platform::CMSampleBufferRef& sampleBuffer, std::int32_t pointsX,
                                   std::int32_t pointsY, std::int32_t offsetX, std::int32_t offsetY);
    void pushExternalCaptureBuffer(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t capturePts);
    void fullSpeedEnc(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t capturePts);

    // Encoded H.264 input brought into the GL stage beside the camera.
    void synthesisSetChannelConfigs(const nlohmann::json& configs);
    void synthesisSetConfig(const nlohmann::json& configs, CGSize videoSize, const std::string& bgImageName);
    void synthesisPushEncodedVideo(std::int32_t channelId, const std::uint8_t* data, std::int32_t length,
                                   std::int64_t frameType, std::int64_t pts, std::int64_t dts);

    void setEncodeDelegate(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate);
    void setBeautyDelegate(std::weak_ptr<ZQVideoLiveBeautyDelegate> delegate);
    void setDecodeDelegate(std::weak_ptr<ZQVideoLiveDecodeDelegate> delegate);
    void setVideoPreprocessor(std::weak_ptr<ZQVideoPreprocessor> preprocessor);
    void setLocalPreview(std::optional<CGRect> hostBounds);
    void setPreviewRenderMode(long mode);
    void enablePreviewMirror(bool mirror);
    void enableEncodeMirror(bool mirror);
    // The image by name from the program's resource folder.
    void setWatermark(CGRect rect, const std::string& imageName);
    void setWatermarkWithPath(CGRect rect, const std::string& imagePath);
    // Scalable coding is not offered.
    bool enableSVC(bool) { return false; }
    void setLowLatencyMode(bool) {}
    // A session for the screen alone is not offered: always null.
    static std::shared_ptr<ZQVideoLiveSession> initScreenRecorderLiveSessionWithEncodeDelegate(
        std::weak_ptr<ZQVideoLiveEncodeDelegate>) {
        return nullptr;
    }
    // Raw frames in other layouts are not taken: always false.
    bool pushExternalRawData(const std::uint8_t*, CGSize, std::int64_t, std::int64_t, std::int64_t) { return false; }
    // Focus, exposure and face detection are the camera's own here.
    void addSubjectAreaDidChangeNotification() {}
    void removeSubjectAreaDidChangeNotification() {}
    void focusAndExposeTap(CGPoint) {}
    void setFaceDetectedSDK(std::int64_t) {}
    static MobileLiveVideoSticker& getMobileLiveVideoSticker();

    // The camera's settings, forwarded.
    std::int64_t torchMode() const;
    void setTorchMode(std::int64_t mode);
    float videoZoomFactor() const;
    void setVideoZoomFactor(float factor);
    std::int64_t cameraPosition() const;
    void setCameraPosition(std::int64_t position);
    std::string capturerPreset() const;
    void setCapturerPreset(const std::string& preset);
    std::int32_t capturerFrameRate() const;
    void setCapturerFrameRate(std::int32_t frameRate);
    void setGetCMSampleBufferRefBlock(std::function<void(const platform::CVPixelBufferRef&)> block);
    // Never assigned by the session, whatever the camera does.
    std::int64_t captureOrientation() const { return 0; }

    void setVideoConfigs(const nlohmann::json& configs) override;
    nlohmann::json getVideoConfig(const std::string& key);
    nlohmann::json coprIvoduConfig();
    // A statistic by key (null for an unknown key).
    nlohmann::json getStatisticData(const std::string& key);

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    NetworkAdapterManager& getNetworkAdapterManager() { return *networkAdapterManager_; }
    // The periodic publish reports (every 3 s or more, driven by encoded
    // frames): the quality items and the analytics items to the trans
    // mediator, the "encodeStatistic" notification on the main queue.
    void reportEncodeQualityParameter();
    void reportStatvoStatisticEvent();
    // The analytics text asked for on request: "&dr1=...&dr47=..."
    // percent-encoded for a URL query.
    std::string getStatvoStatisticData();
    // Runs after each periodic report.
    void setReportHook(std::function<void()> hook);

    const std::shared_ptr<MacCameraCaptureFilter>& captureFilter() const { return captureFilter_; }
    const std::shared_ptr<EncoderWrapperFilter>& encodeFilter() const { return encodeFilter_; }
    const std::shared_ptr<EncodeCallbackFilter>& encodeCallbackFilter() const { return encodeCallbackFilter_; }
    const std::shared_ptr<platform::DispatchQueue>& glAsyncQueue() const { return glAsyncQueue_; }
    const std::shared_ptr<CameraPreviewFilter>& cameraPreviewFilter() const { return cameraPreviewFilter_; }
    const std::shared_ptr<ScreenRecorderFilter>& screenRecorderFilter() const { return screenRecorderFilter_; }
    const std::shared_ptr<ScreenProcessFilter>& screenProcessFilter() const { return screenProcessFilter_; }
    const std::shared_ptr<ExternalCaptureFilter>& exCaptureFilter() const { return exCaptureFilter_; }
    const std::shared_ptr<GLPreprocCallbackFilter>& gLPreprocCallbackFilter() const { return gLPreprocCallbackFilter_; }
    const std::shared_ptr<AsyncMediaFilter>& asyncFilterForGL() const { return asyncFilterForGL_; }
    const std::shared_ptr<VideoStatisticFilter>& captureDropStatisticFilter() const {
        return captureDropStatisticFilter_;
    }
    const std::shared_ptr<VideoPreSynthesisManager>& preSynthesisManager() const { return preSynthesisManager_; }

private:
    ZQVideoLiveSession() = default;
    struct PublishFigures;
    PublishFigures publishFigures();
    bool screenRecording() const;

    std::mutex lock_;
    nlohmann::json videoConfigs_;
    std::shared_ptr<MacCameraCaptureFilter> captureFilter_;
    std::shared_ptr<EncoderWrapperFilter> encodeFilter_;
    std::shared_ptr<AsyncMediaFilter> asyncFilterForGL_;
    std::shared_ptr<CameraPreviewFilter> cameraPreviewFilter_;
    std::shared_ptr<EncodeCallbackFilter> encodeCallbackFilter_;
    std::shared_ptr<VideoStatisticFilter> captureStatisticFilter_, encodeStatisticFilter_;
    std::shared_ptr<VideoStatisticFilter> captureDropStatisticFilter_, externCaptureStatisticFilter_;
    std::shared_ptr<VideoPreProcessFilter> videoPreProcessFilter_;
    std::shared_ptr<ScreenRecorderFilter> screenRecorderFilter_;  // null where the screen cannot be recorded
    std::shared_ptr<ScreenProcessFilter> screenProcessFilter_;
    std::shared_ptr<ExternalCaptureFilter> exCaptureFilter_;
    std::shared_ptr<GLPreprocCallbackFilter> gLPreprocCallbackFilter_;
    std::shared_ptr<VideoPreSynthesisManager> preSynthesisManager_;
    std::shared_ptr<platform::DispatchQueue> glAsyncQueue_;
    std::uint32_t lastReportTick_ = 0;
    std::unique_ptr<NetworkAdapterManager> networkAdapterManager_;
    std::function<void()> reportHook_;
};

// Keeps a session alive while it is held.
struct ZQVideoLiveSessionRetainer {
    std::shared_ptr<ZQVideoLiveSession> liveSession;
};
