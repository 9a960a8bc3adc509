#include "effects/scene/Animation.h"

#include <cmath>

#include "effects/model/AnimationCurve.h"
#include "effects/scene/AnimationClip.h"
#include "effects/scene/Entity.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"

namespace SaffraFilter {

Animation::Animation() : d_(std::make_unique<AnimationPrivate>()) { d_->owner = this; }

Animation::~Animation() = default;

bool Animation::addClip(const std::string& name, AnimationClip* clip) {
    auto& slot = d_->clips[name];
    if (slot.get() != clip) {
        // States that play the clip being replaced would point at nothing.
        if (slot) std::erase_if(d_->states, [&](const AnimationClipState& s) { return s.clip == slot.get(); });
        slot.reset(clip);
    }
    if (clip) clip->setAnimation(this);
    d_->bonesReady = false;
    d_->clipNames.clear();
    for (const auto& [n, c] : d_->clips) d_->clipNames.push_back(n);
    return true;
}

bool Animation::MoveClip(const std::string& name, Animation* from, Animation* to) {
    if (!from || !to) return false;
    auto it = from->d_->clips.find(name);
    // An entry holding no clip has nothing to hand over, and moving it would
    // destroy the target's own clip of that name.
    if (it == from->d_->clips.end() || !it->second) return false;
    AnimationClip* clip = it->second.release();
    // The source may no longer play a clip another animation owns and may
    // destroy; moved onto its own animation the clip stays where it was.
    if (from != to) std::erase_if(from->d_->states, [&](const AnimationClipState& s) { return s.clip == clip; });
    from->d_->clips.erase(it);
    std::erase(from->d_->clipNames, name);
    from->d_->bonesReady = false;
    return to->addClip(name, clip);
}

AnimationClip* Animation::getClip(const std::string& name) const {
    auto it = d_->clips.find(name);
    return it == d_->clips.end() ? nullptr : it->second.get();
}

std::string Animation::getClipName(int index) const {
    if (index < 0 || size_t(index) >= d_->clipNames.size()) return std::string();
    return d_->clipNames[size_t(index)];
}

bool Animation::resumeIfPausedOn(AnimationClip* clip, float now) {
    if (!d_->paused || d_->states.empty() || d_->states.back().clip != clip) return false;
    for (AnimationClipState& s : d_->states) s.startTime = now - s.time;
    return true;
}

void Animation::play(const std::string& name) {
    AnimationClip* clip = getClip(name);
    if (!clip) return;
    const float now = TimeManager::GetTime();
    if (!resumeIfPausedOn(clip, now)) {
        d_->states.clear();
        AnimationClipState s;
        s.clip = clip;
        s.startTime = now;
        d_->states.push_back(s);
    }
    d_->playing = true;
    d_->paused = false;
}

void Animation::crossFade(const std::string& name, float fadeLength) {
    if (d_->states.empty()) {
        play(name);
        return;
    }
    AnimationClip* clip = getClip(name);
    if (!clip) return;
    const float now = TimeManager::GetTime();
    if (!resumeIfPausedOn(clip, now)) {
        for (AnimationClipState& s : d_->states) {
            if (s.fade == 2) continue;
            s.fade = 2;
            s.fadeLength = fadeLength;
            s.startTime = now;
        }
        AnimationClipState s;
        s.clip = clip;
        s.fade = 1;
        s.fadeLength = fadeLength;
        s.startTime = now;
        s.weight = 0;
        d_->states.push_back(s);
    }
    d_->playing = true;
    d_->paused = false;
}

void Animation::stop(const std::string&) {
    d_->playing = false;
    d_->paused = false;
    d_->states.clear();
}

void Animation::pause(const std::string&) {
    if (!d_->playing) return;
    d_->playing = false;
    d_->paused = true;
}

void Animation::setTime(float time) {
    if (time < 0) return;
    for (AnimationClipState& s : d_->states) s.pendingTime = time;
}

int Animation::getPlayState() const { return d_->paused ? Paused : d_->playing ? Playing : Stopped; }

void Animation::initBones() {
    d_->bones.clear();
    Transform* self = getTransform();
    for (const auto& [name, clip] : d_->clips)
        for (const auto& [path, types] : clip->getNodeAnimationSet())
            d_->bones[path] = self ? self->find(path) : nullptr;
    d_->bonesReady = true;
}

namespace {
float takeTime(AnimationClipState& s, float elapsed) {
    if (s.pendingTime >= 0) {
        const float t = s.pendingTime;
        s.pendingTime = -1;
        return t;
    }
    return elapsed;
}
}  // namespace

void Animation::update() {
    if (!d_->playing) return;
    const float now = TimeManager::GetTime();
    auto& states = d_->states;
    for (size_t i = 0; i < states.size();) {
        AnimationClipState& s = states[i];
        float elapsed = now - s.startTime;
        if (elapsed < 0) {
            s.startTime = now;
            elapsed = 0;
        }
        if (s.fade == 1) {
            // A zero fade length means the fade is over at once.
            s.weight = s.fadeLength > 0 ? elapsed / s.fadeLength : 1.0f;
            if (s.weight >= 1) {
                s.weight = 1;
                s.fade = 0;
                s.fadeLength = 0;
            }
            s.time = takeTime(s, elapsed);
        } else if (s.fade == 2) {
            s.weight = s.fadeLength > 0 ? 1 - elapsed / s.fadeLength : 0.0f;
            if (s.weight <= 0) {
                states.erase(states.begin() + long(i));
                continue;
            }
        } else {
            s.time = takeTime(s, elapsed);
        }
        const float length = s.clip->getTimeLength();
        if (s.time > length) {
            switch (d_->playMode) {
                case Once:
                    if (s.fade != 2) {
                        s.time = 0;
                        s.finished = true;
                    } else {
                        s.time = length;
                    }
                    break;
                case Clamp:
                    s.time = length;
                    break;
                case Loop:
                    s.time = length > 0 ? std::fmod(s.time, length) : 0.0f;
                    break;
                default:
                    // PingPong, as any other mode, leaves the time running on
                    // past the end, where every curve holds its last key.
                    break;
            }
        }
        ++i;
    }
    sampleStates();
    std::erase_if(states, [](const AnimationClipState& s) { return s.finished; });
    if (states.empty()) d_->playing = false;
}

void Animation::sampleStates() {
    if (!d_->bonesReady) initBones();
    auto& states = d_->states;
    for (const auto& [path, transform] : d_->bones) {
        if (!transform) continue;
        float total = 0;
        for (const AnimationClipState& s : states) total += s.weight;
        // With no weight at all the pose stays as it is this frame.
        if (total <= 0) continue;
        Vec3f position{0, 0, 0}, scale{0, 0, 0};
        Quaternion rotation{0, 0, 0, 0};
        std::vector<std::string> shapeNames;
        std::vector<float> shapeWeights;
        for (const AnimationClipState& s : states) {
            Vec3f p = transform->getLocalPosition();
            Quaternion r = transform->getLocalRotation();
            Vec3f sc = transform->getLocalScale();
            const NodeAnimationSet& set = s.clip->getNodeAnimationSet();
            auto node = set.find(path);
            if (node != set.end()) {
                for (const auto& [type, binds] : node->second) {
                    if (binds.empty()) continue;
                    const AnimationCurve& c = *binds.front().curve;
                    switch (type) {
                        case PositionX:
                            p.x = c.evaluate(s.time);
                            break;
                        case PositionY:
                            p.y = c.evaluate(s.time);
                            break;
                        case PositionZ:
                            p.z = c.evaluate(s.time);
                            break;
                        case ScaleX:
                            sc.x = c.evaluate(s.time);
                            break;
                        case ScaleY:
                            sc.y = c.evaluate(s.time);
                            break;
                        case ScaleZ:
                            sc.z = c.evaluate(s.time);
                            break;
                        case Rotation:
                            r = c.evaluateQuat(s.time);
                            break;
                        case BlendShapeWeight:
                            shapeNames.clear();
                            shapeWeights.clear();
                            for (const auto& b : binds) {
                                shapeNames.push_back(b.name);
                                shapeWeights.push_back(b.curve->evaluate(s.time));
                            }
                            break;
                        default:
                            break;
                    }
                }
            }
            const float w = s.weight / total;
            position = position + p * w;
            scale = scale + sc * w;
            const float dot = rotation.x * r.x + rotation.y * r.y + rotation.z * r.z + rotation.w * r.w;
            const float sign = dot < 0 ? -w : w;
            rotation = {rotation.x + r.x * sign, rotation.y + r.y * sign, rotation.z + r.z * sign,
                        rotation.w + r.w * sign};
        }
        transform->setLocalPosition(position);
        const float len = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                    rotation.w * rotation.w);
        if (len < 1e-6f)
            rotation = Quaternion::identity();
        else
            rotation = {rotation.x / len, rotation.y / len, rotation.z / len, rotation.w / len};
        transform->setLocalRotation(rotation);
        transform->setLocalScale(scale);
        if (!shapeNames.empty()) {
            Entity* e = transform->getEntity();
            SkinnedMeshRenderer* skinned = e ? e->getComponent<SkinnedMeshRenderer>() : nullptr;
            if (skinned)
                for (size_t i = 0; i < shapeNames.size(); ++i)
                    skinned->setBlendShapeWeightByName(shapeNames[i], shapeWeights[i]);
        }
    }
}

}  // namespace SaffraFilter
