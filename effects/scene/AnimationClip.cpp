#include "effects/scene/AnimationClip.h"

#include <algorithm>

#include "effects/model/AnimationCurve.h"

namespace SaffraFilter {

AnimationClip::AnimationClip() : d_(std::make_unique<AnimationClipPrivate>()) { d_->owner = this; }

AnimationClip::~AnimationClip() = default;

bool AnimationClip::addCurve(const std::string& path, const std::string& bindName, int32_t type,
                             AnimationCurve* curve) {
    if (!curve) return false;
    auto& types = d_->nodes[path];
    std::shared_ptr<AnimationCurve> owned(curve);
    if (!bindName.empty()) {
        types[type].push_back({bindName, owned});
    } else {
        auto& list = types[type];
        list.clear();
        list.push_back({std::string(), owned});
    }
    curve->autoGenKeyframeTagents();
    return true;
}

AnimationCurve* AnimationClip::getCurve(const std::string& path, int32_t type) const {
    auto node = d_->nodes.find(path);
    if (node == d_->nodes.end()) return nullptr;
    auto list = node->second.find(type);
    if (list == node->second.end() || list->second.empty()) return nullptr;
    return list->second.front().curve.get();
}

std::vector<AnimationCurveBind> AnimationClip::getCurves(const std::string& path, int32_t type) const {
    auto node = d_->nodes.find(path);
    if (node == d_->nodes.end()) return {};
    auto list = node->second.find(type);
    if (list == node->second.end()) return {};
    return list->second;
}

float AnimationClip::getTimeLength() const {
    float length = 0;
    for (const auto& [path, types] : d_->nodes)
        for (const auto& [type, binds] : types)
            for (const auto& b : binds) length = std::max(length, b.curve->getTimeLength());
    return length;
}

void AnimationClip::clearCurves() { d_->nodes.clear(); }

int AnimationClip::writeObject(Archive& archive) {
    archive.writeFloat("version", 1);
    archive.writeInt32("clipCount", int32_t(d_->nodes.size()));
    archive.beginWriteArray("clips");
    for (const auto& [path, types] : d_->nodes) {
        archive.beginWriteArrayItem();
        archive.writeString("nodeName", path);
        archive.writeInt32("curveCount", int32_t(types.size()));
        archive.beginWriteArray("curves");
        for (const auto& [type, binds] : types) {
            archive.beginWriteArrayItem();
            const AnimationCurve* curve = binds.empty() ? nullptr : binds.front().curve.get();
            archive.writeInt32("curveType", type);
            archive.writeInt32("smoothMode", curve ? int32_t(curve->smoothMode()) : 0);
            const auto& keys = curve ? curve->keys() : std::vector<Keyframe>();
            archive.writeInt32("keyCount", int32_t(keys.size()));
            archive.beginWriteArray("keys");
            for (const Keyframe& k : keys) {
                archive.beginWriteArrayItem();
                archive.writeFloat("time", k.time);
                archive.writeFloat("value", k.value);
                archive.writeFloat("in_tangent", k.inTangent);
                archive.writeFloat("out_tangent", k.outTangent);
                archive.endWriteArrayItem();
            }
            archive.endWriteArray();
            archive.endWriteArrayItem();
        }
        archive.endWriteArray();
        archive.endWriteArrayItem();
    }
    archive.endWriteArray();
    return 0;
}

int AnimationClip::readObject(Archive& archive) {
    clearCurves();
    archive.readFloat("version", 1);
    const int32_t clipCount = archive.readInt32("clipCount", 0);
    // The stored counts drive the loops, but never past an array's end.
    const uint32_t clips = archive.beginReadArray("clips");
    for (int32_t c = 0; c < clipCount && uint32_t(c) < clips; ++c) {
        archive.beginReadArrayItem();
        const std::string path = archive.readString("nodeName", "");
        const int32_t curveCount = archive.readInt32("curveCount", 0);
        const uint32_t curves = archive.beginReadArray("curves");
        for (int32_t k = 0; k < curveCount && uint32_t(k) < curves; ++k) {
            archive.beginReadArrayItem();
            const int32_t type = archive.readInt32("curveType", 0);
            const int32_t mode = archive.readInt32("smoothMode", 0);
            // A mode of no name is kept: the curve evaluates it as a cubic
            // and keeps its stored tangents.
            auto* curve = new AnimationCurve(AnimationCurveSmoothMode(mode));
            const int32_t keyCount = archive.readInt32("keyCount", 0);
            const uint32_t keys = archive.beginReadArray("keys");
            for (int32_t i = 0; i < keyCount && uint32_t(i) < keys; ++i) {
                archive.beginReadArrayItem();
                curve->addKey(archive.readFloat("time", 0), archive.readFloat("value", 0),
                              archive.readFloat("in_tangent", 0), archive.readFloat("out_tangent", 0));
                archive.endReadArrayItem();
            }
            archive.endReadArray();
            addCurve(path, std::string(), type, curve);
            archive.endReadArrayItem();
        }
        archive.endReadArray();
        archive.endReadArrayItem();
    }
    archive.endReadArray();
    return 0;
}

}  // namespace SaffraFilter
