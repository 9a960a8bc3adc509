#pragma once
// A headless OpenGL context on Mesa's EGL surfaceless platform (llvmpipe when
// there is no GPU). Rendering goes into framebuffer objects (GLFramebuffer);
// nothing needs a display server.
//
//   auto ctx = platform::GLContext::create(platform::GLProfile::Core32);
//   platform::GLContextCurrent scope(*ctx);     // lock + make current
//   platform::GLFramebuffer fbo(64, 64);        // bound for drawing
//   ... draw ...
//   std::vector<uint8_t> rgba = fbo.readPixels();  // top row first
//
// A context is current on at most one thread at a time. lock()/unlock() is the
// context lock (recursive, so nested scopes on one thread are fine); the
// GLContextCurrent scope takes it, makes the context current and restores the
// previous current context of the thread when it ends.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opengl/GL.h"

namespace platform {

enum class GLProfile {
    Core32,         // OpenGL 3.2 core profile (GLSL 1.50)
    Compatibility,  // highest compatibility profile the driver gives (Mesa: 4.5)
};

class GLContext {
public:
    // Creates a context; `shareWith` shares textures, buffers and programs.
    // Returns nullptr when EGL or the profile is not available (lastError()
    // says why).
    static std::shared_ptr<GLContext> create(GLProfile profile, const GLContext* shareWith = nullptr);
    static std::string lastError();

    // The context current on the calling thread when it is one of ours.
    static GLContext* current();

    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool makeCurrent();
    // Releases the calling thread's current context (whatever it is).
    static void clearCurrent();
    bool isCurrent() const;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

    GLProfile profile() const { return profile_; }
    EGLDisplay eglDisplay() const { return display_; }
    EGLContext eglContext() const { return context_; }
    // GL_VERSION / GL_RENDERER strings, read once at creation.
    const std::string& versionString() const { return version_; }
    const std::string& rendererString() const { return renderer_; }
    int majorVersion() const { return major_; }
    int minorVersion() const { return minor_; }

private:
    GLContext() = default;

    GLProfile profile_ = GLProfile::Core32;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    std::string version_, renderer_;
    int major_ = 0, minor_ = 0;
    std::recursive_mutex mutex_;
};

// Locks the context and makes it current for the scope; restores the thread's
// previous EGL context with its surfaces (or none) at the end. A context of
// the window system's GL (GLX: a toolkit's widget context on the GUI thread)
// current on the thread is put aside for the scope and made current again at
// its end: while it stays current, EGL refuses to make ours current and our
// GL calls would land in the toolkit's context.
class GLContextCurrent {
public:
    explicit GLContextCurrent(GLContext& ctx);
    ~GLContextCurrent();
    GLContextCurrent(const GLContextCurrent&) = delete;
    GLContextCurrent& operator=(const GLContextCurrent&) = delete;
    bool ok() const { return ok_; }

private:
    GLContext& ctx_;
    EGLDisplay prevDisplay_;
    EGLContext prevContext_;
    EGLSurface prevDraw_, prevRead_;
    GLContext* prevOurs_;
    // The window system's context put aside (GLX display, drawables, context).
    void* asideDisplay_ = nullptr;
    unsigned long asideDraw_ = 0, asideRead_ = 0;
    void* asideContext_ = nullptr;
    bool ok_ = false;
};

// An RGBA8 texture with a framebuffer object around it. Needs a current
// context for its whole life (construction binds it for drawing and sets the
// viewport).
class GLFramebuffer {
public:
    GLFramebuffer(int width, int height);
    ~GLFramebuffer();
    GLFramebuffer(const GLFramebuffer&) = delete;
    GLFramebuffer& operator=(const GLFramebuffer&) = delete;

    bool valid() const { return fbo_ != 0; }
    void bind();  // as draw and read framebuffer, with the viewport set
    GLuint framebuffer() const { return fbo_; }
    GLuint texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // RGBA bytes, width*4 per row, top row first (GL's bottom-up rows flipped).
    std::vector<uint8_t> readPixels();

private:
    int width_, height_;
    GLuint fbo_ = 0, texture_ = 0;
};

// Reads RGBA pixels of the bound read framebuffer, top row first.
std::vector<uint8_t> glReadPixelsTopDown(int x, int y, int width, int height);

// Compiles and links a vertex + fragment program. Attribute locations are
// bound in the order given (0, 1, ...). Returns 0 and fills `log` on failure.
GLuint glBuildProgram(const char* vertexSource, const char* fragmentSource, const std::vector<std::string>& attributes,
                      std::string* log = nullptr);

// The GLSL version line fitting the current context's profile:
// "#version 150 core" for Core32, "#version 120" for Compatibility.
const char* glslVersionLine(GLProfile profile);

// Whether a GL_RENDERER string names a renderer that runs on the processor
// (Mesa's llvmpipe, softpipe, swrast and lavapipe, zink over lavapipe, the
// one Direct3D gives a virtual machine without a GPU): there, work that a
// GPU would do cheaply is cheaper done another way.
bool isSoftwareGlRenderer(std::string_view renderer);

// For a program's first lines, before it starts a thread or touches GL:
// Mesa's software rasterizer draws each picture on the thread that asks for
// it instead of handing it to a pool of one thread a core. A camera's
// pictures are a few draws a frame: waking and parking sixteen threads for
// each cost the whole client with the camera and its beauty filter on about
// a fifth of its processor time, more than the drawing saved, while one
// thread draws a 720p camera or screen frame in 8 ms. A pool asked for in
// the environment (LP_NUM_THREADS) is left as asked; a GPU's driver does
// not read it.
void drawSoftwareGlOnTheCallingThread();

}  // namespace platform
