#include "effects/catalogue/ShakeFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(ShakeFilter)
SF_DEFINE_FILTER_FACTORY(RandomShakeFilter)
SF_DEFINE_FILTER_FACTORY(VibrationFilter)
SF_DEFINE_FILTER_FACTORY(PhantomFilter)
SF_DEFINE_FILTER_FACTORY(SoulTrailFilter)
SF_DEFINE_FILTER_FACTORY(SoulBlendFilter)
SF_DEFINE_FILTER_FACTORY(SoulObeFilter)

namespace {

float PlaySpeed(const Context* c) { return c->config()->animation2DPlaySpeed; }

// The fractional part of ms / (interval / speed); 0 when that period is not
// a positive finite number.
float Phase(uint64_t ms, float interval, float speed) {
    const float period = interval / speed;
    if (!(period > 0.0f) || !std::isfinite(period)) return 0.0f;
    float whole = 0;
    return std::modf(static_cast<float>(ms) / period, &whole);
}

// interval / speed in whole milliseconds, at least 1. Past 2^60 ms (and for
// an infinite quotient) the step stays at 2^60, where a ring's worth of
// steps still fits in 64 bits; no clock runs that long.
uint64_t StepMs(float interval, float speed) {
    const float v = interval / speed;
    if (!(v >= 1.0f)) return 1;
    constexpr uint64_t kLongest = uint64_t(1) << 60;
    if (v >= static_cast<float>(kLongest)) return kLongest;
    return static_cast<uint64_t>(v);
}

uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// O . V: pixels centred on the origin to clip space, moved back by one.
Matrix4f PixelView(int width, int height) {
    const float hw = static_cast<float>(width / 2 > 0 ? width / 2 : 1);
    const float hh = static_cast<float>(height / 2 > 0 ? height / 2 : 1);
    Matrix4f o, v;
    o.m[0] = 1.0f / hw;
    o.m[5] = 1.0f / hh;
    o.m[10] = -1.0f;
    v.m[14] = -1.0f;
    return o * v;
}

// S scaling by (sx, sy, 1) after a translation by (tx, ty).
Matrix4f ScaleMove(float sx, float sy, float tx, float ty) {
    Matrix4f m;
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[12] = tx;
    m.m[13] = ty;
    return m;
}

void DrawShake(Context* c, Program* p, Texture* in, const float offsets[6], float phase, float intensity,
               const Matrix4f& mvp) {
    BindTexture(p, "uTextureIn", 0, in);
    p->setUniform2f("uRedOffset", offsets[0] * phase, offsets[1] * phase);
    p->setUniform2f("uGreenOffset", offsets[2] * phase, offsets[3] * phase);
    p->setUniform2f("uBlueOffset", offsets[4] * phase, offsets[5] * phase);
    p->setUniform1f("uIntensityChangeSpeed", phase);
    p->setUniform1f("uIntensity", intensity);
    p->setUniform1i("uIsMirror", 0);
    p->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    DrawQuad(c, p);
}

// Registers the six channel offsets of the shake filters.
void InsertOffsets(BaseFilter& f, int indices[6]) {
    const char* names[6] = {"RedOffsetX", "RedOffsetY", "GreenOffsetX", "GreenOffsetY", "BlueOffsetX", "BlueOffsetY"};
    const float values[3] = {0.015f, 0.025f, 0.035f};
    for (int i = 0; i < 6; ++i) indices[i] = f.insertParamf(names[i], -0.05f, 0.05f, values[i / 2], values[i / 2]);
}

void ReadOffsets(BaseFilter& f, const int indices[6], float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = f.paramf(indices[i])->val;
}

// Captured frames in owned textures of the output's size, written in turn.
struct FrameRing {
    Texture* slots[15] = {};
    uint64_t lastCapture = 0, accumulated = 0;
    uint8_t write = 0, oldest = 0;

