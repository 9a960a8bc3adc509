#pragma once
// Sample-rate conversion of fixed-size blocks: every call takes exactly
// sourceFrames samples of one channel and returns exactly destinationFrames.
// Windowed-sinc interpolation; because a block pair spans a whole number of
// milliseconds the fractional phases repeat every block, so one kernel per
// output position is computed once. The filter history is kept between
// calls, so one instance serves one continuous stream. The output lags the
// input by half the kernel (AlgorithmicDelaySeconds). A new instance starts
// from a silent history, so its first half kernel of output is silence; one
// made for a stream that already plays (its format changed under it) may
// start instead from its first block mirrored about its first sample, so
// that the stream goes on with its own waveform instead of a gap.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqwebrtc {

class PushSincResampler {
public:
    enum class Start { Silent, FromFirstBlock };
    PushSincResampler(size_t sourceFrames, size_t destinationFrames, Start start = Start::Silent);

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
    // Before the first block is filtered: the history it has none of yet.
    void primeHistory();

    size_t src_;
    size_t dst_;
    size_t taps_;
    size_t half_;
    std::vector<float> kernels_;  // dst_ x taps_
    std::vector<size_t> starts_;  // first input index per output
    std::vector<float> buffer_;   // history (taps_) + one block
    std::vector<float> scratch_;  // float output for the 16-bit path
    bool primed_;
};

}  // namespace zqwebrtc
