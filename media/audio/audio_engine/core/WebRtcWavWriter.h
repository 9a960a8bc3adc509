#pragma once
// The WAV writer of webrtc-audio-processing, which writes the core's debug
// recordings. The Debian package ships the library without this header, so
// the exported members are declared here. A C++ class of the library built
// with the same compiler ABI (a vtable of the destructors, then the rate,
// channel and sample-count readers); its layout is private to the library:
// 32 bytes, 8-aligned, as the library's constructor writes it. The object is
// made and destroyed by the library's constructor and destructor.
//
// 16-bit PCM: the file starts with 44 zero bytes and gets its header when the
// writer is destroyed. The library aborts the process when the file cannot be
// opened, when the rate or channel count cannot be described, or when a write
// comes up short, so callers check the first two before making one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace webrtc {

class WavFile {
public:
    virtual ~WavFile() {}
    virtual int sample_rate() const = 0;
    virtual int num_channels() const = 0;
    virtual uint32_t num_samples() const = 0;
};

class WavWriter final : public WavFile {
public:
    WavWriter(const std::string& filename, int sampleRate, int numChannels);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends samples (all channels, interleaved); the float form takes
    // 16-bit-scaled values and rounds and saturates them.
    void WriteSamples(const int16_t* samples, size_t numSamples);
    void WriteSamples(const float* samples, size_t numSamples);
    int sample_rate() const override;
    int num_channels() const override;
    uint32_t num_samples() const override;

private:
    void Close();
    alignas(8) unsigned char state_[24];
};
static_assert(sizeof(WavWriter) == 32, "the library's WAV writer is 32 bytes");

}  // namespace webrtc
