#include "effects/filters/LookUpTableAnimationFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/filters/EdgeDetectionFilters.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
const char kTag[] = "SaffraFilter";

// The record holds no more paths than its fields; each path is read no
// further than its own field, so the record is otherwise kept as given.
void sanitize(LutSequenceRecord& r) { r.lutPathArrCount = std::min(r.lutPathArrCount, kMaxLutSequence); }

Texture* makeFadeTexture(Context* context) {
    auto* t = new Texture(context, GL_TEXTURE_2D);
    t->create(64, 64, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    return t;
}

void drawFade(Context* context, Program* fade, Texture* a, Texture* b, float ratio, Texture* target) {
    BeginPass(context, fade, target);
    if (fade == nullptr) return;
    BindTexture(fade, "uTexture0", 0, a);
    BindTexture(fade, "uTexture1", 1, b);
    fade->setUniform1f("uProgressRatio", ratio);
    DrawQuad(context, fade);
}

void writeSequence(Archive& a, const LutSequenceRecord& r) {
    a.writeUInt32("period", r.period);
    a.writeUInt32("lutPathArrCount", r.lutPathArrCount);
}

void readPaths(Archive& a, LutSequenceRecord& r) {
    r.lutPathArrCount = std::min(a.readUInt32("lutPathArrCount", 0), kMaxLutSequence);
    for (uint32_t i = 0; i < r.lutPathArrCount; ++i) r.lutPathArr[i][0] = '\0';
    a.readPathArray("lutPathArr", r.lutPathArr, r.lutPathArrCount);
}
}  // namespace

LutTiming ComputeLutTiming(uint64_t filterTime, uint32_t period, uint32_t count) {
    if (period == 0) period = 1;
    if (count == 0) count = 1;
    const uint64_t t = filterTime % period;
    const uint64_t D = period / count + 1;
    LutTiming timing;
    timing.current = static_cast<uint32_t>(t / D);
    timing.next = timing.current + 1 < count ? timing.current + 1 : 0;
    timing.ratio = static_cast<float>(t - uint64_t(timing.current) * D) / static_cast<float>(D);
    return timing;
}

void LutSlots::reset(Context* context, uint32_t count) {
    release(context);
    tables_.assign(count, nullptr);
}

Texture* LutSlots::get(BaseFilter& filter, const LutSequenceRecord& record, uint32_t i) {
    if (i >= tables_.size()) return nullptr;
    if (tables_[i] == nullptr) {
        tables_[i] = LoadFilterImage(filter, FieldText(record.lutPathArr[i]), GL_LINEAR);
        if (tables_[i] == nullptr) _LogError(kTag, "Current frame texture is NULL!");
    }
    return tables_[i];
}

bool LutSlots::frameTables(BaseFilter& filter, const LutSequenceRecord& record, bool& rebuild, bool withNext,
                           Texture* in, Texture* out, LutTiming* timing, Texture** current, Texture** next) {
    Context* c = filter.context();
    const uint32_t count = record.lutPathArrCount;
    if (count > 0) {
        // Also after tearDown, which emptied the slots.
        if (rebuild || size() != count) {
            reset(c, count);
            rebuild = false;
        }
        *timing = ComputeLutTiming(filter.filterTimestamp(), record.period, count);
        *current = get(filter, record, timing->current);
        *next = *current != nullptr && withNext ? get(filter, record, timing->next) : nullptr;
        if (*current != nullptr && (!withNext || *next != nullptr)) return true;
    }
    c->copyTexture(in, out);
    return false;
}

void LutSlots::release(Context* context) {
    for (Texture*& t : tables_)
        if (t != nullptr) context->destroyTexture(t), t = nullptr;
    tables_.clear();
}

// ------------------------------------------------------------ sequence

SF_DEFINE_FILTER_FACTORY(LookUpTableAnimationFilter)

