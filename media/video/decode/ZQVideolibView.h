#pragma once
// The tile of one remote video stream. The application creates it on the main
// thread and connects it to a stream id; the decode mediator binds the
// stream's decoder selector to it (in either order). Each coded frame goes to
// the bound decoder under the view's decoder lock; the decoded picture comes
// back on the same (decode) thread through a pre-render statistics stage into
// processMediaSample(), which uploads it, arms one draw of the GL layer, tells
// the render delegate, and passes the frame to the render statistics stage.
// A view given a decode callback also hands it every picture, on the decode
// thread before the upload (while paused too); the view draws as before.
//
// Lock order: the mediator's lock, then decoderLock, then lockPixelBuffer,
// then the GL context lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/video/capture/VideoStatisticFilter.h"
#include "media/video/decode/ZQStreamMgrDelegate.h"
#include "media/video/gl/BaseRender.h"
#include "media/video/gl/ZQOpenGLView.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "media/video/pipeline/ZQVTimeCostCalculator.h"

class ZQVideolibViewRenderDelegate {
public:
    virtual ~ZQVideolibViewRenderDelegate() = default;
    // Called on the decode thread for every decoded frame (discarded or drawn).
    virtual void videoViewDidRender(std::uint64_t streamId, std::uint64_t pts, std::uint64_t userGroupId,
                                    std::uint64_t renderStamp, std::uint64_t decodedStamp, bool discarded) = 0;
};

class ZQVideolibView;

// Receives every decoded picture of a view that has been given one, on the
// decode thread, before the picture is drawn.
class ZQVideolibDecodeCallback {
public:
    virtual ~ZQVideolibDecodeCallback() = default;
    virtual void receivePixelBufferFromDecoder(const platform::CVPixelBufferRef& pixelBuffer,
                                               const std::shared_ptr<ZQVideolibView>& renderView,
                                               std::uint64_t pts) = 0;
};

class ZQVideolibView : public ZQMediaFilter,
                       public ZQDownstreamLink,
                       public ZQStreamMgrDelegate,
                       public std::enable_shared_from_this<ZQVideolibView> {
public:
    static std::shared_ptr<ZQVideolibView> initWithFrame(CGRect frame);
    ~ZQVideolibView() override;

    void connectToVideoInfo(std::uint64_t streamId, std::uint64_t userGroupId);
    void disconnectFromVideoStream();

    // ZQStreamMgrDelegate
    bool processFlvData(const ZQData& data, const ZQVideoFrameDescription& desc) override;
    void bindDecoder(std::int32_t decoderType, std::uint64_t streamId,
                     const std::shared_ptr<DecoderWrapperFilter>& decoder) override;
    std::uint32_t getDecodeType(std::uint64_t streamId) override;
    std::optional<std::int64_t> getDecStatisticData(const std::string& key) override;
    std::optional<std::string> getStatvoStatisticData() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    void addRenderLayer();
    void setScaleMode(std::int64_t mode);
    void setFrame(CGRect frame);
    void pauseRender();
    void restore();
    std::uint64_t getStreamid() const { return streamid_; }
    std::uint64_t getUserGroupid() const { return userGroupid_; }
    void reportStatvoStatisticEvent();
    void useAnimation(bool use, float duration);
    CGRect getRenderPosition() const;
    // Kept for the application's calls; they change nothing here.
    void clearContent() {}
    void setVRMode(bool) {}
    void startDeviceMotionInVRMode(bool) {}
    void stopDeviceMotionInVRMode() {}
    void setVRModeLandscape(bool) {}
    // Held weakly: the callback's owner outlives no view it gave itself to.
    void setZQVideolibDecodeCallback(const std::shared_ptr<ZQVideolibDecodeCallback>& callback);
    std::shared_ptr<ZQVideolibDecodeCallback> decodeCallback() const;
    void setStreamKey(const std::string&) {}
    std::optional<std::string> getStreamKey() const { return std::nullopt; }
    platform::CVPixelBufferRef getVideoScreenshot() const { return nullptr; }
    static bool useNewDecoder() { return false; }

    std::shared_ptr<ZQVideolibViewRenderDelegate> renderDelegate() const;
    void setRenderDelegate(const std::shared_ptr<ZQVideolibViewRenderDelegate>& delegate);
    std::shared_ptr<DecoderWrapperFilter> decoderWrapFilter();
    const std::shared_ptr<VideoStatisticFilter>& renderStatisticalFilter() const { return renderStatisticalFilter_; }
    const std::shared_ptr<VideoStatisticFilter>& preRenderStatisticalFilter() const {
        return preRenderStatisticalFilter_;
    }
    // The GL layer, and whether it has been added (it is once a decoder is bound).
    const std::shared_ptr<ZQOpenGLView>& shaderView() const { return shaderView_; }
    bool renderLayerAdded() const { return renderLayerAdded_.load(); }
    // Pictures uploaded into the GL layer's textures so far.
    std::uint64_t uploads() const { return uploads_.load(); }

private:
    // The bound decoder, read under its lock.
    std::shared_ptr<DecoderWrapperFilter> boundDecoder();
    explicit ZQVideolibView(CGRect frame);

    std::uint64_t streamid_ = 0;
    std::uint64_t userGroupid_ = 0;
    std::uint64_t lastReportTick_ = 0;
    std::uint32_t codeID_ = 0;
    std::uint64_t imageWidth_ = 0, imageHeigh_ = 0;
    std::atomic<bool> isPauseRender_{false};
    std::atomic<std::uint64_t> uploads_{0};
    bool useAnimation_ = false;
    std::mutex decoderLock_;
    std::int64_t scaleMode_ = 1;
    platform::CVPixelBufferRef pixelBuffer_;
    std::mutex lockPixelBuffer_;
    ZQVTimeCostCalculator timeCost_{10000, 50, "ViewRender"};
    float animationDuration_ = 0.25f;
    std::shared_ptr<ZQOpenGLView> shaderView_;
    std::unique_ptr<BaseRender> baseRender_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<ZQVideolibViewRenderDelegate> renderDelegate_;
    std::weak_ptr<ZQVideolibDecodeCallback> decodeCallback_;
    std::shared_ptr<DecoderWrapperFilter> decoderWrapFilter_;
    std::shared_ptr<VideoStatisticFilter> renderStatisticalFilter_;
    std::shared_ptr<VideoStatisticFilter> preRenderStatisticalFilter_;
    std::atomic<bool> renderLayerAdded_{false};
};
