#include "capture_helper/OVScreenRecordVideoSource.h"

#include "platform/coremedia/CoreMedia.h"

bool OVScreenRecordVideoSource::onInitialize(const std::shared_ptr<VoltaneVideoFrameConsumer>& consumer) {
    std::lock_guard<std::mutex> g(lock_);
    consumer_ = consumer;
    return consumer_ != nullptr;
}

void OVScreenRecordVideoSource::onDispose() {
    started_ = false;
    std::lock_guard<std::mutex> g(lock_);
    consumer_.reset();
}

bool OVScreenRecordVideoSource::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample || !started_) return false;
    const auto buffer = sample->sampleBuffer();
    if (!buffer || !buffer->imageBuffer()) return false;
    std::shared_ptr<VoltaneVideoFrameConsumer> consumer;
    {
        std::lock_guard<std::mutex> g(lock_);
        consumer = consumer_;
    }
    if (!consumer) return false;
    consumer->consumePixelBuffer(buffer->imageBuffer(), buffer->presentationTimeStamp(), 0);
    ++delivered_;
    return true;
}
