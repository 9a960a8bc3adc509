#pragma once
// The random generator of one particle system: xorshift128 (shifts 11, 8,
// 19) seeded from one 32-bit word, with uniform draws in [0, 1].

#include <cstdint>

namespace SaffraFilter {

class PaRand {
public:
    explicit PaRand(uint32_t seed = 0) { setSeed(seed); }
    void setSeed(uint32_t seed) {
        s_[0] = seed;
        for (int k = 1; k < 4; ++k) s_[k] = s_[k - 1] * 1812433253u + 1u;
    }
    uint32_t next() {
        const uint32_t t = s_[0] ^ (s_[0] << 11);
        s_[0] = s_[1];
        s_[1] = s_[2];
        s_[2] = s_[3];
        s_[3] = s_[3] ^ (s_[3] >> 19) ^ t ^ (t >> 8);
        return s_[3];
    }
    // (step mod (2^31 - 1)) / (2^31 - 1), in double, kept as float.
    float draw() { return float(double(next() % 2147483647u) / 2147483647.0); }

private:
    uint32_t s_[4];
};

}  // namespace SaffraFilter
