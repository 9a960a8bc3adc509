#include "media/video/pipeline/ZQMediaSample.h"

using namespace platform;

ZQMediaSample::Ref ZQMediaSample::initWithSampleBuffer(CMSampleBufferRef sampleBuffer) {
    if (!sampleBuffer) return nullptr;
    auto s = std::make_shared<ZQMediaSample>();
    s->sampleBuffer_ = std::move(sampleBuffer);
    return s;
}

namespace {
CMSampleTimingInfo derivedTiming(const ZQMediaSample& from) {
    CMSampleTimingInfo timing;
    if (auto sb = from.sampleBuffer()) {
        sb->getSampleTimingInfo(0, &timing);
        timing.decodeTimeStamp = kCMTimeInvalid;
    }
    return timing;
}
}  // namespace

// The derived sample exists whatever CoreMedia makes of the picture: a
// picture it cannot wrap leaves the sample without a sample buffer, with the
// source's attributes and parameters all the same.
ZQMediaSample::Ref ZQMediaSample::initWithPixelBuffer(CVPixelBufferRef pixelBuffer, const ZQMediaSample& from) {
    auto s = std::make_shared<ZQMediaSample>();
    CMFormatDescriptionRef format;
    CMSampleBufferRef sb;
    if (pixelBuffer && CMFormatDescription::createForImageBuffer(*pixelBuffer, &format) == noErr &&
        CMSampleBuffer::createReadyWithImageBuffer(pixelBuffer, format, derivedTiming(from), &sb) == noErr)
        s->sampleBuffer_ = std::move(sb);
    s->copyAttributesFrom(from);
    s->filterParams_ = from.filterParams_;
    return s;
}

ZQMediaSample::Ref ZQMediaSample::initWithBlockBuffer(CMBlockBufferRef block, CMFormatDescriptionRef format,
                                                      const ZQMediaSample& from) {
    auto s = std::make_shared<ZQMediaSample>();
    const std::size_t size = block ? block->dataLength() : 0;
    CMSampleBufferRef sb;
    if (CMSampleBuffer::createReady(std::move(block), std::move(format), 1, {derivedTiming(from)}, {size}, &sb) ==
        noErr)
        s->sampleBuffer_ = std::move(sb);
    s->copyAttributesFrom(from);
    s->filterParams_ = from.filterParams_;
    return s;
}

ZQMediaSample::Ref ZQMediaSample::initWithBlockBuffer(CMBlockBufferRef block, CMFormatDescriptionRef format,
                                                      const ZQSampleAttributes* attributes) {
    auto s = std::make_shared<ZQMediaSample>();
    const std::size_t size = block ? block->dataLength() : 0;
    CMSampleBufferRef sb;
    if (CMSampleBuffer::createReady(std::move(block), std::move(format), 1, {CMSampleTimingInfo{}}, {size}, &sb) ==
        noErr)
        s->sampleBuffer_ = std::move(sb);
    s->copyAttributes(attributes);
    return s;
}

ZQMediaSample::Ref ZQMediaSample::initWithData(ZQData data, const ZQVideoFrameDescription& desc) {
    auto s = std::make_shared<ZQMediaSample>();
    s->flvData_ = std::move(data);
    s->frameDesc_ = desc;
    return s;
}

void ZQMediaSample::copyAttributesFrom(const ZQMediaSample& o) {
    cameraPosition_ = o.cameraPosition_;
    captureOrientation_ = o.captureOrientation_;
    videoFlag_ = o.videoFlag_;
    pts_ = o.pts_;
    dts_ = o.dts_;
    channelId_ = o.channelId_;
}

void ZQMediaSample::copyAttributes(const ZQSampleAttributes* a) {
    if (!a) return;
    cameraPosition_ = a->cameraPosition;
    captureOrientation_ = a->captureOrientation;
    videoFlag_ = a->videoFlag;
    pts_ = std::uint64_t(a->pts);
    dts_ = std::uint64_t(a->dts);
    channelId_ = a->channelId;
}

ZQSampleAttributes* ZQMediaSample::getAttributes() const {
    return new ZQSampleAttributes{cameraPosition_,    captureOrientation_, videoFlag_,
                                  std::int64_t(pts_), std::int64_t(dts_),  channelId_};
}

CMSampleBufferRef ZQMediaSample::sampleBuffer() const {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    return sampleBuffer_;
}
void ZQMediaSample::setSampleBuffer(CMSampleBufferRef buffer) {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    sampleBuffer_ = std::move(buffer);
}
CVPixelBufferRef ZQMediaSample::DecodeFrameBuf() const {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    return decodeFrameBuf_;
}
