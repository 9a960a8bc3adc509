#include "app/bridge/OVLocalVideoTap.h"

#include "app/bridge/OVVideoRenderView.h"

void OVLocalVideoTap::setPreprocessor(std::shared_ptr<VoltaneVideoCaptureFrameObserver> preprocessor) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        preprocessor_.swap(preprocessor);
    }
    // The one replaced may go here, outside the lock: its tear-down takes
    // the frames' GL context, whose holder may be waiting for the lock.
}

void OVLocalVideoTap::setView(OVVideoRenderView* view) {
    std::lock_guard<std::mutex> g(mutex_);
    view_ = view ? view->frameObserver() : nullptr;
}

bool OVLocalVideoTap::hasView() const {
    std::lock_guard<std::mutex> g(mutex_);
    return view_ != nullptr;
}

std::int64_t OVLocalVideoTap::needVoltaneVideoCaptureFrameDataType() {
    std::lock_guard<std::mutex> g(mutex_);
    return preprocessor_ ? preprocessor_->needVoltaneVideoCaptureFrameDataType() : 0;
}

platform::CVPixelBufferRef OVLocalVideoTap::onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>& context,
                                                                const platform::CVPixelBufferRef& pixelBuffer) {
    std::lock_guard<std::mutex> g(mutex_);
    platform::CVPixelBufferRef shown =
        preprocessor_ ? preprocessor_->onVideoCaptureFrame(context, pixelBuffer) : pixelBuffer;
    if (view_ && shown) view_->onVideoDecodeFrame(shown, 0, {});
    return shown;
}

void OVLocalVideoTap::onVideoCaptureFrameTexture(const std::shared_ptr<platform::GLContext>& context,
                                                 const platform::CVPixelBufferRef& pixelBuffer, uint32_t sourceTexture,
                                                 uint32_t destinationTexture, int textureFormat, int textureTarget,
                                                 int width, int height) {
    std::lock_guard<std::mutex> g(mutex_);
    if (preprocessor_)
        preprocessor_->onVideoCaptureFrameTexture(context, pixelBuffer, sourceTexture, destinationTexture,
                                                  textureFormat, textureTarget, width, height);
}

void OVLocalVideoTap::onVideoCaptureFrameProcessed(const platform::CVPixelBufferRef& frame) {
    std::lock_guard<std::mutex> g(mutex_);
    if (preprocessor_) preprocessor_->onVideoCaptureFrameProcessed(frame);
    if (view_ && frame) view_->onVideoDecodeFrame(frame, 0, {});
}
