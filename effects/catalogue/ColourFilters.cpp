#include "effects/catalogue/ColourFilters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(MaskLookUpTableFilter)
SF_DEFINE_FILTER_FACTORY(NoiseTVFilter)
SF_DEFINE_FILTER_FACTORY(NV12toRGBFilter)
SF_DEFINE_FILTER_FACTORY(RandNoiseFilter)
SF_DEFINE_FILTER_FACTORY(SelectiveColorFilter)
SF_DEFINE_FILTER_FACTORY(VignetteFilter)

// ------------------------------------------------------------- MaskLookUpTable

class MaskLookUpTableFilterPrivate {
public:
    explicit MaskLookUpTableFilterPrivate(MaskLookUpTableFilter* o) : owner(o) {}
    MaskLookUpTableFilter* owner;
    Program* programs[2] = {};  // 512 x 512 and 64 x 64 tables
    Texture* table = nullptr;
    Texture* mask = nullptr;
    MaskLookUpTableExtData ext{};
    int intensity = 0;
    bool reload = true;
    bool small = false;
};

MaskLookUpTableFilter::MaskLookUpTableFilter() : d_(new MaskLookUpTableFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
}
MaskLookUpTableFilter::~MaskLookUpTableFilter() = default;

void MaskLookUpTableFilter::initRenderer() {
    d_->programs[0] = context()->shaderPass("mask_lookupTable512_pass");
    d_->programs[1] = context()->shaderPass("mask_lookupTable64_pass");
}

void MaskLookUpTableFilter::onApplyParams() {
    if (!d_->reload) return;
    ReleaseTexture(d_->table);
    d_->table = LoadFilterImage(*this, FieldText(d_->ext.lutPath), GL_LINEAR);
    d_->small = d_->table != nullptr && d_->table->width() == 64 && d_->table->height() == 64;
    ReleaseTexture(d_->mask);
    d_->mask = LoadFilterImage(*this, FieldText(d_->ext.maskPath), GL_LINEAR);
    d_->reload = false;
}

void MaskLookUpTableFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = d_->programs[d_->small ? 1 : 0];
    if (d_->table == nullptr || d_->mask == nullptr) {
        c->copyTexture(in, out);
        return;
    }
    if (CopiedForMissingPass(c, in, out, {p})) return;
    BeginPass(c, p, out);
    BindTexture(p, "uTextureIn", 0, in);
    BindTexture(p, "uTextureLookupTable", 1, d_->table);
    BindTexture(p, "uTextureMask", 2, d_->mask);
    p->setUniform1f("uIntensity", paramf(d_->intensity)->val);
    DrawQuad(c, p);
}

void MaskLookUpTableFilter::tearDown() {
    ReleaseTexture(d_->table);
    ReleaseTexture(d_->mask);
    d_->small = false;
    BaseFilter::tearDown();
}

void MaskLookUpTableFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    makeDirty();
}

void MaskLookUpTableFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string MaskLookUpTableFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("lutPath", FieldText(d_->ext.lutPath));
        a.writeString("maskPath", FieldText(d_->ext.maskPath));
    });
}

int MaskLookUpTableFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        CopyText(d_->ext.lutPath, a.readString("lutPath", ""));
        CopyText(d_->ext.maskPath, a.readString("maskPath", ""));
        d_->reload = true;
        makeDirty();
    });
}

// ------------------------------------------------------------- NoiseTV

class NoiseTVFilterPrivate {
public:
    explicit NoiseTVFilterPrivate(NoiseTVFilter* o) : owner(o) {}
    NoiseTVFilter* owner;
    Texture* noise = nullptr;
    Program* tv0 = nullptr;
    Program* tv1 = nullptr;
    Program* crt = nullptr;
    NoiseTVExtData ext{};
    bool reload = false;
    int interval = 0;
};

NoiseTVFilter::NoiseTVFilter() : d_(new NoiseTVFilterPrivate(this)) {
    d_->interval = insertParamf("Interval", 10, 5000, 1000, 1000);
}
NoiseTVFilter::~NoiseTVFilter() = default;

