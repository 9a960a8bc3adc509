#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"

#include <cstring>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {
void copyName(char* dst, size_t size, const char* src) {
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}
}  // namespace

BaseFilter::BaseFilter() = default;
BaseFilter::~BaseFilter() {
    // A filter of an effect destroyed by another path leaves the effect's list
    // at once, so that its id, once reused, is not taken for it.
    if (ownerEffect_) ownerEffect_->forgetFilter(this);
}

void BaseFilter::setType(const char* type) { copyName(type_, sizeof type_, type); }
void BaseFilter::setDescription(const char* text) { copyName(description_, sizeof description_, text); }

template <typename Record>
Record* BaseFilter::add(std::vector<std::unique_ptr<Record>>& table, const char* name, int32_t type, int* index) {
    dirty_ = true;
    for (size_t i = 0; i < table.size(); ++i) {
        if (strncmp(table[i]->name, name ? name : "", sizeof table[i]->name) == 0) {
            *index = static_cast<int>(i);
            return table[i].get();
        }
    }
    auto record = std::make_unique<Record>();
    memset(record.get(), 0, sizeof(Record));
    copyName(record->name, sizeof record->name, name);
    auto entry = std::make_unique<_SF_Param>();
    memset(entry.get(), 0, sizeof(_SF_Param));
    copyName(entry->name, sizeof entry->name, record->name);
    entry->type = type;
    entry->data = record.get();
    params_.push_back(std::move(entry));
    table.push_back(std::move(record));
    *index = static_cast<int>(table.size() - 1);
    return table.back().get();
}

int BaseFilter::insertParamf(const char* name, float min, float max, float value, float def) {
    int index = 0;
    const bool fresh = paramf(name) == nullptr;
    _SF_Paramf* r = add(floats_, name, SF_ParamType_Float, &index);
    if (fresh) r->curve = -1;
    r->min = min;
    r->max = max;
    r->val = value;
    r->def = def;
    return index;
}

int BaseFilter::insertParami(const char* name, int min, int max, int value, int def) {
    int index = 0;
    _SF_Parami* r = add(ints_, name, SF_ParamType_Int, &index);
    r->min = min;
    r->max = max;
    r->val = value;
    r->def = def;
    return index;
}

int BaseFilter::insertParamBool(const char* name, int value) {
    int index = 0;
    _SF_ParamBool* r = add(bools_, name, SF_ParamType_Bool, &index);
    r->val = value;
    r->def = value;
    return index;
}

int BaseFilter::insertParamColor(const char* name, const float value[4]) {
    int index = 0;
    const size_t before = colors_.size();
    _SF_ParamColor* r = add(colors_, name, SF_ParamType_Color, &index);
    memcpy(r->val, value, sizeof r->val);
    if (colors_.size() != before) {
        memcpy(r->def, value, sizeof r->def);
        r->curve = -1;
    }
    return index;
}

int BaseFilter::insertParamString(const char* name, const char* value) {
    int index = 0;
    _SF_ParamString* r = add(strings_, name, SF_ParamType_String, &index);
    copyName(r->val, sizeof r->val, value);
    copyName(r->def, sizeof r->def, value);
    return index;
}

int BaseFilter::insertParamEnum(const char* name, int value, const char (*items)[256], uint32_t count) {
    int index = 0;
    _SF_ParamEnum* r = add(enums_, name, SF_ParamType_Enum, &index);
    char keep[64];
    memcpy(keep, r->name, sizeof keep);
    memset(r, 0, sizeof *r);
    memcpy(r->name, keep, sizeof keep);
    r->val = value;
    r->count = count < 40 ? count : 40;
    for (uint32_t i = 0; items != nullptr && i < r->count; ++i) copyName(r->items[i], sizeof r->items[i], items[i]);
    return index;
}

int BaseFilter::insertParamRes(const char* name, uint32_t resType, const char* resName) {
    int index = 0;
    _SF_ParamRes* r = add(res_, name, SF_ParamType_Res, &index);
    r->resType = resType;
    copyName(r->resName, sizeof r->resName, resName);
    return index;
}

