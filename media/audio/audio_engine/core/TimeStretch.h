#pragma once
// Shortening (accelerate) or lengthening (preemptive expand) of a block of
// 16-bit PCM by one pitch period: the first channel is analysed at 4 kHz for
// its strongest periodicity, and when the block is periodic enough (or
// quiet) one period is removed or repeated with a linear cross-fade.
// Fixed-point throughout.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

namespace zqwebrtc {

// The analysis runs on the audio-processing library's fixed-point routines
// (WebRtcSpl.h; WebRtcSpl_Init first). The library keeps the redundant-sign
// count inline in its header, so it is ours: the left shifts a value takes
// before its top two bits differ, 0 for 0.
namespace spl {
int WebRtcSpl_NormW32(int32_t a);
}  // namespace spl

class AudioVector {
public:
    AudioVector() { data_.reserve(10); }
    explicit AudioVector(size_t length) : data_(length, 0) {}
    void Clear() { data_.clear(); }
    void PushBack(const int16_t* s, size_t n) {
        GrowFor(n);
        data_.insert(data_.end(), s, s + n);
    }
    void PushBack(const AudioVector& v) { PushBack(v.data_.data(), v.Size()); }
    void Reserve(size_t capacity) { data_.reserve(capacity); }
    void CopyTo(AudioVector* target) const {
        if (target) target->data_ = data_;
    }
    void PushFront(const AudioVector& v) { PushFront(v.data(), v.Size()); }
    void PushFront(const int16_t* s, size_t n) {
        GrowFor(n);
        data_.insert(data_.begin(), s, s + n);
    }
    void InsertAt(const int16_t* s, size_t n, size_t position);
    void InsertZerosAt(size_t n, size_t position);
    void OverwriteAt(const int16_t* s, size_t n, size_t position);
    void PopFront(size_t n);
    void PopBack(size_t n) { data_.resize(data_.size() - std::min(n, data_.size())); }
    void Extend(size_t n) {
        GrowFor(n);
        data_.resize(data_.size() + n, 0);
    }
    // Fades the last fadeLength samples into the first of a, then appends the rest of a.
    void CrossFade(const AudioVector& a, size_t fadeLength);
    size_t Size() const { return data_.size(); }
    size_t Capacity() const { return data_.capacity(); }
    bool Empty() const { return data_.empty(); }
    int16_t& operator[](size_t i) { return data_[i]; }
    const int16_t& operator[](size_t i) const { return data_[i]; }
    const int16_t* data() const { return data_.data(); }

    // Room for n more samples: a short array is replaced by one of exactly
    // the new size, so a vector holds no more than it was asked to.
    void GrowFor(size_t n) {
        if (data_.size() + n > data_.capacity()) data_.reserve(data_.size() + n);
    }

private:
    std::vector<int16_t> data_;
};

class AudioMultiVector {
public:
    explicit AudioMultiVector(size_t channels, size_t length = 0) : channels_(channels, AudioVector(length)) {}
    void Clear();
    void Zeros(size_t n);
    void CopyTo(AudioMultiVector* target) const;
    void PopFront(size_t n);
    void PopBack(size_t n);
    void OverwriteAt(const AudioMultiVector& other, size_t length, size_t position);
    // Pads every channel with zeros up to n samples.
    void AssertSize(size_t n);
    void CopyChannel(size_t from, size_t to);
    size_t ReadInterleavedFromIndex(size_t start, size_t length, int16_t* dest) const;
    size_t ReadInterleavedFromEnd(size_t length, int16_t* dest) const;
    // Length must be a multiple of the channel count.
    void PushBackInterleaved(const int16_t* s, size_t length);
    void PushBack(const AudioMultiVector& other);
    void PushBackFromIndex(const AudioMultiVector& other, size_t index);
    void CrossFade(const AudioMultiVector& other, size_t fadeLength);
    // Interleaves up to length samples per channel into dest; returns samples written.
    size_t ReadInterleaved(size_t length, int16_t* dest) const;
    size_t Channels() const { return channels_.size(); }
    size_t Size() const { return channels_.empty() ? 0 : channels_[0].Size(); }
    bool Empty() const { return Size() == 0; }
    AudioVector& operator[](size_t c) { return channels_[c]; }
    const AudioVector& operator[](size_t c) const { return channels_[c]; }

private:
    std::vector<AudioVector> channels_;
};

class TimeStretch {
public:
    enum ReturnCodes { kSuccess = 0, kSuccessLowEnergy = 1, kNoStretch = 2, kError = -1 };
    static constexpr int32_t kBackgroundEnergy = 75000;

    TimeStretch(int sampleRate, size_t channels);
    virtual ~TimeStretch() = default;
    ReturnCodes Process(const int16_t* input, size_t inputLen, bool fastMode, AudioMultiVector& output,
                        int16_t& lengthChange);

protected:
    virtual void SetParametersForPassiveSpeech(size_t signalLen, int16_t& bestCorrelation, size_t& peakIndex) const = 0;
    virtual ReturnCodes CheckCriteriaAndStretch(const int16_t* input, size_t inputLen, size_t peakIndex,
                                                int16_t bestCorrelation, bool activeSpeech, bool fastMode,
                                                AudioMultiVector& output) const = 0;

