#pragma once
// Saves the host's GL state before the engine draws and puts it back after.
// Beyond the capabilities, bindings and program, it also keeps the viewport,
// blend functions, scissor test and box, colour mask, the vertex-attribute
// arrays the host enabled and the 2D bindings of texture units 0 to 3: the
// engine's passes change all of them, and a host that finds an attribute
// array enabled with a stale pointer can crash on its next draw.

#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;

class RenderStatesRestorer {
public:
    void save();
    void restore();

private:
    static constexpr int kUnits = 4;
    static constexpr int kAttribs = 16;
    GLint depthTest_ = 0, stencilTest_ = 0, cullFace_ = 0, blend_ = 0, dither_ = 0;
    GLint activeTexture_ = GL_TEXTURE0;
    GLint texture2D_[kUnits] = {};
    GLint framebuffer_ = 0, arrayBuffer_ = 0, elementBuffer_ = 0, program_ = 0;
    GLint viewport_[4] = {};
    GLint blendSrcRGB_ = GL_ONE, blendDstRGB_ = GL_ZERO, blendSrcAlpha_ = GL_ONE, blendDstAlpha_ = GL_ZERO;
    GLint scissorTest_ = 0;
    GLint scissorBox_[4] = {};
    GLboolean colorMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint attribEnabled_[kAttribs] = {};
    int attribCount_ = 0;
};

// Saves on construction and restores on destruction, unless an enclosing
// instance of the same context already does (only the outermost one acts).
class AutoRenderStatesRestorer {
public:
    explicit AutoRenderStatesRestorer(Context* context);
    ~AutoRenderStatesRestorer();
    AutoRenderStatesRestorer(const AutoRenderStatesRestorer&) = delete;
    AutoRenderStatesRestorer& operator=(const AutoRenderStatesRestorer&) = delete;

private:
    RenderStatesRestorer restorer_;
    Context* context_;
    bool saved_ = false;
};

}  // namespace SaffraFilter