LookUpTableAnimationFilter::LookUpTableAnimationFilter() {
    record_.period = 5000;
    record_.third = 1;
    intensity_ = insertParamf("Intensity", 0, 1, 1, 1);
}
LookUpTableAnimationFilter::~LookUpTableAnimationFilter() = default;

void LookUpTableAnimationFilter::initRenderer() {
    program64_ = context()->shaderPass("lookupTable64_pass");
    program512_ = context()->shaderPass("lookupTable512_pass");
    fade_ = context()->shaderPass("interpolate_2texture_pass");
}

void LookUpTableAnimationFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    LutTiming timing;
    Texture *current = nullptr, *next = nullptr;
    if (!tables_.frameTables(*this, record_, rebuild_, record_.third != 0, in, out, &timing, &current, &next)) return;
    const bool small = !(current->width() == 512 && current->height() == 512);
    Texture* table = current;
    if (record_.third != 0) {
        if (fadeTexture_ == nullptr) fadeTexture_ = makeFadeTexture(c);
        drawFade(c, fade_, current, next, timing.ratio, fadeTexture_);
        table = fadeTexture_;
    }
    Program* program = small ? program64_ : program512_;
    glViewport(0, 0, out->width(), out->height());
    if (record_.third != 0) glDisable(GL_BLEND);
    out->bindFBO(c->sharedFrameBufferID());
    if (program != nullptr) {
        program->use();
        BindTexture(program, "uTextureIn", 0, in);
        BindTexture(program, "uTextureLookupTable", 1, table);
        program->setUniform1f("uIntensity", paramf(intensity_)->val);
        DrawQuad(c, program);
    }
    if (isDebug() && debug != nullptr && fadeTexture_ != nullptr) c->copyTexture(fadeTexture_, debug);
}

void LookUpTableAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&record_, data, sizeof record_);
    sanitize(record_);
    rebuild_ = true;
    makeDirty();
}

void LookUpTableAnimationFilter::extData(void* buffer, unsigned) {
    // The record goes out whole: every caller hands a buffer of its size.
    if (buffer != nullptr) memcpy(buffer, &record_, sizeof record_);
}

void LookUpTableAnimationFilter::tearDown() {
    if (fadeTexture_ != nullptr) fadeTexture_->decRef();
    fadeTexture_ = nullptr;
    if (context() != nullptr) tables_.release(context());
    BaseFilter::tearDown();
}

std::string LookUpTableAnimationFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        writeSequence(a, record_);
        a.writeBool("isSmooth", record_.third != 0);
        a.writePathArray("lutPathArr", record_.lutPathArr, record_.lutPathArrCount);
    });
}

int LookUpTableAnimationFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        record_.period = a.readUInt32("period", 5000);
        const bool smooth = a.readBool("isSmooth", true);
        readPaths(a, record_);
        record_.third = smooth ? 1 : 0;
        rebuild_ = true;
    });
}

// ------------------------------------------------------------ edge masks

void EdgeMaskPrograms::init(Context* c) {
    sobel = c->shaderPass("sobeledgedetection_pass");
    roberts = c->shaderPass("robertsedgedetection_pass");
    laplacian = c->shaderPass("laplacianedgedetection_pass");
    luminance = c->shaderPass("luminance_pass");
    gauss0 = c->shaderPass("beauty5_gauss0_pass");
    gauss1 = c->shaderPass("beauty5_gauss1_pass");
    suppression = c->shaderPass("directionalnonmaximumsuppression_pass");
    inclusion = c->shaderPass("weakpixelinclusion_pass");
}

