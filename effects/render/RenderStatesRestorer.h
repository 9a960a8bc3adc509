#pragma once
// Snapshots of GL state taken before drawing and put back after.
//
// RenderStatesRestorer is the snapshot scripts make: five capabilities, the
// active texture unit with its 2D binding, the framebuffer, the array and
// element buffers and the program; nothing else (scripts that also change
// the viewport or blend functions set them back themselves).
//
// HostRenderStates is what the engine keeps of its host's state around an
// application: the same, and also the viewport, blend functions, scissor
// test and box, colour mask, the vertex-attribute arrays the host enabled
// and the 2D bindings of texture units 0 to 3: the engine's passes change
// all of them, and a host that finds an attribute array enabled with a
// stale pointer can crash on its next draw.

#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;

class RenderStatesRestorer {
public:
    void save();
    void restore();

private:
    GLint depthTest_ = 0, stencilTest_ = 0, cullFace_ = 0, blend_ = 0, dither_ = 0;
    GLint activeTexture_ = GL_TEXTURE0;
    GLint texture2D_ = 0;
    GLint framebuffer_ = 0, arrayBuffer_ = 0, elementBuffer_ = 0, program_ = 0;
};

class HostRenderStates {
public:
    void save();
    void restore();

private:
    static constexpr int kUnits = 4;
    static constexpr int kAttribs = 16;
    RenderStatesRestorer base_;
    GLint activeTexture_ = GL_TEXTURE0;
    GLint texture2D_[kUnits] = {};
    GLint viewport_[4] = {};
    GLint blendSrcRGB_ = GL_ONE, blendDstRGB_ = GL_ZERO, blendSrcAlpha_ = GL_ONE, blendDstAlpha_ = GL_ZERO;
    GLint scissorTest_ = 0;
    GLint scissorBox_[4] = {};
    GLboolean colorMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint attribEnabled_[kAttribs] = {};
    int attribCount_ = 0;
};

// Saves the host's state on construction and restores it on destruction,
// unless an enclosing instance of the same context already does (only the
// outermost one acts).
class AutoRenderStatesRestorer {
public:
    explicit AutoRenderStatesRestorer(Context* context);
    ~AutoRenderStatesRestorer();
    AutoRenderStatesRestorer(const AutoRenderStatesRestorer&) = delete;
    AutoRenderStatesRestorer& operator=(const AutoRenderStatesRestorer&) = delete;

private:
    HostRenderStates restorer_;
    Context* context_;
    bool saved_ = false;
};

}  // namespace SaffraFilter
