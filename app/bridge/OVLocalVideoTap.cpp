#include "app/bridge/OVLocalVideoTap.h"

#include <libyuv.h>

#include "app/bridge/OVVideoRenderView.h"
#include "platform/opengl/GL.h"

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
    if (!view_) return;
    if (auto picture = readTexture(destinationTexture, textureTarget, textureFormat, width, height))
        view_->onVideoDecodeFrame(picture, 0, {});
}

platform::CVPixelBufferRef OVLocalVideoTap::readTexture(uint32_t texture, int textureTarget, int textureFormat,
                                                        int width, int height) {
    if (texture == 0 || width <= 0 || height <= 0) return nullptr;
    // The read sets every pixel of the rows (4-byte pixels leave no row
    // padding), and a picture that could not be read is not handed on, so
    // its storage is taken uncleared: a 720p frame's 3.5 MB cleared at the
    // camera's rate would only be painted over.
    platform::CVPixelBufferRef picture;
    if (platform::CVPixelBuffer::createForWriting(width, height, platform::kCVPixelFormatType_32BGRA, &picture, 4) !=
        platform::noErr)
        return nullptr;
    // The caller's framebuffer binding and pack state are its own.
    GLint previous = 0, rowLength = 0, alignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GLenum(textureTarget), texture, 0);
    const bool read = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (read) {
        picture->lockBaseAddress();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(picture->bytesPerRowOfPlane(0) / 4));
        // The channels in the order the texture holds them; rows from the
        // first uploaded (the picture's top) on.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture->baseAddressOfPlane(0));
        if (GLenum(textureFormat) != GL_BGRA) {
            std::uint8_t* p = picture->baseAddressOfPlane(0);
            const int stride = int(picture->bytesPerRowOfPlane(0));
            libyuv::ABGRToARGB(p, stride, p, stride, width, height);
        }
        picture->unlockBaseAddress();
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return read ? picture : nullptr;
}
