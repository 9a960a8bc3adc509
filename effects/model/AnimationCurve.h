#pragma once
// A keyframed function of time: single-value keys (one channel), quaternion
// keys (a rotation) and multi-value keys (several channels at once), with a
// smoothing mode that decides both the tangents generated for single-value
// keys and how values between two keys are computed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// Tangents are slopes: value per unit of time.
struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

struct KeyframeQuat {
    float time = 0;
    Quaternion value;
    Quaternion inTangent;
    Quaternion outTangent;
};

struct KeyframeMultiValue {
    // Values copied; tangents copied when given, 0 otherwise.
    KeyframeMultiValue(float time, int count, const float* values, const float* inTangents, const float* outTangents);
    float time = 0;
    std::vector<float> values;
    std::vector<float> inTangents;
    std::vector<float> outTangents;
};

enum AnimationCurveSmoothMode : int32_t {
    Linear = 0,
    Smooth = 1,
    Step = 2,
    Free = 3,
};

void CalcKeyframeInOutTangent(Keyframe& key, const Keyframe& previous, const Keyframe& next,
                              AnimationCurveSmoothMode mode);

class AnimationCurve {
public:
    explicit AnimationCurve(AnimationCurveSmoothMode mode = Free) : smoothMode_(mode) {}

    void addKey(float time, float value, float inTangent = 0, float outTangent = 0);
    // Single-value key edits in place: no tangents are generated.
    void insertKey(size_t index, const Keyframe& key);
    void setKeyValue(size_t index, float value);
    void removeKey(size_t index);
    void addKeyQuat(float time, const Quaternion& value, const Quaternion& inTangent, const Quaternion& outTangent);
    void addKeyMultiValue(float time, int count, const float* values, const float* inTangents,
                          const float* outTangents);

    int getMultiValueCount() const;
    float getTimeLength() const;

    // Regenerates the single-value tangents for the mode when keys were added
    // since the last call.
    void autoGenKeyframeTagents();
    static void GenerateKeyframeTagents(std::vector<Keyframe>& keys, AnimationCurveSmoothMode mode);

    float evaluate(float time) const;
    Quaternion evaluateQuat(float time) const;
    // Writes getMultiValueCount() floats into `out`.
    void evaluateMultiValue(float time, float* out) const;

    AnimationCurveSmoothMode smoothMode() const { return smoothMode_; }
    void setSmoothMode(AnimationCurveSmoothMode mode) { smoothMode_ = mode; }
    bool tangentsDirty() const { return tangentsDirty_; }
    const std::vector<Keyframe>& keys() const { return keys_; }
    const std::vector<KeyframeQuat>& quatKeys() const { return quatKeys_; }
    const std::vector<KeyframeMultiValue>& multiValueKeys() const { return multiKeys_; }

private:
    std::vector<Keyframe> keys_;
    std::vector<KeyframeQuat> quatKeys_;
    std::vector<KeyframeMultiValue> multiKeys_;
    AnimationCurveSmoothMode smoothMode_;
    bool tangentsDirty_ = false;
};

}  // namespace SaffraFilter
