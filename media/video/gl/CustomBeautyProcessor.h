#pragma once
// The texture form of the application's pre-processor: each captured NV12
// frame becomes a GL texture in a context of the processor's own (the beauty
// context, sharing nothing), the pre-processor draws into an output texture of
// the same size, and the output is read back into the captured buffer itself
// so the rest of the chain sees the processed frame.
//
// The textures and the scratch buffer follow the frame size.
//
// The input texture is filled from BGRA bytes uploaded as RGBA, so it holds
// red and blue exchanged; the read-back as BGRA undoes the exchange. A
// pre-processor draws in that channel order.
//
// The beauty context is a headless EGL context created on the calling (GL
// queue) thread: creating it needs no view and so never waits for the main
// thread, which lets the owner's tear-down wait for the GL queue safely.
//
// Used only on the GL queue.

#include <cstdint>
#include <memory>

#include "media/video/pipeline/ZQMediaSample.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/opengl/GLContext.h"

struct ZQBeautyTexture {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    GLint internalFormat = GL_RGBA;
    int width = 0, height = 0;
};

class CustomBeautyProcessor {
public:
    // Null when the context or the scratch buffer cannot be made. On success
    // the beauty context is current on the calling thread.
    static std::unique_ptr<CustomBeautyProcessor> create(unsigned width, unsigned height);
    // While set, every creation fails as one whose context cannot be made.
    static void setCreationFailsForTesting(bool fails);
    ~CustomBeautyProcessor();
    CustomBeautyProcessor(const CustomBeautyProcessor&) = delete;
    CustomBeautyProcessor& operator=(const CustomBeautyProcessor&) = delete;

    // Remembers the thread's current context and makes the beauty context
    // current; true when it is.
    bool changeToBeautyContext();
    void changeToOldContext();

    // Converts the NV12 frame into the input texture (rebuilding the textures
    // and the scratch buffer first when the frame's size changed) and names
    // the two textures. False, names untouched, when the beauty context is
    // not current or the frame is not NV12.
    bool generateSourceTexture(GLuint* source, GLuint* destination, const ZQMediaSample& sample);
    // Reads the output texture back into the NV12 buffer, from its corner
    // (0, 0) at the buffer's size (the frame just converted): 0 success, 1
    // failure.
    int CopyTextureToMemory(GLenum format, const platform::CVPixelBufferRef& result);

    GLenum getTextureFormat() const { return textureFormat_; }
    GLenum getTextureTarget() const { return outTexRGB_.target; }
    int getTextureWidth() const { return width_; }
    int getTextureHeight() const { return height_; }
    const std::shared_ptr<platform::GLContext>& getOpenglContext() const { return glContext_; }

private:
    CustomBeautyProcessor() = default;
    void InitRender(int width, int height);
    void deleteTextures();
    bool createScratch(int width, int height);
    static ZQBeautyTexture CreateTexture(const void* bytes, GLint internalFormat, int width, int height,
                                         GLenum pixelFormat);
    static int TextureUpdate(const void* bytes, const ZQBeautyTexture& tex, GLenum pixelFormat);

    std::shared_ptr<platform::GLContext> glContext_;
    platform::GLContext* oldContext_ = nullptr;
    bool switched_ = false;
    int width_ = 0, height_ = 0;
    GLenum textureFormat_ = GL_BGRA;
    ZQBeautyTexture inTexRGB_, outTexRGB_;
    GLuint fbo_ = 0;
    platform::CVPixelBufferRef rgbaPixelBuffer_;
};