    // Captures at most one frame; true once a ring's worth has been captured
    // since the last reset.
    bool capture(Context* c, Texture* in, int width, int height, int size, uint64_t ms, uint64_t step) {
        for (int i = 0; i < size; ++i) {
            if (slots[i] != nullptr && slots[i]->width() == width && slots[i]->height() == height) continue;
            ReleaseTexture(slots[i]);
            slots[i] = new Texture(c, GL_TEXTURE_2D);
            slots[i]->create(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
            write = 0;
            accumulated = 0;
            lastCapture = 0;
        }
        write = static_cast<uint8_t>(write % size);
        if (lastCapture == 0) lastCapture = ms;
        if (Distance(ms, lastCapture) > step) {
            c->copyTexture(in, slots[write]);
            ++write;
            accumulated += step;
            lastCapture = ms;
        }
        oldest = static_cast<uint8_t>(write % size);
        return accumulated >= step * static_cast<uint64_t>(size);
    }
    // The live frame on unit 0 and `count` captures from the oldest on,
    // units 1 to count; the oldest capture into debug when there is one.
    void draw(Context* c, Program* p, Texture* in, Texture* out, int size, int count, float intensity,
              Texture* debug) const {
        BeginPass(c, p, out);
        BindTexture(p, "uTexture0", 0, in);
        for (int k = 0; k < count; ++k) {
            const std::string name = "uTexture" + std::to_string(k + 1);
            BindTexture(p, name.c_str(), k + 1, slots[(oldest + k) % size]);
        }
        p->setUniform1f("uIntensity", intensity);
        DrawQuad(c, p);
        if (debug != nullptr) c->copyTexture(slots[oldest], debug);
    }
    void release() {
        for (Texture*& t : slots) ReleaseTexture(t);
    }
};

}  // namespace

// ------------------------------------------------------------- Shake

class ShakeFilterPrivate {
public:
    explicit ShakeFilterPrivate(ShakeFilter* o) : owner(o) {}
    ShakeFilter* owner;
    Program* program = nullptr;
    int intensity = 0, shakeInterval = 0, pauseInterval = 0, maxScale = 0;
    int offsets[6] = {};
    int width = 0, height = 0;
    Matrix4f matrix;
    bool dirty = true;
    float lastPhase = 0;
};

ShakeFilter::ShakeFilter() : d_(new ShakeFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
    d_->shakeInterval = insertParamf("ShakeInterval", 100, 5000, 150, 150);
    d_->pauseInterval = insertParamf("ShakePauseInterval", 0, 1000, 0, 0);
    d_->maxScale = insertParamf("ShakeMaxScale", 0, 0.3f, 0.1f, 0.1f);
    InsertOffsets(*this, d_->offsets);
}
ShakeFilter::~ShakeFilter() = default;

void ShakeFilter::initRenderer() { d_->program = context()->shaderPass("shake_pass"); }
void ShakeFilter::onApplyParams() { d_->dirty = true; }
void ShakeFilter::restartAnimation() {
    d_->lastPhase = 0;
    d_->dirty = true;
}
void ShakeFilter::tearDown() { BaseFilter::tearDown(); }

void ShakeFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const int W = out->width(), H = out->height();
    const float phase = Phase(filterTimestamp(), paramf(d_->shakeInterval)->val, PlaySpeed(c));
    if (phase != d_->lastPhase) {
        d_->lastPhase = phase;
        d_->dirty = true;
    }
    if (d_->dirty || W != d_->width || H != d_->height) {
        const float s = 1.0f + paramf(d_->maxScale)->val * phase;
        d_->matrix = PixelView(W, H) * ScaleMove(s * static_cast<float>(W / 2), s * static_cast<float>(H / 2), 0, 0);
        d_->width = W;
        d_->height = H;
        d_->dirty = false;
    }
    float offsets[6];
    ReadOffsets(*this, d_->offsets, offsets);
    BeginPass(c, p, out);
    DrawShake(c, p, in, offsets, phase, paramf(d_->intensity)->val, d_->matrix);
}

// ------------------------------------------------------------- RandomShake

class RandomShakeFilterPrivate {
public:
    explicit RandomShakeFilterPrivate(RandomShakeFilter* o) : owner(o) {}
    RandomShakeFilter* owner;
    Program* program = nullptr;
    int intensity = 0, shakeInterval = 0, maxScale = 0, offsetX = 0, offsetY = 0;
    int offsets[6] = {};
    int width = 0, height = 0;
    uint64_t lastJump = 0;
    Matrix4f matrix;
    bool dirty = true;
};

