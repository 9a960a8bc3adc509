#pragma once
// Video capture sources and the publisher they push into. A source is
// started with a publisher and pushes its frames there; the video
// implementation hands them to its publish session.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/sdk/bridge/VoltaneNotification.h"
#include "platform/coremedia/CoreMedia.h"

class VoltaneVideoPublisherProtocol {
public:
    virtual ~VoltaneVideoPublisherProtocol() = default;
    virtual void pushVideoData(const platform::CVPixelBufferRef& buffer, int64_t pts) = 0;
    virtual void pushExtVideoData(const platform::CMSampleBufferRef& sample) = 0;
    virtual void pushVideoDataRotation(const platform::CVPixelBufferRef& buffer, int64_t pts, int64_t rotation) {
        (void)buffer, (void)pts, (void)rotation;
    }
    virtual void pushRawData(const std::vector<uint8_t>& data, int64_t pts, int64_t format, VoltaneSize size,
                             int64_t rotation) {
        (void)data, (void)pts, (void)format, (void)size, (void)rotation;
    }
};

class VoltaneVideoCaptureProtocol {
public:
    virtual ~VoltaneVideoCaptureProtocol() = default;
    virtual void startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>& publisher) = 0;
    virtual void stopCapture() = 0;
};

// Implemented by the application: receives each processed camera frame in
// place of the encoder and hands it back with pushCameraDataBack.
class VoltaneDefaultCameraDataDelegate {
public:
    virtual ~VoltaneDefaultCameraDataDelegate() = default;
    virtual void onVideoDataCallback(const platform::CVPixelBufferRef& buffer, int64_t pts) = 0;
};

// The machine's camera. Orientation and position are applied by the
// engine; the camera only keeps them. Its publisher is held weakly.
class VoltaneDefaultCamera : public VoltaneVideoCaptureProtocol {
public:
    VoltaneDefaultCamera() = default;
    VoltaneDefaultCamera(int32_t orientation, int64_t position)
        : m_publishVideoOrientation(orientation), m_capturePosition(position) {}
    static std::shared_ptr<VoltaneDefaultCamera> initWithOrientation(int32_t orientation, int64_t position) {
        return std::make_shared<VoltaneDefaultCamera>(orientation, position);
    }

    void startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>& publisher) override {
        m_publisher = publisher;
    }
    void stopCapture() override { m_publisher.reset(); }

    void setPublishVideoOrientation(int32_t o) { m_publishVideoOrientation = o; }
    int32_t getPublishVideoOrientation() const { return m_publishVideoOrientation; }
    int32_t publishVideoOrientation() const { return m_publishVideoOrientation; }
    void setCapturePosition(int64_t p) { m_capturePosition = p; }
    int64_t getCapturePosition() const { return m_capturePosition; }
    int64_t capturePosition() const { return m_capturePosition; }
    void setCameraDataCallback(const std::shared_ptr<VoltaneDefaultCameraDataDelegate>& d) { m_delegate = d; }
    std::shared_ptr<VoltaneDefaultCameraDataDelegate> getCameraDataCallback() const { return m_delegate.lock(); }

    // A frame the data delegate returns; dropped while no publisher is set.
    void pushCameraDataBack(const platform::CVPixelBufferRef& buffer, int64_t pts) {
        if (auto p = m_publisher.lock()) p->pushVideoData(buffer, pts);
    }
    // Zoom, focus and exposure are the engine's camera's, whichever source
    // is attached.
    void liveSetVideoZoomFactor(float factor);
    float liveGetVideoZoomFactor();
    void liveFocusAndExposeTap(double x, double y);

private:
    int32_t m_publishVideoOrientation = 0;
    int64_t m_capturePosition = 2;
    std::weak_ptr<VoltaneDefaultCameraDataDelegate> m_delegate;
    std::weak_ptr<VoltaneVideoPublisherProtocol> m_publisher;
};

// Screen frames pushed by the application; the publisher is held strongly.
class VoltaneScreenCapture : public VoltaneVideoCaptureProtocol {
public:
    void startCapture(const std::shared_ptr<VoltaneVideoPublisherProtocol>& publisher) override {
        m_publisher = publisher;
    }
    void stopCapture() override { m_publisher.reset(); }
    void pushScreenData(const platform::CMSampleBufferRef& sample) {
        if (m_publisher) m_publisher->pushExtVideoData(sample);
    }

private:
    std::shared_ptr<VoltaneVideoPublisherProtocol> m_publisher;
};
