#pragma once
// Writes binary particle-system descriptions for the tests: little-endian
// values appended in the order the reader takes them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace particle_test {

class Writer {
public:
    Writer& u8(uint8_t v) { return raw(&v, 1); }
    Writer& i16(int16_t v) { return raw(&v, 2); }
    Writer& i32(int32_t v) { return raw(&v, 4); }
    Writer& f32(float v) { return raw(&v, 4); }
    Writer& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    Writer& str(const std::string& s) {
        i32(int32_t(s.size()));
        return raw(s.data(), s.size());
    }
    // Curves: unset (-1), constant, two constants, and one curve of keys
    // (time, value) with flat tangents.
    Writer& mmcUnset() { return i32(-1).f32(0); }
    Writer& mmcConst(float v) { return i32(0).f32(v).f32(0); }
    Writer& mmcRandom(float lo, float hi) { return i32(3).f32(lo).f32(hi).f32(0); }
    Writer& mmcCurve(const std::vector<std::pair<float, float>>& keys, float multiplier) {
        i32(1).zeros(8).i32(int32_t(keys.size()));
        for (auto [t, v] : keys) f32(t).f32(v).f32(0).f32(0).f32(0);
        return f32(multiplier);
    }
    Writer& mmgColor(float r, float g, float b, float a) { return i32(0).f32(r).f32(g).f32(b).f32(a); }
    Writer& gradient(int32_t mode, const std::vector<std::vector<float>>& colorKeys,
                     const std::vector<std::pair<float, float>>& alphaKeys) {
        i32(mode).i32(int32_t(colorKeys.size()));
        for (const auto& k : colorKeys) f32(k[0]).f32(k[1]).f32(k[2]).f32(k[3]).f32(1);
        i32(int32_t(alphaKeys.size()));
        for (auto [t, a] : alphaKeys) f32(t).f32(a);
        return *this;
    }
    Writer& raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }

    // The main settings: duration, looping, delay 0, the given lifetime and
    // speed, uniform size 1, rotation 0, white, no gravity, local space,
    // speed 1, scaling 0 and the given particle limit; a `speedMax` of 0 or
    // more draws the start speed from [speed, speedMax].
    Writer& mainSettings(float duration, bool looping, float lifetime, float speed, int32_t maxParticles,
                         float speedMax = -1) {
        f32(duration).u8(looping ? 1 : 0).mmcConst(0).mmcConst(lifetime);
        if (speedMax < 0)
            mmcConst(speed);
        else
            mmcRandom(speed, speedMax);
        u8(0).mmcConst(1);
        u8(0).mmcConst(0);
        zeros(4).mmgColor(1, 1, 1, 1).mmcConst(0);
        return i32(0).f32(1).i32(0).i32(maxParticles);
    }

    // A whole description: `rate` particles per second over a looping cycle
    // of 10 s, living `lifetime` s, starting at a speed drawn from [lo, hi]
    // along the emitter's axis (no shape), every other module off, drawn in
    // `renderMode`.
    Writer& emitterSystem(float rate, float lifetime, float lo, float hi, int32_t renderMode,
                          int32_t maxParticles = 100) {
        mainSettings(10, true, lifetime, lo, maxParticles, hi);
        u8(1).mmcConst(rate).mmcUnset().i32(0);
        zeros(13);  // shape, the per-particle modules and the texture sheet off
        return u8(1).i32(renderMode).str("").zeros(36).str("");
    }

    std::vector<uint8_t> bytes;
};

}  // namespace particle_test