RandomShakeFilter::RandomShakeFilter() : d_(new RandomShakeFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
    d_->shakeInterval = insertParamf("ShakeInterval", 10, 150, 45, 45);
    d_->maxScale = insertParamf("ShakeMaxScale", 0, 0.3f, 0.1f, 0.1f);
    d_->offsetX = insertParamf("OffsetX", 0, 3, 1, 1);
    d_->offsetY = insertParamf("OffsetY", 0, 3, 1, 1);
    InsertOffsets(*this, d_->offsets);
}
RandomShakeFilter::~RandomShakeFilter() = default;

void RandomShakeFilter::initRenderer() {
    std::srand(static_cast<unsigned>(filterTimestamp()));
    d_->program = context()->shaderPass("shake_pass");
}
void RandomShakeFilter::onApplyParams() { d_->dirty = true; }
void RandomShakeFilter::restartAnimation() {}
void RandomShakeFilter::tearDown() { BaseFilter::tearDown(); }

void RandomShakeFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const int W = out->width(), H = out->height();
    const uint64_t ms = filterTimestamp();
    const float phase = Phase(ms, paramf(d_->shakeInterval)->val, PlaySpeed(c));
    const float interval = paramf(d_->shakeInterval)->val;
    const uint64_t jumpAfter = interval > 0 ? static_cast<uint64_t>(interval) : 0;
    if (ms != d_->lastJump && Distance(ms, d_->lastJump) > jumpAfter) {
        d_->lastJump = ms;
        d_->dirty = true;
    }
    if (d_->dirty || W != d_->width || H != d_->height) {
        const float s = 1.0f + paramf(d_->maxScale)->val;
        const float rx = static_cast<float>(std::rand() * (1.0 / 2147483648.0) * 2000.0 - 1000.0);
        const float ry = static_cast<float>(std::rand() * (1.0 / 2147483648.0) * 2000.0 - 1000.0);
        const float tx = rx / 40000.0f * paramf(d_->offsetX)->val, ty = ry / 40000.0f * paramf(d_->offsetY)->val;
        const float hw = static_cast<float>(W / 2), hh = static_cast<float>(H / 2);
        d_->matrix = PixelView(W, H) * ScaleMove(s * hw, s * hh, tx * hw, ty * hh);
        d_->width = W;
        d_->height = H;
        d_->dirty = false;
    }
    float offsets[6];
    ReadOffsets(*this, d_->offsets, offsets);
    BeginPass(c, p, out);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawShake(c, p, in, offsets, phase, paramf(d_->intensity)->val, d_->matrix);
}

// ------------------------------------------------------------- Vibration

class VibrationFilterPrivate {
public:
    explicit VibrationFilterPrivate(VibrationFilter* o) : owner(o) {}
    VibrationFilter* owner;
    Program* program = nullptr;
    int interval = 0, amplitude = 0;
};

VibrationFilter::VibrationFilter() : d_(new VibrationFilterPrivate(this)) {
    d_->interval = insertParamf("Interval", 10, 5000, 1000, 1000);
    d_->amplitude = insertParamf("Amplitude", 0.01f, 0.1f, 0.04f, 0.04f);
}
VibrationFilter::~VibrationFilter() = default;

void VibrationFilter::initRenderer() { d_->program = context()->shaderPass("shakenoise_pass"); }

void VibrationFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const float t = static_cast<float>(filterTimestamp()) / TimeInterval(paramf(d_->interval)->val);
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    p->setUniform1f("uVibration", 0.5f * std::sin(0.8f * t) + 0.5f);
    p->setUniform1f("uVibrationX", std::sin(99.0f * t));
    p->setUniform1f("uVibrationY", std::sin(24.0f * t));
    p->setUniform1f("uAmplitude", paramf(d_->amplitude)->val);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

// ------------------------------------------------------------- Phantom

