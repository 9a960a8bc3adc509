#include "effects/beauty/BeautyFilter5.h"

#include "effects/beauty/PassDraw.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

BeautyFilter5::BeautyFilter5() {
    opacity_ = insertParamf("Opacity", 0.1f, 1, 0.9f, 0.9f);
    whiteness_ = insertParamf("Whiteness", 0, 1.5f, 0.7f, 0.7f);
    gaussSize_ = insertParamf("GaussSize", 0.1f, 10, 0.65f, 0.65f);
    radius_ = insertParamf("Raduis", 0.1f, 20, 3.26775f, 3.26775f);
    step_ = insertParamf("Step", 0.1f, 10, 5.36653f, 5.36653f);
    eps_ = insertParamf("Eps", 0.00001f, 0.01f, 0.002905f, 0.002905f);
    strength_ = insertParamf("Strength", 1, 5, 5, 5);
    param0_ = insertParamf("Param0", 0, 1.5f, 0.33f, 0.33f);
    param1_ = insertParamf("Param1", 0, 1.5f, 0.39f, 0.39f);
    skinBlurSize_ = insertParamf("SkinBlurSize", 1, 10, 2.362857f, 2.362857f);
}

void BeautyFilter5::initRenderer() {
    Context* ctx = context();
    loops_ = ctx->glChecker() == nullptr || ctx->glChecker()->glslVersion() > 0;
    level_ = ctx->config()->deviceLevel;
    if (level_ == SF_DeviceLevel_1) {
        fast0_ = ctx->shaderPass("beauty5_rgb_fast_guided0_pass");
        fast1_ = ctx->shaderPass("beauty5_rgb_fast_guided1_pass");
        fast2_ = ctx->shaderPass("beauty5_rgb_fast_guided2_pass");
        _LogInfo("SaffraFilter", "GLSL do not Support Loop, The Device Level is Normal.");
    } else if (level_ == SF_DeviceLevel_0) {
        toYuv_ = ctx->shaderPass("rgbtoyuv_pass");
        guided0_ = ctx->shaderPass(loops_ ? "beauty5_guided0_pass" : "beauty5_guided0_noloop_pass");
        guided1_ = ctx->shaderPass(loops_ ? "beauty5_guided1_pass" : "beauty5_guided1_noloop_pass");
        _LogInfo("SaffraFilter", loops_ ? "GLSL Support Loop, The Device Level is High."
                                        : "GLSL do not Support Loop, The Device Level is High.");
        gauss0_ = ctx->shaderPass("beauty5_gauss0_pass");
        gauss1_ = ctx->shaderPass("beauty5_gauss1_pass");
    } else {
        _LogInfo("SaffraFilter", "Don't do beauty just copytexture, The Device Level is Low.");
    }
}

void BeautyFilter5::level0(Texture* guide, Texture* colour, Texture* out, Texture* debug) {
    Context* ctx = context();
    const float w = static_cast<float>(out->width()), h = static_cast<float>(out->height());
    TexturePool* pool = ctx->texturePool();
    Texture* t0 = pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* t1 = pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    DrawPass(ctx, guided0_, t0, [&](Program& p) {
        p.setUniformTexture("uTextureY", 1, guide->textureID(), GL_TEXTURE_2D);
        if (loops_) p.setUniform1f("uBlurRadius", paramf(radius_)->val);
        p.setUniform1f("uStep", paramf(step_)->val / w);
    });
    DrawPass(ctx, guided1_, t1, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t0->textureID(), GL_TEXTURE_2D);
        if (loops_) {
            p.setUniform1f("uBlurRadius", paramf(radius_)->val);
            p.setUniform1i("uStrength", static_cast<int>(paramf(strength_)->val));
        }
        p.setUniform1f("uStep", paramf(step_)->val / h);
        p.setUniform1f("uEps", paramf(eps_)->val);
    });
    DrawPass(ctx, gauss0_, t0, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t1->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uGaussSize", paramf(gaussSize_)->val / w);
    });
    DrawPass(ctx, gauss1_, out, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t0->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTexture1", 1, colour->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uGaussSize", paramf(gaussSize_)->val / h);
        p.setUniform1f("uOpacity", paramf(opacity_)->val);
    });
    // The debug picture is drawn with the shared copy pass at the frame's
    // size, like the chain's other passes.
    if (isDebug() && debug)
        DrawPass(ctx, ctx->sharedCopyPass(), debug,
                 [&](Program& p) { p.setUniformTexture("uTexture0", 0, t1->textureID(), GL_TEXTURE_2D); });
    pool->releaseTextureOccupied(t0);
    pool->releaseTextureOccupied(t1);
}

