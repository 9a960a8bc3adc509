#include "media/sdk/facade/ZQLiveExternalCamera.h"

void ZQLiveVideoFrameConsumer::consumePixelBuffer(const platform::CVPixelBufferRef& buffer, platform::CMTime timestamp,
                                                  int64_t rotation) {
    auto p = publisher();
    if (!p) return;
    const int64_t pts = timestamp.timescale != 0 ? timestamp.value / timestamp.timescale : 0;
    p->pushVideoDataRotation(buffer, pts, rotation);
}

void ZQLiveVideoFrameConsumer::consumeRawData(const std::vector<uint8_t>& data, platform::CMTime timestamp,
                                              int64_t format, VoltaneSize size, int64_t rotation) {
    if (auto p = publisher()) p->pushRawData(data, timestamp.value, format, size, rotation);
}

void ZQLiveExternalCamera::startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>& publisher) {
    m_consumer->setPublisher(publisher);
    auto source = m_videoSource.lock();
    if (!source || !source->onInitialize(m_consumer)) return;
    mBufferType = source->bufferType();
    source->onStart();
}

void ZQLiveExternalCamera::stopCapture() {
    if (auto source = m_videoSource.lock()) {
        source->onStop();
        source->onDispose();
    }
    m_consumer->setPublisher(nullptr);
}

void ZQLiveExternalCamera::setVideoSource(const std::shared_ptr<VoltaneCustomVideoSourceProtocol>& source) {
    if (source == m_videoSource.lock()) return;
    stopCapture();
    m_videoSource = source;
}
