#include "platform/opengl/GLContext.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::mutex gDisplayMutex;
EGLDisplay gDisplay = EGL_NO_DISPLAY;
thread_local std::string tLastError;
// Which of our contexts this thread made current, with its EGL handle so a
// context made current by other code is never mistaken for it.
thread_local GLContext* tCurrent = nullptr;
thread_local EGLContext tCurrentHandle = EGL_NO_CONTEXT;

// One display for the process, initialised on first use and kept until exit:
// terminating it under live contexts of other threads would pull the driver
// out from under them.
EGLDisplay sharedDisplay() {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gDisplay != EGL_NO_DISPLAY) return gDisplay;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        tLastError = "eglGetPlatformDisplayEXT missing";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) {
        tLastError = "no surfaceless EGL display";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        tLastError = "eglInitialize failed";
        return EGL_NO_DISPLAY;
    }
    gDisplay = dpy;
    return gDisplay;
}

// The window system's GL (GLX) as far as this process has loaded it: a
// toolkit that shows GL widgets on X11 brings it in. Resolved without
// linking it, so that headless programs stay free of X11.
struct WindowSystemGL {
    void* (*currentContext)() = nullptr;
    void* (*currentDisplay)() = nullptr;
    unsigned long (*currentDrawable)() = nullptr;
    unsigned long (*currentReadDrawable)() = nullptr;
    int (*makeContextCurrent)(void*, unsigned long, unsigned long, void*) = nullptr;
    bool loaded() const { return makeContextCurrent != nullptr; }
};

const WindowSystemGL& windowSystemGL() {
    static std::mutex mutex;
    static WindowSystemGL gl;
    std::lock_guard<std::mutex> lock(mutex);
    if (gl.loaded()) return gl;
    // Looked for again until it appears: the toolkit may load it after our
    // first scope.
    for (const char* name : {"libGLX.so.0", "libGL.so.1"}) {
        void* lib = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
        if (!lib) continue;
        WindowSystemGL found;
        found.currentContext = reinterpret_cast<void* (*)()>(dlsym(lib, "glXGetCurrentContext"));
        found.currentDisplay = reinterpret_cast<void* (*)()>(dlsym(lib, "glXGetCurrentDisplay"));
        found.currentDrawable = reinterpret_cast<unsigned long (*)()>(dlsym(lib, "glXGetCurrentDrawable"));
        found.currentReadDrawable = reinterpret_cast<unsigned long (*)()>(dlsym(lib, "glXGetCurrentReadDrawable"));
        found.makeContextCurrent =
            reinterpret_cast<int (*)(void*, unsigned long, unsigned long, void*)>(dlsym(lib, "glXMakeContextCurrent"));
        if (found.currentContext && found.currentDisplay && found.currentDrawable && found.currentReadDrawable &&
            found.makeContextCurrent) {
            gl = found;  // the library stays loaded: dlopen counted a reference
            break;
        }
        dlclose(lib);
    }
    return gl;
}

std::string glString(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : std::string();
}

}  // namespace

std::string GLContext::lastError() { return tLastError; }

std::shared_ptr<GLContext> GLContext::create(GLProfile profile, const GLContext* shareWith) {
    EGLDisplay dpy = sharedDisplay();
    if (dpy == EGL_NO_DISPLAY) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        tLastError = "desktop OpenGL not offered by EGL";
        return nullptr;
    }
    const char* extensions = eglQueryString(dpy, EGL_EXTENSIONS);
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!extensions || !std::strstr(extensions, "EGL_KHR_no_config_context")) {
        const EGLint attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(dpy, attrs, &config, 1, &count) || count < 1) {
            tLastError = "no EGL config for desktop OpenGL";
            return nullptr;
        }
    }
    std::vector<EGLint> attrs;
    if (profile == GLProfile::Core32) {
        attrs = {
            EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    } else {
        attrs = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    }
    EGLContext share = shareWith ? shareWith->context_ : EGL_NO_CONTEXT;
    EGLContext ctx = eglCreateContext(dpy, config, share, attrs.data());
    if (ctx == EGL_NO_CONTEXT) {
        tLastError = "eglCreateContext failed (EGL error " + std::to_string(eglGetError()) + ")";
        return nullptr;
    }
    std::shared_ptr<GLContext> out(new GLContext());
    out->profile_ = profile;
    out->display_ = dpy;
    out->context_ = ctx;
    {
        GLContextCurrent scope(*out);
        if (!scope.ok()) {
            tLastError = "the new context cannot be made current";
            return nullptr;
        }
        out->version_ = glString(GL_VERSION);
        out->renderer_ = glString(GL_RENDERER);
        glGetIntegerv(GL_MAJOR_VERSION, &out->major_);
        glGetIntegerv(GL_MINOR_VERSION, &out->minor_);
    }
    return out;
}

