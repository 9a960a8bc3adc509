#include "effects/catalogue/BlurFilters.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(MaskBlurFilter)
SF_DEFINE_FILTER_FACTORY(MotionBlurFilter)
SF_DEFINE_FILTER_FACTORY(SpiralBlurFilter)
SF_DEFINE_FILTER_FACTORY(ZoomBlurFilter)
SF_DEFINE_FILTER_FACTORY(TranslationBlurFilter)
SF_DEFINE_FILTER_FACTORY(UnsharpMaskFilter)
SF_DEFINE_FILTER_FACTORY(SoftGlowFilter)

namespace {

// The draw of a blur with one program, in -> out: in one round, or in two
// through a pooled texture of the output's size, the source bound to
// sampler on unit 0 each round; round(i) sets the other uniforms of round
// i. The viewport and blending are set once for both rounds. A missing
// program copies in to out instead, and the answer is false.
bool DrawBlurRounds(Context* c, Program* p, const char* sampler, int rounds, Texture* in, Texture* out,
                    const std::function<void(int)>& round) {
    if (CopiedForMissingPass(c, in, out, {p})) return false;
    BeginFrame(out->width(), out->height());
    if (rounds == 1) {
        BindPass(c, p, out);
        BindTexture(p, sampler, 0, in);
        round(0);
        DrawQuad(c, p);
        return true;
    }
    PooledTextures t(c, out->width(), out->height(), 1);
    TwoRounds(c, p, sampler, in, t[0], out, round);
    return true;
}

// "gaussianblur_pass" across (in -> across, step (dx, 0)) and then down
// (across -> target, step (0, dy)), in texture units; size taps each side,
// step texels apart, spread by width. Viewport and blending are the
// caller's.
void GaussianRounds(Context* c, Program* p, Texture* in, Texture* across, Texture* target, float dx, float dy, int size,
                    int step, float width) {
    TwoRounds(c, p, "uTexture0", in, across, target, [&](int i) {
        p->setUniform2f("uDirection", i == 0 ? dx : 0, i == 0 ? 0 : dy);
        p->setUniform1i("uBlurSize", size);
        p->setUniform1i("uBlurStep", step);
        p->setUniform1f("uBlurWidth", width);
    });
}

}  // namespace

// ------------------------------------------------------------- MaskBlur

class MaskBlurFilterPrivate {
public:
    explicit MaskBlurFilterPrivate(MaskBlurFilter* o) : owner(o) {}
    MaskBlurFilter* owner;
    Program* blur = nullptr;
    int blurRadius, blurStep, widthOffset, heightOffset, blurWidth;
};

MaskBlurFilter::MaskBlurFilter() : d_(new MaskBlurFilterPrivate(this)) {
    d_->blurRadius = insertParamf("BlurRadius", 0, 6, 5, 5);
    d_->blurStep = insertParamf("BlurStep", 1, 3, 1, 1);
    d_->widthOffset = insertParamf("WidthOffset", 1, 5, 1, 1);
    d_->heightOffset = insertParamf("HeightOffset", 1, 5, 1, 1);
    d_->blurWidth = insertParamf("BlurWidth", 1, 5, 1, 1);
}
MaskBlurFilter::~MaskBlurFilter() = default;

void MaskBlurFilter::initRenderer() { d_->blur = context()->shaderPass("gaussianblur_pass"); }

void MaskBlurFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const int w = out->width() / 2, h = out->height() / 2;
    const int r = TruncatedInt(paramf(d_->blurRadius)->val);
    Program* p = d_->blur;
    // A radius below one (parameters are not held to their range) blurs
    // nothing: the frame goes through whole, not through the half-size round.
    if (r <= 0 || p == nullptr || w < 1 || h < 1) {
        c->copyTexture(in, out);
        return;
    }
    PooledTextures t(c, w, h, 2);
    // Both rounds at half size.
    BeginFrame(w, h);
    GaussianRounds(c, p, in, t[0], t[1], paramf(d_->widthOffset)->val / static_cast<float>(w),
                   paramf(d_->heightOffset)->val / static_cast<float>(h), r, StepOf(paramf(d_->blurStep)->val),
                   paramf(d_->blurWidth)->val);
    c->copyTexture(t[1], out);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

