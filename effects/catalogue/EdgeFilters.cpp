#include "effects/catalogue/EdgeFilters.h"

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(RobertsEdgeDetectionFilter)
SF_DEFINE_FILTER_FACTORY(SobelEdgeDetectionFilter)
SF_DEFINE_FILTER_FACTORY(SobelColorEdgeFilter)
SF_DEFINE_FILTER_FACTORY(SketchFilter)
SF_DEFINE_FILTER_FACTORY(ToonFilter)
SF_DEFINE_FILTER_FACTORY(SmoothToonFilter)

namespace {

// The frame's luminance into target; the input on `unit`.
void Luminance(Context* c, Program* p, Texture* in, Texture* target, int unit) {
    BindPass(c, p, target);
    BindTexture(p, "uTexture0", unit, in);
    DrawQuad(c, p);
}

// The 3 x 3 operator pass from source into the output with texel steps of
// tw and th pixels.
void Neighbourhood(Context* c, Program* p, Texture* source, Texture* out, float tw, float th) {
    BindPass(c, p, out);
    BindTexture(p, "uTexture0", 0, source);
    p->setUniform1f("uTexelWidth", tw / static_cast<float>(out->width()));
    p->setUniform1f("uTexelHeight", th / static_cast<float>(out->height()));
}

}  // namespace

// ------------------------------------------------------------- Roberts

class RobertsEdgeDetectionFilterPrivate {
public:
    explicit RobertsEdgeDetectionFilterPrivate(RobertsEdgeDetectionFilter* o) : owner(o) {}
    RobertsEdgeDetectionFilter* owner;
    Program* luminance = nullptr;
    Program* roberts = nullptr;
    int edgeStrength = 0;
};

RobertsEdgeDetectionFilter::RobertsEdgeDetectionFilter() : d_(new RobertsEdgeDetectionFilterPrivate(this)) {
    d_->edgeStrength = insertParamf("edgeStrength", 0.1f, 2, 1, 1);
}
RobertsEdgeDetectionFilter::~RobertsEdgeDetectionFilter() = default;

void RobertsEdgeDetectionFilter::initRenderer() {
    d_->luminance = context()->shaderPass("luminance_pass");
    d_->roberts = context()->shaderPass("robertsedgedetection_pass");
}

void RobertsEdgeDetectionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    if (CopiedForMissingPass(c, in, out, {d_->luminance, d_->roberts})) return;
    PooledTextures t(c, out->width(), out->height(), 1);
    BeginFrame(out->width(), out->height());
    Luminance(c, d_->luminance, in, t[0], 0);
    Neighbourhood(c, d_->roberts, t[0], out, 1, 1);
    d_->roberts->setUniform1f("uEdgeStrength", paramf(d_->edgeStrength)->val);
    DrawQuad(c, d_->roberts);
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

// ------------------------------------------------------------- Sobel

class SobelEdgeDetectionFilterPrivate {
public:
    explicit SobelEdgeDetectionFilterPrivate(SobelEdgeDetectionFilter* o) : owner(o) {}
    SobelEdgeDetectionFilter* owner;
    Program* luminance = nullptr;
    Program* sobel = nullptr;
    int texelWidth = 0, texelHeight = 0, edgeStrength = 0, weightFactor = 0;
};

SobelEdgeDetectionFilter::SobelEdgeDetectionFilter() : d_(new SobelEdgeDetectionFilterPrivate(this)) {
    d_->edgeStrength = insertParamf("edgeStrength", 0.1f, 2, 1, 1);
    d_->weightFactor = insertParamf("weightFactor", 1, 2, 2, 2);
    d_->texelWidth = insertParamf("texelWidth", 0.1f, 20, 1, 1);
    d_->texelHeight = insertParamf("texelHeight", 0.1f, 20, 1, 1);
}
SobelEdgeDetectionFilter::~SobelEdgeDetectionFilter() = default;

void SobelEdgeDetectionFilter::initRenderer() {
    d_->luminance = context()->shaderPass("luminance_pass");
    d_->sobel = context()->shaderPass("sobeledgedetection_pass");
}

void SobelEdgeDetectionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    if (CopiedForMissingPass(c, in, out, {d_->luminance, d_->sobel})) return;
    PooledTextures t(c, out->width(), out->height(), 1);
    BeginFrame(out->width(), out->height());
    Luminance(c, d_->luminance, in, t[0], 0);
    Neighbourhood(c, d_->sobel, t[0], out, paramf(d_->texelWidth)->val, paramf(d_->texelHeight)->val);
    d_->sobel->setUniform1f("uEdgeStrength", paramf(d_->edgeStrength)->val);
    d_->sobel->setUniform1f("uWeightFactor", paramf(d_->weightFactor)->val);
    DrawQuad(c, d_->sobel);
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

// ------------------------------------------------------------- SobelColorEdge

class SobelColorEdgeFilterPrivate {
public:
    explicit SobelColorEdgeFilterPrivate(SobelColorEdgeFilter* o) : owner(o) {}
    SobelColorEdgeFilter* owner;
    Program* program = nullptr;
    int texelWidth = 0, texelHeight = 0, edgeStrength = 0, weightFactor = 0;
};

SobelColorEdgeFilter::SobelColorEdgeFilter() : d_(new SobelColorEdgeFilterPrivate(this)) {
    d_->edgeStrength = insertParamf("EdgeStrength", 0.1f, 2, 1, 1);
    d_->weightFactor = insertParamf("WeightFactor", 1, 2, 2, 2);
    d_->texelWidth = insertParamf("TexelWidth", 0.1f, 5, 1, 1);
    d_->texelHeight = insertParamf("TexelHeight", 0.1f, 5, 1, 1);
}
SobelColorEdgeFilter::~SobelColorEdgeFilter() = default;

void SobelColorEdgeFilter::initRenderer() { d_->program = context()->shaderPass("sobelcoloredge_pass"); }

void SobelColorEdgeFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    BeginFrame(out->width(), out->height());
    Neighbourhood(c, p, in, out, paramf(d_->texelWidth)->val, paramf(d_->texelHeight)->val);
    p->setUniform1f("uEdgeStrength", paramf(d_->edgeStrength)->val);
    p->setUniform1f("uWeightFactor", paramf(d_->weightFactor)->val);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(out, debug);
}

// ------------------------------------------------------------- Sketch

class SketchFilterPrivate {
public:
    explicit SketchFilterPrivate(SketchFilter* o) : owner(o) {}
    SketchFilter* owner;
    Program* luminance = nullptr;
    Program* sketch = nullptr;
    int texelWidth = 0, texelHeight = 0, edgeStrength = 0;
};

SketchFilter::SketchFilter() : d_(new SketchFilterPrivate(this)) {
    d_->edgeStrength = insertParamf("edgeStrength", 0.1f, 2, 1, 1);
    d_->texelWidth = insertParamf("texelWidth", 0.1f, 20, 1, 1);
    d_->texelHeight = insertParamf("texelHeight", 0.1f, 20, 1, 1);
}
SketchFilter::~SketchFilter() = default;

void SketchFilter::initRenderer() {
    d_->luminance = context()->shaderPass("luminance_pass");
    d_->sketch = context()->shaderPass("sketch_pass");
}

void SketchFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    if (CopiedForMissingPass(c, in, out, {d_->luminance, d_->sketch})) return;
    PooledTextures t(c, out->width(), out->height(), 1);
    BeginFrame(out->width(), out->height());
    Luminance(c, d_->luminance, in, t[0], 1);
    Neighbourhood(c, d_->sketch, t[0], out, paramf(d_->texelWidth)->val, paramf(d_->texelHeight)->val);
    d_->sketch->setUniform1f("uEdgeStrength", paramf(d_->edgeStrength)->val);
    DrawQuad(c, d_->sketch);
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

// ------------------------------------------------------------- Toon

namespace {

void Toon(Context* c, Program* p, Texture* source, Texture* out, float tw, float th, float threshold, float levels) {
    Neighbourhood(c, p, source, out, tw, th);
    p->setUniform1f("uThreshold", threshold);
    p->setUniform1f("uQuantizationLevels", levels);
    DrawQuad(c, p);
}

}  // namespace

class ToonFilterPrivate {
public:
    explicit ToonFilterPrivate(ToonFilter* o) : owner(o) {}
    ToonFilter* owner;
    Program* luminance = nullptr;
    Program* toon = nullptr;
    int texelWidth = 0, texelHeight = 0, threshold = 0, quantizationLevels = 0;
};

