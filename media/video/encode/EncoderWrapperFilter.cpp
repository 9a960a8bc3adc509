#include "media/video/encode/EncoderWrapperFilter.h"

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/VTEncodeFilter.h"
#include "media/video/encode/X264EncodeFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<EncoderWrapperFilter> EncoderWrapperFilter::create() {
    auto self = std::make_shared<EncoderWrapperFilter>();
    self->callbackQueue_ = platform::DispatchQueue::createSerial("com.orvane.videolib.encodecallback");
    self->x264_ = std::make_shared<X264EncodeFilter>();
    self->vt264_ = std::make_shared<VT264EncodeFilter>();
    self->x265_ = std::make_shared<QDX265EncodeFilter>();
    self->vt265_ = std::make_shared<VT265EncodeFilter>();
    for (const std::shared_ptr<ZQVideoEncoder>& e : {std::shared_ptr<ZQVideoEncoder>(self->x264_), self->vt264_,
                                                     std::shared_ptr<ZQVideoEncoder>(self->x265_), self->vt265_}) {
        if (!e) continue;
        e->setEncodeCallbackQueue(self->callbackQueue_);
        e->setDownstream(self);
    }
    self->current_ = self->vt264_;
    return self;
}

bool EncoderWrapperFilter::isEncoder(const ZQMediaFilter* from) const {
    return from && (from == x264_.get() || from == x265_.get() || from == vt264_.get() || from == vt265_.get());
}

std::shared_ptr<ZQVideoEncoder> EncoderWrapperFilter::currentEncoder() {
    std::lock_guard<std::mutex> lock(lock_);
    return current_;
}

bool EncoderWrapperFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) {
    if (isEncoder(from)) {
        passDownstream(sample, this);
        return true;
    }
    if (!isEnableEncode_) return false;
    timeCost_.begin();
    const nlohmann::json& params = *sample->filterParams();
    const double w = double(ZQSafe::integerForKey(params, kVLVideo_EncodeWidth, 0));
    const double h = double(ZQSafe::integerForKey(params, kVLVideo_EncodeHeight, 0));
    if (w != currentEncodeSize_.first || h != currentEncodeSize_.second) {
        currentEncodeSize_ = {w, h};
        sendEncodeSizeChangedNotification(w, h);
        forceUseSoft_ = false;
    }
    std::int64_t id = ZQSafe::integerForKey(params, kVLVideo_EncoderId, 0);
    if (forceUseSoft_) {
        if (id == 0) id = 1;
        if (id == 3) id = 2;
    }
    auto encoder = getEncoder(id);
    const bool ok = encoder && encoder->processMediaSample(sample, this);
    if (!ok) {
        ZQV_INFO(" %d encode error ", int(id));
        if (id == 3) {
            auto soft = getEncoder(2);
            forceUseSoft_ = true;
            ZQV_INFO("force to use x265 ");
            if (soft) soft->processMediaSample(sample, this);
        } else if (id == 0) {
            auto soft = getEncoder(1);
            forceUseSoft_ = true;
            ZQV_INFO("force to use x264 ");
            if (soft) soft->processMediaSample(sample, this);
        }
    }
    timeCost_.end("");
    return true;
}

std::shared_ptr<ZQVideoEncoder> EncoderWrapperFilter::getEncoder(std::int64_t encoderId) {
    std::lock_guard<std::mutex> lock(lock_);
    std::shared_ptr<ZQVideoEncoder> wanted;
    switch (encoderId) {
        case 0:
            wanted = vt264_;
            break;
        case 1:
            wanted = x264_;
            break;
        case 2:
            wanted = x265_;
            break;
        case 3:
            wanted = vt265_;
            break;
        default:
            break;
    }
    if (!wanted) {
        ZQV_ERROR("can not find encoder type:%td", std::ptrdiff_t(encoderId));
        return nullptr;
    }
    if (wanted == current_) return wanted;
    if (current_) current_->destroyEncoderForChange();
    wanted->enableEncode(isEnableEncode_);
    current_ = wanted;
    return wanted;
}

void EncoderWrapperFilter::sendEncodeSizeChangedNotification(double width, double height) {
    nlohmann::json info = {{"width", width}, {"height", height}, {"streamid", 0}};
    platform::NotificationCenter::defaultCenter().postOnQueue(
        platform::DispatchQueue::main(),
        platform::Notification{kVLDecoderVideoResolutionChangeNotification, info, info});
}

void EncoderWrapperFilter::enableEncode(bool enable) {
    isEnableEncode_ = enable;
    forceUseSoft_ = false;
    if (auto e = currentEncoder()) e->enableEncode(enable);
}

void EncoderWrapperFilter::requestKeyFrame() {
    if (auto e = currentEncoder()) e->requestKeyFrame();
}

void EncoderWrapperFilter::destroyEncoderForChange() {
    if (auto e = currentEncoder()) e->destroyEncoderForChange();
}

void EncoderWrapperFilter::saveEncYuvData(bool save) {
    if (auto e = currentEncoder()) e->saveEncYuvData(save);
}

void EncoderWrapperFilter::removeYuvDataWithPts(std::uint64_t pts) {
    if (auto e = currentEncoder()) e->removeYuvDataWithPts(pts);
}

const std::uint8_t* EncoderWrapperFilter::getYuvDataWithPts(std::uint64_t pts) {
    auto e = currentEncoder();
    return e ? e->getYuvDataWithPts(pts) : nullptr;
}

std::pair<double, double> EncoderWrapperFilter::getYuvWidthAndHeight() {
    auto e = currentEncoder();
    return e ? e->getYuvWidthAndHeight() : std::pair<double, double>{0.0, 0.0};
}
