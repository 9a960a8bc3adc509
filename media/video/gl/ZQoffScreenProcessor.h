#pragma once
// Renders the encode picture: the shared capture textures drawn at the encode
// size, in the encode render mode and mirror, with an optional watermark, into
// a framebuffer whose picture ends in a BGRA pixel buffer for the encoder.
//
// Under EGL there is no texture cache that lets GL draw straight into a pixel
// buffer, so the framebuffer's colour target is a texture and the picture is
// read back into the target pixel buffer after each render (which also
// finishes the GL work before the encoder sees the buffer). The target buffer
// is the same object frame after frame while only the processor holds it; a
// picture someone still holds (the encoder, on its own queue) is never drawn
// over, and the next picture goes into a new buffer of the same size.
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
    // Renders one picture. The caller holds the buffer as long as it needs
    // the picture; null when no buffer could be had for it.
    platform::CVPixelBufferRef getOffSceenRenderBuffer();

    // On a software GL the encode picture is drawn on the processor from the
    // NV12 picture itself, when the drawing allows it (no watermark, a quad
    // that covers the whole picture): the same picture into the same
    // targets, without the shader pass and the read-back, and without the
    // capture textures (the caller need not upload it). Null when it is
    // drawn through GL instead: the caller uploads and calls
    // getOffSceenRenderBuffer().
    platform::CVPixelBufferRef renderOnProcessor(const platform::CVPixelBufferRef& nv12);
    // Whether renderOnProcessor() would draw a picture of the input size.
    bool drawsOnProcessor() const;
    // Which way encode pictures are drawn: Automatic (as Gl) draws them all
    // through the GL, on a software GL too; Processor takes the processor
    // where it can. For the whole process (tests and benches compare).
    enum class Drawing { Automatic, Gl, Processor };
    static void setDrawing(Drawing drawing);

    platform::CVPixelBufferRef createPixelBufferWithSize(CGSize size);
    bool createFrameBufferObjectAndRenderTarget(CGSize size);
    bool deleteFrameBufferAndRenderTarget();

    // The picture rendered last (null before the first); while someone keeps
    // it, the next picture goes into a buffer of its own.
    platform::CVPixelBufferRef lastRendered() const { return renderTargetPixelBuffer_; }
    bool needAddWaterMark() const { return needAddWaterMark_; }
    long renderMode() const { return renderMode_; }
    GLuint fbo() const { return fbo_; }
    CGSize currentEncodeOutputSize() const { return currentEncodeOutputSize_; }

private:
    void setupCatpureRender();
    // The target the next picture goes into: the same one while no one else
    // holds it (null when no buffer could be had).
    platform::CVPixelBufferRef freeTarget();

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
