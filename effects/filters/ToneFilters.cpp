#include "effects/filters/ToneFilters.h"

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(HighLightShadowFilter)
SF_DEFINE_FILTER_FACTORY(HighLightShadowTintFilter)
SF_DEFINE_FILTER_FACTORY(ColorPackingFilter)
SF_DEFINE_FILTER_FACTORY(CopyFilter)

HighLightShadowFilter::HighLightShadowFilter() {
    shadows_ = insertParamf("ShadowsIntensity", 0, 1, 0, 0);
    highlights_ = insertParamf("HighlightsIntensity", 0, 1, 1, 1);
}
void HighLightShadowFilter::initRenderer() { program_ = context()->shaderPass("highlightshadow_pass"); }
void HighLightShadowFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    BeginPass(context(), program_, out);
    if (program_ != nullptr) {
        BindTexture(program_, "uInputImageTexture", 0, in);
        program_->setUniform1f("uShadows", paramf(shadows_)->val);
        program_->setUniform1f("uHighlights", paramf(highlights_)->val);
        DrawQuad(context(), program_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
}

HighLightShadowTintFilter::HighLightShadowTintFilter() {
    shadowTint_ = insertParamf("ShadowTintIntensity", 0, 1, 0, 0);
    highlightTint_ = insertParamf("HighlightTintIntensity", 0, 1, 0, 0);
}
void HighLightShadowTintFilter::initRenderer() { program_ = context()->shaderPass("highlightshadowtint_pass"); }
void HighLightShadowTintFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    BeginPass(context(), program_, out);
    if (program_ != nullptr) {
        BindTexture(program_, "uInputImageTexture", 0, in);
        program_->setUniform1f("uShadowTintIntensity", paramf(shadowTint_)->val);
        program_->setUniform1f("uHighlightTintIntensity", paramf(highlightTint_)->val);
        program_->setUniform4f("uShadowTintColor", 1, 0, 0, 1);
        program_->setUniform4f("uHighlightTintColor", 0, 0, 1, 1);
        DrawQuad(context(), program_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
}

ColorPackingFilter::ColorPackingFilter() {
    texelWidth_ = insertParamf("texelWidth", 0.1f, 20, 0.5f, 0.5f);
    texelHeight_ = insertParamf("texelHeight", 0.1f, 20, 0.5f, 0.5f);
}
void ColorPackingFilter::initRenderer() { program_ = context()->shaderPass("colorpacking_pass"); }
void ColorPackingFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    BeginPass(context(), program_, out);
    if (program_ != nullptr) {
        BindTexture(program_, "uTexture0", 0, in);
        program_->setUniform1f("uTexelWidth", paramf(texelWidth_)->val / static_cast<float>(out->width()));
        program_->setUniform1f("uTexelHeight", paramf(texelHeight_)->val / static_cast<float>(out->height()));
        DrawQuad(context(), program_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(out, debug);
}

void CopyFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    context()->copyTexture(in, out);
}

}  // namespace SaffraFilter
