#pragma once
// A key-frame curve driving a float or colour parameter over the filter's
// normalised time: keys ordered by time, at most one a time; each segment
// is cubic Hermite (modes 0, 1), linear (2) or constant (3) by the mode of
// the key that starts it. Tangents are used as stored.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

template <typename T>
class TCurve {
public:
    struct Key {
        float time = 0;
        T value{};
        T inTangent{};   // used when the key ends a segment
        T outTangent{};  // used when the key starts a segment
        uint8_t mode = 0;
    };

    // The key at that time, made (all fields zero) when there is none.
    Key& key(float time) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), time, [](const Key& k, float t) { return k.time < t; });
        if (it != keys_.end() && it->time == time) return *it;
        Key k;
        k.time = time;
        return *keys_.insert(it, k);
    }
    const std::vector<Key>& keys() const { return keys_; }
    std::vector<Key>& keys() { return keys_; }

    void Evaluate(float t, T& out) const {
        if (keys_.empty()) {
            out = T{};
            return;
        }
        if (t < keys_.front().time) {
            out = keys_.front().value;
            return;
        }
        if (t >= keys_.back().time) {
            out = keys_.back().value;
            return;
        }
        size_t i = 0;
        while (i + 1 < keys_.size() && keys_[i + 1].time <= t) ++i;
        const Key& k0 = keys_[i];
        const Key& k1 = keys_[i + 1];
        const float s = (t - k0.time) / (k1.time - k0.time);
        switch (k0.mode) {
            case 0:
            case 1: {
                const float s2 = s * s, s3 = s2 * s;
                out = k0.value * (2 * s3 - 3 * s2 + 1) + k0.outTangent * (s3 - 2 * s2 + s) + k1.inTangent * (s3 - s2) +
                      k1.value * (3 * s2 - 2 * s3);
                return;
            }
            case 2:
                out = k0.value + (k1.value - k0.value) * s;
                return;
            case 3:
                out = k0.value;
                return;
            default:
                return;
        }
    }

private:
    std::vector<Key> keys_;
};

template <typename T>
struct NamedCurve {
    std::string name;
    TCurve<T> curve;
};

}  // namespace SaffraFilter