int BaseFilter::insertParamResArr(const char* name, uint32_t resType) {
    int index = 0;
    _SF_ParamResArr* r = add(resArrs_, name, SF_ParamType_ResArr, &index);
    char keep[64];
    memcpy(keep, r->name, sizeof keep);
    memset(r, 0, sizeof *r);
    memcpy(r->name, keep, sizeof keep);
    r->resType = resType;
    return index;
}

void BaseFilter::setParamfDefValue(int index, float def) {
    if (_SF_Paramf* p = paramf(index)) p->def = def, dirty_ = true;
}

void BaseFilter::setParamfDefValue(const char* name, float def) {
    if (_SF_Paramf* p = paramf(name)) p->def = def, dirty_ = true;
}

void BaseFilter::setParamfRange(int index, float min, float max) {
    if (_SF_Paramf* p = paramf(index)) p->min = min, p->max = max, dirty_ = true;
}

void BaseFilter::setParamfRange(const char* name, float min, float max) {
    if (_SF_Paramf* p = paramf(name)) p->min = min, p->max = max, dirty_ = true;
}

void BaseFilter::setParamiRange(int index, int min, int max) {
    if (_SF_Parami* p = parami(index)) p->min = min, p->max = max, dirty_ = true;
}

void BaseFilter::setParamiRange(const char* name, int min, int max) {
    if (_SF_Parami* p = parami(name)) p->min = min, p->max = max, dirty_ = true;
}

const char* BaseFilter::getEffectResDir() const {
    if (ownerEffect_) return ownerEffect_->resDir();
    return context_ ? context_->globalResDir() : "";
}

bool BaseFilter::isMirror() const {
    if (ownerEffect_ && ownerEffect_->mirrorMode() != 0) return ownerEffect_->mirrorMode() == 1;
    return context_ && context_->config()->isMirror != 0;
}

std::string BaseFilter::getResFullPath(const char* path) const {
    if (path == nullptr) return std::string();
    // A filter the host made on its own, with no resource folder anywhere,
    // only has names the host gave it.
    const char* root = getEffectResDir();
    if (ownerEffect_ == nullptr && (root == nullptr || root[0] == '\0')) return path;
    // Names from an effect's documents and scripts: only what lies inside the
    // effect is read; anything else is a missing resource.
    return ResolveResourcePath(root ? root : "", path);
}

void BaseFilter::setParamiValue(int index, int value) {
    if (_SF_Parami* p = parami(index)) p->val = value, dirty_ = true;
}

void BaseFilter::setParamiValue(const char* name, int value) {
    if (_SF_Parami* p = parami(name)) p->val = value, dirty_ = true;
}

void BaseFilter::setParamResValue(int index, uint32_t resType, const char* resName) {
    if (index < 0 || index >= paramResCount()) return;
    _SF_ParamRes* r = res_[size_t(index)].get();
    r->resType = resType;
    copyName(r->resName, sizeof r->resName, resName);
    dirty_ = true;
}

void BaseFilter::setParamResArrValue(int index, uint32_t resType, const char (*names)[256], uint32_t count) {
    if (index < 0 || index >= paramResArrCount()) return;
    _SF_ParamResArr* r = resArrs_[size_t(index)].get();
    r->resType = resType;
    r->resCount = count < 100 ? count : 100;
    for (uint32_t i = 0; names != nullptr && i < r->resCount; ++i)
        copyName(r->resNames[i], sizeof r->resNames[i], names[i]);
    dirty_ = true;
}

void BaseFilter::clearParams() {
    params_.clear();
    floats_.clear();
    ints_.clear();
    bools_.clear();
    colors_.clear();
    strings_.clear();
    enums_.clear();
    res_.clear();
    resArrs_.clear();
    floatCurves_.clear();
    colorCurves_.clear();
}

