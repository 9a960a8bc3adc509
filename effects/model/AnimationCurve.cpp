#include "effects/model/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace SaffraFilter {

namespace {

constexpr float kEpsilon = 1e-6f;

// One channel between two keys: the time t, the earlier key (time t0, value
// v0, out tangent) and the later key (time t1, value v1, in tangent).
float interpolate(AnimationCurveSmoothMode mode, float t, float t0, float v0, float out0, float t1, float v1,
                  float in1) {
    const float d = t1 - t0;
    if (mode == Step || std::fabs(d) < kEpsilon) return v0;
    if (mode == Linear) return v0 + (t - t0) * (v1 - v0) / d;
    const float s = (t - t0) / d;
    const float r = 1.0f - s;
    const float third = d * 0.33333334f;
    const float c0 = v0 + third * out0;
    const float c1 = v1 - third * in1;
    return r * r * r * v0 + 3.0f * s * r * r * c0 + 3.0f * s * s * r * c1 + s * s * s * v1;
}

// Index of the first key later than t, or keys.size() when t is at or past
// the last one (the caller handles that first).
template <typename Key>
size_t firstLater(const std::vector<Key>& keys, float t) {
    for (size_t i = 0; i < keys.size(); ++i)
        if (t < keys[i].time) return i;
    return keys.size();
}

}  // namespace

KeyframeMultiValue::KeyframeMultiValue(float t, int count, const float* v, const float* in, const float* out)
    : time(t) {
    const size_t n = count > 0 ? size_t(count) : 0;
    values.assign(n, 0.0f);
    inTangents.assign(n, 0.0f);
    outTangents.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        if (v) values[i] = v[i];
        if (in) inTangents[i] = in[i];
        if (out) outTangents[i] = out[i];
    }
}

void CalcKeyframeInOutTangent(Keyframe& k, const Keyframe& p, const Keyframe& n, AnimationCurveSmoothMode mode) {
    if (mode == Free) return;
    if (std::fabs(n.time - p.time) < kEpsilon) {
        k.inTangent = k.outTangent = 0;
        return;
    }
    const bool atPrevious = std::fabs(k.time - p.time) < kEpsilon;
    const bool atNext = std::fabs(k.time - n.time) < kEpsilon;
    switch (mode) {
        case Linear:
            if (atPrevious) {
                k.inTangent = 0;
                k.outTangent = (n.value - k.value) / (n.time - k.time);
            } else {
                k.inTangent = (k.value - p.value) / (k.time - p.time);
                k.outTangent = atNext ? 0.0f : (n.value - k.value) / (n.time - k.time);
            }
            break;
        case Smooth: {
            const float s = (n.value - p.value) / (n.time - p.time);
            if (atPrevious) {
                k.inTangent = 0;
                k.outTangent = s;
            } else {
                k.inTangent = s;
                k.outTangent = atNext ? 0.0f : s;
            }
            break;
        }
        case Step:
            k.inTangent = k.outTangent = 0;
            break;
        default:
            break;  // unknown modes keep their tangents
    }
}

void AnimationCurve::GenerateKeyframeTagents(std::vector<Keyframe>& keys, AnimationCurveSmoothMode mode) {
    if (mode == Free || keys.empty()) return;
    if (keys.size() == 1) {
        keys[0].inTangent = keys[0].outTangent = 0;
        return;
    }
    // Neighbours are taken before this key's tangents change; only values and
    // times are read from them, so the order of updates does not matter.
    for (size_t i = 0; i < keys.size(); ++i) {
        const Keyframe p = keys[i == 0 ? 0 : i - 1];
        const Keyframe n = keys[i + 1 < keys.size() ? i + 1 : i];
        CalcKeyframeInOutTangent(keys[i], p, n, mode);
    }
}

void AnimationCurve::addKey(float time, float value, float inTangent, float outTangent) {
    keys_.push_back({time, value, inTangent, outTangent});
    tangentsDirty_ = true;
}

void AnimationCurve::addKeyQuat(float time, const Quaternion& value, const Quaternion& inTangent,
                                const Quaternion& outTangent) {
    quatKeys_.push_back({time, value, inTangent, outTangent});
}

