#include "effects/beauty/BeautyFilter6.h"

#include "effects/beauty/ParamTable.h"
#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {
const ParamSpec kParams[5] = {{"Opacity", 0, 1, 0.7f},
                              {"TexelWidthOffset", 0, 10, 1.5f},
                              {"TexelHeightOffset", 0, 10, 2},
                              {"VarFactor", 0, 50, 16.7f},
                              {"Roi", 0, 1, 0.8f}};
enum { Opacity, TexelWidth, TexelHeight, VarFactor, Roi };
}  // namespace

BeautyFilter6::BeautyFilter6() { InsertParams(*this, kParams, params_); }

void BeautyFilter6::initRenderer() {
    blur_ = context()->shaderPass("beautysoftblur_pass");
    var_ = context()->shaderPass("beautysoftvar_pass");
    blend_ = context()->shaderPass("beautysoftblend_pass");
}

void BeautyFilter6::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    const int w = out->width(), h = out->height();
    // A frame of less than 2 x 2 pixels has no half-size image to work on.
    if (w < 2 || h < 2) {
        ctx->copyTexture(in, out);
        return;
    }
    const int hw = w / 2, hh = h / 2;
    auto p = [&](int i) { return paramf(params_[i])->val; };
    TexturePool* pool = ctx->texturePool();
    Texture* a = pool->getUnoccupiedTexture(hw, hh, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* b = pool->getUnoccupiedTexture(hw, hh, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* mean = pool->getUnoccupiedTexture(hw, hh, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    glViewport(0, 0, hw, hh);
    ctx->prepareFullScreenDraw();
    auto blur = [&](Texture* source, Texture* target, float dx, float dy) {
        DrawPass(ctx, blur_, target, [&](Program& s) {
            s.setUniformTexture("inputImageTexture", 0, source->textureID(), GL_TEXTURE_2D);
            s.setUniform1f("texelWidthOffset", dx);
            s.setUniform1f("texelHeightOffset", dy);
        });
    };
    const float dy = p(TexelHeight) / static_cast<float>(hh), dx = p(TexelWidth) / static_cast<float>(hw);
    blur(in, a, 0, dy);
    blur(a, mean, dx, 0);
    DrawPass(ctx, var_, a, [&](Program& s) {
        s.setUniformTexture("inputImageTexture", 0, in->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("inputImageTexture2", 1, mean->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uVarFacrtor", p(VarFactor));
        s.setUniform1f("uRoi", p(Roi));
    });
    blur(a, b, 0, dy);
    blur(b, a, dx, 0);
    glViewport(0, 0, w, h);
    DrawPass(ctx, blend_, out, [&](Program& s) {
        s.setUniformTexture("inputImageTexture", 0, in->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("inputImageTexture2", 1, mean->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("inputImageTexture3", 2, a->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("blurAlpha", p(Opacity));
    });
    if (isDebug() && debug) ctx->copyTexture(a, debug);
    pool->releaseTextureOccupied(a);
    pool->releaseTextureOccupied(b);
    pool->releaseTextureOccupied(mean);
}

}  // namespace SaffraFilter
