#pragma once
// The RMS accumulator of webrtc-audio-processing. The Debian package ships
// the library without this header, so the exported members are declared
// here. A plain class (no virtual members) built with the same compiler ABI:
// a float sum of squares and a sample count, 16 bytes, as the library's
// constructor and Reset write them.

#include <cstddef>
#include <cstdint>

namespace webrtc {
class RMSLevel {
public:
    RMSLevel();
    ~RMSLevel();
    void Reset();
    // Adds the squares of length samples.
    void Process(const int16_t* data, size_t length);
    // Adds length samples of silence.
    void ProcessMuted(size_t length);
    // The mean's level in dB below full scale as a whole number, 0 (full
    // scale) to 127 (silence), and starts a new measurement.
    int RMS();

private:
    float sumSquare_;
    size_t sampleCount_;
};
static_assert(sizeof(RMSLevel) == 16, "the library's accumulator is a float and a count");
}  // namespace webrtc
