#include "effects/model/Gradient.h"

#include <cstddef>

#include "effects/model/MemoryStream.h"

namespace SaffraFilter {

namespace {

// The key that ends the interval holding t, searched in list order (keys out
// of time order can miss: null), with the blend factor from the key before
// it; before the first key the first holds, after the last the last.
template <typename Key>
bool bracket(const std::vector<Key>& keys, float t, const Key*& a, const Key*& b, float& f) {
    f = 0;
    if (t <= keys.front().time) {
        a = b = &keys.front();
        return true;
    }
    if (t >= keys.back().time) {
        a = b = &keys.back();
        return true;
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].time >= t && keys[i - 1].time < t) {
            a = &keys[i - 1];
            b = &keys[i];
            const float span = b->time - a->time;
            f = span > 0 ? (t - a->time) / span : 1.0f;
            f = f < 0 ? 0 : (f > 1 ? 1 : f);
            return true;
        }
    }
    return false;
}

}  // namespace

Gradient::GradientRGB Gradient::doLerp(const GradientRGB& a, const GradientRGB& b, float t) {
    const float f = t < 0 ? 0 : (t > 1 ? 1 : t);
    return {t, a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f, a.blue + (b.blue - a.blue) * f};
}

Gradient::GradientAlpha Gradient::doLerp(const GradientAlpha& a, const GradientAlpha& b, float t) {
    const float f = t < 0 ? 0 : (t > 1 ? 1 : t);
    return {t, a.alpha + (b.alpha - a.alpha) * f};
}

// At or beyond the end keys the end key holds whatever the mode. Between
// keys: blend (mode 0) or the key that ends the interval (mode 1); other
// modes, keys that miss t, and a gradient without keys of a kind give white
// and full alpha for that part.
Color Gradient::evaluate(float t) const {
    Color out{1, 1, 1, 1};
    const GradientRGB *ca, *cb;
    float f;
    if (!colorKeys_.empty() && bracket(colorKeys_, t, ca, cb, f) && (ca == cb || mode_ == 0 || mode_ == 1)) {
        const GradientRGB c = mode_ == 0 ? doLerp(*ca, *cb, f) : *cb;
        out.r = c.red, out.g = c.green, out.b = c.blue;
    }
    const GradientAlpha *aa, *ab;
    if (!alphaKeys_.empty() && bracket(alphaKeys_, t, aa, ab, f) && (aa == ab || mode_ == 0 || mode_ == 1))
        out.a = mode_ == 0 ? doLerp(*aa, *ab, f).alpha : ab->alpha;
    return out;
}

void Gradient::readFrom(MemoryStream& stream) {
    int32_t mode = 0, count = 0;
    if (!stream.read(mode)) return;
    mode_ = mode;
    if (!stream.read(count)) return;
    for (int32_t i = 0; i < count; ++i) {
        float v[5];
        for (float& x : v)
            if (!stream.read(x)) return;
        colorKeys_.push_back({v[0], v[1], v[2], v[3]});
    }
    if (!stream.read(count)) return;
    for (int32_t i = 0; i < count; ++i) {
        float time = 0, alpha = 0;
        if (!stream.read(time) || !stream.read(alpha)) return;
        alphaKeys_.push_back({time, alpha});
    }
}

}  // namespace SaffraFilter
