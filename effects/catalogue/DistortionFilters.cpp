#include "effects/catalogue/DistortionFilters.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(MirrorFilter)
SF_DEFINE_FILTER_FACTORY(MirrorFilter0)
SF_DEFINE_FILTER_FACTORY(RippleFilter)
SF_DEFINE_FILTER_FACTORY(StretchDistortionFilter)
SF_DEFINE_FILTER_FACTORY(ZoomFilter)
SF_DEFINE_FILTER_FACTORY(PixellateFilter)
SF_DEFINE_FILTER_FACTORY(PixellatePositionFilter)
SF_DEFINE_FILTER_FACTORY(PolarPixellateFilter)

// ------------------------------------------------------------- Mirror

class MirrorFilterPrivate {
public:
    explicit MirrorFilterPrivate(MirrorFilter* o) : owner(o) {}
    MirrorFilter* owner;
    MirrorExtData flags{1, 0};
};

MirrorFilter::MirrorFilter() : d_(new MirrorFilterPrivate(this)) {}
MirrorFilter::~MirrorFilter() = default;

void MirrorFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    const _SF_Texture a = in->toData(), b = out->toData();
    context()->mirrorTexture(&a, &b, d_->flags.horizontal, d_->flags.vertical);
}

// The flags take effect at the next frame; nothing needs reloading.
void MirrorFilter::setExtData(const void* data) {
    if (data != nullptr) memcpy(&d_->flags, data, sizeof d_->flags);
}

void MirrorFilter::extData(void* buffer, unsigned size) { CopyOut(buffer, size, d_->flags); }

std::string MirrorFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeBool("horizontally", d_->flags.horizontal == 1);
        a.writeBool("vertically", d_->flags.vertical == 1);
    });
}

int MirrorFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        d_->flags.horizontal = a.readBool("horizontally", true) ? 1 : 0;
        d_->flags.vertical = a.readBool("vertically", true) ? 1 : 0;
    });
}

// ------------------------------------------------------------- Mirror0

// The middle half of the picture is copied into the left half of the input
// texture, which the pass then mirrors about the centre line.
class MirrorFilter0Private {
public:
    explicit MirrorFilter0Private(MirrorFilter0* o) : owner(o) {}
    MirrorFilter0* owner;
    Program* program = nullptr;
};

MirrorFilter0::MirrorFilter0() : d_(new MirrorFilter0Private(this)) {}
MirrorFilter0::~MirrorFilter0() = default;

void MirrorFilter0::initRenderer() { d_->program = context()->shaderPass("mirror0_pass"); }

void MirrorFilter0::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const int wi = in->width(), hi = in->height(), half = wi / 2;
    if (half > 0 && hi > 0) {
        std::vector<uint8_t> pixels(size_t(half) * size_t(hi) * 4);
        // Read from the input itself: the frame buffer the caller left bound may hold anything.
        in->bindFBO(c->sharedFrameBufferID());
        glReadPixels(wi / 4, 0, half, hi, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(in->target(), in->textureID());
        glTexSubImage2D(in->target(), 0, 0, 0, half, hi, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(in->target(), 0);
    }
    // Unlike the other passes this one leaves blending as the caller set it.
    out->bindFBO(c->sharedFrameBufferID());
    glViewport(0, 0, out->width(), out->height());
    p->use();
    BindTexture(p, "uTexture0", 0, in);
    DrawQuad(c, p);
}

// ------------------------------------------------------------- Ripple

class RippleFilterPrivate {
public:
    explicit RippleFilterPrivate(RippleFilter* o) : owner(o) {}
    RippleFilter* owner;
    Program* program = nullptr;
    int interval = 0, amplitude = 0, enhancelight = 0, radius = 0, centerX = 0, centerY = 0;
};

RippleFilter::RippleFilter() : d_(new RippleFilterPrivate(this)) {
    d_->interval = insertParamf("Interval", 100, 2500, 1000, 1000);
    d_->amplitude = insertParamf("Amplitude", 1, 20, 5, 5);
    d_->enhancelight = insertParamf("Enhancelight", 1, 1.5f, 1.2f, 1.2f);
    d_->radius = insertParamf("Radius", 0.01f, 0.2f, 0.04f, 0.04f);
    d_->centerX = insertParamf("CenterX", 0, 1, 0.5f, 0.5f);
    d_->centerY = insertParamf("CenterY", 0, 1, 0.5f, 0.5f);
}
RippleFilter::~RippleFilter() = default;

void RippleFilter::initRenderer() { d_->program = context()->shaderPass("ripple_pass"); }

void RippleFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const float t = static_cast<float>(filterTimestamp()) / TimeInterval(paramf(d_->interval)->val);
    float whole = 0;
    const float percent = std::modf(t, &whole);
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform1f("uPersent", percent);
    p->setUniform1f("uTime", 10.0f * std::sin(t));
    p->setUniform1f("uAmplitude", paramf(d_->amplitude)->val);
    p->setUniform1f("uEnhancelight", paramf(d_->enhancelight)->val);
    p->setUniform1f("uRadius", paramf(d_->radius)->val);
    p->setUniform2f("uCenter", paramf(d_->centerX)->val, paramf(d_->centerY)->val);
    p->setUniform1f("uAspect", static_cast<float>(out->width()) / static_cast<float>(out->height()));
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

// ------------------------------------------------------------- StretchDistortion

class StretchDistortionFilterPrivate {
public:
    explicit StretchDistortionFilterPrivate(StretchDistortionFilter* o) : owner(o) {}
    StretchDistortionFilter* owner;
    Program* program = nullptr;
    int thinValue = 0;
    float horizontalScale = 1.0f, verticalScale = 1.0f;
};

StretchDistortionFilter::StretchDistortionFilter() : d_(new StretchDistortionFilterPrivate(this)) {
    d_->thinValue = insertParamf("ThinValue", -50, 50, 0, 0);
}
StretchDistortionFilter::~StretchDistortionFilter() = default;

void StretchDistortionFilter::initRenderer() { d_->program = context()->shaderPass("stretchdistortion_pass"); }

void StretchDistortionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const float v = paramf(d_->thinValue)->val;
    const float s = v / 50.0f * 0.5f;
    d_->horizontalScale = 1.0f;
    d_->verticalScale = 1.0f;
    if (v < 0)
        d_->verticalScale = 1.0f - s;
    else
        d_->horizontalScale = 1.0f + s;
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform1f("uThinX", d_->horizontalScale);
    p->setUniform1f("uThinY", d_->verticalScale);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

// ------------------------------------------------------------- Zoom

class ZoomFilterPrivate {
public:
    explicit ZoomFilterPrivate(ZoomFilter* o) : owner(o) {}
    ZoomFilter* owner;
    std::unique_ptr<PlaneRender> plane;
    int zoom = 0;
};

ZoomFilter::ZoomFilter() : d_(new ZoomFilterPrivate(this)) { d_->zoom = insertParamf("Zoom", 1.5f, 5, 2, 2); }
ZoomFilter::~ZoomFilter() = default;

void ZoomFilter::onApplyParams() {
    const float zoom = paramf(d_->zoom)->val;
    d_->plane.reset();
    d_->plane = std::make_unique<PlaneRender>(zoom, zoom, 0.0f, 0.0f, false);
}

void ZoomFilter::tearDown() {
    d_->plane.reset();
    BaseFilter::tearDown();
}

void ZoomFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = c->sharedCopyPass();
    if (CopiedForMissingPass(c, in, out, {p}) || d_->plane == nullptr) return;
    BeginPass(c, p, out);
    glClear(GL_COLOR_BUFFER_BIT);
    BindTexture(p, "uTexture0", 0, in);
    d_->plane->draw(p, false);
}

