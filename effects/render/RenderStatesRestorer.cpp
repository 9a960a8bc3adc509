#include "effects/render/RenderStatesRestorer.h"

#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {
void setCap(GLenum cap, GLint on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}
}  // namespace

void RenderStatesRestorer::save() {
    glGetIntegerv(GL_DEPTH_TEST, &depthTest_);
    glGetIntegerv(GL_STENCIL_TEST, &stencilTest_);
    glGetIntegerv(GL_CULL_FACE, &cullFace_);
    glGetIntegerv(GL_BLEND, &blend_);
    glGetIntegerv(GL_DITHER, &dither_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2D_);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
}

void RenderStatesRestorer::restore() {
    setCap(GL_DEPTH_TEST, depthTest_);
    setCap(GL_STENCIL_TEST, stencilTest_);
    setCap(GL_CULL_FACE, cullFace_);
    setCap(GL_BLEND, blend_);
    setCap(GL_DITHER, dither_);
    // The saved unit first, so that its own binding comes back: bound on
    // whichever unit the drawing left active, the texture would replace
    // that unit's binding and leave the saved unit's as the drawing left it.
    glActiveTexture(static_cast<GLenum>(activeTexture_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture2D_));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer_));
    // The program current on entry may have been deleted meanwhile (it only
    // lived on while it stayed current); putting it back would be an error.
    const GLuint program = static_cast<GLuint>(program_);
    glUseProgram(program == 0 || glIsProgram(program) ? program : 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
}

void HostRenderStates::save() {
    base_.save();
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    for (int u = 0; u < kUnits; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2D_[u]);
    }
    glActiveTexture(static_cast<GLenum>(activeTexture_));
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRGB_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRGB_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha_);
    glGetIntegerv(GL_SCISSOR_TEST, &scissorTest_);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask_);
    GLint maxAttribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    attribCount_ = maxAttribs < kAttribs ? maxAttribs : kAttribs;
    for (int i = 0; i < attribCount_; ++i)
        glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled_[i]);
}

void HostRenderStates::restore() {
    // Every unit's texture first, ending on the saved unit, whose binding the
    // snapshot then puts back where it belongs.
    for (int u = kUnits - 1; u >= 0; --u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture2D_[u]));
    }
    glActiveTexture(static_cast<GLenum>(activeTexture_));
    base_.restore();
    setCap(GL_SCISSOR_TEST, scissorTest_);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glBlendFuncSeparate(static_cast<GLenum>(blendSrcRGB_), static_cast<GLenum>(blendDstRGB_),
                        static_cast<GLenum>(blendSrcAlpha_), static_cast<GLenum>(blendDstAlpha_));
    glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
    glColorMask(colorMask_[0], colorMask_[1], colorMask_[2], colorMask_[3]);
    for (int i = 0; i < attribCount_; ++i) {
        if (attribEnabled_[i])
            glEnableVertexAttribArray(static_cast<GLuint>(i));
        else
            glDisableVertexAttribArray(static_cast<GLuint>(i));
    }
}

AutoRenderStatesRestorer::AutoRenderStatesRestorer(Context* context) : context_(context) {
    if (context_ == nullptr || context_->isLockedRenderStatesSave()) return;
    context_->lockRenderStatesSave();
    restorer_.save();
    saved_ = true;
}

AutoRenderStatesRestorer::~AutoRenderStatesRestorer() {
    if (!saved_) return;
    restorer_.restore();
    context_->unlockRenderStatesSave();
}

}  // namespace SaffraFilter
