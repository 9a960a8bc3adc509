#include "effects/render/GlChecker.h"

#include "effects/foundation/Log.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class GlCheckerPrivate {
public:
    explicit GlCheckerPrivate(GlChecker* o) : owner(o) {}
    void makesureCheck();
    void classify();
    bool has(const char* extension) const {
        return !extensions.empty() && extensions.find(extension) != std::string::npos;
    }

    GlChecker* owner;
    bool probed = false;
    std::string vendor, renderer, version, extensions, shadingLanguage;
    int glVersion = 1;
    int glslVersion = 1;
};

namespace {
std::string glText(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : std::string();
}
}  // namespace

void GlCheckerPrivate::makesureCheck() {
    if (probed) return;
    vendor = glText(GL_VENDOR);
    version = glText(GL_VERSION);
    renderer = glText(GL_RENDERER);
    extensions = glText(GL_EXTENSIONS);
    if (glGetError() != GL_NO_ERROR) {
        // The whole-list string does not exist in this profile: join the
        // indexed names.
        extensions.clear();
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (name == nullptr) continue;
            if (!extensions.empty()) extensions += ',';
            extensions += reinterpret_cast<const char*>(name);
        }
    }
    shadingLanguage = glText(GL_SHADING_LANGUAGE_VERSION);
    classify();
}

void GlCheckerPrivate::classify() {
    if (version.find("ES 2.0") != std::string::npos)
        glVersion = 0;
    else if (version.find("ES 3.0") != std::string::npos)
        glVersion = 1;
    else if (version.find("ES 3.1") != std::string::npos)
        glVersion = 2;
    if (shadingLanguage.find("1.0") != std::string::npos)
        glslVersion = 0;
    else if (shadingLanguage.find("3.0") != std::string::npos)
        glslVersion = 1;
    else if (shadingLanguage.find("3.1") != std::string::npos)
        glslVersion = 2;
    else if (shadingLanguage.find("3.2") != std::string::npos)
        glslVersion = 3;
    probed = true;
    _LogInfo("SaffraFilter",
             "GL_VENDOR = %s\nGL_RENDERER = %s\nGL_VERSION = %s\nGL_SHADING_LANGUAGE_VERSION = %s\nGL_EXTENSIONS = %s",
             vendor.c_str(), renderer.c_str(), version.c_str(), shadingLanguage.c_str(), extensions.c_str());
}

GlChecker::GlChecker() : d_(new GlCheckerPrivate(this)) {}
GlChecker::~GlChecker() { delete d_; }

void GlChecker::probeFrom(const Strings& s) {
    if (d_->probed) return;
    d_->vendor = s.vendor;
    d_->renderer = s.renderer;
    d_->version = s.version;
    d_->extensions = s.extensions;
    d_->shadingLanguage = s.shadingLanguage;
    d_->classify();
}

int GlChecker::glVersion() {
    d_->makesureCheck();
    return d_->glVersion;
}
int GlChecker::glslVersion() {
    d_->makesureCheck();
    return d_->glslVersion;
}
const char* GlChecker::getVender() {
    d_->makesureCheck();
    return d_->vendor.c_str();
}
const char* GlChecker::getRenderer() {
    d_->makesureCheck();
    return d_->renderer.c_str();
}

#define ORVANE_GL_FEATURE(fn, expr) \
    bool GlChecker::fn() {          \
        d_->makesureCheck();        \
        return expr;                \
    }

ORVANE_GL_FEATURE(isSupportOESDepth24, d_->glVersion > 0 || d_->has("GL_OES_depth24"))
ORVANE_GL_FEATURE(isSupportOESDepthTexture, d_->has("GL_OES_depth_texture"))
ORVANE_GL_FEATURE(isSupportDrawInstanced, d_->glVersion > 0 || d_->has("GL_EXT_draw_instanced"))
ORVANE_GL_FEATURE(isSupportPixelBuffer, d_->glVersion > 0 || d_->has("GL_EXT_pixel_buffer_object"))
ORVANE_GL_FEATURE(isSupportHalfTexture, d_->glVersion > 0 || d_->has("GL_OES_texture_half_float"))
ORVANE_GL_FEATURE(isSupportRenderToRGBA16F, d_->glVersion > 2 || d_->has("GL_EXT_color_buffer_float") ||
                                                d_->has("GL_EXT_color_buffer_half_float"))
ORVANE_GL_FEATURE(isSupportTextureHalfFloatLinear, d_->glVersion > 0 || d_->has("GL_OES_texture_half_float_linear"))
ORVANE_GL_FEATURE(isSupportsRGBA, d_->glVersion > 0 || d_->has("GL_EXT_sRGB"))

#undef ORVANE_GL_FEATURE

}  // namespace SaffraFilter
