#pragma once
// Renders the encode picture: the shared capture textures drawn at the encode
// size, in the encode render mode and mirror, with an optional watermark, into
// a framebuffer whose picture ends in a BGRA pixel buffer for the encoder.
//
// Under EGL there is no texture cache that lets GL draw straight into a pixel
// buffer, so the framebuffer's colour target is a texture and the picture is
// read back into the target pixel buffer after each render (which also
// finishes the GL work before the encoder sees the buffer). The target buffer
// is the same object frame after frame until the encode size changes.
//
// Every method takes the shared context's (recursive) lock and makes it
// current for its GL work.

#include <memory>
#include <string>

#include "media/video/gl/BaseRender.h"
#include "media/video/gl/CaptureRender.h"
#include "media/video/gl/GLGeometry.h"
#include "media/video/gl/WaterMarkRender.h"
#include "platform/coremedia/CoreMedia.h"

class ZQoffScreenProcessor {
public:
    explicit ZQoffScreenProcessor(const SharedRenderInfo& info);
    ~ZQoffScreenProcessor();
    ZQoffScreenProcessor(const ZQoffScreenProcessor&) = delete;
    ZQoffScreenProcessor& operator=(const ZQoffScreenProcessor&) = delete;

    // A null or empty rectangle, or an empty path, turns the watermark off.
    void setWaterMark(CGRect rect, const std::string& imagePath);
    void setRenderMode(long mode);
    void enableMirror(bool mirror);
    void setPixelBufferInfo(CGSize captured, CGSize encoded, const std::string& colorAttachments);
    // Renders one picture; the processor keeps ownership of the buffer.
    platform::CVPixelBufferRef getOffSceenRenderBuffer();

    platform::CVPixelBufferRef createPixelBufferWithSize(CGSize size);
    bool createFrameBufferObjectAndRenderTarget(CGSize size);
    bool deleteFrameBufferAndRenderTarget();

    bool needAddWaterMark() const { return needAddWaterMark_; }
    long renderMode() const { return renderMode_; }
    GLuint fbo() const { return fbo_; }
    CGSize currentEncodeOutputSize() const { return currentEncodeOutputSize_; }

private:
    void setupCatpureRender();

    std::shared_ptr<platform::GLContext> context_;
    const GLuint* captureTexture_ = nullptr;
    GLuint fbo_ = 0;
    GLuint renderTargetTextureId_ = 0;
    platform::CVPixelBufferRef renderTargetPixelBuffer_;
    std::string colorAttachments_;
    CGSize currentEncodeOutputSize_;
    long renderMode_ = 1;
    bool mirror_ = false;
    bool needAddWaterMark_ = false;
    std::unique_ptr<WaterMarkRender> waterMarkRender_;
    std::unique_ptr<CaptureRender> captureRender_;
};