GLContext::~GLContext() {
    if (context_ != EGL_NO_CONTEXT) {
        if (eglGetCurrentContext() == context_) clearCurrent();
        eglDestroyContext(display_, context_);
    }
}

GLContext* GLContext::current() {
    EGLContext now = eglGetCurrentContext();
    return (tCurrent && now != EGL_NO_CONTEXT && now == tCurrentHandle) ? tCurrent : nullptr;
}

bool GLContext::makeCurrent() {
    eglBindAPI(EGL_OPENGL_API);
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) return false;
    tCurrent = this;
    tCurrentHandle = context_;
    return true;
}

void GLContext::clearCurrent() {
    EGLDisplay dpy = eglGetCurrentDisplay();
    if (dpy != EGL_NO_DISPLAY) eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrent = nullptr;
    tCurrentHandle = EGL_NO_CONTEXT;
}

bool GLContext::isCurrent() const { return eglGetCurrentContext() == context_; }

GLContextCurrent::GLContextCurrent(GLContext& ctx)
    : ctx_(ctx),
      prevDisplay_(eglGetCurrentDisplay()),
      prevContext_(eglGetCurrentContext()),
      prevDraw_(eglGetCurrentSurface(EGL_DRAW)),
      prevRead_(eglGetCurrentSurface(EGL_READ)),
      prevOurs_(GLContext::current()) {
    ctx_.lock();
    if (prevContext_ == EGL_NO_CONTEXT) {
        const WindowSystemGL& glx = windowSystemGL();
        if (glx.loaded()) {
            if (void* current = glx.currentContext()) {
                asideDisplay_ = glx.currentDisplay();
                asideDraw_ = glx.currentDrawable();
                asideRead_ = glx.currentReadDrawable();
                if (asideDisplay_ && glx.makeContextCurrent(asideDisplay_, 0, 0, nullptr)) asideContext_ = current;
            }
        }
    }
    ok_ = ctx_.isCurrent() || ctx_.makeCurrent();
}

GLContextCurrent::~GLContextCurrent() {
    if (prevContext_ != ctx_.eglContext()) {
        if (prevContext_ != EGL_NO_CONTEXT && prevDisplay_ != EGL_NO_DISPLAY) {
            // With its surfaces: a toolkit's EGL context without them would
            // draw nowhere until the toolkit binds it again.
            eglMakeCurrent(prevDisplay_, prevDraw_, prevRead_, prevContext_);
            tCurrent = prevOurs_;
            tCurrentHandle = prevOurs_ ? prevContext_ : EGL_NO_CONTEXT;
        } else
            GLContext::clearCurrent();
    }
    if (asideContext_) windowSystemGL().makeContextCurrent(asideDisplay_, asideDraw_, asideRead_, asideContext_);
    ctx_.unlock();
}

GLFramebuffer::GLFramebuffer(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) return;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &texture_);
        fbo_ = texture_ = 0;
        return;
    }
    glViewport(0, 0, width, height);
}

GLFramebuffer::~GLFramebuffer() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
}

void GLFramebuffer::bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

std::vector<uint8_t> GLFramebuffer::readPixels() {
    if (!fbo_) return {};
    GLint prev = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    auto out = glReadPixelsTopDown(0, 0, width_, height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prev));
    return out;
}

std::vector<uint8_t> glReadPixelsTopDown(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(row * height), out(row * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int r = 0; r < height; ++r) std::memcpy(out.data() + row * r, bottomUp.data() + row * (height - 1 - r), row);
    return out;
}

namespace {
GLuint compile(GLenum type, const char* source, std::string* log) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (log) {
            char buf[2048] = {};
            glGetShaderInfoLog(shader, sizeof buf, nullptr, buf);
            *log = buf;
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

GLuint glBuildProgram(const char* vertexSource, const char* fragmentSource, const std::vector<std::string>& attributes,
                      std::string* log) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, log);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    for (size_t i = 0; i < attributes.size(); ++i)
        glBindAttribLocation(program, static_cast<GLuint>(i), attributes[i].c_str());
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log) {
            char buf[2048] = {};
            glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
            *log = buf;
        }
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

const char* glslVersionLine(GLProfile profile) {
    return profile == GLProfile::Core32 ? "#version 150 core\n" : "#version 120\n";
}

void drawSoftwareGlOnTheCallingThread() {
    // Read by llvmpipe once, when the process's first display is made.
    setenv("LP_NUM_THREADS", "0", 0);
}

bool isSoftwareGlRenderer(std::string_view renderer) {
    std::string name(renderer);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr const char* kSoftware[] = {
        "llvmpipe", "softpipe", "swrast", "lavapipe", "software rasterizer", "basic render driver"};
    for (const char* software : kSoftware)
        if (name.find(software) != std::string::npos) return true;
    return false;
}

}  // namespace platform
