#include "effects/rendertree/LocusAnimationData.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace SaffraFilter {

namespace {

constexpr float kTimeError = LocusAnimationData::s_timeError;

const char* const kLocusNames[LocusCurveTypeCount] = {
    "translateX",  "translateY",     "translateZ",     "scaleX",       "scaleY",          "scaleZ",
    "rotateX",     "rotateY",        "rotateZ",        "orientationX", "orientationY",    "orientationZ",
    "alpha",       "maskTranslateX", "maskTranslateY", "maskScaleX",   "maskScaleY",      "maskRotateX",
    "maskRotateY", "maskRotateZ",    "maskAlpha",      "blurRadius",   "blurWidthOffset", "blurHeightOffset"};

const char* const kCameraNames[LocusCameraCurveTypeCount] = {
    "positionX", "positionY", "positionZ",    "targetX",      "targetY",      "targetZ", "rotateX",
    "rotateY",   "rotateZ",   "orientationX", "orientationY", "orientationZ", "fov"};

bool sameTime(float a, float b) { return std::fabs(a - b) <= kTimeError; }

// The keys of one archive: "keyCount" objects of "keys" (never past the
// array's end), each with "time" and one value per channel.
template <typename T, int Count, typename Frame>
void readKeys(Archive& a, AnimationKeyFrames<T, Count>& keys, const char* const* names) {
    // A signed count: a negative one reads nothing.
    const int32_t count = a.readInt32("keyCount", 0);
    const uint32_t available = a.beginReadArray("keys");
    const Frame defaults;
    for (int32_t k = 0; k < count && uint32_t(k) < available; ++k) {
        a.beginReadArrayItem();
        const float time = a.readFloat("time", 0);
        for (int c = 0; c < Count; ++c) keys.addKeyFrame(T(c), time, a.readFloat(names[c], defaults.values()[c]));
        a.endReadArrayItem();
    }
    a.endReadArray();
}

template <typename T, int Count, typename Frame>
void writeKeys(Archive& a, const AnimationKeyFrames<T, Count>& keys, const char* const* names) {
    std::vector<float> times;
    keys.getAllKeyframes(times);
    a.writeInt32("keyCount", int32_t(times.size()));
    a.beginWriteArray("keys");
    const Frame defaults;
    for (float time : times) {
        a.beginWriteArrayItem();
        a.writeFloat("time", time);
        for (int c = 0; c < Count; ++c) {
            const AnimationCurve* curve = keys.getCurve(T(c));
            a.writeFloat(names[c], curve ? curve->evaluate(time) : defaults.values()[c]);
        }
        a.endWriteArrayItem();
    }
    a.endWriteArray();
}

// A mode of no name keeps its number: its curves evaluate it as the smooth
// mode does, and it is written back as it was read.
AnimationCurveSmoothMode modeOf(int32_t v) { return AnimationCurveSmoothMode(v); }

}  // namespace

template <typename T, int Count>
int32_t AnimationKeyFrames<T, Count>::addKeyFrame(T channel, float time, float value) {
    if (time < 0) return -1;
    auto& curve = curves_[channel];
    if (!curve) curve = std::make_unique<AnimationCurve>(smoothMode_);
    const std::vector<Keyframe>& keys = curve->keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (sameTime(keys[i].time, time)) {
            curve->setKeyValue(i, value);
            return int32_t(i);
        }
        if (keys[i].time > time + kTimeError) {
            curve->insertKey(i, Keyframe{time, value, 0, 0});
            return int32_t(i);
        }
    }
    curve->insertKey(keys.size(), Keyframe{time, value, 0, 0});
    return int32_t(curve->keys().size() - 1);
}

template <typename T, int Count>
bool AnimationKeyFrames<T, Count>::removeKeyFrame(T channel, float time) {
    const int32_t index = getKeyFrameIndex(channel, time);
    if (index < 0) return false;
    curves_.at(channel)->removeKey(size_t(index));
    return true;
}

template <typename T, int Count>
bool AnimationKeyFrames<T, Count>::removeKeyFrame(float time) {
    bool any = false;
    for (int c = 0; c < Count; ++c) any = removeKeyFrame(T(c), time) || any;
    return any;
}

template <typename T, int Count>
int32_t AnimationKeyFrames<T, Count>::getKeyFrameIndex(T channel, float time) const {
    const AnimationCurve* curve = getCurve(channel);
    if (!curve) return -1;
    const std::vector<Keyframe>& keys = curve->keys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (sameTime(keys[i].time, time)) return int32_t(i);
    return -1;
}

template <typename T, int Count>
AnimationCurve* AnimationKeyFrames<T, Count>::getCurve(T channel) const {
    auto it = curves_.find(channel);
    return it == curves_.end() ? nullptr : it->second.get();
}

