#include "effects/beauty/BeautyFilter0.h"

#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {
const char* const kVariant0Passes[4] = {"beauty0_guided0_pass", "beauty0_guided1_pass", "beauty0_gauss0_pass",
                                        "beauty0_gauss1_pass"};
}  // namespace

BeautyFilter0::BeautyFilter0()
    : BeautyFilter0(Variant{kVariant0Passes[0], kVariant0Passes[1], kVariant0Passes[2], kVariant0Passes[3], 0.9f, 1.5f,
                            0.46f, false, false}) {}

BeautyFilter4::BeautyFilter4()
    : BeautyFilter0(Variant{"beauty4_guide0_pass", "beauty4_guide1_pass", "beauty4_gauss0_pass", "beauty4_gauss1_pass",
                            0.79f, 2.5f, 0.92f, true, true}) {}

BeautyFilter0::BeautyFilter0(const Variant& variant) : variant_(variant) {
    opacity_ = insertParamf("Opacity", 0.1f, 1, variant.opacity, variant.opacity);
    if (variant.variant4Order) {
        whiteness_ = insertParamf("Whiteness", 0, 1.5f, 0.7f, 0.7f);
        gaussSize_ = insertParamf("GaussSize", 0.1f, 10, 0.65f, 0.65f);
        radius_ = insertParamf("Raduis", 0.1f, 20, 3.26775f, 3.26775f);
        step_ = insertParamf("Step", 0.1f, 10, 5.36653f, 5.36653f);
        eps_ = insertParamf("Eps", 0.00001f, 0.01f, 0.002905f, 0.002905f);
        strength_ = insertParamf("Strength", 1, 5, 5, 5);
        param0_ = insertParamf("Param0", 0, variant.param0Max, variant.param0, variant.param0);
        param1_ = insertParamf("Param1", 0, 1.5f, 0.99f, 0.99f);
        skinBlurSize_ = insertParamf("SkinBlurSize", 1, 10, 5.362857f, 5.362857f);
        return;
    }
    whiteness_ = insertParamf("Whiteness", 0, 1.5f, 0.7f, 0.7f);
    strength_ = insertParamf("Strength", 1, 5, 5, 5);
    gaussSize_ = insertParamf("GaussSize", 0.1f, 10, 0.65f, 0.65f);
    radius_ = insertParamf("Raduis", 0.1f, 20, 3.26775f, 3.26775f);
    step_ = insertParamf("Step", 0.1f, 10, 5.36653f, 5.36653f);
    eps_ = insertParamf("Eps", 0.00001f, 0.01f, 0.002905f, 0.002905f);
    skinBlurSize_ = insertParamf("SkinBlurSize", 1, 10, 5.362857f, 5.362857f);
    param0_ = insertParamf("Param0", 0, 1.5f, 0.46f, 0.46f);
    param1_ = insertParamf("Param1", 0, 1.5f, 0.99f, 0.99f);
}

void BeautyFilter0::initRenderer() {
    Context* ctx = context();
    nv12_ = ctx->shaderPass("nv12torgb_pass");
    guided0_ = ctx->shaderPass(variant_.guide0);
    guided1_ = ctx->shaderPass(variant_.guide1);
    gauss0_ = ctx->shaderPass(variant_.gauss0);
    gauss1_ = ctx->shaderPass(variant_.gauss1);
    if (variant_.debugByCopyPass) copy_ = ctx->shaderPass("copy_pass");
}

void BeautyFilter0::beautify(Texture* luma, Texture* colour, Texture* out, Texture* debug) {
    Context* ctx = context();
    const int w = out->width(), h = out->height();
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    Texture *t0 = nullptr, *t1 = nullptr;
    takeWorkTextures(w, h, t0, t1);
    const float radius = paramf(radius_)->val, step = paramf(step_)->val;
    const float gauss = paramf(gaussSize_)->val, skin = paramf(skinBlurSize_)->val;
    DrawPass(ctx, guided0_, t0, [&](Program& p) {
        p.setUniformTexture("uTextureY", 1, luma->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uBlurRadius", radius);
        p.setUniform1f("uStep", step / fw);
    });
    DrawPass(ctx, guided1_, t1, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t0->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uBlurRadius", radius);
        p.setUniform1f("uStep", step / fh);
        p.setUniform1f("uEps", paramf(eps_)->val);
        p.setUniform1i("uStrength", static_cast<int>(paramf(strength_)->val));
    });
    DrawPass(ctx, gauss0_, t0, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t1->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uGaussSize", gauss / fw);
        p.setUniform1f("uSkinLookStep", skin / fw);
    });
    DrawPass(ctx, gauss1_, out, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t0->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTexture1", 1, colour->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uGaussSize", gauss / fh);
        p.setUniform1f("uSkinLookStep", skin / fh);
        p.setUniform1f("uParam0", paramf(param0_)->val);
        p.setUniform1f("uWhiteness", paramf(whiteness_)->val);
        p.setUniform1f("uOpacity", paramf(opacity_)->val);
    });
    if (isDebug() && debug) {
        if (variant_.debugByCopyPass)
            DrawPass(ctx, copy_, debug,
                     [&](Program& p) { p.setUniformTexture("uTexture0", 0, t1->textureID(), GL_TEXTURE_2D); });
        else
            ctx->copyTexture(t1, debug);
    }
    giveBackWorkTextures(t0, t1);
}

void BeautyFilter0::takeWorkTextures(int w, int h, Texture*& a, Texture*& b) {
    TexturePool* pool = context()->texturePool();
    a = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    b = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
}

void BeautyFilter0::giveBackWorkTextures(Texture* a, Texture* b) {
    TexturePool* pool = context()->texturePool();
    pool->releaseTextureOccupied(a);
    pool->releaseTextureOccupied(b);
}

BeautyFilter4::~BeautyFilter4() = default;

void BeautyFilter4::takeWorkTextures(int w, int h, Texture*& a, Texture*& b) {
    if (!a_ || a_->width() != w || a_->height() != h) {
        for (auto* t : {&a_, &b_}) {
            *t = std::make_unique<Texture>(context(), GL_TEXTURE_2D);
            (*t)->create(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        }
    }
    a = a_.get();
    b = b_.get();
}

void BeautyFilter4::tearDown() {
    a_.reset(), b_.reset();
    BaseFilter::tearDown();
}

void BeautyFilter0::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    if (out->width() <= 0 || out->height() <= 0) return;
    glViewport(0, 0, out->width(), out->height());
    context()->prepareFullScreenDraw();
    beautify(in, in, out, debug);
}

void BeautyFilter0::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    prepare();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    Context* ctx = context();
    TexturePool* pool = ctx->texturePool();
    Texture* rgb = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    ctx->nv12ToRGB(y, uv, rgb);
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    beautify(y, rgb, out, debug);
    pool->releaseTextureOccupied(rgb);
}

}  // namespace SaffraFilter
