#pragma once
// One 10 ms block of the processing module, held by the audio-processing
// library's audio buffer: channels de-interleaved (or copied in from planar
// floats and resampled) at the processing rate, split into a low and a high
// band (the QMF pair) at 32 kHz, the mixed low band for the detectors, a
// low-band reference copy, and the block's activity.

#include <cstdint>
#include <memory>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingDefines.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcAudioBuffer.h"

namespace zqwebrtc {

class AudioBuffer {
public:
    // frames: samples per channel of one 10 ms block at the processing rate,
    // for blocks that arrive at that rate with the buffer's channel count.
    AudioBuffer(int frames, int channels);
    // Blocks of inputFrames and inputChannels in, processFrames and
    // processChannels inside (fewer channels are mixed down), outputFrames
    // out (the float copies resample between them).
    AudioBuffer(int inputFrames, int inputChannels, int processFrames, int processChannels, int outputFrames);
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    int num_channels() const { return buffer_->num_channels(); }
    int num_frames() const { return static_cast<int>(buffer_->num_frames()); }
    int num_bands() const { return static_cast<int>(buffer_->num_bands()); }
    int num_frames_per_band() const { return static_cast<int>(buffer_->num_frames_per_band()); }

    // Forgets the previous block's bands, reference and activity; for callers
    // that write the channels directly.
    void BeginBlock();
    // Takes one interleaved block of the input channel count.
    void DeinterleaveFrom(const int16_t* interleaved);
    void InterleaveTo(int16_t* interleaved) const;
    // Takes one interleaved block of the given channel count, mixed down to
    // this buffer's single channel (the render path); another count than the
    // last one builds the buffer again for it.
    void DeinterleaveMixedFrom(const int16_t* interleaved, int channels);
    // Planar floats (-1..1) at the input rate in, mixed to the processing
    // channels and resampled; and out at the output rate.
    void CopyFrom(const float* const* planes, int inputRate);
    void CopyTo(int outputRate, float* const* planes);
    // Splits every channel into bands (nothing to do below 32 kHz).
    void SplitIntoFrequencyBands();
    void MergeFrequencyBands();
    // For callers that wrote the bands themselves: the next merge uses them.
    void MarkSplit() { split_ = num_bands() > 1; }

    int16_t* channel(int ch) { return buffer_->channels()[ch]; }
    // Band b of channel ch (the whole channel when there is one band).
    int16_t* split_band(int ch, int band) { return buffer_->split_bands(ch)[band]; }
    int16_t* const* split_bands(int ch) { return buffer_->split_bands(ch); }  // the bands of one channel
    // A copy of each channel's low band taken before the processing that
    // changes it (the mobile echo control's noisy input); null until copied.
    void CopyLowPassToReference() { buffer_->CopyLowPassToReference(); }
    const int16_t* low_pass_reference(int ch) const { return buffer_->low_pass_reference(ch); }
    // The low bands of all channels averaged.
    const int16_t* mixed_low_pass_data() { return buffer_->mixed_low_pass_data(); }

    void set_activity(VadActivity a);
    VadActivity activity() const { return activity_; }

private:
    void build(int inputChannels);

    int inputFrames_, inputChannels_, processFrames_, processChannels_, outputFrames_;
    std::unique_ptr<webrtc::AudioBuffer> buffer_;
    // The library's frame the 16-bit blocks pass through.
    std::unique_ptr<webrtc::AudioFrame> frame_;
    bool split_ = false;
    // The library knows three activities; the hangover state is this
    // module's own, so the block's value is kept here as well.
    VadActivity activity_ = kVadUnknown;
};

}  // namespace zqwebrtc
