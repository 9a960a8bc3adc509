#include "effects/engine/BaseFilter.h"

#include <cstring>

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
BaseFilter::~BaseFilter() = default;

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
    case SF_ParamType_Float: return sizeof(_SF_Paramf);
    case SF_ParamType_Int: return sizeof(_SF_Parami);
    case SF_ParamType_Bool: return sizeof(_SF_ParamBool);
    case SF_ParamType_Enum: return sizeof(_SF_ParamEnum);
    case SF_ParamType_Color: return sizeof(_SF_ParamColor);
    case SF_ParamType_Res: return sizeof(_SF_ParamRes);
    case SF_ParamType_ResArr: return sizeof(_SF_ParamResArr);
    case SF_ParamType_String: return sizeof(_SF_ParamString);
  }
  return 0;
}

void BaseFilter::linkCurve(_SF_Param* entry) {
  // No value curves are attached in this build: the copied curve field is
  // never trusted, so a float or colour parameter is left without one.
  if (entry->type == SF_ParamType_Float) static_cast<_SF_Paramf*>(entry->data)->curve = -1;
  if (entry->type == SF_ParamType_Color) static_cast<_SF_ParamColor*>(entry->data)->curve = -1;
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

uint64_t BaseFilter::timestamp() const { return context_ ? context_->timestamp() : 0; }

void BaseFilter::removeRef() {
  if (refCount_ <= 0) _LogError("SaffraFilter", "Filter [%s] refCount less than zero!", type_);
  --refCount_;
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
bool outsideWindow(const BaseFilter& f) {
  if (f.duration() == 0) return false;
  const uint64_t now = f.timestamp();
  return now < f.getStartTime() || now - f.getStartTime() >= f.duration();
}
}  // namespace

_SF_Result BaseFilter::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
  if (context_ == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
  if (outsideWindow(*this)) return context_->copyTexture(in, out) ? SF_Result_Success : SF_Result_Failed;
  debug_ = debug != nullptr;
  applyRGBA(frameData, context_->refInTexRGBA(in), context_->refOutTex(out), context_->refDebugTex(debug));
  return SF_Result_Success;
}

_SF_Result BaseFilter::applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                                _SF_FrameData* frameData) {
  if (context_ == nullptr || y == nullptr || uv == nullptr || out == nullptr) return SF_Result_InvalidInput;
  if (outsideWindow(*this)) return context_->nv12ToRGB(y, uv, out) ? SF_Result_Success : SF_Result_Failed;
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
