#include "media/audio/audio_engine/core/utility/PushSincResampler.h"

#include <algorithm>
#include <cmath>

namespace zqwebrtc {

namespace {
constexpr double kPi = 3.14159265358979323846;
// The low-pass at the lower of the two rates: flat to 0.9 of its Nyquist
// frequency, at least 70 dB down from its Nyquist frequency on, so that no
// image (going up) or alias (going down) of anything the input holds comes
// back above -60 dBc. A Kaiser window reaches that attenuation over a
// transition of 0.1 of the Nyquist frequency with about 48 zero crossings of
// the sinc on each side (its length is (A - 8) / (2.285 * 0.1 * pi) samples
// for A dB); the cutoff sits in the middle of the transition.
constexpr size_t kZeroCrossings = 48;
constexpr double kCutoff = 0.95;
constexpr double kKaiserBeta = 7.3;  // 0.1102 * (A - 8.7) for A = 75 dB

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
}  // namespace

PushSincResampler::PushSincResampler(size_t sourceFrames, size_t destinationFrames, Start start)
    : src_(sourceFrames), dst_(destinationFrames), primed_(start == Start::Silent) {
    const double ratio = static_cast<double>(src_) / static_cast<double>(dst_ ? dst_ : 1);
    // Downsampling widens the kernel so that it low-passes below the new Nyquist.
    const double scale = std::max(1.0, ratio);
    half_ = static_cast<size_t>(std::ceil(kZeroCrossings * scale));
    taps_ = 2 * half_;
    const double cutoff = kCutoff / scale;  // fraction of the input Nyquist
    const double beta = kKaiserBeta;
    const double i0beta = besselI0(beta);

    kernels_.assign(dst_ * taps_, 0.0f);
    starts_.assign(dst_, 0);
    for (size_t i = 0; i < dst_; ++i) {
        // Output i sits at input time t = i * ratio; in the buffer (history of
        // taps_ samples, then the block) that time is taps_ - half_ + t.
        double t = static_cast<double>(i) * ratio;
        double center = static_cast<double>(taps_ - half_) + t;
        size_t first = static_cast<size_t>(std::floor(center)) - half_ + 1;
        starts_[i] = first;
        double sum = 0.0;
        float* k = &kernels_[i * taps_];
        for (size_t j = 0; j < taps_; ++j) {
            double x = static_cast<double>(first + j) - center;
            double arg = kPi * cutoff * x;
            double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
            double w = x / (static_cast<double>(half_) + 1.0);
            double window = std::abs(w) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - w * w)) / i0beta;
            double v = sinc * window;
            k[j] = static_cast<float>(v);
            sum += v;
        }
        for (size_t j = 0; j < taps_; ++j) k[j] = static_cast<float>(k[j] / sum);
    }
    buffer_.assign(taps_ + src_, 0.0f);
    scratch_.assign(dst_, 0.0f);
}

void PushSincResampler::primeHistory() {
    primed_ = true;
    const float* block = &buffer_[taps_];
    // Sample k before the block is the block's sample k; a block shorter than
    // the history is reflected back and forth.
    const size_t period = src_ > 1 ? 2 * (src_ - 1) : 1;
    for (size_t k = 1; k <= taps_; ++k) {
        size_t i = src_ > 1 ? k % period : 0;
        if (i > src_ - 1) i = period - i;
        buffer_[taps_ - k] = block[i];
    }
}

void PushSincResampler::process(float* destination) {
    if (!primed_) primeHistory();
    for (size_t i = 0; i < dst_; ++i) {
        const float* in = &buffer_[starts_[i]];
        const float* k = &kernels_[i * taps_];
        float acc = 0.0f;
        for (size_t j = 0; j < taps_; ++j) acc += in[j] * k[j];
        destination[i] = acc;
    }
    // Keep the last taps_ input samples as history.
    std::copy(buffer_.end() - static_cast<std::ptrdiff_t>(taps_), buffer_.end(), buffer_.begin());
}

size_t PushSincResampler::Resample(const float* source, size_t sourceLength, float* destination,
                                   size_t destinationCapacity) {
    if (sourceLength != src_ || destinationCapacity < dst_) return 0;
    std::copy(source, source + src_, buffer_.begin() + static_cast<std::ptrdiff_t>(taps_));
    process(destination);
    return dst_;
}

size_t PushSincResampler::Resample(const int16_t* source, size_t sourceLength, int16_t* destination,
                                   size_t destinationCapacity) {
    if (sourceLength != src_ || destinationCapacity < dst_) return 0;
    for (size_t i = 0; i < src_; ++i) buffer_[taps_ + i] = static_cast<float>(source[i]);
    process(scratch_.data());
    for (size_t i = 0; i < dst_; ++i) {
        float v = std::nearbyint(scratch_[i]);
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        destination[i] = static_cast<int16_t>(v);
    }
    return dst_;
}

}  // namespace zqwebrtc
