#include "media/video/gl/CameraPreviewFilter.h"

#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

CameraPreviewFilter::CameraPreviewFilter(std::optional<CGRect> hostBounds, std::shared_ptr<DispatchQueue> glQueue) {
    if (hostBounds && glQueue) {
        opengleQueue_ = std::move(glQueue);
        setLocalPreview(hostBounds);
    } else if (glQueue) {
        // A publisher without a preview still needs the encode picture. Its
        // renderers (a GL context of their own, the driver's threads and
        // compiled shaders) are built with the first camera frame: the
        // engine makes this stage with itself at launch, long before any
        // camera runs, and may never see one.
        opengleQueue_ = std::move(glQueue);
        encodeRenderersWanted_ = true;
    }
    frameRateController_ = std::make_shared<FrameRateController>();
    timeCost_ = std::make_shared<ZQVTimeCostCalculator>(10000, 50, "CameraPreviewFilter");
}

CameraPreviewFilter::~CameraPreviewFilter() {
    if (openglPreview_) openglPreview_->stopRender();
    ZQV_INFO("CameraPreviewFilter dealloc");
}

void CameraPreviewFilter::setLocalPreview(std::optional<CGRect> hostBounds) {
    std::lock_guard<std::mutex> lock(mutex_);
    setLocalPreviewLocked(hostBounds);
}

void CameraPreviewFilter::buildEncodeRenderersIfWanted() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!encodeRenderersWanted_) return;
    encodeRenderersWanted_ = false;
    if (baseRender_) return;  // a preview came first and built them
    // As a preview of no size that is then taken away; the new renderers
    // take the stored watermark as any others do.
    const bool watermarked = hasAddedWaterMark_;
    setLocalPreviewLocked(CGRect{});
    setLocalPreviewLocked(std::nullopt);
    hasAddedWaterMark_ = watermarked;
}

void CameraPreviewFilter::setLocalPreviewLocked(std::optional<CGRect> hostBounds) {
    if (!hostBounds) {
        if (openglPreview_) openglPreview_->stopRender();
        openglPreview_.reset();
        hasAddedWaterMark_ = false;
        return;
    }
    if (openglPreview_) openglPreview_->stopRender();
    baseRender_ = std::make_shared<BaseRender>();
    offScreenRender_ = std::make_shared<ZQoffScreenProcessor>(baseRender_->getSharedInfo());
    offScreenRender_->setRenderMode(offScreenRenderMode_);
    offScreenRender_->enableMirror(offScreenMirror_);
    // New renderers have no watermark yet: the stored one (none when the
    // rectangle or the path is empty) goes to them also when it was handed
    // to earlier renderers, or asked for before any existed, or it would
    // be lost from the published picture.
    offScreenRender_->setWaterMark(waterMarkRect_, waterMarkImageName_);
    openglPreview_ = ZQOpenGLView::initWithFrame({{0, 0}, hostBounds->size}, baseRender_->getSharedInfo());
    openglPreview_->setWaterMark(waterMarkRect_, waterMarkImageName_);
    openglPreview_->enableMirror(mirror_);
    openglPreview_->setRenderMode(renderMode_);
}

void CameraPreviewFilter::setWatermark(CGRect rect, const std::string& imagePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    waterMarkRect_ = rect;
    waterMarkImageName_ = imagePath;
    if (offScreenRender_) offScreenRender_->setWaterMark(rect, imagePath);
    if (openglPreview_) openglPreview_->setWaterMark(rect, imagePath);
    hasAddedWaterMark_ = true;
}

void CameraPreviewFilter::setRenderMode(long mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    renderMode_ = mode;
    if (openglPreview_) openglPreview_->setRenderMode(mode);
}

void CameraPreviewFilter::setOffScreenRenderMode(long mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    offScreenRenderMode_ = mode;
    if (offScreenRender_) offScreenRender_->setRenderMode(mode);
}

void CameraPreviewFilter::enablePreviewMirror(bool mirror) {
    std::lock_guard<std::mutex> lock(mutex_);
    mirror_ = mirror;
    if (openglPreview_) openglPreview_->enableMirror(mirror);
}

void CameraPreviewFilter::enableEncodeMirror(bool mirror) {
    std::lock_guard<std::mutex> lock(mutex_);
    offScreenMirror_ = mirror;
    if (offScreenRender_) offScreenRender_->enableMirror(mirror);
}

void CameraPreviewFilter::setVideoPreprocessor(std::weak_ptr<ZQVideoPreprocessor> p) {
    ZQV_INFO("videoPreprocessor: %p", static_cast<void*>(p.lock().get()));
    std::lock_guard<std::mutex> lock(mutex_);
    videoPreprocessor_ = std::move(p);
}

void CameraPreviewFilter::windowDidResize(CGSize hostSize) {
    auto preview = openglPreview();
    if (preview) preview->setFrame({{0, 0}, hostSize});
}

std::shared_ptr<ZQOpenGLView> CameraPreviewFilter::openglPreview() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openglPreview_;
}

std::shared_ptr<BaseRender> CameraPreviewFilter::baseRender() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return baseRender_;
}

bool CameraPreviewFilter::shouldDropFrameWhileEncodeParameterChanged(const ZQMediaSample& sample, CGSize viewBounds) {
    const auto sb = sample.sampleBuffer();
    const auto image = sb ? sb->imageBuffer() : nullptr;
    const CGSize captured{image ? double(image->width()) : 0, image ? double(image->height()) : 0};
    const CGSize encoded = zqEncodeSize(sample);
    if (captured == currentPixelBufferSize_ && encoded == currentEncodeSize_ && viewBounds == previewViewBounds_)
        return false;
    currentPixelBufferSize_ = captured;
    currentEncodeSize_ = encoded;
    previewViewBounds_ = viewBounds;
    ZQV_INFO("should drop due to encode parameter changed");
    return true;
}

