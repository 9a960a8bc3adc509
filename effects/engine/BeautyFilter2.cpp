#include "effects/engine/BeautyFilter2.h"

#include <atomic>
#include <cmath>

#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "platform/opengl/GLContext.h"

namespace SaffraFilter {

namespace {

std::atomic<BeautyFilter2::Renderer> chosenRenderer{BeautyFilter2::Renderer::Automatic};

}  // namespace

void BeautyFilter2::setRenderer(Renderer renderer) { chosenRenderer = renderer; }

BeautyFilter2::Renderer BeautyFilter2::renderer() { return chosenRenderer; }

BeautyFilter2::BeautyFilter2() {
    opacity_ = insertParamf("Opacity", 0.1f, 1.0f, 0.9f, 0.9f);
    whiteness_ = insertParamf("Whiteness", 0.0f, 1.5f, 0.7f, 0.7f);
    gaussSize_ = insertParamf("GaussSize", 0.1f, 10.0f, 0.65f, 0.65f);
    radius_ = insertParamf("Raduis", 0.1f, 20.0f, 3.26775f, 3.26775f);
    step_ = insertParamf("Step", 0.1f, 10.0f, 5.36653f, 5.36653f);
    eps_ = insertParamf("Eps", 0.00001f, 0.01f, 0.002905f, 0.002905f);
    strength_ = insertParamf("Strength", 1.0f, 5.0f, 5.0f, 5.0f);
    param0_ = insertParamf("Param0", 0.0f, 1.5f, 0.33f, 0.33f);
    param1_ = insertParamf("Param1", 0.0f, 1.5f, 0.39f, 0.39f);
    skinBlurSize_ = insertParamf("SkinBlurSize", 1.0f, 10.0f, 2.362857f, 2.362857f);
    softenLevel_ = insertParamf("SoftenLevel", 0.0f, 50.0f, 10.0f, 10.0f);
}

BeautyFilter2::~BeautyFilter2() { releaseWorkTextures(); }

BaseFilter* BeautyFilter2::createBeautyFilter2() { return new BeautyFilter2(); }

void BeautyFilter2::destroyBeautyFilter2(BaseFilter* filter) {
    auto* self = dynamic_cast<BeautyFilter2*>(filter);
    if (self == nullptr) return;
    self->tearDown();
    delete self;
}

void BeautyFilter2::initRenderer() {
    Context* ctx = context();
    blur0_ = ctx->shaderPass("beauty2_blur0_pass");
    blur1_ = ctx->shaderPass("beauty2_blur1_pass");
    blur2_ = ctx->shaderPass("beauty2_blur2_pass");
    guided0_ = ctx->shaderPass("beauty2_guided0_pass");
    guided1_ = ctx->shaderPass("beauty2_guided1_pass");
    gauss0_ = ctx->shaderPass("beauty2_gauss0_pass");
    gauss1_ = ctx->shaderPass("beauty2_gauss1_pass");
    copy_ = ctx->shaderPass("copy_pass");
    switch (chosenRenderer.load()) {
        case Renderer::Gpu:
            onCpu_ = false;
            break;
        case Renderer::Cpu:
            onCpu_ = true;
            break;
        case Renderer::Automatic: {
            const char* name = ctx->glChecker() ? ctx->glChecker()->getRenderer() : nullptr;
            onCpu_ = name != nullptr && platform::isSoftwareGlRenderer(name);
            break;
        }
    }
}

void BeautyFilter2::releaseWorkTextures() {
    cpuIn_ = {};
    cpuOut_ = {};
    if (a_) a_->decRef();
    if (b_) b_->decRef();
    a_ = b_ = nullptr;
}

void BeautyFilter2::tearDown() {
    // The passes are the context's and stay valid: they are fetched once,
    // at the first frame, and a frame after this one makes only the work
    // textures anew.
    releaseWorkTextures();
}

void BeautyFilter2::ensureWorkTextures(int width, int height) {
    if (a_ && b_ && a_->width() == width && a_->height() == height) return;
    releaseWorkTextures();
    a_ = new Texture(context(), GL_TEXTURE_2D);
    a_->create(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    b_ = new Texture(context(), GL_TEXTURE_2D);
    b_->create(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
}

namespace {
// Attaches the target and makes the pass current.
void begin(Context* ctx, Program* pass, Texture* target) {
    target->bindFBO(ctx->sharedFrameBufferID());
    if (pass) pass->use();
}
}  // namespace

bool BeautyFilter2::applyOnCpu(Texture* in, Texture* out) {
    const int w = out->width(), h = out->height();
    // A scaled input, or textures of another kind, take the GL chain.
    if (in->width() != w || in->height() != h || in->target() != GL_TEXTURE_2D || out->target() != GL_TEXTURE_2D)
        return false;
    BeautyCpuParameters p;
    p.opacity = paramf(opacity_)->val;
    p.whiteness = paramf(whiteness_)->val;
    p.gaussSize = paramf(gaussSize_)->val;
    p.radius = paramf(radius_)->val;
    p.step = paramf(step_)->val;
    p.eps = paramf(eps_)->val;
    const float strength = paramf(strength_)->val;
    if (!BeautyCpuRenderer::accepts(p) || !(std::fabs(strength) <= 64.0f)) return false;
    p.strength = static_cast<int>(strength);
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    if (cpuIn_.size() != bytes) {
        cpuIn_.assign(bytes, 0);
        cpuOut_.assign(bytes, 0);
    }
    // The caller's pixel transfer state is its own: tightly packed rows in
    // client memory for the two transfers here, then put back.
    GLint pack[5] = {}, unpack[5] = {};
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack[0]);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &pack[1]);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &pack[2]);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &pack[3]);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack[4]);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack[0]);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack[1]);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack[2]);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack[3]);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack[4]);
    auto transferState = [](GLenum buffer, GLenum alignment, GLenum rowLength, GLenum skipRows, GLenum skipPixels,
                            const GLint* v) {
        glBindBuffer(buffer, static_cast<GLuint>(v[4]));
        glPixelStorei(alignment, v[0]);
        glPixelStorei(rowLength, v[1]);
        glPixelStorei(skipRows, v[2]);
        glPixelStorei(skipPixels, v[3]);
    };
    const GLint packed[5] = {4, 0, 0, 0, 0};
    transferState(GL_PIXEL_PACK_BUFFER, GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                  packed);
    transferState(GL_PIXEL_UNPACK_BUFFER, GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                  GL_UNPACK_SKIP_PIXELS, packed);

    in->bindFBO(context()->sharedFrameBufferID());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, cpuIn_.data());
    cpu_.render(cpuIn_.data(), cpuOut_.data(), w, h, p);
    glBindTexture(GL_TEXTURE_2D, out->textureID());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, cpuOut_.data());

    transferState(GL_PIXEL_PACK_BUFFER, GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                  pack);
    transferState(GL_PIXEL_UNPACK_BUFFER, GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                  GL_UNPACK_SKIP_PIXELS, unpack);
    return true;
}

