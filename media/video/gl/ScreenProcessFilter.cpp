#include "media/video/gl/ScreenProcessFilter.h"

#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

ScreenProcessFilter::ScreenProcessFilter(std::shared_ptr<DispatchQueue> glQueue)
    : opengleQueue_(std::move(glQueue)),
      frameRateController_(std::make_shared<FrameRateController>()),
      timeCost_(std::make_shared<ZQVTimeCostCalculator>(10000, 50, "CameraPreviewFilter")) {}

// The line carries this stage's method name before its text, which tells it
// from the camera preview stage's.
ScreenProcessFilter::~ScreenProcessFilter() { ZQV_INFO("CameraPreviewFilter dealloc"); }

void ScreenProcessFilter::setUp() {
    std::lock_guard<std::mutex> lock(glObjectsMutex_);
    hasAddedWaterMark_ = false;
    offScreenRender_.reset();
    baseRender_ = std::make_unique<BaseRender>();
    offScreenRender_ = std::make_unique<ZQoffScreenProcessor>(baseRender_->getSharedInfo());
    offScreenRender_->setRenderMode(offScreenRenderMode_);
    offScreenRender_->enableMirror(offScreenMirror_);
    offScreenRender_->setWaterMark(waterMarkRect_, waterMarkImageName_);
}

void ScreenProcessFilter::setWatermark(CGRect rect, const std::string& imagePath) {
    std::lock_guard<std::mutex> lock(glObjectsMutex_);
    waterMarkRect_ = rect;
    waterMarkImageName_ = imagePath;
    if (offScreenRender_) offScreenRender_->setWaterMark(rect, imagePath);
    hasAddedWaterMark_ = true;
}

void ScreenProcessFilter::setOffScreenRenderMode(long mode) {
    std::lock_guard<std::mutex> lock(glObjectsMutex_);
    offScreenRenderMode_ = mode;
    if (offScreenRender_) offScreenRender_->setRenderMode(mode);
}

void ScreenProcessFilter::enableEncodeMirror(bool mirror) {
    std::lock_guard<std::mutex> lock(glObjectsMutex_);
    offScreenMirror_ = mirror;
    if (offScreenRender_) offScreenRender_->enableMirror(mirror);
}

bool ScreenProcessFilter::shouldDropFrameWhileEncodeParameterChanged(const ZQMediaSample& sample) {
    const auto sb = sample.sampleBuffer();
    const auto image = sb ? sb->imageBuffer() : nullptr;
    if (!image) {
        ZQV_INFO("capture pixelBuffer is NULL");
        return true;
    }
    return zqSizesChanged(sample, currentPixelBufferSize_, currentEncodeSize_);
}

bool ScreenProcessFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return false;
    timeCost_->begin();
    if (!checkZQMediaSampleAvailable(*sample)) return false;
    bool changed = false;
    platform::CVPixelBufferRef target;
    {
        // Held only while rendering: the downstream is called without it.
        std::lock_guard<std::mutex> lock(glObjectsMutex_);
        changed = shouldDropFrameWhileEncodeParameterChanged(*sample);
        // Before setUp() there is nothing to render with: a frame of new
        // sizes ends as it would anyway, any other is refused rather than
        // counted as handed on.
        if (!offScreenRender_) return changed;
        const auto image = sample->sampleBuffer()->imageBuffer();
        baseRender_->setPixelBuffer(image);
        offScreenRender_->setPixelBufferInfo({double(image->width()), double(image->height())}, zqEncodeSize(*sample),
                                             image->yCbCrMatrix());
        target = offScreenRender_->getOffSceenRenderBuffer();
    }
    timeCost_->end("");
    if (changed) return true;
    if (zqShouldDropForRate(frameRateController_.get(), *sample)) {
        timeCost_->end("");
        return false;
    }
    if (target && downstream()) {
        auto out = ZQMediaSample::initWithPixelBuffer(target, *sample);
        if (out) {
            out->setFilterParams(sample->filterParams());
            out->setChannelId(sample->channelId());
            passDownstream(out, this);
        }
    }
    timeCost_->end("");
    return true;
}