bool EdgeMaskPrograms::drawEdges(Context* c, BaseFilter& f, int32_t mode, Texture* in, Texture* out,
                                 const PooledTextures& t, int edgeStrength, int texelWidth, int texelHeight) {
    if (mode < 0 || mode > 3) {
        c->copyTexture(in, out);
        _LogError(kTag, "Input is Invalid  In EdgeMaskLookUpTableFilter!");
        return false;
    }
    const float W = f.paramf(texelWidth)->val / static_cast<float>(out->width());
    const float H = f.paramf(texelHeight)->val / static_cast<float>(out->height());
    const float strength = f.paramf(edgeStrength)->val;
    DrawLuminance(c, luminance, in, t[0]);
    switch (mode) {
        case 0:
            DrawSobel(c, sobel, t[0], t[1], W, H, strength, 2.0f);
            break;
        case 1:
            BeginPass(c, roberts, t[1]);
            if (roberts != nullptr) {
                BindTexture(roberts, "uTexture0", 0, t[0]);
                roberts->setUniform1f("uTexelWidth", W);
                roberts->setUniform1f("uTexelHeight", H);
                roberts->setUniform1f("uEdgeStrength", strength);
                DrawQuad(c, roberts);
            }
            break;
        case 2:
            DrawTexelPass(c, laplacian, t[0], t[1], W, H);
            break;
        default:
            DrawLuminance(c, gauss0, t[0], t[2]);
            DrawLuminance(c, gauss1, t[2], t[0]);
            DrawSobel(c, sobel, t[0], t[2], W, H, strength, 2.0f);
            DrawSuppression(c, suppression, t[2], t[0], W, H);
            DrawTexelPass(c, inclusion, t[0], t[1], W, H);
            break;
    }
    return true;
}

SF_DEFINE_FILTER_FACTORY(EdgeMaskLookUpTableFilter)

namespace {
void edgeParams(BaseFilter& f, int* intensity, int* strength, int* tw, int* th) {
    *intensity = f.insertParamf("Intensity", 0, 1, 1, 1);
    *strength = f.insertParamf("EdgeStrength", 0.1f, 2, 1, 1);
    *tw = f.insertParamf("texelWidth", 0.1f, 20, 1, 1);
    *th = f.insertParamf("texelHeight", 0.1f, 20, 1, 1);
}
void grade(Context* c, Program* program, Texture* in, Texture* table, Texture* mask, int tableUnit, int maskUnit,
           float intensity, Texture* out) {
    BeginPass(c, program, out);
    if (program == nullptr) return;
    BindTexture(program, "uTextureIn", 0, in);
    BindTexture(program, "uTextureLookupTable", tableUnit, table);
    BindTexture(program, "uTextureMask", maskUnit, mask);
    program->setUniform1f("uIntensity", intensity);
    DrawQuad(c, program);
}
}  // namespace

EdgeMaskLookUpTableFilter::EdgeMaskLookUpTableFilter() {
    edgeParams(*this, &intensity_, &edgeStrength_, &texelWidth_, &texelHeight_);
}
EdgeMaskLookUpTableFilter::~EdgeMaskLookUpTableFilter() = default;

void EdgeMaskLookUpTableFilter::initRenderer() {
    grade512_ = context()->shaderPass("mask_lookupTable512_pass");
    grade64_ = context()->shaderPass("mask_lookupTable64_pass");
    edges_.init(context());
}

void EdgeMaskLookUpTableFilter::onApplyParams() {
    if (!pathChanged_) return;
    if (table_ != nullptr) context()->destroyTexture(table_);
    table_ = LoadFilterImage(*this, FieldText(record_.lutPath), GL_LINEAR);
    small_ = table_ != nullptr && table_->width() == 64 && table_->height() == 64;
    pathChanged_ = false;
}

void EdgeMaskLookUpTableFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    if (table_ == nullptr) {
        c->copyTexture(in, out);
        return;
    }
    PooledTextures t(c, out->width(), out->height(), 3);
    if (!edges_.drawEdges(c, *this, record_.edgeDetectMode, in, out, t, edgeStrength_, texelWidth_, texelHeight_))
        return;
    grade(c, small_ ? grade64_ : grade512_, in, table_, t[1], 1, 2, paramf(intensity_)->val, out);
    if (isDebug() && debug != nullptr) c->copyTexture(t[1], debug);
}

void EdgeMaskLookUpTableFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&record_, data, sizeof record_);
    pathChanged_ = true;
    makeDirty();
}

