#pragma once
// The push sinc resampler of webrtc-audio-processing, which every rate
// conversion of the engine runs. The Debian package ships the library without
// this header, so the exported members are declared here. A C++ class of the
// library built with the same compiler ABI: it feeds the library's sinc
// resampler through that resampler's callback interface (a vtable of the
// destructors, then Run). Its layout is private to the library: 64 bytes,
// 8-aligned, as the library's constructor writes it and its own users allocate
// it; the object is made and destroyed by the library's constructor and
// destructor.
//
// Every call takes exactly sourceFrames samples of one channel and returns
// destinationFrames; the library aborts on any other source length or on a
// smaller destination, so callers check the sizes first. The filter history
// is kept between calls: one instance serves one continuous stream. The first
// call primes the filter, so the output lags the input by half the kernel, 16
// input samples.

#include <cstddef>
#include <cstdint>

namespace webrtc {

class SincResamplerCallback {
public:
    virtual ~SincResamplerCallback() {}
    // Gives the resampler frames more input samples.
    virtual void Run(size_t frames, float* destination) = 0;
};

class PushSincResampler : public SincResamplerCallback {
public:
    PushSincResampler(size_t sourceFrames, size_t destinationFrames);
    ~PushSincResampler() override;
    PushSincResampler(const PushSincResampler&) = delete;
    PushSincResampler& operator=(const PushSincResampler&) = delete;

    // One block: destinationFrames samples written, and that count returned.
    // The 16-bit form rounds and saturates the filter's output.
    size_t Resample(const int16_t* source, size_t sourceLength, int16_t* destination, size_t destinationCapacity);
    size_t Resample(const float* source, size_t sourceLength, float* destination, size_t destinationCapacity);

    // The library's own callback (it reads the block being resampled).
    void Run(size_t frames, float* destination) override;

private:
    alignas(8) unsigned char state_[56];
};
static_assert(sizeof(PushSincResampler) == 64, "the library allocates its push resampler in 64 bytes");
static_assert(alignof(PushSincResampler) == 8, "the library's push resampler is 8-aligned");

}  // namespace webrtc
