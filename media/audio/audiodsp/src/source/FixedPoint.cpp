#include "media/audio/audiodsp/src/source/FixedPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Constants in Q28.
constexpr int64_t kLn10 = 618095479;     // ln 10
constexpr int64_t kInvLn2 = 387270501;   // 1 / ln 2
constexpr int64_t kLn2 = 186065280;      // ln 2
constexpr int64_t kSixth = 44739243;     // 1/6
constexpr int64_t kM360 = -745654;       // -1/360
constexpr int64_t k21600 = 12428;        // 1/21600
constexpr int64_t kLog10of2 = 80807124;  // log10 2

inline int64_t toQ(int64_t q28, unsigned q) { return q28 >> (28 - q); }

inline int32_t sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// e^y for y in Qq: y = k ln 2 + r, e^r by a rational form, then shifted by k.
int64_t expQ(int64_t y, unsigned q) {
    const int64_t one = int64_t{1} << q;
    const int64_t ln2 = toQ(kLn2, q), invLn2 = toQ(kInvLn2, q);
    int64_t k = (((std::llabs(y) * invLn2) >> q) + (one >> 1)) >> q;
    if (y < 0) k = -k;
    const int64_t r = y - k * ln2;
    const int64_t r2 = (r * r) >> q;
    int64_t poly = toQ(kM360, q) + ((r2 * toQ(k21600, q)) >> q);
    poly = toQ(kSixth, q) + ((r2 * poly) >> q);
    const int64_t den = 2 * one - r + ((r2 * poly) >> q);
    const int64_t er = one + ((2 * r) << q) / den;
    if (k >= 0) return k > 40 ? INT64_MAX / 4 : er << k;
    return -k > 62 ? 0 : er >> -k;
}

// log2(x) for x in Qq, found to about q/2 fractional bits.
int64_t log2Q(int64_t x, unsigned q) {
    const int64_t one = int64_t{1} << q;
    int64_t e = 0;
    while (x >= 2 * one) x >>= 1, ++e;
    while (x < one) x <<= 1, --e;
    int64_t result = e << q;
    for (int b = static_cast<int>(q) - 1; b >= static_cast<int>(q / 2); --b) {
        x = (x * x) >> q;
        if (x >= 2 * one) {
            x >>= 1;
            result += int64_t{1} << b;
        }
    }
    return result;
}

}  // namespace

int32_t fp_exp10(int32_t x, unsigned q) {
    if (x == 0) return static_cast<int32_t>(1u << q);
    return sat32(expQ((static_cast<int64_t>(x) * toQ(kLn10, q)) >> q, q));
}

int32_t fp_factor(int32_t dB, unsigned q) {
    const int64_t x = (static_cast<int64_t>(dB) << q) / (int64_t{20} << q);
    return fp_exp10(static_cast<int32_t>(x), q);
}

namespace {
struct CordicTable {
    int32_t angle[31];
    CordicTable() {
        angle[0] = 536870911;
        for (int i = 1; i < 31; ++i)
            angle[i] = static_cast<int32_t>(std::floor(std::atan(std::ldexp(1.0, -i)) * 2147483648.0 / M_PI));
    }
};
constexpr int64_t kCordicGain = 1304065735;  // 0.607253 in Q31
}  // namespace

int32_t fp_sincos(uint32_t phase, int32_t* cosine) {
    static const CordicTable table;
    int64_t z = static_cast<int32_t>(phase);  // -180..180 degrees, 2^31 = 180
    int64_t x = kCordicGain, y = 0;
    constexpr int64_t quarter = int64_t{1} << 30;
    if (z > quarter) {
        z -= int64_t{1} << 31;
        x = -x;
    } else if (z < -quarter) {
        z += int64_t{1} << 31;
        x = -x;
    }
    for (int i = 0; i < 31; ++i) {
        const int64_t dx = y >> i, dy = x >> i;
        if (z >= 0) {
            x -= dx;
            y += dy;
            z -= table.angle[i];
        } else {
            x += dx;
            y -= dy;
            z += table.angle[i];
        }
    }
    if (cosine) *cosine = sat32(x);
    return sat32(y);
}

int32_t fp_log10(int32_t x, unsigned q) {
    if (x <= 0) return -INT32_MAX;
    return sat32((log2Q(x, q) * toQ(kLog10of2, q)) >> q);
}

int64_t fp_decibels(int32_t x, unsigned q) {
    if (x <= 0) return -20 * static_cast<int64_t>(INT32_MAX);
    return 20 * ((log2Q(x, q) * toQ(kLog10of2, q)) >> q);
}

int32_t fp16_log(int32_t x) {
    if (x <= 0) return -INT32_MAX;
    return sat32((log2Q(x, 16) * toQ(kLn2, 16)) >> 16);
}

int32_t fp16_exp(int32_t x) { return sat32(expQ(x, 16)); }

namespace {
struct QuarterSine {
    int32_t v[91];
    QuarterSine() {
        for (int i = 0; i <= 90; ++i) v[i] = static_cast<int32_t>(std::floor(16384 * std::sin(i * M_PI / 180)));
    }
};
}  // namespace

int32_t fp14_sin(int degrees) {
    static const QuarterSine table;
    const int a = ((degrees + 360) % 360 + 360) % 360;
    if (a <= 90) return table.v[a];
    if (a <= 180) return table.v[180 - a];
    if (a <= 270) return -table.v[a - 180];
    return -table.v[360 - a];
}

int32_t fp14_cos(int degrees) { return fp14_sin(degrees + 90); }

uint32_t isqrt(uint32_t x) {
    uint32_t root = 0, bit = 1u << 30;
    while (bit > x) bit >>= 2;
    while (bit) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}