// Both edge filters hand their record out whole, as the sequence filter does.
void EdgeMaskLookUpTableFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &record_, sizeof record_);
}

void EdgeMaskLookUpTableFilter::tearDown() {
    if (table_ != nullptr) context()->destroyTexture(table_);
    table_ = nullptr;
    BaseFilter::tearDown();
}

std::string EdgeMaskLookUpTableFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        a.writeString("lutPath", FieldText(record_.lutPath));
        a.writeUInt8("edgeDetectMode", static_cast<uint8_t>(record_.edgeDetectMode));
    });
}

// A description without "ext_data" reads as empty keys; the archive stays
// in step for the keys that follow. A path other than the one loaded is
// loaded before the next frame, so the table shown is the one described.
int EdgeMaskLookUpTableFilter::readObject(const std::string& json) {
    const std::string before = FieldText(record_.lutPath);
    auto read = [this](Archive& a) {
        CopyText(record_.lutPath, a.readString("lutPath", ""));
        record_.edgeDetectMode = a.readUInt8("edgeDetectMode", 0);
    };
    const int result =
        ReadWithExtData(*this, json, read, [this] { record_.lutPath[0] = '\0', record_.edgeDetectMode = 0; });
    if (FieldText(record_.lutPath) != before) pathChanged_ = true, makeDirty();
    return result;
}

SF_DEFINE_FILTER_FACTORY(EdgeLookUpTableAnimationFilter)

EdgeLookUpTableAnimationFilter::EdgeLookUpTableAnimationFilter() {
    record_.period = 5000;
    edgeParams(*this, &intensity_, &edgeStrength_, &texelWidth_, &texelHeight_);
}
EdgeLookUpTableAnimationFilter::~EdgeLookUpTableAnimationFilter() = default;

void EdgeLookUpTableAnimationFilter::initRenderer() {
    grade64_ = context()->shaderPass("mask_lookupTable64_pass");
    fade_ = context()->shaderPass("interpolate_2texture_pass");
    edges_.init(context());
}

void EdgeLookUpTableAnimationFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    LutTiming timing;
    Texture *current = nullptr, *next = nullptr;
    if (!tables_.frameTables(*this, record_, rebuild_, true, in, out, &timing, &current, &next)) return;
    if (fadeTexture_ == nullptr) fadeTexture_ = makeFadeTexture(c);
    PooledTextures t(c, out->width(), out->height(), 3);
    drawFade(c, fade_, current, next, timing.ratio, fadeTexture_);
    if (!edges_.drawEdges(c, *this, record_.third, in, out, t, edgeStrength_, texelWidth_, texelHeight_)) return;
    grade(c, grade64_, in, fadeTexture_, t[1], 2, 1, paramf(intensity_)->val, out);
    if (isDebug() && debug != nullptr) c->copyTexture(t[1], debug);
}

void EdgeLookUpTableAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&record_, data, sizeof record_);
    sanitize(record_);
    rebuild_ = true;
    makeDirty();
}

void EdgeLookUpTableAnimationFilter::extData(void* buffer, unsigned) {
    if (buffer != nullptr) memcpy(buffer, &record_, sizeof record_);
}

void EdgeLookUpTableAnimationFilter::tearDown() {
    if (fadeTexture_ != nullptr) fadeTexture_->decRef();
    fadeTexture_ = nullptr;
    if (context() != nullptr) tables_.release(context());
    BaseFilter::tearDown();
}

std::string EdgeLookUpTableAnimationFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        writeSequence(a, record_);
        a.writePathArray("lutPathArr", record_.lutPathArr, record_.lutPathArrCount);
        a.writeUInt8("edgeDetectMode", static_cast<uint8_t>(record_.third));
    });
}

int EdgeLookUpTableAnimationFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        record_.period = a.readUInt32("period", 5000);
        record_.third = a.readUInt8("edgeDetectMode", 0);
        readPaths(a, record_);
        rebuild_ = true;
    });
}

}  // namespace SaffraFilter