int BaseFilter::attachCurveParam(_SF_Param* entry) {
    if (entry == nullptr) return -1;
    const std::string name = std::string(entry->name) + "Curve";
    if (entry->type == SF_ParamType_Float) {
        auto* p = static_cast<_SF_Paramf*>(entry->data);
        NamedCurve<float> c{name, {}};
        for (float t : {0.0f, 1.0f}) c.curve.key(t).value = p->val;
        floatCurves_.push_back(std::move(c));
        p->curve = static_cast<int32_t>(floatCurves_.size() - 1);
        dirty_ = true;
        return p->curve;
    }
    if (entry->type == SF_ParamType_Color) {
        auto* p = static_cast<_SF_ParamColor*>(entry->data);
        NamedCurve<Vec4f> c{name, {}};
        auto& k = c.curve.key(0.0f);
        k.value = Vec4f(p->val[0], p->val[1], p->val[2], p->val[3]);
        k.mode = 2;
        colorCurves_.push_back(std::move(c));
        p->curve = static_cast<int32_t>(colorCurves_.size() - 1);
        dirty_ = true;
        return p->curve;
    }
    return -1;
}

namespace {
template <typename Record, typename T>
void detach(std::vector<NamedCurve<T>>& curves, std::vector<std::unique_ptr<Record>>& records, Record* p) {
    const int32_t i = p->curve;
    p->curve = -1;
    if (i < 0 || i >= static_cast<int32_t>(curves.size())) return;
    curves.erase(curves.begin() + i);
    for (auto& r : records)
        if (r->curve > i) --r->curve;
}
}  // namespace

void BaseFilter::detachCurveParam(_SF_Param* entry) {
    if (entry == nullptr) return;
    if (entry->type == SF_ParamType_Float) detach(floatCurves_, floats_, static_cast<_SF_Paramf*>(entry->data));
    if (entry->type == SF_ParamType_Color) detach(colorCurves_, colors_, static_cast<_SF_ParamColor*>(entry->data));
}

TCurve<float>* BaseFilter::getFloatCurveParam(_SF_Paramf* p) {
    if (p == nullptr || p->curve < 0 || p->curve >= static_cast<int32_t>(floatCurves_.size())) return nullptr;
    return &floatCurves_[size_t(p->curve)].curve;
}

TCurve<Vec4f>* BaseFilter::getColorCurveParam(_SF_ParamColor* p) {
    if (p == nullptr || p->curve < 0 || p->curve >= static_cast<int32_t>(colorCurves_.size())) return nullptr;
    return &colorCurves_[size_t(p->curve)].curve;
}

void BaseFilter::updateCurveParam(float t) {
    for (auto& p : floats_) {
        if (p->curve < 0 || p->curve >= static_cast<int32_t>(floatCurves_.size())) continue;
        floatCurves_[size_t(p->curve)].curve.Evaluate(t, p->val);
        dirty_ = true;
    }
    for (auto& p : colors_) {
        if (p->curve < 0 || p->curve >= static_cast<int32_t>(colorCurves_.size())) continue;
        Vec4f v(p->val[0], p->val[1], p->val[2], p->val[3]);
        colorCurves_[size_t(p->curve)].curve.Evaluate(t, v);
        p->val[0] = v.x, p->val[1] = v.y, p->val[2] = v.z, p->val[3] = v.w;
        dirty_ = true;
    }
}

_SF_Param* BaseFilter::param(int index) {
    if (index < 0 || index >= paramCount()) return nullptr;
    return params_[static_cast<size_t>(index)].get();
}

_SF_Param* BaseFilter::param(const char* name) {
    if (name == nullptr) return nullptr;
    for (auto& p : params_)
        if (strcmp(p->name, name) == 0) return p.get();
    return nullptr;
}

_SF_Paramf* BaseFilter::paramf(int index) {
    if (index < 0 || index >= paramfCount()) return nullptr;
    return floats_[static_cast<size_t>(index)].get();
}

