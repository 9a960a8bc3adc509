#include "effects/beauty/Denoise.h"

#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

Denoise::Denoise() = default;
Denoise::~Denoise() = default;

void Denoise::initRenderer() {
    Context* ctx = context();
    init_ = ctx->shaderPass("denoise_init_pass");
    update_ = ctx->shaderPass("denoise_update_pass");
    show_ = ctx->shaderPass("denoise_show_pass");
    toYuv_ = ctx->shaderPass("rgbtoyuv_pass");
    toUv_ = ctx->shaderPass("yuvtouv_pass");
}

void Denoise::releaseState() {
    state_[0].reset();
    state_[1].reset();
}

void Denoise::tearDown() {
    releaseState();
    BaseFilter::tearDown();
}

void Denoise::filterLuma(Texture* luma, Texture* shown, int w, int h) {
    Context* ctx = context();
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    const bool fits = state_[0] && state_[0]->width() == w && state_[0]->height() == h;
    if (fits) {
        Texture* previous = state_[current_].get();
        current_ ^= 1;
        DrawPass(ctx, update_, state_[current_].get(), [&](Program& p) {
            p.setUniformTexture("aux", 0, previous->textureID(), GL_TEXTURE_2D);
            p.setUniformTexture("curOriginFrame", 1, luma->textureID(), GL_TEXTURE_2D);
            p.setUniform1f("q", kProcessNoise);
        });
    } else {
        // First frame or a new size: every pixel starts again from its luma.
        releaseState();
        for (auto& s : state_) {
            s = std::make_unique<Texture>(ctx, GL_TEXTURE_2D);
            s->create(w, h, GL_RGBA32F, GL_RGBA, GL_FLOAT, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        }
        current_ = 0;
        DrawPass(ctx, init_, state_[0].get(),
                 [&](Program& p) { p.setUniformTexture("curFrame", 0, luma->textureID(), GL_TEXTURE_2D); });
    }
    DrawPass(ctx, show_, shown,
             [&](Program& p) { p.setUniformTexture("aux", 0, state_[current_]->textureID(), GL_TEXTURE_2D); });
}

void Denoise::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture*) {
    prepare();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    TexturePool* pool = context()->texturePool();
    Texture* shown = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    filterLuma(y, shown, w, h);
    context()->nv12ToRGB(shown, uv, out);
    pool->releaseTextureOccupied(shown);
}

void Denoise::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    Context* ctx = context();
    TexturePool* pool = ctx->texturePool();
    Texture* shown = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* yuv = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    Texture* uv = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    DrawPass(ctx, toYuv_, yuv,
             [&](Program& p) { p.setUniformTexture("uTexture0", 0, in->textureID(), GL_TEXTURE_2D); });
    DrawPass(ctx, toUv_, uv, [&](Program& p) { p.setUniformTexture("uTexture0", 0, yuv->textureID(), GL_TEXTURE_2D); });
    filterLuma(yuv, shown, w, h);
    ctx->nv12ToRGB(shown, uv, out);
    pool->releaseTextureOccupied(shown);
    pool->releaseTextureOccupied(yuv);
    pool->releaseTextureOccupied(uv);
}

}  // namespace SaffraFilter