// ------------------------------------------------------------- Pixellate

class PixellateFilterPrivate {
public:
    explicit PixellateFilterPrivate(PixellateFilter* o) : owner(o) {}
    PixellateFilter* owner;
    Program* program = nullptr;
    int fractionalWidth = 0;
};

PixellateFilter::PixellateFilter() : d_(new PixellateFilterPrivate(this)) {
    d_->fractionalWidth = insertParamf("FractionalWidthOfPixel", 0.0001f, 0.1f, 0.05f, 0.05f);
}
PixellateFilter::~PixellateFilter() = default;

void PixellateFilter::initRenderer() { d_->program = context()->shaderPass("pixellate_pass"); }

void PixellateFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform1f("uFractionalWidthOfPixel", paramf(d_->fractionalWidth)->val);
    p->setUniform1f("uAspectRatio", static_cast<float>(out->height()) / static_cast<float>(out->width()));
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(out, debug);
}

class PixellatePositionFilterPrivate {
public:
    explicit PixellatePositionFilterPrivate(PixellatePositionFilter* o) : owner(o) {}
    PixellatePositionFilter* owner;
    Program* program = nullptr;
    int radius = 0, fractionalWidth = 0;
};

PixellatePositionFilter::PixellatePositionFilter() : d_(new PixellatePositionFilterPrivate(this)) {
    d_->radius = insertParamf("PixelateRadius", 0, 1, 0.2f, 0.2f);
    d_->fractionalWidth = insertParamf("FractionalWidthOfPixel", 0.0001f, 0.1f, 0.05f, 0.05f);
}
PixellatePositionFilter::~PixellatePositionFilter() = default;

void PixellatePositionFilter::initRenderer() { d_->program = context()->shaderPass("pixellateposition_pass"); }

void PixellatePositionFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const float aspect = static_cast<float>(out->height()) / static_cast<float>(out->width());
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform1f("uFractionalWidthOfPixel", paramf(d_->fractionalWidth)->val);
    p->setUniform2f("uPixelateCenter", 0.5f, 0.5f * aspect);
    p->setUniform1f("uAspectRatio", aspect);
    p->setUniform1f("uPixelateRadius", paramf(d_->radius)->val);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(out, debug);
}

class PolarPixellateFilterPrivate {
public:
    explicit PolarPixellateFilterPrivate(PolarPixellateFilter* o) : owner(o) {}
    PolarPixellateFilter* owner;
    Program* program = nullptr;
    int pixelSize = 0;
};

PolarPixellateFilter::PolarPixellateFilter() : d_(new PolarPixellateFilterPrivate(this)) {
    d_->pixelSize = insertParamf("PixelSize", 0.01f, 0.1f, 0.05f, 0.05f);
}
PolarPixellateFilter::~PolarPixellateFilter() = default;

void PolarPixellateFilter::initRenderer() { d_->program = context()->shaderPass("polarpixellate_pass"); }

void PolarPixellateFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const float aspect = static_cast<float>(out->width()) / static_cast<float>(out->height());
    const float size = paramf(d_->pixelSize)->val;
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform2f("uCenter", 0.5f, 0.5f);
    p->setUniform2f("uPixelSize", size * aspect, size);
    p->setUniform1f("uAspect", aspect);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(out, debug);
}

}  // namespace SaffraFilter