// ------------------------------------------------------------- MotionBlur

class MotionBlurFilterPrivate {
public:
    explicit MotionBlurFilterPrivate(MotionBlurFilter* o) : owner(o) {}
    MotionBlurFilter* owner;
    Program* blur = nullptr;
    int radius, angle;
    // The step between taps for an output of width x height.
    void recalculateTexelOffsets(int width, int height) {
        const double a = static_cast<double>(owner->paramf(angle)->val * 3.1415927f / 180.0f);
        const float r = owner->paramf(radius)->val;
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        const float x = static_cast<float>(r * std::sin(a) * aspect / height);
        const float y = static_cast<float>(r * std::cos(a) / height);
        blur->setUniform2f("uDirectionalTexelStep", x, y);
    }
};

MotionBlurFilter::MotionBlurFilter() : d_(new MotionBlurFilterPrivate(this)) {
    d_->radius = insertParamf("Radius", 0.1f, 10, 2.5f, 2.5f);
    d_->angle = insertParamf("Angle", 0, 180, 0, 0);
}
MotionBlurFilter::~MotionBlurFilter() = default;

void MotionBlurFilter::initRenderer() { d_->blur = context()->shaderPass("motionblur_pass"); }

void MotionBlurFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    const bool drawn = DrawBlurRounds(context(), d_->blur, "uInputImageTexture", 1, in, out,
                                      [&](int) { d_->recalculateTexelOffsets(out->width(), out->height()); });
    if (drawn && isDebug() && debug != nullptr) context()->copyTexture(out, debug);
}

// ------------------------------------------------------------- SpiralBlur

class SpiralBlurFilterPrivate {
public:
    explicit SpiralBlurFilterPrivate(SpiralBlurFilter* o) : owner(o) {}
    SpiralBlurFilter* owner;
    Program* blur = nullptr;
    int blurSize, angleStep, radius, pow;
};

SpiralBlurFilter::SpiralBlurFilter() : d_(new SpiralBlurFilterPrivate(this)) {
    d_->blurSize = insertParamf("BlurSize", 3, 50, 5, 5);
    d_->angleStep = insertParamf("AngleStep", 0, 0.02f, 0.01f, 0.01f);
    d_->radius = insertParamf("Radius", 0, 0.5f, 0.2f, 0.2f);
    d_->pow = insertParamf("Pow", 0, 1, 0.4f, 0.4f);
}
SpiralBlurFilter::~SpiralBlurFilter() = default;

void SpiralBlurFilter::initRenderer() { d_->blur = context()->shaderPass("spiralblur_pass"); }

void SpiralBlurFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Program* p = d_->blur;
    const float aspect = static_cast<float>(out->width()) / static_cast<float>(out->height());
    const float step = paramf(d_->angleStep)->val;
    const bool drawn = DrawBlurRounds(context(), p, "uInputImageTexture", 2, in, out, [&](int i) {
        p->setUniform2f("uBlurCenter", 0.5f, 0.5f);
        p->setUniform1i("uBlurSize", TruncatedInt(paramf(d_->blurSize)->val));
        p->setUniform1f("uAngle", i == 0 ? step : -step);
        p->setUniform1f("uAspectRatio", aspect);
        p->setUniform1f("uRadius", paramf(d_->radius)->val);
        p->setUniform1f("uPow", paramf(d_->pow)->val);
    });
    if (drawn && isDebug() && debug != nullptr) context()->copyTexture(out, debug);
}

// ------------------------------------------------------------- ZoomBlur

class ZoomBlurFilterPrivate {
public:
    explicit ZoomBlurFilterPrivate(ZoomBlurFilter* o) : owner(o) {}
    ZoomBlurFilter* owner;
    Program* blur = nullptr;
    int blurSize, blurStep;
};

ZoomBlurFilter::ZoomBlurFilter() : d_(new ZoomBlurFilterPrivate(this)) {
    d_->blurSize = insertParamf("BlurSize", 0.1f, 20, 1, 1);
    d_->blurStep = insertParamf("BlurStep", 0, 0.01f, 0.01f, 0.01f);
}
ZoomBlurFilter::~ZoomBlurFilter() = default;