void NoiseTVFilter::initRenderer() {
    d_->tv0 = context()->shaderPass("noisetv_pass0");
    d_->tv1 = context()->shaderPass("noisetv_pass1");
    d_->crt = context()->shaderPass("noise_crt_pass");
}

void NoiseTVFilter::onApplyParams() {
    if (!d_->reload) return;
    ReleaseTexture(d_->noise);
    d_->noise = LoadFilterImage(*this, FieldText(d_->ext.noisePngPath), GL_LINEAR);
    d_->reload = false;
}

void NoiseTVFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const float t = static_cast<float>(filterTimestamp());
    const bool crt = d_->ext.noiseMode != 0;
    const bool missing = crt ? d_->crt == nullptr : (d_->tv0 == nullptr || d_->tv1 == nullptr);
    if (d_->noise == nullptr || missing) {
        c->copyTexture(in, out);
        if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
        return;
    }
    const int W = out->width(), H = out->height();
    PooledTextures t1(c, W, H, 1);
    if (crt) {
        Program* p = d_->crt;
        float whole = 0;
        BeginPass(c, p, out);
        BindTexture(p, "uTexture0", 0, in);
        BindTexture(p, "uTexture1", 1, d_->noise);
        p->setUniform1f("uOffset", std::modf(t / 100.0f * 255.0f, &whole));
        DrawQuad(c, p);
    } else {
        const float interval = TimeInterval(paramf(d_->interval)->val);
        Program* p = d_->tv0;
        BeginPass(c, p, t1[0]);
        BindTexture(p, "uTexture0", 0, in);
        BindTexture(p, "uTexture1", 1, d_->noise);
        p->setUniform2f("uResolution", static_cast<float>(W), static_cast<float>(H));
        p->setUniform1f("uTime", t / interval);
        p->setUniform1f("uScale", 2.0f);
        DrawQuad(c, p);
        p = d_->tv1;
        BindPass(c, p, out);
        BindTexture(p, "uTexture0", 0, t1[0]);
        p->setUniform1f("uScale", 2.0f);
        DrawQuad(c, p);
    }
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

void NoiseTVFilter::tearDown() {
    ReleaseTexture(d_->noise);
    BaseFilter::tearDown();
}

void NoiseTVFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    makeDirty();
}

void NoiseTVFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string NoiseTVFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("noisePngPath", FieldText(d_->ext.noisePngPath));
        a.writeUInt32("noiseMode", d_->ext.noiseMode);
    });
}

int NoiseTVFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        CopyText(d_->ext.noisePngPath, a.readString("noisePngPath", ""));
        d_->ext.noiseMode = a.readUInt32("noiseMode", 0);
        d_->reload = true;
        makeDirty();
    });
}

// ------------------------------------------------------------- NV12toRGB

class NV12toRGBFilterPrivate {
public:
    explicit NV12toRGBFilterPrivate(NV12toRGBFilter* o) : owner(o) {}
    NV12toRGBFilter* owner;
};

NV12toRGBFilter::NV12toRGBFilter() : d_(new NV12toRGBFilterPrivate(this)) {}
NV12toRGBFilter::~NV12toRGBFilter() = default;

void NV12toRGBFilter::applyYUV(_SF_FrameData*, Texture* y, Texture* uv, Texture* out, Texture*) {
    prepare();
    context()->nv12ToRGB(y, uv, out);
}

// ------------------------------------------------------------- RandNoise

class RandNoiseFilterPrivate {
public:
    explicit RandNoiseFilterPrivate(RandNoiseFilter* o) : owner(o) {}
    RandNoiseFilter* owner;
    Program* program = nullptr;
    int interval = 0, intensity = 0;
};

RandNoiseFilter::RandNoiseFilter() : d_(new RandNoiseFilterPrivate(this)) {
    d_->interval = insertParamf("Interval", 150, 5000, 1000, 1000);
    d_->intensity = insertParamf("Intensity", 1, 10, 1.5f, 1.5f);
}
RandNoiseFilter::~RandNoiseFilter() = default;