class PhantomFilterPrivate {
public:
    explicit PhantomFilterPrivate(PhantomFilter* o) : owner(o) {}
    PhantomFilter* owner;
    Program* blend = nullptr;    // fifteen frames
    Program* average = nullptr;  // seven frames
    FrameRing ring;
    int intensity = 0, blendInterval = 0;
    int historySize = 15;
    int textureUnits = 0;
};

PhantomFilter::PhantomFilter() : d_(new PhantomFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 0.2f, 0.2f);
    d_->blendInterval = insertParamf("BlendInterval", 0, 200, 50, 50);
}
PhantomFilter::~PhantomFilter() = default;

void PhantomFilter::initRenderer() {
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    d_->textureUnits = units;
    d_->historySize = units >= 16 ? 15 : (units >= 8 ? 7 : 0);
    d_->average = context()->shaderPass("phantom_pass");
    d_->blend = context()->shaderPass("phantomblend_pass");
}
void PhantomFilter::onApplyParams() {}
void PhantomFilter::restartAnimation() {}
void PhantomFilter::tearDown() {
    d_->ring.release();
    BaseFilter::tearDown();
}

void PhantomFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const int n = d_->historySize;
    if (n == 0) {
        c->copyTexture(in, out);
        _LogError("SaffraFilter", "The Max Texture Uinits is less than 8. The Max Texture Uinit is: %d",
                  d_->textureUnits);
        return;
    }
    Program* p = n == 15 ? d_->blend : d_->average;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const int W = out->width(), H = out->height();
    const uint64_t step = StepMs(paramf(d_->blendInterval)->val, PlaySpeed(c));
    FrameRing& ring = d_->ring;
    if (!ring.capture(c, in, W, H, n, filterTimestamp(), step)) {
        c->copyTexture(in, out);
        if (debug != nullptr) c->copyTexture(in, debug);
        return;
    }
    ring.draw(c, p, in, out, n, n, paramf(d_->intensity)->val, isDebug() ? debug : nullptr);
}

// ------------------------------------------------------------- SoulTrail

class SoulTrailFilterPrivate {
public:
    explicit SoulTrailFilterPrivate(SoulTrailFilter* o) : owner(o) {}
    SoulTrailFilter* owner;
    Program* program = nullptr;
    FrameRing ring;
    int intensity = 0, blendInterval = 0;
};

SoulTrailFilter::SoulTrailFilter() : d_(new SoulTrailFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 0.2f, 0.2f);
    d_->blendInterval = insertParamf("BlendInterval", 0, 200, 50, 50);
}
SoulTrailFilter::~SoulTrailFilter() = default;

void SoulTrailFilter::initRenderer() { d_->program = context()->shaderPass("soulblend_pass"); }
void SoulTrailFilter::onApplyParams() {}
void SoulTrailFilter::restartAnimation() {}
void SoulTrailFilter::tearDown() {
    d_->ring.release();
    BaseFilter::tearDown();
}

void SoulTrailFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const uint64_t step = StepMs(paramf(d_->blendInterval)->val, PlaySpeed(c));
    FrameRing& ring = d_->ring;
    if (!ring.capture(c, in, out->width(), out->height(), 10, filterTimestamp(), step)) {
        c->copyTexture(in, out);
        if (debug != nullptr) c->copyTexture(in, debug);
        return;
    }
    ring.draw(c, p, in, out, 10, 1, paramf(d_->intensity)->val, isDebug() ? debug : nullptr);
}

// ------------------------------------------------------------- SoulBlend

class SoulBlendFilterPrivate {
public:
    explicit SoulBlendFilterPrivate(SoulBlendFilter* o) : owner(o) {}
    SoulBlendFilter* owner;
    Program* program = nullptr;
    Texture* held = nullptr;
    int intensity = 0, frequency = 0;
    bool captureRequest = true;
    uint64_t lastCapture = 0;
    float level = 0;
};

SoulBlendFilter::SoulBlendFilter() : d_(new SoulBlendFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 0.2f, 0.2f);
    d_->frequency = insertParamf("BlendFrequency", 0, 5, 0, 0);
}
SoulBlendFilter::~SoulBlendFilter() = default;