void ZoomBlurFilter::initRenderer() { d_->blur = context()->shaderPass("zoomblur_pass"); }

void ZoomBlurFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Program* p = d_->blur;
    const bool drawn = DrawBlurRounds(context(), p, "uInputImageTexture", 1, in, out, [&](int) {
        p->setUniform2f("uBlurCenter", 0.5f, 0.5f);
        p->setUniform1f("uBlurSize", paramf(d_->blurSize)->val);
        p->setUniform1f("uBlurstep", paramf(d_->blurStep)->val);
    });
    if (drawn && isDebug() && debug != nullptr) context()->copyTexture(out, debug);
}

// ------------------------------------------------------------- TranslationBlur

class TranslationBlurFilterPrivate {
public:
    explicit TranslationBlurFilterPrivate(TranslationBlurFilter* o) : owner(o) {}
    TranslationBlurFilter* owner;
    Program* blur = nullptr;
    int pow, texelOffset, yPosition, yBlurRange;
};

TranslationBlurFilter::TranslationBlurFilter() : d_(new TranslationBlurFilterPrivate(this)) {
    d_->yPosition = insertParamf("YPosition", 0, 1, 0.5f, 0.5f);
    d_->yBlurRange = insertParamf("YBlurRange", 0, 1, 0.2f, 0.2f);
    d_->pow = insertParamf("Pow", 3, 10, 5, 5);
    d_->texelOffset = insertParamf("TexelOffset", 0.1f, 5, 3, 3);
}
TranslationBlurFilter::~TranslationBlurFilter() = default;

void TranslationBlurFilter::initRenderer() { d_->blur = context()->shaderPass("translationblur_pass"); }

void TranslationBlurFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Program* p = d_->blur;
    const float offset = paramf(d_->texelOffset)->val;
    const float steps[2][2] = {{offset / static_cast<float>(out->width()), 0},
                               {0, offset / static_cast<float>(out->height())}};
    const bool drawn = DrawBlurRounds(context(), p, "uTexture0", 2, in, out, [&](int i) {
        p->setUniform1f("uTexelWidthOffset", steps[i][0]);
        p->setUniform1f("uTexelHeightOffset", steps[i][1]);
        p->setUniform1f("uYBlurPosition", paramf(d_->yPosition)->val);
        p->setUniform1f("uYBlurRange", paramf(d_->yBlurRange)->val);
        p->setUniform1f("uPow", paramf(d_->pow)->val);
    });
    if (drawn && isDebug() && debug != nullptr) context()->copyTexture(out, debug);
}

// ------------------------------------------------------------- UnsharpMask

class UnsharpMaskFilterPrivate {
public:
    explicit UnsharpMaskFilterPrivate(UnsharpMaskFilter* o) : owner(o) {}
    UnsharpMaskFilter* owner;
    Program* boxBlur = nullptr;
    Program* sharpen = nullptr;
    int intensity, blurRadius, blurStep;
};

UnsharpMaskFilter::UnsharpMaskFilter() : d_(new UnsharpMaskFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
    d_->blurRadius = insertParamf("BlurRadius", 2, 20, 10, 10);
    d_->blurStep = insertParamf("BlurStep", 1, 8, 1, 1);
}
UnsharpMaskFilter::~UnsharpMaskFilter() = default;

void UnsharpMaskFilter::initRenderer() {
    d_->boxBlur = context()->shaderPass("boxblur_pass");
    d_->sharpen = context()->shaderPass("unsharpmask_pass");
}

void UnsharpMaskFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* blur = d_->boxBlur;
    Program* sharpen = d_->sharpen;
    if (CopiedForMissingPass(c, in, out, {blur, sharpen})) return;
    const int W = out->width(), H = out->height();
    PooledTextures t(c, W, H, 2);
    BeginFrame(W, H);
    BoxBlur(c, blur, in, t[0], t[1], W, H, TruncatedInt(paramf(d_->blurRadius)->val),
            StepOf(paramf(d_->blurStep)->val));
    BindPass(c, sharpen, out);
    BindTexture(sharpen, "uTexture0", 0, in);
    BindTexture(sharpen, "uTexture1", 1, t[1]);
    sharpen->setUniform1f("uIntensity", paramf(d_->intensity)->val);
    DrawQuad(c, sharpen);
    if (isDebug() && debug != nullptr) c->copyTexture(t[1], debug);
}

