#include "effects/filters/MotionFilters.h"

#include <cmath>
#include <cstring>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(BokehBlurFilter)
SF_DEFINE_FILTER_FACTORY(BrowseFilter)
SF_DEFINE_FILTER_FACTORY(ComponentMoveFilter)
SF_DEFINE_FILTER_FACTORY(DistortionShakeFilter)
SF_DEFINE_FILTER_FACTORY(GlassSphereFilter)

BokehBlurFilter::BokehBlurFilter() {
    blurRadius_ = insertParamf("BlurRadius", 6, 20, 10, 10);
    clearRadius_ = insertParamf("ClearRadius", 0, 0.5f, 0.15f, 0.15f);
    pow_ = insertParamf("Pow", 0.2f, 1, 0.4f, 0.4f);
}

void BokehBlurFilter::initRenderer() {
    blur_ = context()->shaderPass("gaussianblur_pass");
    range_ = context()->shaderPass("blurrange_pass");
}

void BokehBlurFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const int W = out->width(), H = out->height();
    PooledTextures t(c, W, H, 2);
    SeparableGaussianBlur(c, blur_, in, t[0], t[1], 1.0f / static_cast<float>(W), 1.0f / static_cast<float>(H),
                          static_cast<int>(paramf(blurRadius_)->val), 1, 1.0f);
    BeginPass(c, range_, out);
    if (range_ != nullptr) {
        const float aspect = static_cast<float>(W) / static_cast<float>(H);
        BindTexture(range_, "uTexture0", 0, in);
        BindTexture(range_, "uTexture1", 1, t[1]);
        range_->setUniform1f("uAspectRatio", aspect);
        range_->setUniform2f("uClearCenter", aspect * 0.5f, 0.5f);
        range_->setUniform1f("uClearRadius", paramf(clearRadius_)->val);
        range_->setUniform1f("uPow", paramf(pow_)->val);
        DrawQuad(c, range_);
    }
    if (isDebug() && debug != nullptr) c->copyTexture(t[1], debug);
}

void ModeFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&mode_, data, sizeof mode_);
    makeDirty();
}

// The four bytes of the mode go out whole: every caller gives room for them.
void ModeFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &mode_, sizeof mode_);
}

BrowseFilter::BrowseFilter() { interval_ = insertParamf("Interval", 10, 5000, 1000, 1000); }
void BrowseFilter::initRenderer() { program_ = context()->shaderPass("browse_pass"); }

void BrowseFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    const float t = static_cast<float>(filterTimestamp());
    const float ratio = t / paramf(interval_)->val;
    const float percent = ratio - std::floor(ratio);
    BeginPass(context(), program_, out);
    if (program_ != nullptr) {
        BindTexture(program_, "uTexture0", 0, in);
        program_->setUniform1f("uPercent", std::isfinite(percent) ? percent : 0.0f);
        program_->setUniform1i("uBrowseMode", mode_);
        DrawQuad(context(), program_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
}

std::string BrowseFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty,
                            [this](Archive& a) { a.writeUInt32("browseMode", static_cast<uint32_t>(mode_)); });
}

// The mode is read even from a description the base keys refuse (they log
// the type mismatch themselves); the answer is 0 either way.
int BrowseFilter::readObject(const std::string& json) {
    ReadWithExtData(
        *this, json, [this](Archive& a) { mode_ = static_cast<int32_t>(a.readUInt32("browseMode", 0)); },
        [this] { mode_ = 0; }, true);
    return 0;
}

ComponentMoveFilter::ComponentMoveFilter() {
    interval_ = insertParamf("Interval", 10, 5000, 500, 500);
    xOffset_ = insertParamf("Xoffset", -200, 200, -100, -100);
    yOffset_ = insertParamf("Yoffset", -200, 200, 100, 100);
}
void ComponentMoveFilter::initRenderer() { program_ = context()->shaderPass("componentmove_pass"); }

void ComponentMoveFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    const float t = static_cast<float>(static_cast<uint32_t>(filterTimestamp()));
    const float s = std::sin(t / paramf(interval_)->val);
    const float percent = mode_ == 0 ? s : 1.0f;
    BeginPass(context(), program_, out);
    if (program_ != nullptr) {
        BindTexture(program_, "uTexture0", 0, in);
        program_->setUniform1f("uPercent", std::isfinite(percent) ? percent : 0.0f);
        program_->setUniform1f("uXoffset", paramf(xOffset_)->val / static_cast<float>(out->width()));
        program_->setUniform1f("uYoffset", paramf(yOffset_)->val / static_cast<float>(out->height()));
        DrawQuad(context(), program_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
}

std::string ComponentMoveFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty,
                            [this](Archive& a) { a.writeUInt32("variableMode", static_cast<uint32_t>(mode_)); });
}

int ComponentMoveFilter::readObject(const std::string& json) {
    ReadWithExtData(
        *this, json, [this](Archive& a) { mode_ = static_cast<int32_t>(a.readUInt32("variableMode", 0)); }, {}, true);
    return 0;
}

DistortionShakeFilter::DistortionShakeFilter() {
    intervalParam_ = insertParamf("Interval", 100, 5000, 1000, 1000);
    shakeTime_ = insertParamf("ShakeTime", 50, 1000, 200, 200);
    amplitude_ = insertParamf("Amplitude", 0.1f, 0.5f, 0.15f, 0.15f);
}
void DistortionShakeFilter::initRenderer() { program_ = context()->shaderPass("distortionshake_pass"); }

void DistortionShakeFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    const uint64_t t = filterTimestamp();
    const float iv = paramf(intervalParam_)->val, sv = paramf(shakeTime_)->val;
    const uint64_t I = iv > 0 ? static_cast<uint64_t>(iv) : 0;
    const uint64_t S = sv > 0 ? static_cast<uint64_t>(sv) : 0;
    if (I != interval_) {
        interval_ = I;
        cycleStart_ = t;
    } else if (cycleStart_ == 0 || cycleStart_ > t) {
        cycleStart_ = t;
    }
    if (t < cycleStart_ + I) {
        context()->copyTexture(in, out);
    } else if (t < cycleStart_ + I + S && program_ != nullptr) {
        BeginPass(context(), program_, out);
        BindTexture(program_, "uTexture0", 0, in);
        program_->setUniform1f("uTime", static_cast<float>(std::sin(static_cast<double>(t))));
        program_->setUniform1f("uAmplitude", paramf(amplitude_)->val);
        DrawQuad(context(), program_);
    } else {
        context()->copyTexture(in, out);
        cycleStart_ = t;
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
}

GlassSphereFilter::GlassSphereFilter() {
    radius_ = insertParamf("Radius", 0.1f, 1, 0.2f, 0.2f);
    refractiveIndex_ = insertParamf("RefractiveIndex", 0.01f, 4, 0.5f, 0.5f);
}
void GlassSphereFilter::initRenderer() { program_ = context()->shaderPass("glass_sphere_pass"); }

void GlassSphereFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    BeginPass(context(), program_, out);
    if (program_ != nullptr) {
        BindTexture(program_, "uInputImageTexture", 0, in);
        program_->setUniform2f("uCenter", 0.5f, 0.5f);
        program_->setUniform1f("uRadius", paramf(radius_)->val);
        program_->setUniform1f("uRefractiveIndex", paramf(refractiveIndex_)->val);
        program_->setUniform1f("uAspectRatio", static_cast<float>(out->height()) / static_cast<float>(out->width()));
        DrawQuad(context(), program_);
    }
    if (isDebug() && debug != nullptr) context()->copyTexture(out, debug);
}

}  // namespace SaffraFilter
