#include "effects/beauty/BeautyFilter3.h"

#include "effects/beauty/ParamTable.h"
#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {
const ParamSpec kParams[9] = {
    {"Opacity", 0.1f, 1, 0.5276f}, {"Whiteness", 1, 4, 1.1f}, {"GaussSize", 0.1f, 10, 0.45f},
    {"Step0", 0.1f, 5, 2},         {"Step1", 0.1f, 5, 1.2f},  {"DistNormalFactor", 0.1f, 10, 4},
    {"Strength", 1, 5, 5},         {"Gamma", 0.5f, 2, 1},     {"SkinBlurSize", 1, 10, 2.362857f},
};
enum { Opacity, Whiteness, GaussSize, Step0, Step1, DistNormal, Strength, Gamma };
}  // namespace

BeautyFilter3::BeautyFilter3() { InsertParams(*this, kParams, params_); }
BeautyFilter3::~BeautyFilter3() = default;

void BeautyFilter3::initRenderer() {
    const char* names[4] = {"beauty3_stage0_pass", "beauty3_stage1_pass", "beauty3_stage2_pass", "beauty3_stage3_pass"};
    for (int i = 0; i < 4; ++i) stages_[i] = context()->shaderPass(names[i]);
    copy_ = context()->shaderPass("copy_pass");
}

void BeautyFilter3::tearDown() {
    w0_.reset();
    w1_.reset();
    BaseFilter::tearDown();
}

void BeautyFilter3::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    context()->copyTexture(in, out);
}

void BeautyFilter3::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    if (!w0_ || w0_->width() != w || w0_->height() != h) {
        for (auto* t : {&w0_, &w1_}) {
            *t = std::make_unique<Texture>(ctx, GL_TEXTURE_2D);
            (*t)->create(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        }
    }
    auto p = [&](int i) { return paramf(params_[i])->val; };
    TexturePool* pool = ctx->texturePool();
    Texture* rgb = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    ctx->nv12ToRGB(y, uv, rgb);
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    DrawPass(ctx, stages_[0], w0_.get(), [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, rgb->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uWidth", static_cast<float>(w));
        s.setUniform1f("uHeight", static_cast<float>(h));
        s.setUniform1f("uStep0", p(Step0));
        s.setUniform1f("uStep1", p(Step1));
        s.setUniform1f("uDistNormalFactor", p(DistNormal));
        s.setUniform1i("uStrength", static_cast<int>(p(Strength)));
    });
    // The debug copy is a pass of the chain, drawn at the frame's size like
    // the others: a debug texture of another size takes it unscaled.
    if (isDebug() && debug)
        DrawPass(ctx, copy_, debug,
                 [&](Program& s) { s.setUniformTexture("uTexture0", 0, w0_->textureID(), GL_TEXTURE_2D); });
    DrawPass(ctx, stages_[1], w1_.get(), [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, w0_->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTexture1", 1, rgb->textureID(), GL_TEXTURE_2D);
    });
    DrawPass(ctx, stages_[2], w0_.get(), [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, w1_->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uGaussSize", p(GaussSize) / static_cast<float>(w));
    });
    DrawPass(ctx, stages_[3], out, [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, w0_->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTexture1", 1, rgb->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uGaussSize", p(GaussSize) / static_cast<float>(h));
        s.setUniform1f("uWhiteness", p(Whiteness));
        s.setUniform1f("uOpacity", p(Opacity));
        s.setUniform1f("uGamma", p(Gamma));
    });
    pool->releaseTextureOccupied(rgb);
}

}  // namespace SaffraFilter