ToonFilter::ToonFilter() : d_(new ToonFilterPrivate(this)) {
    d_->texelWidth = insertParamf("texelWidth", 0.1f, 20, 1, 1);
    d_->texelHeight = insertParamf("texelHeight", 0.1f, 20, 1, 1);
    d_->threshold = insertParamf("threshold", 0.1f, 1, 0.2f, 0.2f);
    d_->quantizationLevels = insertParamf("quantizationLevels", 1, 20, 10, 10);
}
ToonFilter::~ToonFilter() = default;

void ToonFilter::initRenderer() {
    d_->luminance = context()->shaderPass("luminance_pass");
    d_->toon = context()->shaderPass("toon_pass");
}

void ToonFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    if (CopiedForMissingPass(c, in, out, {d_->luminance, d_->toon})) return;
    PooledTextures t(c, out->width(), out->height(), 1);
    BeginFrame(out->width(), out->height());
    Luminance(c, d_->luminance, in, t[0], 1);
    Toon(c, d_->toon, t[0], out, paramf(d_->texelWidth)->val, paramf(d_->texelHeight)->val, paramf(d_->threshold)->val,
         paramf(d_->quantizationLevels)->val);
    if (isDebug() && debug != nullptr) c->copyTexture(t[0], debug);
}

// ------------------------------------------------------------- SmoothToon

class SmoothToonFilterPrivate {
public:
    explicit SmoothToonFilterPrivate(SmoothToonFilter* o) : owner(o) {}
    SmoothToonFilter* owner;
    Program* blur = nullptr;
    Program* luminance = nullptr;
    Program* toon = nullptr;
    int texelWidth = 0, texelHeight = 0, threshold = 0, quantizationLevels = 0, blurRadius = 0;
};

SmoothToonFilter::SmoothToonFilter() : d_(new SmoothToonFilterPrivate(this)) {
    d_->texelWidth = insertParamf("texelWidth", 0.1f, 20, 1, 1);
    d_->texelHeight = insertParamf("texelHeight", 0.1f, 20, 1, 1);
    d_->threshold = insertParamf("threshold", 0.1f, 1, 0.2f, 0.2f);
    d_->quantizationLevels = insertParamf("quantizationLevels", 1, 20, 10, 10);
    d_->blurRadius = insertParamf("blurRadius", 0.1f, 20, 1, 1);
}
SmoothToonFilter::~SmoothToonFilter() = default;

void SmoothToonFilter::initRenderer() {
    d_->blur = context()->shaderPass("gaussianblurposition_pass");
    d_->luminance = context()->shaderPass("luminance_pass");
    d_->toon = context()->shaderPass("toon_pass");
}

void SmoothToonFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* b = d_->blur;
    if (CopiedForMissingPass(c, in, out, {b, d_->luminance, d_->toon})) return;
    const int W = out->width(), H = out->height();
    PooledTextures t(c, W, H, 1);
    BeginFrame(W, H);
    const float fw = static_cast<float>(W), fh = static_cast<float>(H);
    TwoRounds(c, b, "uTexture0", in, t[0], out, [&](int i) {
        b->setUniform1f("uTexelWidthOffset", i == 0 ? 1.0f / fw : 0);
        b->setUniform1f("uTexelHeightOffset", i == 0 ? 0 : 1.0f / fh);
        b->setUniform1f("uAspectRatio", i == 0 ? fw / fh : fh / fw);
        b->setUniform2f("uBlurCenter", 0.5f, 0.5f);
        b->setUniform1f("uBlurRadius", paramf(d_->blurRadius)->val);
    });
    if (isDebug() && debug != nullptr) {
        c->copyTexture(out, debug);
        // The copy drew at the debug texture's size; the cartoon passes that
        // follow need the output's again when that differs.
        if (debug->width() != W || debug->height() != H) glViewport(0, 0, W, H);
    }
    Luminance(c, d_->luminance, out, t[0], 0);
    Toon(c, d_->toon, t[0], out, paramf(d_->texelWidth)->val, paramf(d_->texelHeight)->val, paramf(d_->threshold)->val,
         paramf(d_->quantizationLevels)->val);
}

}  // namespace SaffraFilter
