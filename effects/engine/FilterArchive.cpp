// The JSON form of a filter. Descriptions come from outside (effect
// packages, the interface's update calls): every value is type-checked
// before it is read, nesting is parsed without recursion, and counts never
// exceed the records they fill.
#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/JsonText.h"
#include "effects/foundation/Log.h"

namespace SaffraFilter {

namespace {

using Value = rapidjson::Value;
using Alloc = rapidjson::Document::AllocatorType;

void copyText(char* dst, size_t size, const char* src, size_t length) {
    const size_t n = length < size - 1 ? length : size - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

float getFloat(const Value* v, float def) { return JsonFloat(v, def); }
int32_t getInt(const Value* v, int32_t def) { return JsonInteger<int32_t>(v, def); }
uint32_t getUint(const Value* v, uint32_t def) { return JsonInteger<uint32_t>(v, def); }
uint64_t getUint64(const Value* v, uint64_t def) { return JsonInteger<uint64_t>(v, def); }
bool getBool(const Value* v, bool def) { return JsonBool(v, def); }

Vec4f getVec4(const Value* v, const Vec4f& def) {
    if (v == nullptr || !v->IsArray() || v->Size() < 4) return def;
    float f[4];
    for (rapidjson::SizeType i = 0; i < 4; ++i) f[i] = JsonFloat(&(*v)[i], 0.0f);
    return Vec4f(f[0], f[1], f[2], f[3]);
}

Value str(const char* s, Alloc& a) { return Value(s, static_cast<rapidjson::SizeType>(strlen(s)), a); }

Value vec4(const Vec4f& v, Alloc& a) {
    Value arr(rapidjson::kArrayType);
    arr.PushBack(v.x, a).PushBack(v.y, a).PushBack(v.z, a).PushBack(v.w, a);
    return arr;
}

Value floatValue(float f, Alloc&) { return Value(f); }

void put(Value& object, const char* key, Value value, Alloc& a) {
    Value k(key, static_cast<rapidjson::SizeType>(strlen(key)), a);
    object.AddMember(k, value, a);
}

template <typename T, typename ToJson>
Value curveJson(const TCurve<T>& curve, Alloc& a, ToJson&& toJson) {
    Value c(rapidjson::kObjectType);
    c.AddMember("num", static_cast<int32_t>(curve.keys().size()), a);
    Value keys(rapidjson::kArrayType);
    for (const auto& k : curve.keys()) {
        Value key(rapidjson::kObjectType);
        key.AddMember("time", k.time, a);
        key.AddMember("value", toJson(k.value, a), a);
        key.AddMember("at", toJson(k.inTangent, a), a);
        key.AddMember("lt", toJson(k.outTangent, a), a);
        key.AddMember("mode", static_cast<int32_t>(k.mode), a);
        keys.PushBack(key, a);
    }
    c.AddMember("keypoint", keys, a);
    return c;
}

// Keys of a curve object into the curve (at most "num" of them).
template <typename T, typename FromJson>
void readCurve(const Value& c, TCurve<T>& curve, FromJson&& fromJson) {
    const int32_t num = getInt(member(c, "num"), 0);
    const Value* keys = member(c, "keypoint");
    if (num <= 0 || keys == nullptr || !keys->IsArray()) return;
    const rapidjson::SizeType n = std::min<rapidjson::SizeType>(keys->Size(), static_cast<rapidjson::SizeType>(num));
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const Value& k = (*keys)[i];
        if (!k.IsObject()) continue;
        auto& key = curve.key(getFloat(member(k, "time"), 0));
        key.value = fromJson(member(k, "value"));
        key.inTangent = fromJson(member(k, "at"));
        key.outTangent = fromJson(member(k, "lt"));
        key.mode = static_cast<uint8_t>(JsonInteger<int8_t>(member(k, "mode"), 0));
    }
}

}  // namespace

std::string BaseFilter::writeObject(bool pretty) const {
    rapidjson::Document doc(rapidjson::kObjectType);
    Alloc& a = doc.GetAllocator();
    doc.AddMember("type", str(type_, a), a);
    doc.AddMember("uuid", str(uuid(), a), a);
    doc.AddMember("isFreeze", frozen_, a);
    doc.AddMember("duration", duration_, a);
    doc.AddMember("description", str(description_, a), a);

    Value paramf(rapidjson::kObjectType);
    for (const auto& p : floats_) {
        const bool curved = p->curve >= 0 && p->curve < static_cast<int32_t>(floatCurves_.size());
        if (!curved) {
            put(paramf, p->name, Value(p->val), a);
            continue;
        }
        const auto& curve = floatCurves_[size_t(p->curve)].curve;
        if (!curve.keys().empty()) put(paramf, p->name, Value(curve.keys().front().value), a);
        put(paramf, (std::string(p->name) + "Curve").c_str(), curveJson(curve, a, floatValue), a);
    }
    doc.AddMember("paramf", paramf, a);

    Value parami(rapidjson::kObjectType);
    for (const auto& p : ints_) put(parami, p->name, Value(p->val), a);
    doc.AddMember("parami", parami, a);
    Value parambool(rapidjson::kObjectType);
    for (const auto& p : bools_) put(parambool, p->name, Value(p->val == 1), a);
    doc.AddMember("parambool", parambool, a);
    Value paramenum(rapidjson::kObjectType);
    for (const auto& p : enums_) put(paramenum, p->name, Value(static_cast<uint32_t>(p->val)), a);
    doc.AddMember("paramenum", paramenum, a);
    Value paramres(rapidjson::kObjectType);
    for (const auto& p : res_) {
        Value r(rapidjson::kObjectType);
        r.AddMember("resType", p->resType, a);
        r.AddMember("resName", str(p->resName, a), a);
        put(paramres, p->name, std::move(r), a);
    }
    doc.AddMember("paramres", paramres, a);
    Value paramresarr(rapidjson::kObjectType);
    for (const auto& p : resArrs_) {
        Value r(rapidjson::kObjectType);
        r.AddMember("resType", p->resType, a);
        r.AddMember("resCount", p->resCount, a);
        Value names(rapidjson::kArrayType);
        for (uint32_t i = 0; i < p->resCount && i < 100; ++i) names.PushBack(str(p->resNames[i], a), a);
        r.AddMember("resNames", names, a);
        put(paramresarr, p->name, std::move(r), a);
    }
    doc.AddMember("paramresarr", paramresarr, a);
    Value paramcolor(rapidjson::kObjectType);
    for (const auto& p : colors_) {
        const bool curved = p->curve >= 0 && p->curve < static_cast<int32_t>(colorCurves_.size());
        if (!curved) {
            put(paramcolor, p->name, Value(vec4(Vec4f(p->val[0], p->val[1], p->val[2], p->val[3]), a)), a);
            continue;
        }
        const auto& curve = colorCurves_[size_t(p->curve)].curve;
        if (!curve.keys().empty()) put(paramcolor, p->name, Value(vec4(curve.keys().front().value, a)), a);
        put(paramcolor, (std::string(p->name) + "Curve").c_str(), Value(curveJson(curve, a, vec4)), a);
    }
    doc.AddMember("paramcolor", paramcolor, a);
    Value paramstring(rapidjson::kObjectType);
    for (const auto& p : strings_) put(paramstring, p->name, Value(str(p->val, a)), a);
    doc.AddMember("paramstring", paramstring, a);

    return JsonText(doc, pretty);
}

int BaseFilter::readObject(const std::string& json) {
    rapidjson::Document doc;
    if (ParseDescription(doc, json.data(), json.size()) != 0 || !doc.IsObject()) return SF_Result_JsonParseFailed;
    return readBaseObject(doc);
}

int BaseFilter::readBaseObject(const rapidjson::Value& doc) {
    if (!doc.IsObject()) return SF_Result_JsonParseFailed;
    const Value* typeValue = member(doc, "type");
    const char* archived = typeValue && typeValue->IsString() ? typeValue->GetString() : "";
    if (strcmp(archived, type_) != 0) {
        _LogError("SaffraFilter", "Current filter type[%s] in archive is not this filter type[%s].", archived, type_);
        return SF_Result_FilterTypeMismatch;
    }
    frozen_ = getBool(member(doc, "isFreeze"), false);
    duration_ = getUint64(member(doc, "duration"), 0);
    const Value* description = member(doc, "description");
    if (description && description->IsString())
        copyText(description_, sizeof description_, description->GetString(), description->GetStringLength());
    else
        description_[0] = '\0';

    if (const Value* group = member(doc, "paramf"); group && group->IsObject()) {
        for (auto& p : floats_) {
            p->val = getFloat(member(*group, p->name), p->def);
            p->curve = -1;
            const Value* c = member(*group, (std::string(p->name) + "Curve").c_str());
            if (c && c->IsObject() && getInt(member(*c, "num"), 0) > 0) {
                floatCurves_.push_back({std::string(p->name) + "Curve", {}});
                p->curve = static_cast<int32_t>(floatCurves_.size() - 1);
                readCurve(*c, floatCurves_.back().curve, [](const Value* v) { return getFloat(v, 0); });
            }
        }
    }
    if (const Value* group = member(doc, "parami"); group && group->IsObject())
        for (auto& p : ints_) p->val = getInt(member(*group, p->name), p->def);
    if (const Value* group = member(doc, "parambool"); group && group->IsObject())
        for (auto& p : bools_) p->val = getBool(member(*group, p->name), p->def == 1) ? 1 : 0;
    if (const Value* group = member(doc, "paramenum"); group && group->IsObject())
        for (auto& p : enums_) p->val = getInt(member(*group, p->name), p->def);
    if (const Value* group = member(doc, "paramres"); group && group->IsObject()) {
        for (auto& p : res_) {
            const Value* r = member(*group, p->name);
            if (r == nullptr || !r->IsObject()) continue;
            p->resType = getUint(member(*r, "resType"), 0);
            const Value* name = member(*r, "resName");
            if (name && name->IsString())
                copyText(p->resName, sizeof p->resName, name->GetString(), name->GetStringLength());
            else
                p->resName[0] = '\0';
        }
    }
    if (const Value* group = member(doc, "paramresarr"); group && group->IsObject()) {
        for (auto& p : resArrs_) {
            const Value* r = member(*group, p->name);
            if (r == nullptr || !r->IsObject()) continue;
            p->resType = getUint(member(*r, "resType"), 0);
            const uint32_t declared = getUint(member(*r, "resCount"), 0);
            const Value* names = member(*r, "resNames");
            const uint32_t present = names && names->IsArray() ? names->Size() : 0;
            // The count is the description's own, and a name it does not
            // give is empty. The record holds 100 names: past that, only the
            // names the description gives are taken.
            p->resCount = declared <= 100 ? declared : std::min(present, 100u);
            for (uint32_t i = 0; i < p->resCount; ++i) {
                const Value* n = i < present ? &(*names)[i] : nullptr;
                if (n != nullptr && n->IsString())
                    copyText(p->resNames[i], sizeof p->resNames[i], n->GetString(), n->GetStringLength());
                else
                    p->resNames[i][0] = '\0';
            }
        }
    }
    if (const Value* group = member(doc, "paramcolor"); group && group->IsObject()) {
        for (auto& p : colors_) {
            const Vec4f v = getVec4(member(*group, p->name), Vec4f(p->val[0], p->val[1], p->val[2], p->val[3]));
            p->val[0] = v.x, p->val[1] = v.y, p->val[2] = v.z, p->val[3] = v.w;
            p->curve = -1;
            const Value* c = member(*group, (std::string(p->name) + "Curve").c_str());
            if (c && c->IsObject() && getInt(member(*c, "num"), 0) > 0) {
                colorCurves_.push_back({std::string(p->name) + "Curve", {}});
                p->curve = static_cast<int32_t>(colorCurves_.size() - 1);
                readCurve(*c, colorCurves_.back().curve, [](const Value* v) { return getVec4(v, Vec4f()); });
            }
        }
    }
    if (const Value* group = member(doc, "paramstring"); group && group->IsObject()) {
        for (auto& p : strings_) {
            const Value* v = member(*group, p->name);
            if (v && v->IsString())
                copyText(p->val, sizeof p->val, v->GetString(), v->GetStringLength());
            else
                memcpy(p->val, p->def, sizeof p->val);
        }
    }
    dirty_ = true;
    return SF_Result_Success;
}

void BaseFilter::cloneData(BaseFilter* destination) const {
    if (destination == nullptr || strcmp(destination->type(), type_) != 0) {
        _LogError("SaffraFilter", "dstFilter type must be same as this filter");
        return;
    }
    destination->readObject(writeObject(false));
}

}  // namespace SaffraFilter
