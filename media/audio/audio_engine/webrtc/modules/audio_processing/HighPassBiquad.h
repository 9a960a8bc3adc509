#pragma once
// The fixed-point high-pass biquad of the capture chain: previous outputs
// kept as high and low 16-bit parts, the feedback sum doubled, rounding and
// saturation to 28 bits before the final shift.

#include <cstdint>

namespace zqwebrtc {

extern const int16_t kHighPassCoefficients8kHz[5];
extern const int16_t kHighPassCoefficients[5];

struct HighPassBiquad {
    const int16_t* ba = kHighPassCoefficients;
    int16_t x[2] = {0, 0};
    int16_t y[4] = {0, 0, 0, 0};  // y1 high, y1 low, y2 high, y2 low

    // The coefficient set for a rate (8 kHz has its own), history cleared.
    void Reset(int sampleRateHz);
    void Filter(int16_t* data, int length);
};

}  // namespace zqwebrtc