    static constexpr size_t kCorrelationLen = 50;
    static constexpr size_t kLogCorrelationLen = 6;
    static constexpr size_t kMinLag = 10;
    static constexpr size_t kMaxLag = 60;
    static constexpr size_t kDownsampledLen = kCorrelationLen + kMaxLag;

    const int sampleRateHz_;
    const int fs_mult_;
    const size_t numChannels_;
    const size_t masterChannel_ = 0;
    int16_t maxInputValue_ = 0;
    int16_t downsampledInput_[kDownsampledLen] = {};
    int16_t autoCorrelation_[kCorrelationLen + 1] = {};  // one guard value, always 0

private:
    void AutoCorrelation();
    bool SpeechDetection(int32_t vec1Energy, int32_t vec2Energy, size_t peakIndex, int scaling) const;
};

class Accelerate : public TimeStretch {
public:
    using TimeStretch::TimeStretch;
    // Blocks shorter than 30 ms per channel are copied unchanged (-1).
    ReturnCodes Process(const int16_t* input, size_t inputLen, bool fastMode, AudioMultiVector& output,
                        int16_t& lengthChange);

protected:
    void SetParametersForPassiveSpeech(size_t, int16_t& bestCorrelation, size_t&) const override {
        bestCorrelation = 0;
    }
    ReturnCodes CheckCriteriaAndStretch(const int16_t* input, size_t inputLen, size_t peakIndex,
                                        int16_t bestCorrelation, bool activeSpeech, bool fastMode,
                                        AudioMultiVector& output) const override;
};

class PreemptiveExpand : public TimeStretch {
public:
    PreemptiveExpand(int sampleRate, size_t channels, size_t overlapSamples)
        : TimeStretch(sampleRate, channels), overlapSamples_(overlapSamples) {}
    ReturnCodes Process(const int16_t* input, size_t inputLen, size_t oldDataLen, AudioMultiVector& output,
                        int16_t& lengthChange);

protected:
    void SetParametersForPassiveSpeech(size_t signalLen, int16_t& bestCorrelation, size_t& peakIndex) const override;
    ReturnCodes CheckCriteriaAndStretch(const int16_t* input, size_t inputLen, size_t peakIndex,
                                        int16_t bestCorrelation, bool activeSpeech, bool fastMode,
                                        AudioMultiVector& output) const override;

private:
    int old_data_length_per_channel_ = -1;
    size_t overlapSamples_;
};

// Builders of the two stretchers for 8, 16, 32 or 48 kHz and at least one
// channel; other values are the caller's mistake.
class AccelerateFactory {
public:
    static std::unique_ptr<Accelerate> Create(int sampleRate, size_t channels);
};

// `overlapSamples`: the new data, beyond the old, a block must bring before
// it is lengthened.
class PreemptiveExpandFactory {
public:
    static std::unique_ptr<PreemptiveExpand> Create(int sampleRate, size_t channels, size_t overlapSamples);
};

// Signal helpers of the stretchers (Q14 factors, fixed point).
class DspHelper {
public:
    static void DownsampleTo4kHz(const int16_t* input, size_t inputLen, size_t outputLen, int sampleRate,
                                 bool compensateDelay, int16_t* output);
    static void PeakDetection(int16_t* data, size_t len, size_t numPeaks, int fsMult, size_t* peakIndex,
                              int16_t* peakValue);
    static void ParabolicFit(int16_t* signalPoints, int fsMult, size_t* peakIndex, int16_t* peakValue);
    // The lag in [minLag, maxLag] with the smallest sum of absolute differences
    // over length samples (-1 and INT32_MAX for an empty range).
    static int MinDistortion(const int16_t* signal, int minLag, int maxLag, int length, int32_t* distortion);
    // out = (f in1 + (16384 - f) in2 + 8192) >> 14, f falling by decrement per sample.
    static void CrossFade(const int16_t* in1, const int16_t* in2, size_t length, int16_t* mixFactor, int16_t decrement,
                          int16_t* out);
    static int RampSignal(const int16_t* input, size_t length, int factor, int increment, int16_t* output);
    static int RampSignal(int16_t* signal, size_t length, int factor, int increment);
    static int RampSignal(AudioMultiVector* signal, size_t start, size_t length, int factor, int increment);
    static void UnmuteSignal(const int16_t* input, size_t length, int16_t* factor, int increment, int16_t* output);
    static void MuteSignal(int16_t* signal, int mute_slope, size_t length);
};

}  // namespace zqwebrtc

// Flat entry points: inputSamples and *outputLength count interleaved samples
// of all channels (*outputLength is the capacity on entry). -2 bad rate,
// -3 bad channel count, -1 output too small; otherwise the samples per
// channel removed (accelerate) or added (stretch).
int32_t AccelerateSoundProcess(uint32_t sampleRate, uint32_t channels, const int16_t* input, uint32_t inputSamples,
                               int16_t* output, uint32_t* outputLength, bool fastAccelerate);
int32_t StretchSoundProcess(uint32_t sampleRate, uint32_t channels, const int16_t* input, uint32_t inputSamples,
                            int16_t* output, uint32_t* outputLength);