void BeautyFilter5::level1(Texture* colour, Texture* out) {
    Context* ctx = context();
    const float w = static_cast<float>(out->width()), h = static_cast<float>(out->height());
    TexturePool* pool = ctx->texturePool();
    Texture* t0 = pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* t1 = pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    DrawPass(ctx, fast0_, t0, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, colour->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uStep", paramf(step_)->val / w);
    });
    DrawPass(ctx, fast2_, t1, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, colour->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uStep", paramf(step_)->val / w);
    });
    DrawPass(ctx, fast1_, out, [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, t0->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTexture1", 1, t1->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTexture2", 2, colour->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uOpacity", paramf(opacity_)->val);
        p.setUniform1f("uStep", paramf(step_)->val / h);
        p.setUniform1f("uEps", paramf(eps_)->val);
    });
    pool->releaseTextureOccupied(t0);
    pool->releaseTextureOccupied(t1);
}

Texture* BeautyFilter5::frameInRGB(Texture* y, Texture* uv, Texture* out) {
    Context* ctx = context();
    Texture* rgb = ctx->texturePool()->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR,
                                                            GL_CLAMP_TO_EDGE, false);
    ctx->nv12ToRGB(y, uv, rgb);
    glViewport(0, 0, out->width(), out->height());
    ctx->prepareFullScreenDraw();
    return rgb;
}

void BeautyFilter5::applyYUV_DeviceLevel_0(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    Texture* rgb = frameInRGB(y, uv, out);
    level0(y, rgb, out, debug);
    context()->texturePool()->releaseTextureOccupied(rgb);
}

void BeautyFilter5::applyYUV_DeviceLevel_1(_SF_FrameData*, Texture* y, Texture* uv, Texture* out) {
    Texture* rgb = frameInRGB(y, uv, out);
    level1(rgb, out);
    context()->texturePool()->releaseTextureOccupied(rgb);
}

void BeautyFilter5::applyYUV_DeviceLevel_2(_SF_FrameData*, Texture* y, Texture* uv, Texture* out) {
    Texture* rgb = frameInRGB(y, uv, out);
    context()->copyTexture(rgb, out);
    context()->texturePool()->releaseTextureOccupied(rgb);
}

void BeautyFilter5::applyRGBA_DeviceLevel_0(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    Context* ctx = context();
    TexturePool* pool = ctx->texturePool();
    Texture* yuv = pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    DrawPass(ctx, toYuv_, yuv,
             [&](Program& p) { p.setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D); });
    level0(yuv, in, out, debug);
    pool->releaseTextureOccupied(yuv);
}

void BeautyFilter5::applyRGBA_DeviceLevel_1(_SF_FrameData*, Texture* in, Texture* out) { level1(in, out); }

void BeautyFilter5::applyRGBA_DeviceLevel_2(_SF_FrameData*, Texture* in, Texture* out) {
    context()->copyTexture(in, out);
}

void BeautyFilter5::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    glViewport(0, 0, w, h);
    context()->prepareFullScreenDraw();
    if (level_ == SF_DeviceLevel_1)
        applyRGBA_DeviceLevel_1(frameData, in, out);
    else if (level_ == SF_DeviceLevel_0)
        applyRGBA_DeviceLevel_0(frameData, in, out, debug);
    else
        applyRGBA_DeviceLevel_2(frameData, in, out);
}

void BeautyFilter5::applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    prepare();
    if (out->width() <= 0 || out->height() <= 0) return;
    if (level_ == SF_DeviceLevel_1)
        applyYUV_DeviceLevel_1(frameData, y, uv, out);
    else if (level_ == SF_DeviceLevel_0)
        applyYUV_DeviceLevel_0(frameData, y, uv, out, debug);
    else
        applyYUV_DeviceLevel_2(frameData, y, uv, out);
}

}  // namespace SaffraFilter
