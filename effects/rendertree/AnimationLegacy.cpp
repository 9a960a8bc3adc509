#include "effects/rendertree/AnimationLegacy.h"

#include <cmath>

#include "effects/rendertree/RendererNode.h"

namespace SaffraFilter {

namespace {

Vec3f lerp(const Vec3f& a, const Vec3f& b, float t) {
    return Vec3f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

Quaternion lerp(const Quaternion& a, Quaternion b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) {
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
        d = -d;
    }
    float wa, wb;
    if (1.0f - d > 0.001f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    } else {
        wa = 1 - t;
        wb = t;
    }
    return Quaternion(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

// Holds the first key before the range and the last after it; between keys
// the first pair around x. Times out of order leave the value as it was.
template <typename Key, typename Value>
void sample(const std::vector<Key>& keys, float x, Value& value) {
    const size_t n = keys.size();
    if (n == 0) return;
    if (n == 1 || x <= keys[0].time) {
        value = keys[0].value;
        return;
    }
    if (x >= keys[n - 1].time) {
        value = keys[n - 1].value;
        return;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        if (keys[i].time <= x && x <= keys[i + 1].time) {
            const float t = (x - keys[i].time) / (keys[i + 1].time - keys[i].time);
            value = lerp(keys[i].value, keys[i + 1].value, t);
            return;
        }
    }
}

}  // namespace

AnimationLegacy::AnimationLegacy() : d_(new AnimationLegacyPrivate) { d_->owner = this; }

AnimationLegacy::~AnimationLegacy() {
    for (auto& [name, clip] : d_->clips) delete clip;
    delete d_;
}

bool AnimationLegacy::addClip(const std::string& name, Animation3DData* data) {
    if (d_->clips.count(name)) return false;
    d_->clips[name] = data;
    return true;
}

void AnimationLegacy::initBones(const std::vector<RendererNode*>& nodes) {
    d_->bones.clear();
    for (const auto& [name, clip] : d_->clips) {
        if (!clip) continue;
        for (const auto& entry : clip->translationKeys) d_->bones.emplace(entry.first, nullptr);
        for (const auto& entry : clip->rotationKeys) d_->bones.emplace(entry.first, nullptr);
        for (const auto& entry : clip->scaleKeys) d_->bones.emplace(entry.first, nullptr);
    }
    for (auto& [bone, transform] : d_->bones) {
        for (RendererNode* node : nodes) {
            if (node && node->getTransform()->name == bone) {
                transform = node->getTransform();
                break;
            }
        }
    }
}

std::vector<std::string> AnimationLegacy::getClips() const {
    std::vector<std::string> names;
    for (const auto& entry : d_->clips) names.push_back(entry.first);
    return names;
}

bool AnimationLegacy::hasClip(const std::string& name) const { return d_->clips.count(name) != 0; }

Animation3DData* AnimationLegacy::getClip(const std::string& name) const {
    auto it = d_->clips.find(name);
    return it == d_->clips.end() ? nullptr : it->second;
}

void AnimationLegacy::updateBones(const std::string& name, float time) {
    const Animation3DData* clip = getClip(name);
    if (!clip || d_->bones.empty()) return;
    for (const auto& [bone, transform] : d_->bones) {
        if (!transform) continue;
        Vec3f position = transform->localPosition;
        Quaternion rotation = transform->localRotation;
        Vec3f scale = transform->localScale;
        if (auto it = clip->translationKeys.find(bone); it != clip->translationKeys.end())
            sample(it->second, time, position);
        if (auto it = clip->scaleKeys.find(bone); it != clip->scaleKeys.end()) sample(it->second, time, scale);
        if (auto it = clip->rotationKeys.find(bone); it != clip->rotationKeys.end()) sample(it->second, time, rotation);
        transform->updateTransform(Matrix4f::TRS(position, rotation, scale));
    }
}

}  // namespace SaffraFilter