void SoulBlendFilter::initRenderer() { d_->program = context()->shaderPass("soulblend_pass"); }
void SoulBlendFilter::onApplyParams() {}
void SoulBlendFilter::restartAnimation() {}
void SoulBlendFilter::tearDown() {
    ReleaseTexture(d_->held);
    BaseFilter::tearDown();
}

void SoulBlendFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p})) return;
    const int W = out->width(), H = out->height();
    if (d_->held == nullptr || d_->held->width() != W || d_->held->height() != H) {
        ReleaseTexture(d_->held);
        d_->held = new Texture(c, GL_TEXTURE_2D);
        d_->held->create(W, H, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        d_->captureRequest = true;
    }
    const uint64_t ms = filterTimestamp();
    const uint64_t dt = Distance(ms, d_->lastCapture);
    const float f = paramf(d_->frequency)->val;
    const float intensity = paramf(d_->intensity)->val;
    if (f > 0) {
        const uint64_t period = StepMs(1000.0f / f, 1.0f);
        if (ms != d_->lastCapture && dt > period) {
            d_->captureRequest = true;
            d_->lastCapture = ms;
        }
        if (d_->captureRequest) {
            c->copyTexture(in, d_->held);
            d_->captureRequest = false;
            d_->level = intensity;
        }
        d_->level = std::max(0.0f, intensity - static_cast<float>(dt) / static_cast<float>(period) * intensity);
    } else {
        if (d_->captureRequest) {
            c->copyTexture(in, d_->held);
            d_->captureRequest = false;
        }
        d_->level = intensity;
    }
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    BindTexture(p, "uTexture1", 1, d_->held);
    p->setUniform1f("uIntensity", d_->level);
    DrawQuad(c, p);
    if (isDebug() && debug != nullptr) c->copyTexture(d_->held, debug);
}

// ------------------------------------------------------------- SoulObe

namespace {
constexpr int kQuads = 2;
constexpr int kFloatsPerVertex = 9;  // position, texture coordinate, colour
}  // namespace

class SoulObeFilterPrivate {
public:
    explicit SoulObeFilterPrivate(SoulObeFilter* o) : owner(o) {}
    SoulObeFilter* owner;
    Program* program = nullptr;
    int interval = 0, pauseInterval = 0, minAlpha = 0, maxAlpha = 0, maxScale = 0;
    int width = 0, height = 0;
    Matrix4f matrix;
    bool dirty = true;
    std::unique_ptr<float[]> vertices;
    std::unique_ptr<uint16_t[]> indices;
    int quadCount = kQuads;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    float phase = 0;

    void setQuad(int q, float halfWidth, float halfHeight, float colour) {
        float* v = &vertices[static_cast<size_t>(q) * 4 * kFloatsPerVertex];
        const float xs[4] = {-halfWidth, halfWidth, -halfWidth, halfWidth};
        const float ys[4] = {-halfHeight, -halfHeight, halfHeight, halfHeight};
        for (int i = 0; i < 4; ++i, v += kFloatsPerVertex) {
            v[0] = xs[i];
            v[1] = ys[i];
            v[2] = 0;
            for (int k = 5; k < 9; ++k) v[k] = colour;
        }
    }
};

SoulObeFilter::SoulObeFilter() : d_(new SoulObeFilterPrivate(this)) {
    d_->interval = insertParamf("SoulObeInterval", 100, 5000, 300, 300);
    d_->pauseInterval = insertParamf("SoulPauseInterval", 0, 1000, 0, 0);
    d_->minAlpha = insertParamf("SoulObeMinAlpha", 0, 1, 0, 0);
    d_->maxAlpha = insertParamf("SoulObeMaxAlpha", 0, 1, 0.8f, 0.8f);
    d_->maxScale = insertParamf("SoulObeMaxScale", 0, 1, 0.8f, 0.8f);
}
SoulObeFilter::~SoulObeFilter() = default;

