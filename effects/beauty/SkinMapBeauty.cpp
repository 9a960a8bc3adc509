#include "effects/beauty/SkinMapBeauty.h"

#include "effects/beauty/ParamTable.h"
#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

void skinConstants(Program& p) {
    p.setUniform1f("uSkinCb", 0.41f);
    p.setUniform1f("uSkinCr", 0.55f);
    p.setUniform1f("uLipCb", 125.0f / 255.0f);
    p.setUniform1f("uLipCr", 170.0f / 255.0f);
    p.setUniform1f("uMaxSkinVal", 0.183f);
    p.setUniform1f("uMaxLipVal", 0.183f);
}

const ParamSpec kParams7[8] = {{"Opacity", 0, 1.5f, 1},
                               {"Whiteness", 0, 1, 0.1f},
                               {"Strength", 1, 5, 4},
                               {"GaussSize", 0.1f, 10, 0.45f},
                               {"Raduis", 0.1f, 20, 3.26775f},
                               {"Step", 0.1f, 10, 5.36653f},
                               {"Eps", 0.00001f, 0.01f, 0.002905f},
                               {"Lip", 0, 1, 0.8f}};
const ParamSpec kParams8[8] = {{"Opacity", 0, 1.2f, 0.87f},         {"Whiteness", 0, 1, 0.1f},
                               {"GaussStep", 0, 2, 0.1f},           {"Strength", 0, 5, 3},
                               {"Raduis", 0.1f, 20, 3.26775f},      {"Step", 0.1f, 10, 5.36653f},
                               {"Eps", 0.00001f, 0.01f, 0.002905f}, {"Lip", 0, 1, 0.5f}};
const char* const kPasses7[3] = {"beauty7_guided0_pass", "beauty7_guided1_pass", "beauty7_merge_pass"};
const char* const kPasses8[5] = {"beauty8_guided0_pass", "beauty8_guided1_pass", "beauty8_gauss0_pass",
                                 "beauty8_smooth_pass", "beauty8_merge_pass"};

}  // namespace

SkinMapBeauty::SkinMapBeauty(const char* const* passes, int passCount, int workTextures)
    : names_(passes), passCount_(passCount), workCount_(workTextures) {}
SkinMapBeauty::~SkinMapBeauty() = default;

void SkinMapBeauty::initRenderer() {
    Context* ctx = context();
    skinInit_ = ctx->shaderPass("skin_init_pass");
    skinUpdate_ = ctx->shaderPass("skin_update_pass");
    for (int i = 0; i < passCount_; ++i) passes_[i] = ctx->shaderPass(names_[i]);
    guided0_ = passes_[0];
}

void SkinMapBeauty::tearDown() {
    for (auto& t : work_) t.reset();
    for (auto& t : skin_) t.reset();
    BaseFilter::tearDown();
}

void SkinMapBeauty::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    context()->copyTexture(in, out);
}

