#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/BundleFields.h"

namespace SaffraFilter {

using namespace bundle_fields;

namespace {

// A channel array with fewer numbers than asked gives zeros for the rest.
void numbers(const Value& a, float* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i) out[i] = a.IsArray() && i < a.Size() ? number(a[i]) : 0.0f;
}

}  // namespace

bool Bundle3D::loadAnimationData(const std::string& id, Animation3DData* data) {
    if (!data) return false;
    data->resetData();
    return isBinary_ ? loadAnimationDataBinary(id, data) : loadAnimationDataJson(id, data);
}

bool Bundle3D::loadAnimationDataBinary(const std::string& id, Animation3DData* data) {
    const bool old = version_ == "0.1" || version_ == "0.2";
    const bool counted = version_ == "0.3" || version_ == "0.4";
    const bool flags = !old && version_ != "0.3";
    const BundleReference* ref =
        (old || counted || id.empty()) ? seekToFirstType(3) : seekToFirstType(3, id + "animation");
    if (!ref) return false;
    BundleReader& r = reader_;
    auto fail = [&](const char* what) {
        _LogError("SaffraFilter", "warning: Failed to read AnimationData: %s '%s'.", what, path_.c_str());
        return false;
    };
    uint32_t clips = 1;
    if (counted && !readU32(r, clips)) return fail("animNum");
    for (uint32_t c = 0; c < clips; ++c) {
        data->resetData();
        const std::string name = r.readString();
        if (!readFloats(r, &data->totalTime, 1)) return fail("totalTime");
        uint32_t bones = 0;
        if (!readU32(r, bones)) return fail("animNum");
        for (uint32_t b = 0; b < bones; ++b) {
            const std::string bone = r.readString();
            uint32_t keys = 0;
            if (!readU32(r, keys)) return fail("keyframeNum");
            // A key takes at least 4 bytes: nothing is reserved beyond what the
            // section could hold.
            const uint64_t room = std::min<uint64_t>(keys, (r.length() - std::min(r.length(), r.position())) / 4);
            data->translationKeys[bone].reserve(size_t(room));
            data->rotationKeys[bone].reserve(size_t(room));
            data->scaleKeys[bone].reserve(size_t(room));
            for (uint32_t k = 0; k < keys; ++k) {
                float time = 0;
                if (!readFloats(r, &time, 1)) return fail("keytime");
                uint8_t flag = 7;
                if (flags && (r.position() + 1 > r.length() || r.read(&flag, 1, 1) != 1)) return fail("transformFlag");
                if (flag & 1) {
                    float q[4];
                    if (!readFloats(r, q, 4)) return fail("rotate");
                    data->rotationKeys[bone].push_back({time, Quaternion(q[0], q[1], q[2], q[3])});
                }
                if (flag & 2) {
                    float s[3];
                    if (!readFloats(r, s, 3)) return fail("scale");
                    data->scaleKeys[bone].push_back({time, Vec3f(s[0], s[1], s[2])});
                }
                if (flag & 4) {
                    float t[3];
                    if (!readFloats(r, t, 3)) return fail("position");
                    data->translationKeys[bone].push_back({time, Vec3f(t[0], t[1], t[2])});
                }
            }
        }
        if (id.empty() || id == name) return true;
    }
    data->resetData();
    return false;
}

bool Bundle3D::loadAnimationDataJson(const std::string& id, Animation3DData* data) {
    const char* key = (version_ == "1.2" || version_ == "0.2") ? "animation" : "animations";
    if (!jsonDocument_.IsObject()) return false;
    auto list = jsonDocument_.FindMember(key);
    if (list == jsonDocument_.MemberEnd() || !list->value.IsArray() || list->value.Empty()) return false;
    const Value* clip = nullptr;
    if (id.empty()) {
        clip = &list->value[0];
    } else {
        for (const Value& c : list->value.GetArray()) {
            if (!c.IsObject()) continue;
            auto cid = c.FindMember("id");
            if (cid != c.MemberEnd() && cid->value.IsString() && id == cid->value.GetString()) clip = &c;
        }
    }
    if (!clip || !clip->IsObject()) return false;
    auto length = clip->FindMember("length");
    data->totalTime = length != clip->MemberEnd() ? number(length->value) : 0.0f;
    auto bones = clip->FindMember("bones");
    if (bones == clip->MemberEnd() || !bones->value.IsArray()) return true;
    for (const Value& b : bones->value.GetArray()) {
        if (!b.IsObject()) continue;
        auto boneId = b.FindMember("boneId");
        const std::string bone = boneId != b.MemberEnd() && boneId->value.IsString() ? boneId->value.GetString() : "";
        auto frames = b.FindMember("keyframes");
        if (frames == b.MemberEnd() || !frames->value.IsArray()) continue;
        const size_t n = frames->value.Size();
        data->translationKeys[bone].reserve(n);
        data->rotationKeys[bone].reserve(n);
        data->scaleKeys[bone].reserve(n);
        for (const Value& k : frames->value.GetArray()) {
            if (!k.IsObject()) continue;
            auto t = k.FindMember("keytime");
            const float time = t != k.MemberEnd() ? number(t->value) : 0.0f;
            float v[4];
            auto tr = k.FindMember("translation");
            if (tr != k.MemberEnd()) {
                numbers(tr->value, v, 3);
                data->translationKeys[bone].push_back({time, Vec3f(v[0], v[1], v[2])});
            }
            auto ro = k.FindMember("rotation");
            if (ro != k.MemberEnd()) {
                numbers(ro->value, v, 4);
                data->rotationKeys[bone].push_back({time, Quaternion(v[0], v[1], v[2], v[3])});
            }
            auto sc = k.FindMember("scale");
            if (sc != k.MemberEnd()) {
                numbers(sc->value, v, 3);
                data->scaleKeys[bone].push_back({time, Vec3f(v[0], v[1], v[2])});
            }
        }
    }
    return true;
}

std::vector<std::string> Bundle3D::getAnimationNames() const {
    std::vector<std::string> names;
    if (referenceCount_ != 0) {
        for (uint32_t i = 0; i < referenceCount_; ++i) {
            const BundleReference& r = references_[i];
            if (r.type == 3 && r.id.size() >= 10 && r.id.compare(r.id.size() - 9, 9, "animation") == 0)
                names.push_back(r.id.substr(0, r.id.size() - 9));
        }
        return names;
    }
    if (!jsonDocument_.IsObject()) return names;
    auto list = jsonDocument_.FindMember("animations");
    if (list == jsonDocument_.MemberEnd() || !list->value.IsArray()) return names;
    for (const Value& c : list->value.GetArray()) {
        if (!c.IsObject()) continue;
        auto cid = c.FindMember("id");
        names.push_back(cid != c.MemberEnd() && cid->value.IsString() ? cid->value.GetString() : "");
    }
    return names;
}

}  // namespace SaffraFilter