void BeautyFilter2::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    QuadRender* quad = ctx->sharedQuadRender();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    // The debug picture is the GL chain's intermediate: asked for, the GL
    // chain runs.
    if (onCpu_ && !(isDebug() && debug != nullptr) && applyOnCpu(in, out)) return;
    ensureWorkTextures(w, h);
    ctx->prepareFullScreenDraw();
    glViewport(0, 0, w, h);
    const float radius = paramf(radius_)->val;
    const float step = paramf(step_)->val;

    begin(ctx, guided0_, a_);
    if (guided0_) {
        guided0_->setUniformTexture("uTextureY", 1, in->textureID(), GL_TEXTURE_2D);
        guided0_->setUniform1f("uBlurRadius", radius);
        guided0_->setUniform1f("uStep", step / static_cast<float>(w));
        quad->draw(guided0_, false);
    }

    begin(ctx, guided1_, b_);
    if (guided1_) {
        guided1_->setUniformTexture("uTexture0", 0, a_->textureID(), GL_TEXTURE_2D);
        guided1_->setUniform1f("uBlurRadius", radius);
        guided1_->setUniform1f("uStep", step / static_cast<float>(h));
        guided1_->setUniform1f("uEps", paramf(eps_)->val);
        guided1_->setUniform1i("uStrength", static_cast<int>(paramf(strength_)->val));
        quad->draw(guided1_, false);
    }

    const float gauss = paramf(gaussSize_)->val;
    begin(ctx, gauss0_, a_);
    if (gauss0_) {
        gauss0_->setUniformTexture("uTexture0", 0, b_->textureID(), GL_TEXTURE_2D);
        gauss0_->setUniform1f("uGaussSize", gauss / static_cast<float>(w));
        quad->draw(gauss0_, false);
    }

    begin(ctx, gauss1_, out);
    if (gauss1_) {
        gauss1_->setUniformTexture("uTexture0", 0, a_->textureID(), GL_TEXTURE_2D);
        gauss1_->setUniformTexture("uTexture1", 1, in->textureID(), GL_TEXTURE_2D);
        gauss1_->setUniform1f("uGaussSize", gauss / static_cast<float>(h));
        gauss1_->setUniform1f("uWhiteness", paramf(whiteness_)->val);
        gauss1_->setUniform1f("uOpacity", paramf(opacity_)->val);
        quad->draw(gauss1_, false);
    }

    // The debug pass draws like the others, at the frame's size: a debug
    // texture of another size holds the detail layer unscaled in its corner.
    if (isDebug() && debug != nullptr && copy_ != nullptr) {
        begin(ctx, copy_, debug);
        copy_->setUniformTexture("uTexture0", 0, b_->textureID(), GL_TEXTURE_2D);
        quad->draw(copy_, false);
    }
}

