#include "media/video/gl/VideoPreProcessFilter.h"

#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

namespace {

std::int64_t paramInt(const ZQMediaSample& sample, const char* key, bool* present = nullptr) {
    const auto& params = sample.filterParams();
    if (!params || !params->is_object()) return 0;
    const auto it = params->find(key);
    const bool has = it != params->end() && it->is_number();
    if (present) *present = has;
    return has ? it->get<std::int64_t>() : 0;
}

CVPixelBufferRef imageOf(const ZQMediaSample& sample) {
    const auto sb = sample.sampleBuffer();
    return sb ? sb->imageBuffer() : nullptr;
}

}  // namespace

bool zqCheckSampleAvailable(const ZQMediaSample& sample) {
    const auto image = imageOf(sample);
    bool available = true;
    if (!image) {
        ZQV_INFO("capture pixelBuffer is NULL");
        available = false;
    } else if (image->width() == 0 || image->height() == 0) {
        ZQV_ERROR("Capture width=%d,height=%d", image->width(), image->height());
        available = false;
    } else {
        const auto w = paramInt(sample, kVLVideo_EncodeWidth), h = paramInt(sample, kVLVideo_EncodeHeight);
        if (w <= 0 || h <= 0) {
            ZQV_ERROR("EncodeWidth is %d EncodeHeight is %d", int(w), int(h));
            available = false;
        }
    }
    if (!available) ZQV_INFO("sample params isn't available.");
    return available;
}

CGSize zqEncodeSize(const ZQMediaSample& sample) {
    return {double(paramInt(sample, kVLVideo_EncodeWidth)), double(paramInt(sample, kVLVideo_EncodeHeight))};
}

bool zqShouldDropForRate(FrameRateController* controller, const ZQMediaSample& sample) {
    bool hasCapture = false, hasEncode = false;
    const auto capture = paramInt(sample, kVLVideo_CaptureFrameRate, &hasCapture);
    const auto encode = paramInt(sample, kVLVideo_EncodeFrameRate, &hasEncode);
    if (!controller || !hasCapture || !hasEncode) return false;
    return controller->shouldDrop(std::int64_t(sample.pts()), std::int32_t(capture), std::int32_t(encode));
}

bool zqSizesChanged(const ZQMediaSample& sample, CGSize& currentPixelBufferSize, CGSize& currentEncodeSize) {
    const auto image = imageOf(sample);
    const CGSize captured{image ? double(image->width()) : 0, image ? double(image->height()) : 0};
    const CGSize encoded = zqEncodeSize(sample);
    if (captured == currentPixelBufferSize && encoded == currentEncodeSize) return false;
    currentPixelBufferSize = captured;
    currentEncodeSize = encoded;
    ZQV_INFO("should drop due to encode parameter changed");
    return true;
}

VideoPreProcessFilter::VideoPreProcessFilter(std::shared_ptr<DispatchQueue> glQueue)
    : opengleQueue_(std::move(glQueue)) {}

void VideoPreProcessFilter::setVideoPreProcess() {
    baseRender_ = std::make_unique<BaseRender>();
    offScreenRender_ = std::make_unique<ZQoffScreenProcessor>(baseRender_->getSharedInfo());
    offScreenRender_->setRenderMode(1);
    offScreenRender_->enableMirror(mirror_);
    if (needAddWaterMark_) offScreenRender_->setWaterMark(waterMarkRect_, waterMarkImageName_);
}

void VideoPreProcessFilter::setWatermark(CGRect rect, const std::string& imagePath) {
    waterMarkRect_ = rect;
    waterMarkImageName_ = imagePath;
    needAddWaterMark_ = true;
    if (offScreenRender_) offScreenRender_->setWaterMark(rect, imagePath);
}

void VideoPreProcessFilter::enableEncodeMirror(bool mirror) {
    mirror_ = mirror;
    if (offScreenRender_) offScreenRender_->enableMirror(mirror);
}

bool VideoPreProcessFilter::shouldDropFrameWhileEncodeParameterChanged(const ZQMediaSample& sample) {
    return zqSizesChanged(sample, currentPixelBufferSize_, currentEncodeSize_);
}

bool VideoPreProcessFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return false;
    if (timeCost_) timeCost_->begin();
    if (!checkZQMediaSampleAvailable(*sample)) return false;
    if (!baseRender_ || !offScreenRender_) return false;
    const bool drop = shouldDropFrameWhileEncodeParameterChanged(*sample);
    if (!drop && zqShouldDropForRate(frameRateController_.get(), *sample)) {
        if (timeCost_) timeCost_->end("");
        return false;
    }
    const auto image = imageOf(*sample);
    baseRender_->setPixelBuffer(image);
    offScreenRender_->setPixelBufferInfo({double(image->width()), double(image->height())}, zqEncodeSize(*sample),
                                         image->yCbCrMatrix());
    const auto target = offScreenRender_->getOffSceenRenderBuffer();
    auto out = target ? ZQMediaSample::initWithPixelBuffer(target, *sample) : nullptr;
    if (out) {
        out->setFilterParams(sample->filterParams());
        out->setChannelId(sample->channelId());
    }
    if (timeCost_) timeCost_->end("");
    if (!drop && out) {
        passDownstream(out, this);
        if (timeCost_) timeCost_->end("");
    }
    return true;
}

void GLPreprocCallbackFilter::setBeautyDelegate(std::weak_ptr<ZQVideoLiveBeautyDelegate> d) {
    std::lock_guard<std::mutex> lock(mutex_);
    beautyDelegate_ = std::move(d);
}

void GLPreprocCallbackFilter::setDecodeDelegate(std::weak_ptr<ZQVideoLiveDecodeDelegate> d) {
    std::lock_guard<std::mutex> lock(mutex_);
    decodeDelegate_ = std::move(d);
}

bool GLPreprocCallbackFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return true;
    const auto sb = sample->sampleBuffer();  // held for the duration of the call
    const auto image = sb ? sb->imageBuffer() : nullptr;
    std::shared_ptr<ZQVideoLiveBeautyDelegate> beauty;
    std::shared_ptr<ZQVideoLiveDecodeDelegate> decode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        beauty = beautyDelegate_.lock();
        decode = decodeDelegate_.lock();
    }
    const auto pts = std::int64_t(sample->pts());
    if (sample->channelId() != 0) {
        if (decode) decode->onAfterDecodePixelBuffer(image, pts);
    } else if (beauty) {
        beauty->onAfterBeautyPixelBuffer(image, pts);
    }
    return true;
}
