#pragma once
// What the current OpenGL context offers, read once on the first query (on
// the thread whose context is current). Version codes follow OpenGL ES
// version strings; on desktop GL they keep their initial values and the
// answers come from the extension list.

#include <string>

namespace SaffraFilter {

class GlCheckerPrivate;

class GlChecker {
public:
    GlChecker();
    ~GlChecker();
    GlChecker(const GlChecker&) = delete;
    GlChecker& operator=(const GlChecker&) = delete;

    int glVersion();
    int glslVersion();
    const char* getVender();
    const char* getRenderer();
    bool isSupportOESDepth24();
    bool isSupportOESDepthTexture();
    bool isSupportDrawInstanced();
    bool isSupportPixelBuffer();
    bool isSupportHalfTexture();
    bool isSupportRenderToRGBA16F();
    bool isSupportTextureHalfFloatLinear();
    bool isSupportsRGBA();

    // Probes from given strings instead of the context (extensions null means
    // the string query failed and the indexed list stands in).
    struct Strings {
        std::string vendor, renderer, version, extensions, shadingLanguage;
    };
    void probeFrom(const Strings& strings);

private:
    GlCheckerPrivate* d_;
};

}  // namespace SaffraFilter
