#pragma once
// Snapshots of GL state taken before drawing and put back after.
//
// RenderStatesRestorer is the snapshot scripts make: five capabilities, the
// active texture unit with its 2D binding, the framebuffer, the array and
// element buffers and the program; nothing else (scripts that also change
// the viewport or blend functions set them back themselves).
//
// AutoRenderStatesRestorer, around an application of the engine, puts back
// that snapshot and nothing more. The rest (viewport, blend functions,
// scissor, colour mask, vertex-attribute arrays, other texture units) is the
// host's to set: each of the engine's operations sets what it needs (the
// passes turn the scissor test off and write every channel), the passes
// disable the client-side arrays they draw from, and an array a pass leaves
// enabled reads from a buffer object of the engine.
//
// HostRenderStates is what the 3D renderer keeps of its host's state around
// a scene: the same, and also the viewport, blend functions, scissor test
// and box, colour mask and the 2D bindings of texture units 0 to 3.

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
    RenderStatesRestorer restorer_;
    Context* context_;
    bool saved_ = false;
};

}  // namespace SaffraFilter