void SoulObeFilter::initRenderer() {
    d_->program = context()->shaderPass("texture_color_pass");
    const int n = d_->quadCount;
    d_->vertices.reset(new float[static_cast<size_t>(n) * 4 * kFloatsPerVertex]());
    d_->indices.reset(new uint16_t[static_cast<size_t>(n) * 6]);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int q = 0; q < n; ++q) {
        const uint16_t b = static_cast<uint16_t>(4 * q);
        const uint16_t idx[6] = {b,
                                 static_cast<uint16_t>(b + 1),
                                 static_cast<uint16_t>(b + 2),
                                 static_cast<uint16_t>(b + 3),
                                 static_cast<uint16_t>(b + 2),
                                 static_cast<uint16_t>(b + 1)};
        for (int i = 0; i < 6; ++i) d_->indices[static_cast<size_t>(q) * 6 + i] = idx[i];
        for (int i = 0; i < 4; ++i) {
            float* v = &d_->vertices[(static_cast<size_t>(q) * 4 + i) * kFloatsPerVertex];
            v[3] = uv[i][0];
            v[4] = uv[i][1];
            for (int k = 5; k < 9; ++k) v[k] = 1.0f;
        }
    }
    GLint previousArray = 0, previousElements = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previousElements);
    if (d_->vertexBuffer == 0) {
        glGenBuffers(1, &d_->vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, d_->vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, n * 4 * kFloatsPerVertex * static_cast<GLsizeiptr>(sizeof(float)), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    if (d_->indexBuffer == 0) {
        glGenBuffers(1, &d_->indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d_->indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, n * 6 * static_cast<GLsizeiptr>(sizeof(uint16_t)), d_->indices.get(),
                     GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previousElements));
}

void SoulObeFilter::onApplyParams() { d_->dirty = true; }
void SoulObeFilter::restartAnimation() {
    d_->phase = 0;
    d_->dirty = true;
}
void SoulObeFilter::tearDown() {
    d_->vertices.reset();
    d_->indices.reset();
    if (d_->vertexBuffer != 0) glDeleteBuffers(1, &d_->vertexBuffer);
    if (d_->indexBuffer != 0) glDeleteBuffers(1, &d_->indexBuffer);
    d_->vertexBuffer = 0;
    d_->indexBuffer = 0;
    BaseFilter::tearDown();
}

void SoulObeFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    Context* c = context();
    Program* p = d_->program;
    if (CopiedForMissingPass(c, in, out, {p}) || d_->vertexBuffer == 0 || !d_->vertices) return;
    const int W = out->width(), H = out->height();
    const float phase = Phase(filterTimestamp(), paramf(d_->interval)->val, PlaySpeed(c));
    if (phase != d_->phase) d_->phase = phase;
    if (d_->dirty || W != d_->width || H != d_->height) {
        d_->matrix = PixelView(W, H);
        d_->width = W;
        d_->height = H;
        d_->dirty = false;
    }
    const float fw = static_cast<float>(d_->width), fh = static_cast<float>(d_->height);
    const float k = 1.0f + phase * paramf(d_->maxScale)->val;
    const float lo = paramf(d_->minAlpha)->val, hi = paramf(d_->maxAlpha)->val;
    const float a = lo + (hi - lo) * phase;
    d_->setQuad(0, fw / 2, fh / 2, 1.0f);
    d_->setQuad(1, 0.5f * fw * k, 0.5f * fh * k, 1.0f - a);

    BeginPass(c, p, out);
    BindTexture(p, "uTextureIn", 0, in);
    p->setUniformMatrix4fv("uMVP", 1, false, d_->matrix.m);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const int n = d_->quadCount;
    const GLsizei stride = kFloatsPerVertex * static_cast<GLsizei>(sizeof(float));
    glBindBuffer(GL_ARRAY_BUFFER, d_->vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, n * 4 * stride, d_->vertices.get());
    p->setVertexAttrib("aPosition", 3, GL_FLOAT, false, stride, 0);
    p->setVertexAttrib("aColor", 4, GL_FLOAT, false, stride, 20);
    p->setVertexAttrib("aTextureCoord", 2, GL_FLOAT, false, stride, 12);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d_->indexBuffer);
    glDrawElements(GL_TRIANGLES, 6 * n, GL_UNSIGNED_SHORT, nullptr);
    p->disableVertexAttrib("aPosition");
    p->disableVertexAttrib("aColor");
    p->disableVertexAttrib("aTextureCoord");
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
