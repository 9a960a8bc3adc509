#pragma once
// One full-frame draw of a catalogue pass into a texture attached to the
// context's shared framebuffer; `uniforms` sets the pass's inputs. A pass
// the catalogue could not give is skipped.

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

template <typename Uniforms>
void DrawPass(Context* ctx, Program* pass, Texture* target, Uniforms&& uniforms) {
    if (pass == nullptr) return;
    target->bindFBO(ctx->sharedFrameBufferID());
    pass->use();
    uniforms(*pass);
    ctx->sharedQuadRender()->draw(pass, false);
}

}  // namespace SaffraFilter
