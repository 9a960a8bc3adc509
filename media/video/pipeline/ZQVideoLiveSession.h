#pragma once
// The local publish side: builds, links and owns the stages of the camera
// publish chain and offers one object to start and stop capture and
// encoding, change the configuration and read statistics. It is itself the
// stage between the encode statistics and the encode callback, where it sees
// every encoded frame and paces the periodic publish reports.
//
// The chain: camera -> capture statistics -> GL queue hop (newest frame
// wins, room for one) -> encoder selector -> encode statistics -> session ->
// encode callback -> encode delegate. The GL pre-processing stages are not
// part of this build: the hop hands frames straight to the encoder selector.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "media/video/pipeline/NetworkAdapterManager.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"

class AsyncMediaFilter;
class EncodeCallbackFilter;
class EncoderWrapperFilter;
class MacCameraCaptureFilter;
class VideoStatisticFilter;
class ZQVideoLiveEncodeDelegate;
class CameraPreviewFilter;

class ZQVideoLiveSession : public ZQMediaFilter,
                           public ZQDownstreamLink,
                           public ZQVideoConfigReceiver,
                           public std::enable_shared_from_this<ZQVideoLiveSession> {
public:
    static std::shared_ptr<ZQVideoLiveSession> initWithPreview(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate);
    ~ZQVideoLiveSession() override;

    void startCapture();
    void stopCapture();
    void startEncode();
    void stopEncode();
    void requestEncodeKeyFrame();

    void setVideoConfigs(const nlohmann::json& configs) override;
    nlohmann::json getVideoConfig(const std::string& key);
    nlohmann::json coprIvoduConfig();
    // A statistic by key (null for an unknown key).
    nlohmann::json getStatisticData(const std::string& key);

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    NetworkAdapterManager& getNetworkAdapterManager() { return *networkAdapterManager_; }
    // Runs at each periodic report (every 3 s or more, driven by encoded frames).
    void setReportHook(std::function<void()> hook);

    const std::shared_ptr<MacCameraCaptureFilter>& captureFilter() const { return captureFilter_; }
    const std::shared_ptr<EncoderWrapperFilter>& encodeFilter() const { return encodeFilter_; }
    const std::shared_ptr<EncodeCallbackFilter>& encodeCallbackFilter() const { return encodeCallbackFilter_; }
    const std::shared_ptr<platform::DispatchQueue>& glAsyncQueue() const { return glAsyncQueue_; }
    const std::shared_ptr<CameraPreviewFilter>& cameraPreviewFilter() const { return cameraPreviewFilter_; }

private:
    ZQVideoLiveSession() = default;

    std::mutex lock_;
    nlohmann::json videoConfigs_;
    std::shared_ptr<MacCameraCaptureFilter> captureFilter_;
    std::shared_ptr<EncoderWrapperFilter> encodeFilter_;
    std::shared_ptr<AsyncMediaFilter> asyncFilterForGL_;
    std::shared_ptr<CameraPreviewFilter> cameraPreviewFilter_;
    std::shared_ptr<EncodeCallbackFilter> encodeCallbackFilter_;
    std::shared_ptr<VideoStatisticFilter> captureStatisticFilter_, encodeStatisticFilter_;
    std::shared_ptr<platform::DispatchQueue> glAsyncQueue_;
    std::uint32_t lastReportTick_ = 0;
    std::unique_ptr<NetworkAdapterManager> networkAdapterManager_;
    std::function<void()> reportHook_;
};
