#pragma once
// The GL layer of a preview or remote view. It draws with the shared context
// of its BaseRender, from the same capture textures, through its own capture
// renderer (on-screen orientation) and optional watermark renderer. Drawing
// is clocked by a 30 ms timer on the main queue and happens at most once per
// frame: each frame's geometry call (from the thread that uploads) arms one
// draw. With no new frame the timer goes on ticking and draws nothing. A
// draw is queued to the GL, not finished: reading the drawable waits for it.
//
// Headless stand-in for a window-system view: the drawable is a framebuffer
// object of the view's pixel size (bounds x backing scale) in the shared
// context (the same context the uploads use, so the GL keeps their order);
// readDrawable() reads it back. The host calls drawRect() when the view is
// first shown (that starts the timer), reshape() when its bounds or backing
// scale change.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/gl/BaseRender.h"
#include "media/video/gl/CaptureRender.h"
#include "media/video/gl/GLGeometry.h"
#include "media/video/gl/WaterMarkRender.h"
#include "platform/dispatch/DispatchTimer.h"

class ZQOpenGLView : public std::enable_shared_from_this<ZQOpenGLView> {
public:
    static std::shared_ptr<ZQOpenGLView> initWithFrame(CGRect frame, const SharedRenderInfo& info);
    ~ZQOpenGLView();

    void setupCatpureRender();
    void prepareOpenGL() {}
    void setWaterMark(CGRect rect, const std::string& imageName);
    void setRenderMode(long mode);
    void enableMirror(bool mirror);
    // Called for every frame by the thread that uploads; arms one draw.
    void setPixelBufferInfo(CGSize captured, CGSize encoded, const std::string& colorAttachments);
    // The view draws from the shared capture textures only; a picture handed
    // here is refused.
    void setPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer);
    void drawView();
    void reshape();
    void renderPixelSizeNeedsUpdate() { reshape(); }
    void drawRect();
    void awakeFromNib();
    void timerFired();
    void stopRender();

    void setFrame(CGRect frame);
    CGRect bounds() const;
    void setBackingScaleFactor(double scale);
    CGRect myBounds() const;
    CGRect renderPixelSize() const;

    // Headless drawable.
    std::vector<std::uint8_t> readDrawable(int* width, int* height);
    std::uint64_t drawCount() const { return drawCount_.load(); }
    bool viewIsReady() const { return viewIsReady_.load(); }
    // A frame has armed a draw that has not happened yet.
    bool drawPending() const { return startRendering_.load() && !pixelBufferHaveDraw_.load(); }
    CaptureRender* captureRender() const { return captureRender_.get(); }
    // Ticks of the draw timer so far.
    std::uint64_t timerTicks() const;

private:
    ZQOpenGLView(CGRect frame, const SharedRenderInfo& info);

    std::shared_ptr<platform::GLContext> context_;
    long renderMode_ = 1;
    bool mirror_ = false;
    std::atomic<bool> needAddWaterMark_{false};
    std::unique_ptr<WaterMarkRender> waterMarkRender_;
    std::unique_ptr<CaptureRender> captureRender_;
    const GLuint* captureTexture_ = nullptr;
    mutable std::mutex geometryMutex_;
    CGRect frame_;
    double backingScale_ = 1.0;
    CGRect renderPixelSize_;
    CGRect myBounds_;
    std::atomic<bool> startRendering_{false};
    std::atomic<bool> viewIsReady_{false};
    std::atomic<bool> pixelBufferHaveDraw_{false};
    bool awoken_ = false;
    // Made on the main thread; its tick count is read from any thread.
    mutable std::mutex timerMutex_;
    std::shared_ptr<platform::DispatchTimer> renderTimer_;
    std::unique_ptr<platform::GLFramebuffer> drawable_;
    std::atomic<std::uint64_t> drawCount_{0};
};
