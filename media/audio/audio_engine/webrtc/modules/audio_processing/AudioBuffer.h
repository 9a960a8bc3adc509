#pragma once
// One 10 ms block of the processing module: channels de-interleaved at the
// processing rate, split into a low and a high band (the QMF pair) above
// 16 kHz, the mixed low band for the detectors, and the block's activity.

#include <cstdint>
#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingDefines.h"

namespace zqwebrtc {

class AudioBuffer {
public:
    // frames: samples per channel of one 10 ms block at the processing rate.
    AudioBuffer(int frames, int channels);
    int num_channels() const { return channels_; }
    int num_frames() const { return frames_; }
    int num_bands() const { return bands_; }
    int num_frames_per_band() const { return frames_ / bands_; }

    // Forgets the previous block's bands, reference and activity; for callers
    // that write the channels directly.
    void BeginBlock();
    // Takes one interleaved block at the processing rate.
    void DeinterleaveFrom(const int16_t* interleaved);
    void InterleaveTo(int16_t* interleaved) const;
    // Takes one interleaved block of the given channel count, mixed down to
    // this buffer's single channel (the render path).
    void DeinterleaveMixedFrom(const int16_t* interleaved, int channels);
    // Splits every channel into bands (nothing to do below 32 kHz).
    void SplitIntoFrequencyBands();
    void MergeFrequencyBands();
    // For callers that wrote the bands themselves: the next merge uses them.
    void MarkSplit() { split_ = bands_ > 1; }

    int16_t* channel(int ch) { return data_[ch].data(); }
    // Band b of channel ch (the whole channel when there is one band).
    int16_t* split_band(int ch, int band);
    int16_t* const* split_bands(int ch);  // the bands of one channel
    // A copy of each channel's low band taken before the processing that
    // changes it (the mobile echo control's noisy input); null until copied.
    void CopyLowPassToReference();
    const int16_t* low_pass_reference(int ch) const;
    // The low bands of all channels averaged.
    const int16_t* mixed_low_pass_data();

    void set_activity(VadActivity a) { activity_ = a; }
    VadActivity activity() const { return activity_; }

private:
    int frames_, channels_, bands_;
    std::vector<std::vector<int16_t>> data_;
    std::vector<std::vector<int16_t>> low_, high_;
    std::vector<int16_t*> bandPtrs_;
    std::vector<std::vector<int32_t>> analysisState_, synthesisState_;
    std::vector<int16_t> mixed_;
    std::vector<std::vector<int16_t>> reference_;
    bool referenceValid_ = false;
    bool split_ = false;
    VadActivity activity_ = kVadUnknown;
};

}  // namespace zqwebrtc
