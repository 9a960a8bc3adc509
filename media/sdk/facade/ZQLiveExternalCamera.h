#pragma once
// The application's custom video source behind the SDK's capture protocol:
// the source is initialised with a frame consumer, and what it consumes
// reaches the publisher the camera was started with.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/sdk/bridge/VoltaneDefaultCamera.h"

class VoltaneVideoFrameConsumer {
public:
    virtual ~VoltaneVideoFrameConsumer() = default;
    virtual void consumePixelBuffer(const platform::CVPixelBufferRef& buffer, platform::CMTime timestamp,
                                    int64_t rotation) = 0;
    virtual void consumeRawData(const std::vector<uint8_t>& data, platform::CMTime timestamp, int64_t format,
                                VoltaneSize size, int64_t rotation) = 0;
};

// Implemented by the application.
class VoltaneCustomVideoSourceProtocol {
public:
    virtual ~VoltaneCustomVideoSourceProtocol() = default;
    virtual bool onInitialize(const std::shared_ptr<VoltaneVideoFrameConsumer>& consumer) = 0;
    virtual int64_t bufferType() = 0;
    virtual void onStart() = 0;
    virtual void onStop() = 0;
    virtual void onDispose() = 0;
};

class ZQLiveVideoFrameConsumer : public VoltaneVideoFrameConsumer {
public:
    // Set on the application's thread while the source's own thread pushes.
    void setPublisher(const std::shared_ptr<VoltaneVideoPublisherProtocol>& p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_publisher = p;
    }
    std::shared_ptr<VoltaneVideoPublisherProtocol> publisher() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_publisher.lock();
    }
    // Pixel buffers go on with the time in whole seconds of its timescale;
    // raw frames with the time's raw value.
    void consumePixelBuffer(const platform::CVPixelBufferRef& buffer, platform::CMTime timestamp,
                            int64_t rotation) override;
    void consumeRawData(const std::vector<uint8_t>& data, platform::CMTime timestamp, int64_t format, VoltaneSize size,
                        int64_t rotation) override;

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<VoltaneVideoPublisherProtocol> m_publisher;
};

class ZQLiveExternalCamera : public VoltaneVideoCaptureProtocol {
public:
    ZQLiveExternalCamera() : m_consumer(std::make_shared<ZQLiveVideoFrameConsumer>()) {}

    // Starts the source only when it accepts the consumer.
    void startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>& publisher) override;
    void stopCapture() override;
    // A different source stops the current one first; the same one again
    // changes nothing. Held weakly.
    void setVideoSource(const std::shared_ptr<VoltaneCustomVideoSourceProtocol>& source);
    std::shared_ptr<VoltaneCustomVideoSourceProtocol> videoSource() const { return m_videoSource.lock(); }
    int64_t bufferType() const { return mBufferType; }
    const std::shared_ptr<ZQLiveVideoFrameConsumer>& consumer() const { return m_consumer; }

private:
    std::shared_ptr<ZQLiveVideoFrameConsumer> m_consumer;
    std::weak_ptr<VoltaneCustomVideoSourceProtocol> m_videoSource;
    int64_t mBufferType = 0;
};
