#pragma once
// The audio buffer of webrtc-audio-processing's processing module, which the
// module's buffers run on: it deinterleaves a 16-bit frame (or copies planar
// floats in, resampling them to the processing rate), splits 32 kHz into two
// bands with the library's QMF pair (48 kHz into three), mixes the low bands
// of all channels, keeps a low-band reference copy and the block's activity,
// merges and interleaves again. The Debian package ships the library's frame
// and stream configuration but not this header, so the buffer's exported
// members are declared here; the object's layout
// is private to the library: 200 bytes with its vtable, as the library's own
// module allocates it. Made and destroyed by the library's constructor and
// destructor.

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstddef>
#include <cstdint>

namespace webrtc {

// The library's frame (its header is shipped): the buffer reads and writes
// the interleaved samples, the channel count (interleaving into a frame of
// another count than the buffer's spreads the first channel over all of
// them) and the activity; it takes its frame counts from its own
// construction.
// (GCC does not count the frame as of standard layout, so offsetof on it is
// only conditionally supported; GCC supports it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(AudioFrame, data_) == 0x20, "the buffer reads the samples at 0x20");
static_assert(offsetof(AudioFrame, num_channels_) == 0x1e2c, "the buffer reads the channel count at 0x1e2c");
static_assert(offsetof(AudioFrame, vad_activity_) == 0x1e34, "the buffer writes the activity at 0x1e34");
#pragma GCC diagnostic pop

enum Band { kBand0To8kHz = 0, kBand8To16kHz = 1, kBand16To24kHz = 2 };

class AudioBuffer {
public:
    AudioBuffer(size_t inputFrames, int inputChannels, size_t processFrames, int processChannels, size_t outputFrames);
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    int num_channels() const;
    void set_num_channels(int channels);
    size_t num_frames() const;
    size_t num_frames_per_band() const;
    size_t num_bands() const;

    // 16-bit views (the buffer converts from its float copy when needed).
    int16_t* const* channels();
    const int16_t* const* channels_const() const;
    int16_t* const* split_bands(int channel);
    const int16_t* const* split_bands_const(int channel) const;
    int16_t* const* split_channels(Band band);
    // The same at 16-bit scale as floats (the buffer converts when needed).
    float* const* split_bands_f(int channel);
    const float* const* split_bands_const_f(int channel) const;

    // The low bands of all channels averaged (the low band itself for one).
    const int16_t* mixed_low_pass_data();
    // The copy taken by CopyLowPassToReference; null until it is taken.
    const int16_t* low_pass_reference(int channel) const;
    void CopyLowPassToReference();

    void set_activity(AudioFrame::VADActivity activity);
    AudioFrame::VADActivity activity() const;

    // Forgets the previous block: activity unknown, no reference, the mixed
    // low band to be computed again.
    void InitForNewData();
    void DeinterleaveFrom(AudioFrame* frame);
    // Writes the activity, and the samples when dataChanged.
    void InterleaveTo(AudioFrame* frame, bool dataChanged);
    // Planar floats in (-1..1), resampled to the processing rate, and out.
    void CopyFrom(const float* const* data, const StreamConfig& config);
    void CopyTo(const StreamConfig& config, float* const* data);

    void SplitIntoFrequencyBands();
    void MergeFrequencyBands();

private:
    alignas(8) unsigned char state_[192];
};
static_assert(sizeof(AudioBuffer) == 200, "the library allocates its audio buffer in 200 bytes");

}  // namespace webrtc