template <typename T, int Count>
void AnimationKeyFrames<T, Count>::setSmoothMode(AnimationCurveSmoothMode mode) {
    smoothMode_ = mode;
    for (auto& [channel, curve] : curves_) curve->setSmoothMode(mode);
}

template <typename T, int Count>
void AnimationKeyFrames<T, Count>::getAllKeyframes(std::vector<float>& out) const {
    out.clear();
    if (const AnimationCurve* curve = getCurve(T(0)))
        for (const Keyframe& k : curve->keys()) out.push_back(k.time);
}

template class AnimationKeyFrames<LocusCurveType, LocusCurveTypeCount>;
template class AnimationKeyFrames<LocusCameraCurveType, LocusCameraCurveTypeCount>;

// ---- LocusAnimationData ----

int32_t LocusAnimationData::addKeyFrame(float time, const LocusKeyFrame& frame) {
    int32_t index = -1;
    for (int c = 0; c < LocusCurveTypeCount; ++c) index = keys_.addKeyFrame(LocusCurveType(c), time, frame.values()[c]);
    return index;
}

float LocusAnimationData::getCurveDefaultValue(LocusCurveType channel) {
    if (channel < 0 || channel >= LocusCurveTypeCount) return 0;
    return LocusKeyFrame().values()[channel];
}

float LocusAnimationData::getValue(LocusCurveType channel, float time) const {
    const AnimationCurve* curve = keys_.getCurve(channel);
    return curve ? curve->evaluate(time) : getCurveDefaultValue(channel);
}

LocusKeyFrame LocusAnimationData::getValue(float time) const {
    LocusKeyFrame frame;
    for (int c = 0; c < LocusCurveTypeCount; ++c) frame.values()[c] = getValue(LocusCurveType(c), time);
    return frame;
}

int LocusAnimationData::writeObject(Archive& a) {
    a.writeInt32("version", 1);
    a.writeInt32("smoothMode", keys_.getSmoothMode());
    writeKeys<LocusCurveType, LocusCurveTypeCount, LocusKeyFrame>(a, keys_, kLocusNames);
    return 0;
}

int LocusAnimationData::readObject(Archive& a) {
    keys_.setSmoothMode(modeOf(a.readInt32("smoothMode", Smooth)));
    readKeys<LocusCurveType, LocusCurveTypeCount, LocusKeyFrame>(a, keys_, kLocusNames);
    return 0;
}

bool LocusAnimationData::saveToFile(const std::string& path) {
    return Archive::saveToJsonFile(this, path.c_str(), false) == 0;
}

bool LocusAnimationData::saveToData(char* buffer, uint32_t capacity) {
    // The archive takes a signed length: larger buffers hold any text anyway.
    const int length = int(std::min<uint32_t>(capacity, uint32_t(INT32_MAX)));
    return Archive::saveToJsonData(this, buffer, length, false) == 0;
}

bool LocusAnimationData::loadFromFile(const std::string& path) {
    return Archive::loadFromJsonFile(*this, path.c_str()) == 0;
}

// ---- LocusCameraAnimationData ----

float LocusCameraAnimationData::getCurveDefaultValue(LocusCameraCurveType channel) {
    if (channel < 0 || channel >= LocusCameraCurveTypeCount) return 0;
    return LocusCameraKeyFrame().values()[channel];
}

LocusCameraKeyFrame LocusCameraAnimationData::getValue(float time) const {
    LocusCameraKeyFrame frame;
    for (int c = 0; c < LocusCameraCurveTypeCount; ++c) {
        const AnimationCurve* curve = keys_.getCurve(LocusCameraCurveType(c));
        if (curve) frame.values()[c] = curve->evaluate(time);
    }
    return frame;
}

bool LocusCameraAnimationData::loadFromFile(const std::string& path) {
    return Archive::loadFromJsonFile(*this, path.c_str()) == 0;
}

int LocusCameraAnimationData::writeObject(Archive& a) {
    a.writeInt32("cameraType", cameraType_);
    a.writeInt32("version", 1);
    a.writeInt32("smoothMode", keys_.getSmoothMode());
    writeKeys<LocusCameraCurveType, LocusCameraCurveTypeCount, LocusCameraKeyFrame>(a, keys_, kCameraNames);
    return 0;
}

int LocusCameraAnimationData::readObject(Archive& a) {
    cameraType_ = LocusCameraType(a.readInt32("cameraType", 0));
    keys_.setSmoothMode(modeOf(a.readInt32("smoothMode", Smooth)));
    readKeys<LocusCameraCurveType, LocusCameraCurveTypeCount, LocusCameraKeyFrame>(a, keys_, kCameraNames);
    return 0;
}

}  // namespace SaffraFilter