_SF_Paramf* BaseFilter::paramf(const char* name) {
    if (name == nullptr) return nullptr;
    for (auto& p : floats_)
        if (strcmp(p->name, name) == 0) return p.get();
    return nullptr;
}

_SF_Parami* BaseFilter::parami(int index) {
    if (index < 0 || index >= paramiCount()) return nullptr;
    return ints_[static_cast<size_t>(index)].get();
}

_SF_Parami* BaseFilter::parami(const char* name) {
    if (name == nullptr) return nullptr;
    for (auto& p : ints_)
        if (strcmp(p->name, name) == 0) return p.get();
    return nullptr;
}

void BaseFilter::setParamfValue(int index, float value) {
    if (_SF_Paramf* p = paramf(index)) {
        p->val = value;
        dirty_ = true;
    }
}

void BaseFilter::setParamfValue(const char* name, float value) {
    if (_SF_Paramf* p = paramf(name)) {
        p->val = value;
        dirty_ = true;
    }
}

size_t BaseFilter::recordSize(int32_t type) {
    switch (type) {
        case SF_ParamType_Float:
            return sizeof(_SF_Paramf);
        case SF_ParamType_Int:
            return sizeof(_SF_Parami);
        case SF_ParamType_Bool:
            return sizeof(_SF_ParamBool);
        case SF_ParamType_Enum:
            return sizeof(_SF_ParamEnum);
        case SF_ParamType_Color:
            return sizeof(_SF_ParamColor);
        case SF_ParamType_Res:
            return sizeof(_SF_ParamRes);
        case SF_ParamType_ResArr:
            return sizeof(_SF_ParamResArr);
        case SF_ParamType_String:
            return sizeof(_SF_ParamString);
    }
    return 0;
}

namespace {
template <typename T>
int32_t lastCurveNamed(const std::vector<NamedCurve<T>>& curves, const std::string& name) {
    for (size_t i = curves.size(); i-- > 0;)
        if (curves[i].name == name) return static_cast<int32_t>(i);
    return -1;
}
}  // namespace

void BaseFilter::linkCurve(_SF_Param* entry) {
    // The copied curve field is never trusted: the link is found by name.
    const std::string name = std::string(entry->name) + "Curve";
    if (entry->type == SF_ParamType_Float)
        static_cast<_SF_Paramf*>(entry->data)->curve = lastCurveNamed(floatCurves_, name);
    if (entry->type == SF_ParamType_Color)
        static_cast<_SF_ParamColor*>(entry->data)->curve = lastCurveNamed(colorCurves_, name);
}

void BaseFilter::assignParam(_SF_Param* own, const _SF_Param* record, const char* mismatchLog) {
    if (record == own) {
        dirty_ = true;
        return;
    }
    if (record == nullptr || record->data == nullptr || own->type != record->type) {
        _LogError("SaffraFilter", "%s", mismatchLog);
        return;
    }
    memcpy(own->data, record->data, recordSize(own->type));
    // The record's own name must stay the parameter's name.
    memcpy(own->data, own->name, strnlen(own->name, 63) + 1);
    linkCurve(own);
    dirty_ = true;
}

void BaseFilter::setParam(int index, const _SF_Param* record) {
    _SF_Param* own = param(index);
    if (own == nullptr) {
        _LogError("SaffraFilter", "BaseFilter::setParam, Not found the param [%d]", index);
        return;
    }
    assignParam(own, record, "BaseFilter::setParam, d._params[ index ].type != param->type");
}

void BaseFilter::setParam(const char* name, const _SF_Param* record) {
    _SF_Param* own = param(name);
    if (own == nullptr) {
        _LogError("SaffraFilter", "BaseFilter::setParam, Not found the param [%s]", name ? name : "");
        return;
    }
    assignParam(own, record, "BaseFilter::setParam, d._params[ i ].type != param->type");
}

void BaseFilter::setExtData(const void*) {}

void BaseFilter::extData(void* buffer, unsigned size) {
    if (buffer != nullptr && size > 0) memset(buffer, 0, size);
}

