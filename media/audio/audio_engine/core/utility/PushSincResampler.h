#pragma once
// Sample-rate conversion of fixed-size blocks: every call takes exactly
// sourceFrames samples of one channel and returns exactly destinationFrames.
// Windowed-sinc interpolation; because a block pair spans a whole number of
// milliseconds the fractional phases repeat every block, so one kernel per
// output position is computed once. The filter history is kept between
// calls, so one instance serves one continuous stream. The output lags the
// input by half the kernel (AlgorithmicDelaySeconds).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqwebrtc {

class PushSincResampler {
public:
    PushSincResampler(size_t sourceFrames, size_t destinationFrames);

    // Returns destinationFrames, or 0 when the sizes do not match the block
    // sizes or the capacity is too small (the destination is left untouched).
    size_t Resample(const int16_t* source, size_t sourceLength, int16_t* destination, size_t destinationCapacity);
    size_t Resample(const float* source, size_t sourceLength, float* destination, size_t destinationCapacity);

    // The delay in input samples introduced by the filter.
    size_t DelayInputFrames() const { return half_; }
    size_t sourceFrames() const { return src_; }
    size_t destinationFrames() const { return dst_; }

private:
    void process(float* destination);

    size_t src_;
    size_t dst_;
    size_t taps_;
    size_t half_;
    std::vector<float> kernels_;  // dst_ x taps_
    std::vector<size_t> starts_;  // first input index per output
    std::vector<float> buffer_;   // history (taps_) + one block
    std::vector<float> scratch_;  // float output for the 16-bit path
};

}  // namespace zqwebrtc