void AnimationCurve::addKeyMultiValue(float time, int count, const float* values, const float* inTangents,
                                      const float* outTangents) {
    multiKeys_.emplace_back(time, count, values, inTangents, outTangents);
}

int AnimationCurve::getMultiValueCount() const {
    return multiKeys_.empty() ? 0 : int(multiKeys_.front().values.size());
}

float AnimationCurve::getTimeLength() const {
    if (!keys_.empty()) return keys_.back().time;
    if (!quatKeys_.empty()) return quatKeys_.back().time;
    if (!multiKeys_.empty()) return multiKeys_.back().time;
    return 0;
}

void AnimationCurve::autoGenKeyframeTagents() {
    if (!tangentsDirty_) return;
    GenerateKeyframeTagents(keys_, smoothMode_);
    tangentsDirty_ = false;
}

void AnimationCurve::insertKey(size_t index, const Keyframe& key) {
    keys_.insert(keys_.begin() + std::ptrdiff_t(std::min(index, keys_.size())), key);
}

void AnimationCurve::setKeyValue(size_t index, float value) {
    if (index < keys_.size()) keys_[index].value = value;
}

void AnimationCurve::removeKey(size_t index) {
    if (index < keys_.size()) keys_.erase(keys_.begin() + std::ptrdiff_t(index));
}

float AnimationCurve::evaluate(float t) const {
    if (keys_.empty()) return 0;
    if (t >= keys_.back().time) return keys_.back().value;
    const size_t i = firstLater(keys_, t);
    if (i == 0 || i >= keys_.size()) return keys_[i == 0 ? 0 : keys_.size() - 1].value;
    const Keyframe& a = keys_[i - 1];
    const Keyframe& b = keys_[i];
    return interpolate(smoothMode_, t, a.time, a.value, a.outTangent, b.time, b.value, b.inTangent);
}

Quaternion AnimationCurve::evaluateQuat(float t) const {
    if (quatKeys_.empty()) return Quaternion(0, 0, 0, 0);
    if (t >= quatKeys_.back().time) return quatKeys_.back().value;
    const size_t i = firstLater(quatKeys_, t);
    if (i == 0 || i >= quatKeys_.size()) return quatKeys_[i == 0 ? 0 : quatKeys_.size() - 1].value;
    const KeyframeQuat& a = quatKeys_[i - 1];
    const KeyframeQuat& b = quatKeys_[i];
    auto channel = [&](float Quaternion::*c) {
        return interpolate(smoothMode_, t, a.time, a.value.*c, a.outTangent.*c, b.time, b.value.*c, b.inTangent.*c);
    };
    return Quaternion(channel(&Quaternion::x), channel(&Quaternion::y), channel(&Quaternion::z),
                      channel(&Quaternion::w));
}

void AnimationCurve::evaluateMultiValue(float t, float* out) const {
    const int count = getMultiValueCount();
    if (count == 0 || !out) return;
    auto copy = [&](const KeyframeMultiValue& k) {
        for (int c = 0; c < count; ++c) out[c] = size_t(c) < k.values.size() ? k.values[c] : 0.0f;
    };
    if (t >= multiKeys_.back().time) return copy(multiKeys_.back());
    const size_t i = firstLater(multiKeys_, t);
    if (i == 0 || i >= multiKeys_.size()) return copy(multiKeys_[i == 0 ? 0 : multiKeys_.size() - 1]);
    const KeyframeMultiValue& a = multiKeys_[i - 1];
    const KeyframeMultiValue& b = multiKeys_[i];
    for (int c = 0; c < count; ++c) {
        // Later keys with fewer values than the first one contribute zeros.
        auto at = [c](const std::vector<float>& v) { return size_t(c) < v.size() ? v[c] : 0.0f; };
        out[c] = interpolate(smoothMode_, t, a.time, at(a.values), at(a.outTangents), b.time, at(b.values),
                             at(b.inTangents));
    }
}

}  // namespace SaffraFilter