void SkinMapBeauty::guided0(const Frame& f, float radius, float step) {
    DrawPass(context(), guided0_, work(0), [&](Program& p) {
        p.setUniformTexture("uTextureY", 0, f.y->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("uTextureSkin", 2, skinMap()->textureID(), GL_TEXTURE_2D);
        p.setUniform1f("uBlurRadius", radius);
        p.setUniform1f("uWidth", static_cast<float>(f.width));
        p.setUniform1f("uStep", step);
    });
}

void SkinMapBeauty::guided1Inputs(Program& s, const Frame& f, float radius, float step, float eps, int strength) {
    s.setUniformTexture("uTexture0", 0, work(0)->textureID(), GL_TEXTURE_2D);
    s.setUniformTexture("uTextureY", 1, f.y->textureID(), GL_TEXTURE_2D);
    s.setUniformTexture("uTextureUV", 2, f.uv->textureID(), GL_TEXTURE_2D);
    s.setUniform1f("uBlurRadius", radius);
    s.setUniform1f("uHeight", static_cast<float>(f.height));
    s.setUniform1f("uStep", step);
    s.setUniform1f("uEps", eps);
    s.setUniform1i("uStrength", strength);
}

void SkinMapBeauty::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    if (!work_[0] || work_[0]->width() != w || work_[0]->height() != h) {
        auto make = [&](std::unique_ptr<Texture>& t) {
            t = std::make_unique<Texture>(ctx, GL_TEXTURE_2D);
            t->create(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        };
        for (int i = 0; i < workCount_; ++i) make(work_[i]);
        for (auto& t : skin_) make(t);
        current_ = 0;
        DrawPass(ctx, skinInit_, skin_[0].get(), [&](Program& p) {
            p.setUniformTexture("uTexture0", 0, uv->textureID(), GL_TEXTURE_2D);
            skinConstants(p);
        });
    }
    // The update reads the map of the previous frame and writes the other.
    Texture* previous = skin_[current_].get();
    current_ ^= 1;
    DrawPass(ctx, skinUpdate_, skin_[current_].get(), [&](Program& p) {
        p.setUniformTexture("uTexture0", 0, uv->textureID(), GL_TEXTURE_2D);
        p.setUniformTexture("skinMap", 1, previous->textureID(), GL_TEXTURE_2D);
        skinConstants(p);
    });
    TexturePool* pool = ctx->texturePool();
    Texture* rgb = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    ctx->nv12ToRGB(y, uv, rgb);
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    finish(Frame{y, uv, rgb, out, isDebug() ? debug : nullptr, w, h});
    pool->releaseTextureOccupied(rgb);
}

BeautyFilter7::BeautyFilter7() : SkinMapBeauty(kPasses7, 3, 2) { InsertParams(*this, kParams7, params_); }

void BeautyFilter7::finish(const Frame& f) {
    Context* ctx = context();
    auto p = [&](int i) { return value(params_[i]); };
    guided0(f, p(4), p(5));
    DrawPass(ctx, pass(1), work(1), [&](Program& s) {
        guided1Inputs(s, f, p(4), p(5), p(6), static_cast<int>(p(2)));
        s.setUniformTexture("uSkinMap", 3, skinMap()->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uLip", p(7));
        s.setUniform1f("uWhiteness", p(1));
    });
    if (f.debug) {
        // The copy draws at the debug texture's size; the merge at the frame's.
        ctx->copyTexture(work(1), f.debug);
        glViewport(0, 0, f.width, f.height);
    }
    DrawPass(ctx, pass(2), f.out, [&](Program& s) {
        s.setUniformTexture("uBlurTexture", 0, work(1)->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uRootTexture", 1, f.rgb->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTextureSkin", 3, skinMap()->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uOpacity", p(0));
    });
}

BeautyFilter8::BeautyFilter8() : SkinMapBeauty(kPasses8, 5, 3) { InsertParams(*this, kParams8, params_); }

void BeautyFilter8::finish(const Frame& f) {
    Context* ctx = context();
    auto p = [&](int i) { return value(params_[i]); };
    guided0(f, p(4), p(5));
    DrawPass(ctx, pass(1), work(1), [&](Program& s) { guided1Inputs(s, f, p(4), p(5), p(6), static_cast<int>(p(3))); });
    DrawPass(ctx, pass(3), work(0), [&](Program& s) {
        s.setUniformTexture("uRootTexture", 0, f.rgb->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uBlurTexture", 1, work(1)->textureID(), GL_TEXTURE_2D);
    });
    DrawPass(ctx, pass(2), work(2), [&](Program& s) {
        s.setUniformTexture("inputImageTexture", 0, work(0)->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("texelWidthOffset", p(2) / static_cast<float>(f.width));
        s.setUniform1f("texelHeightOffset", p(2) / static_cast<float>(f.height));
    });
    DrawPass(ctx, pass(4), f.out, [&](Program& s) {
        s.setUniformTexture("uHighpassTexture", 0, work(2)->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uRootTexture", 1, f.rgb->textureID(), GL_TEXTURE_2D);
        s.setUniformTexture("uTextureSkin", 3, skinMap()->textureID(), GL_TEXTURE_2D);
        s.setUniform1f("uOpacity", p(0));
    });
    if (f.debug) ctx->copyTexture(work(1), f.debug);
}

}  // namespace SaffraFilter
