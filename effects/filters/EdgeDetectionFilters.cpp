#include "effects/filters/EdgeDetectionFilters.h"

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

void DrawLuminance(Context* context, Program* pass, Texture* in, Texture* target) {
    BeginPass(context, pass, target);
    BindTexture(pass, "uTexture0", 0, in);
    DrawQuad(context, pass);
}

void DrawTexelPass(Context* context, Program* pass, Texture* in, Texture* target, float w, float h) {
    BeginPass(context, pass, target);
    if (pass == nullptr) return;
    BindTexture(pass, "uTexture0", 0, in);
    pass->setUniform1f("uTexelWidth", w);
    pass->setUniform1f("uTexelHeight", h);
    DrawQuad(context, pass);
}

void DrawSobel(Context* context, Program* pass, Texture* in, Texture* target, float w, float h, float strength,
               float weight) {
    BeginPass(context, pass, target);
    if (pass == nullptr) return;
    BindTexture(pass, "uTexture0", 0, in);
    pass->setUniform1f("uTexelWidth", w);
    pass->setUniform1f("uTexelHeight", h);
    pass->setUniform1f("uEdgeStrength", strength);
    pass->setUniform1f("uWeightFactor", weight);
    DrawQuad(context, pass);
}

void DrawSuppression(Context* context, Program* pass, Texture* in, Texture* target, float w, float h) {
    BeginPass(context, pass, target);
    if (pass == nullptr) return;
    BindTexture(pass, "uTexture0", 0, in);
    pass->setUniform1f("uTexelWidth", w);
    pass->setUniform1f("uTexelHeight", h);
    pass->setUniform1f("uUpperThreshold", 0.5f);
    pass->setUniform1f("uLowerThreshold", 0.1f);
    DrawQuad(context, pass);
}

SF_DEFINE_FILTER_FACTORY(CannyEdgeDetectionFilter)
SF_DEFINE_FILTER_FACTORY(DirectionalSobelEdgeDetectionFilter)
SF_DEFINE_FILTER_FACTORY(LaplacianEdgeDetectionFilter)
SF_DEFINE_FILTER_FACTORY(HarrisCornerDetectionFilter)

CannyEdgeDetectionFilter::CannyEdgeDetectionFilter() {
    edgeStrength_ = insertParamf("edgeStrength", 0.1f, 2, 1, 1);
    weightFactor_ = insertParamf("weightFactor", 1, 2, 2, 2);
    texelWidth_ = insertParamf("texelWidth", 0.1f, 20, 1, 1);
    texelHeight_ = insertParamf("texelHeight", 0.1f, 20, 1, 1);
}

void CannyEdgeDetectionFilter::initRenderer() {
    Context* c = context();
    luminance_ = c->shaderPass("luminance_pass");
    gauss0_ = c->shaderPass("beauty5_gauss0_pass");
    gauss1_ = c->shaderPass("beauty5_gauss1_pass");
    sobel_ = c->shaderPass("sobeledgedetection_pass");
    suppression_ = c->shaderPass("directionalnonmaximumsuppression_pass");
    inclusion_ = c->shaderPass("weakpixelinclusion_pass");
}

void CannyEdgeDetectionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const int W = out->width(), H = out->height();
    PooledTextures t(c, W, H, 2);
    const float tw = paramf(texelWidth_)->val / static_cast<float>(W);
    const float th = paramf(texelHeight_)->val / static_cast<float>(H);
    DrawLuminance(c, luminance_, in, t[0]);
    DrawLuminance(c, gauss0_, t[0], t[1]);
    DrawLuminance(c, gauss1_, t[1], t[0]);
    DrawSobel(c, sobel_, t[0], t[1], tw, th, paramf(edgeStrength_)->val, paramf(weightFactor_)->val);
    DrawSuppression(c, suppression_, t[1], t[0], tw, th);
    DrawTexelPass(c, inclusion_, t[0], out, tw, th);
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

DirectionalSobelEdgeDetectionFilter::DirectionalSobelEdgeDetectionFilter() {
    texelWidth_ = insertParamf("texelWidth", 0.1f, 20, 1, 1);
    texelHeight_ = insertParamf("texelHeight", 0.1f, 20, 1, 1);
}

void DirectionalSobelEdgeDetectionFilter::initRenderer() {
    luminance_ = context()->shaderPass("luminance_pass");
    sobel_ = context()->shaderPass("directional_sobeledgedetection_pass");
}

void DirectionalSobelEdgeDetectionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    PooledTextures t(c, out->width(), out->height(), 1);
    DrawLuminance(c, luminance_, in, t[0]);
    DrawTexelPass(c, sobel_, t[0], out, paramf(texelWidth_)->val / static_cast<float>(out->width()),
                  paramf(texelHeight_)->val / static_cast<float>(out->height()));
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

void LaplacianEdgeDetectionFilter::initRenderer() {
    luminance_ = context()->shaderPass("luminance_pass");
    laplacian_ = context()->shaderPass("laplacianedgedetection_pass");
}

void LaplacianEdgeDetectionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    PooledTextures t(c, out->width(), out->height(), 1);
    DrawLuminance(c, luminance_, in, t[0]);
    DrawTexelPass(c, laplacian_, t[0], out, 1.0f / static_cast<float>(out->width()),
                  1.0f / static_cast<float>(out->height()));
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

HarrisCornerDetectionFilter::HarrisCornerDetectionFilter() { sensitivity_ = insertParamf("Sensitivity", 0, 20, 5, 5); }

void HarrisCornerDetectionFilter::initRenderer() { harris_ = context()->shaderPass("harriscornerdetection_pass"); }

void HarrisCornerDetectionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    BeginPass(context(), harris_, out);
    if (harris_ != nullptr) {
        BindTexture(harris_, "uInputImageTexture", 0, in);
        harris_->setUniform1f("uSensitivity", paramf(sensitivity_)->val);
        DrawQuad(context(), harris_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
}

}  // namespace SaffraFilter