void BaseFilter::tearDown() { ready_ = false; }

void BaseFilter::prepare() {
    if (!ready_) {
        initRenderer();
        ready_ = true;
    }
    updateParams();
}

void BaseFilter::updateParams() {
    if (!dirty_) return;
    onApplyParams();
    dirty_ = false;
}

uint64_t BaseFilter::timestamp() const {
    if (ownerEffect_) return ownerEffect_->timestamp();
    return context_ ? context_->timestamp() : 0;
}

uint64_t BaseFilter::filterTimestamp() const {
    const uint64_t now = timestamp();
    return now > startTime_ ? now - startTime_ : 0;
}

float BaseFilter::deltaTime() {
    const uint64_t now = timestamp();
    if (lastDelta_ == 0 || now < lastDelta_) lastDelta_ = now;
    const float seconds = static_cast<float>(now - lastDelta_) / 1000.0f;
    lastDelta_ = now;
    return seconds;
}

void BaseFilter::removeRef() {
    if (refCount_ <= 0) _LogError("SaffraFilter", "Filter [%s] refCount less than zero!", type_);
    --refCount_;
}

bool BaseFilter::destroyThroughContext(Context& context) {
    context.doRealDestroyFilter(id());
    return true;
}

void BaseFilter::destroyByOwner() {
    if (destroyFunc_ != nullptr) {
        destroyFunc_(this);
    } else {
        tearDown();
        delete this;
    }
}

namespace {
// Frozen, or past its duration: the filter's own work is skipped. Else the
// normalised time within the duration (0 without one).
bool skipped(const BaseFilter& f, float* t) {
    const uint64_t elapsed = f.filterTimestamp();
    if (f.isFreeze() || (f.duration() != 0 && elapsed > f.duration())) return true;
    *t = f.duration() != 0 ? static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(f.duration())) : 0;
    return false;
}
}  // namespace

_SF_Result BaseFilter::applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                                  _SF_FrameData* frameData) {
    if (inCount == 0 || outCount == 0) {
        _LogError("SaffraFilter", "BaseFilter::applyFrame failed, inputCount or outputCount is 0.");
        return SF_Result_InvalidInput;
    }
    if (in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    // A filter draws one RGBA picture: more inputs (the other side of a
    // transition, an effect's extra media) are not an NV12 frame. NV12 goes
    // through the YUV entry.
    return applyRGBA(&in[0], &out[0], outCount >= 2 ? &out[1] : nullptr, frameData);
}

_SF_Result BaseFilter::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    if (context_ == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    float t = 0;
    if (skipped(*this, &t)) return context_->copyTexture(in, out) ? SF_Result_Success : SF_Result_Failed;
    updateCurveParam(t);
    debug_ = debug != nullptr;
    applyRGBA(frameData, context_->refInTexRGBA(in), context_->refOutTex(out), context_->refDebugTex(debug));
    return SF_Result_Success;
}

_SF_Result BaseFilter::applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                                _SF_FrameData* frameData) {
    if (context_ == nullptr || y == nullptr || uv == nullptr || out == nullptr) return SF_Result_InvalidInput;
    float t = 0;
    if (skipped(*this, &t)) return context_->nv12ToRGB(y, uv, out) ? SF_Result_Success : SF_Result_Failed;
    updateCurveParam(t);
    debug_ = debug != nullptr;
    applyYUV(frameData, context_->refInTexY(y), context_->refInTexUV(uv), context_->refOutTex(out),
             context_->refDebugTex(debug));
    return SF_Result_Success;
}

void BaseFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture*) {
    prepare();
    context_->copyTexture(in, out);
}

void BaseFilter::applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) {
    TexturePool* pool = context_->texturePool();
    Texture* rgb = pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    context_->nv12ToRGB(y, uv, rgb);
    applyRGBA(frameData, rgb, out, debug);
    pool->releaseTextureOccupied(rgb);
}

}  // namespace SaffraFilter
