#pragma once
// Locus data: the path of an animated layer (or camera) over time as named
// scalar channels, each a curve keyed by time with flat tangents. Stored as
// an archive listing, per key time, every channel's value at that time.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/model/AnimationCurve.h"

namespace SaffraFilter {

enum LocusCurveType : int32_t {
    translateX = 0,
    translateY,
    translateZ,
    scaleX,
    scaleY,
    scaleZ,
    rotateX,
    rotateY,
    rotateZ,
    orientationX,
    orientationY,
    orientationZ,
    alpha,
    maskTranslateX,
    maskTranslateY,
    maskScaleX,
    maskScaleY,
    maskRotateX,
    maskRotateY,
    maskRotateZ,
    maskAlpha,
    blurRadius,
    blurWidthOffset,
    blurHeightOffset,
    LocusCurveTypeCount
};

// The kind of camera a camera track was made for; a plain 32-bit number
// (no kinds are named), 0 by default.
enum LocusCameraType : int32_t {};

enum LocusCameraCurveType : int32_t {
    positionX = 0,
    positionY,
    positionZ,
    targetX,
    targetY,
    targetZ,
    cameraRotateX,
    cameraRotateY,
    cameraRotateZ,
    cameraOrientationX,
    cameraOrientationY,
    cameraOrientationZ,
    fov,
    LocusCameraCurveTypeCount
};

// The 24 channel values in channel order; a new one holds the defaults.
struct LocusKeyFrame {
    float translateX = 0, translateY = 0, translateZ = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;
    float rotateX = 0, rotateY = 0, rotateZ = 0;
    float orientationX = 0, orientationY = 0, orientationZ = 0;
    float alpha = 1;
    float maskTranslateX = 0, maskTranslateY = 0;
    float maskScaleX = 1, maskScaleY = 1;
    float maskRotateX = 0, maskRotateY = 0, maskRotateZ = 0;
    float maskAlpha = 1;
    float blurRadius = 0, blurWidthOffset = 1, blurHeightOffset = 1;
    float* values() { return &translateX; }
    const float* values() const { return &translateX; }
};
static_assert(sizeof(LocusKeyFrame) == 24 * sizeof(float));

struct LocusCameraKeyFrame {
    float positionX = 0, positionY = 0, positionZ = 4452.70166015625f;
    float targetX = 0, targetY = 0, targetZ = 0;
    float rotateX = 0, rotateY = 0, rotateZ = 0;
    float orientationX = 0, orientationY = 0, orientationZ = 0;
    float fov = 0;
    float* values() { return &positionX; }
    const float* values() const { return &positionX; }
};
static_assert(sizeof(LocusCameraKeyFrame) == 13 * sizeof(float));

// Curves per channel of type T (channels 0 to Count - 1).
template <typename T, int Count>
class AnimationKeyFrames {
public:
    // The key's index in its channel after the call; -1 for a negative time.
    int32_t addKeyFrame(T channel, float time, float value);
    bool removeKeyFrame(T channel, float time);
    // Removes at most one key per channel; true when any went.
    bool removeKeyFrame(float time);
    int32_t getKeyFrameIndex(T channel, float time) const;
    AnimationCurve* getCurve(T channel) const;
    bool isEmpty() const { return curves_.empty(); }
    AnimationCurveSmoothMode getSmoothMode() const { return smoothMode_; }
    void setSmoothMode(AnimationCurveSmoothMode mode);
    // The key times of channel 0.
    void getAllKeyframes(std::vector<float>& out) const;
    void clear() { curves_.clear(); }

private:
    std::map<T, std::unique_ptr<AnimationCurve>> curves_;
    AnimationCurveSmoothMode smoothMode_ = Smooth;
};

class LocusAnimationData : public Archive::Serializable {
public:
    static constexpr float s_timeError = 1e-5f;

    int32_t addKeyFrame(float time, const LocusKeyFrame& frame);
    int32_t addKeyFrame(LocusCurveType channel, float time, float value) {
        return keys_.addKeyFrame(channel, time, value);
    }
    bool removeKeyFrame(LocusCurveType channel, float time) { return keys_.removeKeyFrame(channel, time); }
    bool removeKeyFrame(float time) { return keys_.removeKeyFrame(time); }
    int32_t getKeyFrameIndex(LocusCurveType channel, float time) const { return keys_.getKeyFrameIndex(channel, time); }
    AnimationCurveSmoothMode getSmoothMode() const { return keys_.getSmoothMode(); }
    void setSmoothMode(AnimationCurveSmoothMode mode) { keys_.setSmoothMode(mode); }
    void getAllKeyframes(std::vector<float>& out) const { keys_.getAllKeyframes(out); }
    void clear() { keys_.clear(); }
    bool isEmpty() const { return keys_.isEmpty(); }

    static float getCurveDefaultValue(LocusCurveType channel);
    float getValue(LocusCurveType channel, float time) const;
    LocusKeyFrame getValue(float time) const;

    bool saveToFile(const std::string& path);
    // Compact JSON text with its terminating NUL; false, with an empty string
    // in the buffer, when it does not fit or a value cannot be written.
    bool saveToData(char* buffer, uint32_t capacity);
    bool loadFromFile(const std::string& path);

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;

private:
    AnimationKeyFrames<LocusCurveType, LocusCurveTypeCount> keys_;
};

class LocusCameraAnimationData : public Archive::Serializable {
public:
    int32_t addKeyFrame(LocusCameraCurveType channel, float time, float value) {
        return keys_.addKeyFrame(channel, time, value);
    }
    static float getCurveDefaultValue(LocusCameraCurveType channel);
    LocusCameraKeyFrame getValue(float time) const;
    bool loadFromFile(const std::string& path);
    void clear() { keys_.clear(); }
    bool isEmpty() const { return keys_.isEmpty(); }
    LocusCameraType cameraType() const { return cameraType_; }
    LocusCameraType getCameraType() const { return cameraType_; }
    AnimationCurveSmoothMode getSmoothMode() const { return keys_.getSmoothMode(); }

    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;

private:
    LocusCameraType cameraType_ = LocusCameraType(0);
    AnimationKeyFrames<LocusCameraCurveType, LocusCameraCurveTypeCount> keys_;
};

}  // namespace SaffraFilter