// ------------------------------------------------------------- SoftGlow

class SoftGlowFilterPrivate {
public:
    explicit SoftGlowFilterPrivate(SoftGlowFilter* o) : owner(o) {}
    SoftGlowFilter* owner;
    Program* gaussian = nullptr;
    Program* table = nullptr;
    Program* blend = nullptr;
    Texture* tableTexture = nullptr;
    int intensity, blurRadius, warmth;
    bool reload = true;
    bool tableIs64 = false;
    SoftGlowExtData ext{};
};

SoftGlowFilter::SoftGlowFilter() : d_(new SoftGlowFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
    d_->blurRadius = insertParamf("BlurRadius", 1, 20, 10, 10);
    d_->warmth = insertParamf("Warmth", 0, 1, 0, 0);
}
SoftGlowFilter::~SoftGlowFilter() = default;

bool SoftGlowFilter::hasTable() const { return d_->tableIs64; }

void SoftGlowFilter::initRenderer() {
    d_->gaussian = context()->shaderPass("gaussianblur_pass");
    d_->table = context()->shaderPass("lookupTable64_pass");
    d_->blend = context()->shaderPass("softglowblend_pass");
}

void SoftGlowFilter::onApplyParams() {
    if (!d_->reload) return;
    ReleaseTexture(d_->tableTexture);
    d_->tableTexture = LoadFilterImage(*this, FieldText(d_->ext.LUTPath), GL_LINEAR);
    d_->tableIs64 = d_->tableTexture != nullptr && d_->tableTexture->width() == 64 && d_->tableTexture->height() == 64;
    d_->reload = false;
}

void SoftGlowFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program *g = d_->gaussian, *lut = d_->table, *blend = d_->blend;
    if (!d_->tableIs64 || g == nullptr || lut == nullptr || blend == nullptr) {
        c->copyTexture(in, out);
        return;
    }
    const int W = out->width(), H = out->height();
    PooledTextures t(c, W, H, 2);
    BeginFrame(W, H);
    GaussianRounds(c, g, in, t[0], t[1], 1.0f / static_cast<float>(W), 1.0f / static_cast<float>(H),
                   TruncatedInt(paramf(d_->blurRadius)->val), 1, 1.0f);
    BindPass(c, lut, t[0]);
    BindTexture(lut, "uTextureIn", 0, t[1]);
    BindTexture(lut, "uTextureLookupTable", 1, d_->tableTexture);
    lut->setUniform1f("uIntensity", 1.0f);
    // The table pass is shared; its manual filtering is set here so the glow
    // does not depend on what another filter left in the program.
    lut->setUniform1i("uUseCustomLinearFilter", 0);
    DrawQuad(c, lut);
    BindPass(c, blend, out);
    BindTexture(blend, "uTexture0", 0, in);
    BindTexture(blend, "uTexture1", 1, t[0]);
    blend->setUniform1f("uWarmth", paramf(d_->warmth)->val);
    blend->setUniform1i("uBlendMode", static_cast<int>(d_->ext.blendMode));
    blend->setUniform1f("uIntensity", paramf(d_->intensity)->val);
    DrawQuad(c, blend);
    if (isDebug() && debug != nullptr) c->copyTexture(t[1], debug);
}

void SoftGlowFilter::tearDown() {
    ReleaseTexture(d_->tableTexture);
    d_->tableIs64 = false;
    BaseFilter::tearDown();
}

void SoftGlowFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    makeDirty();
}

void SoftGlowFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string SoftGlowFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("LUTPath", FieldText(d_->ext.LUTPath));
        a.writeUInt32("blendMode", d_->ext.blendMode);
    });
}

int SoftGlowFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        CopyText(d_->ext.LUTPath, a.readString("LUTPath", ""));
        d_->ext.blendMode = a.readUInt32("blendMode", 0);
        d_->reload = true;
        makeDirty();
    });
}

}  // namespace SaffraFilter