CVPixelBufferRef CameraPreviewFilter::preprocess(const ZQMediaSample& sample, const CVPixelBufferRef& frame) {
    std::shared_ptr<ZQVideoPreprocessor> pre;
    std::shared_ptr<BaseRender> base;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pre = videoPreprocessor_.lock();
        base = baseRender_;
    }
    if (!pre) return frame;
    const long form = pre->needVideoPreprocessDataCallbackType();
    if (form == 0) {
        // Without renderers there is no shared context to lend it.
        auto result = pre->process(base ? base->getOpenGLContext() : nullptr, frame);
        return result && result->planeCount() == 2 ? result : nullptr;
    }
    if (form != 1) return nullptr;  // the textures keep the previous frame
    // The filter sees the frame as the camera gave it, and its picture is
    // read back into the captured buffer itself.
    const int w = frame->width(), h = frame->height();
    // The beauty context is current here only while its lock is held: the
    // pre-processor, let go on another thread, takes the lock to make the
    // context current there and delete what it made in it.
    std::unique_lock<GLContext> contextLock;
    if (!customBeautyProcessor_) {
        customBeautyProcessor_ = CustomBeautyProcessor::create(unsigned(w), unsigned(h));
        // Without it the frame goes on as the camera gave it rather than
        // leaving the previous picture; the next texture-form frame tries again.
        if (!customBeautyProcessor_) return frame;
        contextLock = std::unique_lock<GLContext>(*customBeautyProcessor_->getOpenglContext());
    } else {
        contextLock = std::unique_lock<GLContext>(*customBeautyProcessor_->getOpenglContext());
        customBeautyProcessor_->changeToBeautyContext();
    }
    auto& beauty = *customBeautyProcessor_;
    GLuint source = 0, destination = 0;
    // A frame the processor could not convert goes on as the camera gave it.
    if (beauty.generateSourceTexture(&source, &destination, sample)) {
        pre->process(beauty.getOpenglContext(), nullptr, source, destination, int(beauty.getTextureFormat()),
                     int(beauty.getTextureTarget()), w, h);
        beauty.CopyTextureToMemory(beauty.getTextureFormat(), frame);
    }
    beauty.changeToOldContext();
    contextLock.unlock();
    return frame;
}

bool CameraPreviewFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return false;
    timeCost_->begin();
    if (!checkZQMediaSampleAvailable(*sample)) return false;
    buildEncodeRenderersIfWanted();
    std::shared_ptr<ZQOpenGLView> preview;
    std::shared_ptr<ZQoffScreenProcessor> offScreen;
    std::shared_ptr<BaseRender> base;  // the textures the two draw from
    {
        std::lock_guard<std::mutex> lock(mutex_);
        preview = openglPreview_;
        offScreen = offScreenRender_;
        base = baseRender_;
    }
    const bool drop =
        shouldDropFrameWhileEncodeParameterChanged(*sample, preview ? preview->myBounds().size : CGSize{});
    const auto frame = sample->sampleBuffer()->imageBuffer();
    const CGSize encoded = zqEncodeSize(*sample);
    CGSize captured{double(frame->width()), double(frame->height())};
    const std::string matrix = frame->yCbCrMatrix();
    // The picture to show and encode goes into the capture textures at once,
    // before the geometry arms a draw of the preview; none (the pre-processor
    // gave nothing) leaves the previous one there.
    if (auto picture = preprocess(*sample, frame)) {
        // The pixel form may hand back a picture of other proportions than
        // the camera's: the renderers are told the size of the picture they
        // draw, or they would crop and stretch it by the camera's.
        captured = {double(picture->width()), double(picture->height())};
        if (base) {
            base->setPixelBuffer(picture);
            picture_ = std::move(picture);
        }
    }
    if (preview) preview->setPixelBufferInfo(captured, encoded, matrix);
    // Without renderers (no host view yet) there is no picture to hand on.
    if (!offScreen) return true;
    offScreen->setPixelBufferInfo(captured, encoded, matrix);
    // Every frame is drawn into the encode picture, those not handed on too.
    // A picture handed on before is not drawn over while anyone holds it
    // (the off-screen renderer draws into a buffer of its own then). The
    // processor draws it only when asked to (tests and benches compare the
    // two), and only from the picture the sizes were told for.
    platform::CVPixelBufferRef target =
        picture_ && picture_->width() == int(captured.width) && picture_->height() == int(captured.height)
            ? offScreen->renderOnProcessor(picture_)
            : nullptr;
    if (!target) target = offScreen->getOffSceenRenderBuffer();
    if (drop) return true;
    if (zqShouldDropForRate(frameRateController_.get(), *sample)) {
        timeCost_->end("");
        return false;
    }
    // A picture the renderer could not give goes on as none: the encoders
    // take a sample without one and report their failure.
    auto out = downstream() ? ZQMediaSample::initWithPixelBuffer(target, *sample) : nullptr;
    if (out) {
        out->setFilterParams(sample->filterParams());
        out->setChannelId(sample->channelId());
        timeCost_->end("");
        passDownstream(out, this);
    } else {
        timeCost_->end("");
    }
    return true;
}
