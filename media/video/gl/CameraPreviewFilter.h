#pragma once
// The GL stage of the camera chain, on the GL queue behind the queue hop. For
// each captured NV12 frame it lets the application's pre-processor change the
// frame (as a pixel buffer, or as textures in the beauty context), uploads the
// frame into the shared capture textures, hands the geometry to the preview
// view and renders the encode picture off-screen, then hands that picture on.
// A frame on which the captured, encode or preview size changed is rendered
// but not handed on; frames are thinned from the capture rate to the encode
// rate.
//
// The host view is stood in for by its bounds: setLocalPreview() with bounds
// builds fresh renderers and a preview view of that size; without bounds it
// removes the preview only.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/video/gl/BaseRender.h"
#include "media/video/gl/CustomBeautyProcessor.h"
#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/gl/ZQOpenGLView.h"
#include "media/video/gl/ZQoffScreenProcessor.h"

class ZQVideoPreprocessor {
public:
    virtual ~ZQVideoPreprocessor() = default;
    // 0: pixel-buffer form, 1: texture form; asked for every frame.
    virtual long needVideoPreprocessDataCallbackType() = 0;
    // The frame to show and encode (null: nothing is uploaded).
    virtual platform::CVPixelBufferRef process(const std::shared_ptr<platform::GLContext>& context,
                                               const platform::CVPixelBufferRef& pixelBuffer) = 0;
    // Draws the processed picture into the destination texture.
    virtual bool process(const std::shared_ptr<platform::GLContext>& context,
                         const platform::CVPixelBufferRef& pixelBuffer, GLuint sourceTexture, GLuint destinationTexture,
                         int textureFormat, int textureTarget, int width, int height) = 0;
};

class CameraPreviewFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    // With host bounds and a queue the preview is built at once; with a queue
    // alone the encode renderers are built without a preview, with the first
    // frame.
    CameraPreviewFilter(std::optional<CGRect> hostBounds, std::shared_ptr<platform::DispatchQueue> glQueue);
    ~CameraPreviewFilter() override;

    void setLocalPreview(std::optional<CGRect> hostBounds);
    void setWatermark(CGRect rect, const std::string& imagePath);
    void setRenderMode(long mode);
    void setOffScreenRenderMode(long mode);
    void enablePreviewMirror(bool mirror);
    void enableEncodeMirror(bool mirror);
    void setVideoPreprocessor(std::weak_ptr<ZQVideoPreprocessor> p);
    // Set by the session when it routes this stage's output to the delegate
    // callback stage; processing does not read them.
    void setGetAfterBeautyData(bool on) { getAfterBeautyData_ = on; }
    void setGetAfterDecodeData(bool on) { getAfterDecodeData_ = on; }
    bool getAfterBeautyData() const { return getAfterBeautyData_; }
    bool getAfterDecodeData() const { return getAfterDecodeData_; }
    void windowDidResize(CGSize hostSize);
    // On the GL queue, once the camera has stopped: the last picture is let
    // go. The capture textures keep showing it; only a processor draw needs
    // the picture itself, and the next frame brings one.
    void letGoOfPicture() { picture_.reset(); }

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    bool checkZQMediaSampleAvailable(const ZQMediaSample& sample) const { return zqCheckSampleAvailable(sample); }
    bool shouldDropFrameWhileEncodeParameterChanged(const ZQMediaSample& sample, CGSize viewBounds);

    std::shared_ptr<ZQOpenGLView> openglPreview() const;
    ZQoffScreenProcessor* offScreenRender() const { return offScreenRender_.get(); }
    std::shared_ptr<BaseRender> baseRender() const;
    CustomBeautyProcessor* customBeautyProcessor() const { return customBeautyProcessor_.get(); }
    std::shared_ptr<ZQVTimeCostCalculator> timeCost() const { return timeCost_; }
    void setFrameRateController(std::shared_ptr<FrameRateController> c) { frameRateController_ = std::move(c); }

private:
    void setLocalPreviewLocked(std::optional<CGRect> hostBounds);
    void buildEncodeRenderersIfWanted();
    // The frame the pre-processor made of `frame`, to show and encode (null:
    // none, and the previous picture stays).
    platform::CVPixelBufferRef preprocess(const ZQMediaSample& sample, const platform::CVPixelBufferRef& frame);

    mutable std::mutex mutex_;  // the renderers and the preview, replaced on the main thread
    long renderMode_ = 2, offScreenRenderMode_ = 2;
    bool mirror_ = false, offScreenMirror_ = false;
    std::atomic<bool> getAfterBeautyData_{false}, getAfterDecodeData_{false};
    CGRect waterMarkRect_;
    std::string waterMarkImageName_;
    bool hasAddedWaterMark_ = false;
    bool encodeRenderersWanted_ = false;  // built with the first frame
    std::shared_ptr<ZQVTimeCostCalculator> timeCost_;
    std::unique_ptr<CustomBeautyProcessor> customBeautyProcessor_;
    std::shared_ptr<ZQOpenGLView> openglPreview_;
    std::shared_ptr<ZQoffScreenProcessor> offScreenRender_;
    std::shared_ptr<BaseRender> baseRender_;
    std::shared_ptr<FrameRateController> frameRateController_;
    std::weak_ptr<ZQVideoPreprocessor> videoPreprocessor_;
    std::shared_ptr<platform::DispatchQueue> opengleQueue_;
    CGSize previewViewBounds_, currentPixelBufferSize_, currentEncodeSize_;
    // On the GL queue: the last picture to show and encode, the one the
    // capture textures hold (for a processor that is asked to draw it).
    platform::CVPixelBufferRef picture_;
};
