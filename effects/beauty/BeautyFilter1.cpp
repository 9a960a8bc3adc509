#include "effects/beauty/BeautyFilter1.h"

#include <vector>

#include "effects/beauty/ParamTable.h"
#include "effects/beauty/PassDraw.h"
#include "effects/filters/ColorLevel.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

const ParamSpec kParams[19] = {
    {"opacity", 0.1f, 1, 0.5f},
    {"whiteness", 1, 4, 1.54f},
    {"skinBlurSize", 1, 10, 2.362857f},
    {"skinOffset", 0.1f, 10, 0.1f},
    {"raduis", 0.1f, 20, 5},
    {"step", 0.1f, 10, 5},
    {"eps", 0.00001f, 0.01f, 0.00509f},
    {"pink", 0.01f, 1, 0.35449f},
    {"contrast", 0.2f, 4, 1},
    {"saturation", 0, 3, 1},
    {"hue", -180, 180, 0},
    {"inputLow", 0, 255, 0},
    {"inputHigh", 0, 255, 255},
    {"outputLow", 0, 255, 0},
    {"outputHigh", 0, 255, 255},
    {"gamma", 0.1f, 10, 1},
    {"SkinCb", 0.001f, 1, 0.4f},
    {"SkinCr", 0.001f, 1, 0.574f},
    {"MaxSkinVal", 0.001f, 1, 0.183f},
};
enum {
    Opacity,
    Whiteness,
    SkinBlurSize,
    SkinOffset,
    Radius,
    Step,
    Eps,
    Pink,
    Contrast,
    Saturation,
    Hue,
    InputLow,
    InputHigh,
    OutputLow,
    OutputHigh,
    GammaP,
    SkinCb,
    SkinCr,
    MaxSkinVal
};
enum { Skin0, Skin1, Stage0, Stage1, Stage2, Stage3, Debug };

}  // namespace

BeautyFilter1::BeautyFilter1() : level_(std::make_unique<ColorLevel>()), matrix_(std::make_unique<ColorMatrix>()) {
    InsertParams(*this, kParams, params_);
    paramf(params_[Pink])->val = 0.32449f;  // its value differs from its default
}

BeautyFilter1::~BeautyFilter1() = default;

void BeautyFilter1::initRenderer() {
    lut_ = std::make_unique<Texture>(context(), GL_TEXTURE_2D);
    lut_->create(256, 1, GL_LUMINANCE, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    const char* names[7] = {"skin0_pass",          "skin1_pass",          "beauty1_stage0_pass", "beauty1_stage1_pass",
                            "beauty1_stage2_pass", "beauty1_stage3_pass", "beauty1_debug_pass"};
    for (int i = 0; i < 7; ++i) passes_[i] = context()->shaderPass(names[i]);
}

void BeautyFilter1::onApplyParams() {
    auto p = [&](int i) { return paramf(params_[i])->val; };
    matrix_->setScale(p(Contrast));
    matrix_->setSaturation(p(Saturation));
    matrix_->setHue(p(Hue));
    level_->setGamma(p(GammaP));
    level_->setInputLow(static_cast<int>(p(InputLow)));
    level_->setInputHigh(static_cast<int>(p(InputHigh)));
    level_->setOutputLow(static_cast<int>(p(OutputLow)));
    level_->setOutputHigh(static_cast<int>(p(OutputHigh)));
    if (lut_) lut_->update(0, 0, 256, 1, GL_LUMINANCE, level_->lut());
}

void BeautyFilter1::tearDown() {
    w0_.reset(), w1_.reset(), lut_.reset();
    for (auto& m : masks_) m.reset();
    BaseFilter::tearDown();
}

void BeautyFilter1::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    context()->copyTexture(in, out);
}

void BeautyFilter1::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    if (!w0_ || w0_->width() != w || w0_->height() != h) {
        // Fresh textures start cleared: the ring's unwritten slots read no skin.
        const std::vector<uint8_t> zeros(size_t(w) * h * 4, 0);
        for (auto* t : {&w0_, &w1_, &masks_[0], &masks_[1], &masks_[2]}) {
            *t = std::make_unique<Texture>(ctx, GL_TEXTURE_2D);
            (*t)->create(w, h, GL_RGBA, zeros.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        }
    }
    auto p = [&](int i) { return paramf(params_[i])->val; };
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    DrawPass(ctx, passes_[Skin0], masks_[ring_].get(), [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, uv->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uSkinCb", 0.4f);
        s.setUniform1f("uSkinCr", 0.574f);
        s.setUniform1f("uMaxSkinVal", p(MaxSkinVal));
    });
    ring_ = (ring_ + 1) % 3;
    DrawPass(ctx, passes_[Skin1], w1_.get(), [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, masks_[0]->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTexture1", 1, masks_[1]->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTexture2", 2, masks_[2]->textureID(), GL_TEXTURE_2D);
    });
    if (isDebug() && debug) {
        DrawPass(ctx, passes_[Debug], debug,
                 [&](Program& s) { s.setUniformTexture("uTexture0", 0, w1_->textureID(), GL_TEXTURE_2D); });
        glViewport(0, 0, w, h);
    }
    DrawPass(ctx, passes_[Stage0], w0_.get(), [&](Program& s) {
        s.setUniformTexture("uTextureY", 0, y->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTextureSkin", 2, w1_->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uBlurRadius", p(Radius));
        s.setUniform1f("uWidth", static_cast<float>(w));
        s.setUniform1f("uStep", p(Step));
    });
    DrawPass(ctx, passes_[Stage1], w1_.get(), [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, w0_->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uBlurRadius", p(Radius));
        s.setUniform1f("uHeight", static_cast<float>(h));
        s.setUniform1f("uStep", p(Step));
        s.setUniform1f("uEps", p(Eps));
    });
    TexturePool* pool = ctx->texturePool();
    Texture* t = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    DrawPass(ctx, passes_[Stage2], t, [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, w1_->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uSkinLook", p(SkinBlurSize));
        s.setUniform1f("uSkinLookStep", 1.0f / static_cast<float>(w));
    });
    DrawPass(ctx, passes_[Stage3], out, [&](Program& s) {
        s.setUniformTexture("uTexture0", 0, t->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTexture1", 1, y->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTextureUV", 2, uv->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uLut", 3, lut_->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uSkinLook", p(SkinBlurSize));
        s.setUniform1f("uSkinLookStep", 1.0f / static_cast<float>(w));
        s.setUniform1f("uWhiteness", p(Whiteness));
        s.setUniform1f("uOpacity", p(Opacity));
        s.setUniformMatrix4fv("uColorMat", 1, false, matrix_->matrix());
    });
    pool->releaseTextureOccupied(t);
}

}  // namespace SaffraFilter
