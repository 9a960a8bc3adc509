#pragma once
// Keyframe tracks of animated vector sprites. Key i is the key of frame i;
// a lookup outside the keys answers the value of the last lookup that hit a
// key (or the type's default), so tracks keep their value between frames.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/vector/Polygon2Df.h"

namespace SaffraFilter {

template <typename T>
struct KeyFrame {
    float time = 0;  // frame number of the key
    T value{};
};

class BaseAnimation {
public:
    virtual ~BaseAnimation() = default;
    virtual unsigned int length() const { return 0; }
    virtual int frameLength() const { return 0; }
    virtual BaseAnimation* clone() { return nullptr; }
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_;
};

// One vector shape of a key: its type (0–2 with geometry, 3 repeats an
// earlier key), its coloured triangle soups, the blocks read with it and
// its transform (row-major: elements 3 and 7 hold the translation).
struct ShapeSoup {
    ShapeSoup() = default;
    ~ShapeSoup() {
        for (TriangleSoup* s : triangles) delete s;
    }
    ShapeSoup(const ShapeSoup&) = delete;
    ShapeSoup& operator=(const ShapeSoup&) = delete;

    unsigned int type = 0;
    std::vector<TriangleSoup*> triangles;
    float fiveValues[5] = {};
    float fourValues[4] = {};
    float styleA[4] = {};
    float styleB[4] = {};
    float styleWidth = 0;
    unsigned int styleCaps[2] = {};
    float styleWhole[4] = {};
    Matrix4f transform = Matrix4f::IDENTITY;
};

struct ShapesSoupContainer {
    int referenceKey = 0;
    std::vector<ShapeSoup*> shapes;
};

template <typename T>
struct AnimationDefault {
    static T value() { return T{}; }
};
template <>
struct AnimationDefault<Matrix4f> {
    static Matrix4f value() { return Matrix4f::IDENTITY; }
};

template <typename T>
class Animation : public BaseAnimation {
public:
    Animation() = default;
    explicit Animation(unsigned int keyCount) { keys_.reserve(keyCount); }

    // Refuses a key whose time is within 0.001 of one the binary search finds
    // (keys are expected in ascending time); otherwise appends it.
    bool addFrame(const KeyFrame<T>& key) {
        long low = 0, high = long(keys_.size()) - 1;
        while (low <= high) {
            const long mid = (low + high) / 2;
            if (std::fabs(keys_[size_t(mid)].time - key.time) < 0.001f) return false;
            if (keys_[size_t(mid)].time > key.time)
                high = mid - 1;
            else
                low = mid + 1;
        }
        keys_.push_back(key);
        return true;
    }
    bool addFrame(float time, const T& value) { return addFrame(KeyFrame<T>{time, value}); }

    unsigned int length() const override { return unsigned(keys_.size()); }
    int frameLength() const override { return int(int16_t(uint16_t(keys_.size() & 0xffff))); }
    BaseAnimation* clone() override {
        auto* copy = new Animation<T>;
        copy->setName(name());
        copy->keys_ = keys_;
        return copy;
    }

    const T& lookup(int frame) {
        if (frame >= 0 && size_t(frame) < keys_.size()) current_ = keys_[size_t(frame)].value;
        return current_;
    }
    const std::vector<KeyFrame<T>>& keys() const { return keys_; }

protected:
    std::vector<KeyFrame<T>> keys_;
    T current_ = AnimationDefault<T>::value();
};

}  // namespace SaffraFilter