void BeautyFilter2::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    prepare();
    Context* ctx = context();
    QuadRender* quad = ctx->sharedQuadRender();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0) return;
    ensureWorkTextures(w, h);
    TexturePool* pool = ctx->texturePool();
    Texture* t = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    ctx->prepareFullScreenDraw();
    ctx->nv12ToRGB(y, uv, t);
    glViewport(0, 0, w, h);
    const float e = paramf(whiteness_)->val;

    begin(ctx, blur0_, b_);
    if (blur0_) {
        blur0_->setUniformTexture("inputImageTexture", 0, t->textureID(), GL_TEXTURE_2D);
        blur0_->setUniform1f("eyesDistanceRatio", e);
        quad->draw(blur0_, false);
    }

    begin(ctx, blur1_, a_);
    if (blur1_) {
        blur1_->setUniformTexture("inputImageTexture", 0, t->textureID(), GL_TEXTURE_2D);
        blur1_->setUniformTexture("inputImageTexture2", 1, b_->textureID(), GL_TEXTURE_2D);
        blur1_->setUniform1f("eyesDistanceRatio", e);
        blur1_->setUniform1f("softenLevel", paramf(softenLevel_)->val);
        quad->draw(blur1_, false);
    }

    begin(ctx, blur2_, out);
    if (blur2_) {
        blur2_->setUniformTexture("inputImageTexture", 0, a_->textureID(), GL_TEXTURE_2D);
        blur2_->setUniformTexture("inputImageTexture2", 1, t->textureID(), GL_TEXTURE_2D);
        blur2_->setUniform1f("eyesDistanceRatio", e);
        quad->draw(blur2_, false);
    }

    if (isDebug() && debug != nullptr) ctx->copyTexture(a_, debug);
    pool->releaseTextureOccupied(t);
}

}  // namespace SaffraFilter