void RandNoiseFilter::initRenderer() { d_->program = context()->shaderPass("randnoise_pass"); }

void RandNoiseFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const float interval = TimeInterval(paramf(d_->interval)->val);
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform1f("uIntensity", paramf(d_->intensity)->val);
    p->setUniform1f("uTime", 10.0f * std::sin(static_cast<float>(filterTimestamp()) / interval));
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

// ------------------------------------------------------------- SelectiveColor

class SelectiveColorFilterPrivate {
public:
    explicit SelectiveColorFilterPrivate(SelectiveColorFilter* o) : owner(o) {}
    SelectiveColorFilter* owner;
    Program* program = nullptr;
    SelectiveColorExtData ext{};

    // The program is shared by every selective colour filter of the context,
    // so the adjustments are set before each draw, not only when they change.
    void setUniforms() {
        Program* p = program;
        p->use();
        p->setUniform1i("uIsAbsolute", ext.isAbsolute);
        static const char* const kNames[4] = {"uCyan[%d]", "uMagenta[%d]", "uYellow[%d]", "uBlack[%d]"};
        char name[32];
        for (int i = 0; i < 9; ++i) {
            bool defined = false;
            for (float v : ext.entries[i]) defined = defined || std::fabs(v) > 3.7615819e-37f;
            snprintf(name, sizeof name, "uDefined[%d]", i);
            p->setUniform1i(name, defined ? 1 : 0);
            for (int k = 0; k < 4; ++k) {
                snprintf(name, sizeof name, kNames[k], i);
                p->setUniform1f(name, ext.entries[i][k]);
            }
        }
    }
};

SelectiveColorFilter::SelectiveColorFilter() : d_(new SelectiveColorFilterPrivate(this)) {}
SelectiveColorFilter::~SelectiveColorFilter() = default;

void SelectiveColorFilter::initRenderer() { d_->program = context()->shaderPass("selectivecolor_pass"); }

void SelectiveColorFilter::onApplyParams() {
    if (d_->program != nullptr) d_->setUniforms();
}

void SelectiveColorFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    BeginPass(c, p, out);
    d_->setUniforms();
    BindTexture(p, "uTexture0", 0, in);
    DrawQuad(c, p);
}

void SelectiveColorFilter::setExtData(const void* data) {
    if (data != nullptr)
        memcpy(&d_->ext, data, sizeof d_->ext);
    else
        d_->ext = SelectiveColorExtData{};
    makeDirty();
}

// ------------------------------------------------------------- Vignette

class VignetteFilterPrivate {
public:
    explicit VignetteFilterPrivate(VignetteFilter* o) : owner(o) {}
    VignetteFilter* owner;
    Program* program = nullptr;
    int red = 0, green = 0, blue = 0, start = 0, end = 0;
};

VignetteFilter::VignetteFilter() : d_(new VignetteFilterPrivate(this)) {
    d_->red = insertParamf("Red", 0, 1, 0, 0);
    d_->green = insertParamf("Green", 0, 1, 0, 0);
    d_->blue = insertParamf("Blue", 0, 1, 0, 0);
    d_->start = insertParamf("VignetteStart", 0, 1, 0.17f, 0.17f);
    d_->end = insertParamf("VignetteEnd", 0, 1, 0.57f, 0.57f);
}
VignetteFilter::~VignetteFilter() = default;

void VignetteFilter::initRenderer() { d_->program = context()->shaderPass("vignette_pass"); }

void VignetteFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform2f("uVignetteCenter", 0.5f, 0.5f);
    p->setUniform3f("uVignetteColor", paramf(d_->red)->val, paramf(d_->green)->val, paramf(d_->blue)->val);
    p->setUniform1f("uVignetteStart", paramf(d_->start)->val);
    p->setUniform1f("uVignetteEnd", paramf(d_->end)->val);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

}  // namespace SaffraFilter
