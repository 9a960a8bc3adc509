#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_band_split.h"

#include <algorithm>

namespace {

// The all-pass coefficients of the two branches, Q16.
constexpr uint16_t kBranch1[3] = {6418, 36982, 57261};
constexpr uint16_t kBranch2[3] = {21333, 49062, 63010};
constexpr size_t kMaxBand = 320;

inline int32_t SubSat(int32_t a, int32_t b) {
    int32_t d;
    if (__builtin_sub_overflow(a, b, &d)) return a < 0 ? INT32_MIN : INT32_MAX;
    return d;
}

// c + a * d with the Q16 coefficient a. The library takes d in two halves,
// (d >> 16) a + ((d & 0xFFFF) a >> 16), which is the floor of d a / 2^16
// exactly (the upper half's product is a whole multiple of 2^16 and fits
// 32 bits), and adds it to c with 32-bit wrap-around: one 64-bit product
// gives the same value in half the instructions.
inline int32_t ScaleDiff(uint16_t a, int32_t d, int32_t c) {
    const int64_t scaled = (static_cast<int64_t>(d) * a) >> 16;
    return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(scaled));
}

inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// One all-pass cascade: three first-order sections, y = x[n-1] + a (x[n] - y[n-1])
// each. state: x and y of the first section's last sample, then the
// second's, then the third's.
struct Cascade {
    const uint16_t* a;
    int32_t* state;
    int32_t x0, y1, x1, y2, x2, y3;  // the previous sample of each section
    Cascade(const uint16_t* coefficients, int32_t* s)
        : a(coefficients), state(s), x0(s[0]), y1(s[1]), x1(s[2]), y2(s[3]), x2(s[4]), y3(s[5]) {}
    int32_t step(int32_t x) {
        const int32_t s1 = ScaleDiff(a[0], SubSat(x, y1), x0);
        x0 = x, y1 = s1;
        const int32_t s2 = ScaleDiff(a[1], SubSat(s1, y2), x1);
        x1 = s1, y2 = s2;
        const int32_t s3 = ScaleDiff(a[2], SubSat(s2, y3), x2);
        x2 = s2, y3 = s3;
        return s3;
    }
    ~Cascade() { state[0] = x0, state[1] = y1, state[2] = x1, state[3] = y2, state[4] = x2, state[5] = y3; }
};

}  // namespace

void AecMobile_AnalysisQMF(const int16_t* in, size_t inLength, int16_t* lowBand, int16_t* highBand,
                           int32_t* filterState1, int32_t* filterState2) {
    const size_t n = std::min(inLength / 2, kMaxBand);
    Cascade odd(kBranch1, filterState1), even(kBranch2, filterState2);
    for (size_t i = 0; i < n; ++i) {
        const int32_t f1 = odd.step(static_cast<int32_t>(in[2 * i + 1]) * (1 << 10));
        const int32_t f2 = even.step(static_cast<int32_t>(in[2 * i]) * (1 << 10));
        lowBand[i] = Sat16((f1 + f2 + 1024) >> 11);
        highBand[i] = Sat16((f1 - f2 + 1024) >> 11);
    }
}

void AecMobile_SynthesisQMF(const int16_t* lowBand, const int16_t* highBand, size_t bandLength, int16_t* out,
                            int32_t* filterState1, int32_t* filterState2) {
    const size_t n = std::min(bandLength, kMaxBand);
    Cascade sum(kBranch2, filterState1), difference(kBranch1, filterState2);
    for (size_t i = 0; i < n; ++i) {
        const int32_t f1 = sum.step((static_cast<int32_t>(lowBand[i]) + highBand[i]) * (1 << 10));
        const int32_t f2 = difference.step((static_cast<int32_t>(lowBand[i]) - highBand[i]) * (1 << 10));
        out[2 * i] = Sat16((f2 + 512) >> 10);
        out[2 * i + 1] = Sat16((f1 + 512) >> 10);
    }
}
