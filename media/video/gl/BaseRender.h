#pragma once
// The drawing base of a video view or preview: one OpenGL context (3.2 core,
// shared with no other) and the two capture textures of an NV12 picture
// (luma; interleaved chroma), re-specified in place for every frame.
//
// Every GL call runs with the context's lock held and the context current on
// the calling thread (platform::GLContextCurrent): the upload runs on the
// thread that decodes, drawing on the main thread.

#include <array>
#include <memory>

#include "platform/coremedia/CoreMedia.h"
#include "platform/opengl/GLContext.h"

// What a view and an off-screen renderer need to draw from one context and
// one pair of textures. The texture pointer is valid while the BaseRender lives.
struct SharedRenderInfo {
    std::shared_ptr<platform::GLContext> context;
    const GLuint* captureTexture = nullptr;
};

class BaseRender {
public:
    BaseRender();
    ~BaseRender();
    BaseRender(const BaseRender&) = delete;
    BaseRender& operator=(const BaseRender&) = delete;

    bool valid() const { return context_ != nullptr; }
    void CaptureTextureSetup();
    // Uploads an NV12 picture into the capture textures; null does nothing.
    void setPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer);
    SharedRenderInfo getSharedInfo() const { return {context_, captureTexture_.data()}; }
    const std::shared_ptr<platform::GLContext>& getOpenGLContext() const { return context_; }
    const GLuint* getCaptureTexture() const { return captureTexture_.data(); }

private:
    std::shared_ptr<platform::GLContext> context_;
    std::array<GLuint, 2> captureTexture_{0, 0};
};
