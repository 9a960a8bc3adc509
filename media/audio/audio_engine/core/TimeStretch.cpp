#include "media/audio/audio_engine/core/TimeStretch.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "media/audio/audio_engine/core/WebRtcSpl.h"

namespace zqwebrtc {
namespace spl {

int WebRtcSpl_NormW32(int32_t a) {
    if (a == 0) return 0;
    const uint32_t v = static_cast<uint32_t>(a < 0 ? ~a : a);
    return v == 0 ? 31 : __builtin_clz(v) - 1;
}

}  // namespace spl

// ------------------------------------------------------------ vectors

void AudioVector::PopFront(size_t n) {
    if (n >= data_.size())
        data_.clear();
    else
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
}

void AudioVector::InsertAt(const int16_t* s, size_t n, size_t position) {
    position = std::min(position, data_.size());
    GrowFor(n);
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(position), s, s + n);
}

void AudioVector::InsertZerosAt(size_t n, size_t position) {
    position = std::min(position, data_.size());
    GrowFor(n);
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(position), n, int16_t{0});
}

void AudioVector::OverwriteAt(const int16_t* s, size_t n, size_t position) {
    position = std::min(position, data_.size());
    if (position + n > data_.size()) {
        GrowFor(position + n - data_.size());
        data_.resize(position + n);
    }
    std::copy(s, s + n, data_.begin() + static_cast<std::ptrdiff_t>(position));
}

void AudioVector::CrossFade(const AudioVector& a, size_t fadeLength) {
    fadeLength = std::min({fadeLength, Size(), a.Size()});
    const size_t start = Size() - fadeLength;
    const int step = 16384 / static_cast<int>(fadeLength + 1);
    int alpha = 16384;
    for (size_t i = 0; i < fadeLength; ++i) {
        alpha -= step;
        int16_t& s = data_[start + i];
        s = static_cast<int16_t>((alpha * s + (16384 - alpha) * a[i] + 8192) >> 14);
    }
    PushBack(a.data() + fadeLength, a.Size() - fadeLength);
}

void AudioMultiVector::Clear() {
    for (auto& c : channels_) c.Clear();
}

void AudioMultiVector::Zeros(size_t n) {
    for (auto& c : channels_) {
        c.Clear();
        c.Extend(n);
    }
}

void AudioMultiVector::CopyTo(AudioMultiVector* target) const {
    if (!target) return;
    for (size_t c = 0; c < channels_.size() && c < target->Channels(); ++c) channels_[c].CopyTo(&(*target)[c]);
}

void AudioMultiVector::PopFront(size_t n) {
    for (auto& c : channels_) c.PopFront(n);
}

void AudioMultiVector::PopBack(size_t n) {
    for (auto& c : channels_) c.PopBack(n);
}

void AudioMultiVector::OverwriteAt(const AudioMultiVector& other, size_t length, size_t position) {
    for (size_t c = 0; c < channels_.size() && c < other.Channels(); ++c)
        channels_[c].OverwriteAt(other[c].data(), std::min(length, other[c].Size()), position);
}

void AudioMultiVector::AssertSize(size_t n) {
    for (auto& c : channels_)
        if (c.Size() < n) c.Extend(n - c.Size());
}

void AudioMultiVector::CopyChannel(size_t from, size_t to) {
    if (from < channels_.size() && to < channels_.size() && from != to) channels_[from].CopyTo(&channels_[to]);
}

size_t AudioMultiVector::ReadInterleavedFromIndex(size_t start, size_t length, int16_t* dest) const {
    if (!dest || start > Size()) return 0;
    length = std::min(length, Size() - start);
    const size_t n = channels_.size();
    for (size_t i = 0; i < length; ++i)
        for (size_t c = 0; c < n; ++c) dest[i * n + c] = channels_[c][start + i];
    return length * n;
}

size_t AudioMultiVector::ReadInterleavedFromEnd(size_t length, int16_t* dest) const {
    length = std::min(length, Size());
    return ReadInterleavedFromIndex(Size() - length, length, dest);
}

void AudioMultiVector::PushBackInterleaved(const int16_t* s, size_t length) {
    const size_t n = channels_.size();
    if (n == 0 || length % n != 0) return;
    const size_t perChannel = length / n;
    for (size_t c = 0; c < n; ++c) {
        AudioVector& v = channels_[c];
        v.GrowFor(perChannel);
        for (size_t i = 0; i < perChannel; ++i) v.PushBack(&s[i * n + c], 1);
    }
}

void AudioMultiVector::PushBack(const AudioMultiVector& other) {
    for (size_t c = 0; c < channels_.size() && c < other.Channels(); ++c) channels_[c].PushBack(other[c]);
}

void AudioMultiVector::PushBackFromIndex(const AudioMultiVector& other, size_t index) {
    for (size_t c = 0; c < channels_.size() && c < other.Channels(); ++c) {
        const size_t from = std::min(index, other[c].Size());
        channels_[c].PushBack(other[c].data() + from, other[c].Size() - from);
    }
}

void AudioMultiVector::CrossFade(const AudioMultiVector& other, size_t fadeLength) {
    for (size_t c = 0; c < channels_.size() && c < other.Channels(); ++c) channels_[c].CrossFade(other[c], fadeLength);
}

size_t AudioMultiVector::ReadInterleaved(size_t length, int16_t* dest) const {
    return ReadInterleavedFromIndex(0, length, dest);
}

// ------------------------------------------------------------ helpers

namespace {
const int16_t kParabolaCoefficients[17][3] = {
    {120, 32, 64},   {140, 44, 75},   {150, 50, 80},   {160, 57, 85},   {180, 72, 96},   {200, 89, 107},
    {210, 98, 112},  {220, 108, 117}, {240, 128, 128}, {260, 150, 139}, {270, 162, 144}, {280, 174, 149},
    {300, 200, 160}, {320, 228, 171}, {330, 242, 176}, {340, 257, 181}, {360, 288, 192}};
const int16_t kDownsample8kHzTbl[3] = {1229, 1638, 1229};
const int16_t kDownsample16kHzTbl[5] = {614, 819, 1229, 819, 614};
const int16_t kDownsample32kHzTbl[7] = {584, 512, 625, 667, 625, 512, 584};
const int16_t kDownsample48kHzTbl[7] = {1019, 390, 427, 440, 427, 390, 1019};
}  // namespace

void DspHelper::DownsampleTo4kHz(const int16_t* input, size_t inputLen, size_t outputLen, int sampleRate,
                                 bool compensateDelay, int16_t* output) {
    const int16_t* filter;
    size_t len;
    int factor;
    size_t delay;
    switch (sampleRate) {
        case 8000:
            filter = kDownsample8kHzTbl, len = 3, factor = 2, delay = 2;
            break;
        case 16000:
            filter = kDownsample16kHzTbl, len = 5, factor = 4, delay = 3;
            break;
        case 32000:
            filter = kDownsample32kHzTbl, len = 7, factor = 8, delay = 4;
            break;
        case 48000:
            filter = kDownsample48kHzTbl, len = 7, factor = 12, delay = 4;
            break;
        default:
            return;
    }
    if (!compensateDelay) delay = 0;
    ::WebRtcSpl_DownsampleFast(&input[len - 1], inputLen - len + 1, output, outputLen, filter, len, factor, delay);
}

void DspHelper::ParabolicFit(int16_t* y, int fsMult, size_t* peakIndex, int16_t* peakValue) {
    uint16_t fit[13];
    if (fsMult == 1) {
        const uint16_t r[] = {0, 8, 16};
        std::copy(std::begin(r), std::end(r), fit);
    } else if (fsMult == 2) {
        const uint16_t r[] = {0, 4, 8, 12, 16};
        std::copy(std::begin(r), std::end(r), fit);
    } else if (fsMult == 4) {
        const uint16_t r[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
        std::copy(std::begin(r), std::end(r), fit);
    } else {
        const uint16_t r[] = {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16};
        std::copy(std::begin(r), std::end(r), fit);
    }
    const int32_t g = -3 * y[0] + 4 * y[1] - y[2];
    const int32_t h = y[0] - 2 * y[1] + y[2];
    const int32_t T = g * 120;
    const int32_t s = kParabolaCoefficients[fit[fsMult]][0] - kParabolaCoefficients[fit[fsMult - 1]][0];
    const int32_t m = (kParabolaCoefficients[fit[fsMult]][0] + kParabolaCoefficients[fit[fsMult - 1]][0]) / 2;
    if (T < -h * m) {
        int32_t limit = m - s;
        for (int f = 1;; ++f, limit -= s) {
            if (f == fsMult || T > -h * limit) {
                const int16_t* pc = kParabolaCoefficients[fit[fsMult - f]];
                *peakValue = static_cast<int16_t>((h * pc[1] + g * pc[2] + y[0] * 256) / 256);
                *peakIndex = *peakIndex * 2 * static_cast<size_t>(fsMult) - static_cast<size_t>(f);
                return;
            }
        }
    } else if (T > -h * (m + s)) {
        int32_t limit = m + 2 * s;
        for (int f = 1;; ++f, limit += s) {
            if (f == fsMult || T < -h * limit) {
                const int16_t* pc = kParabolaCoefficients[fit[fsMult + f]];
                *peakValue = static_cast<int16_t>((h * pc[1] + g * pc[2] + y[0] * 256) / 256);
                *peakIndex = *peakIndex * 2 * static_cast<size_t>(fsMult) + static_cast<size_t>(f);
                return;
            }
        }
    } else {
        *peakValue = y[1];
        *peakIndex = *peakIndex * 2 * static_cast<size_t>(fsMult);
    }
}

void DspHelper::PeakDetection(int16_t* data, size_t len, size_t numPeaks, int fsMult, size_t* peakIndex,
                              int16_t* peakValue) {
    // With one peak the search may look at the guard value after the data.
    const size_t searchLen = numPeaks == 1 ? len : len - 1;
    for (size_t i = 0; i < numPeaks; ++i) {
        size_t idx = ::WebRtcSpl_MaxIndexW16(data, searchLen);
        const size_t last = searchLen - 1;
        if (idx != 0 && idx != last) {
            size_t p = idx;
            ParabolicFit(&data[idx - 1], fsMult, &p, &peakValue[i]);
            peakIndex[i] = p;
        } else if (idx == last && idx != 0) {
            if (data[idx] > data[idx + 1]) {
                size_t p = idx;
                ParabolicFit(&data[idx - 1], fsMult, &p, &peakValue[i]);
                peakIndex[i] = p;
            } else {
                peakValue[i] = static_cast<int16_t>((data[idx] + data[idx + 1]) >> 1);
                peakIndex[i] = (idx * 2 + 1) * static_cast<size_t>(fsMult);
            }
        } else {
            peakValue[i] = data[idx];
            peakIndex[i] = idx * 2 * static_cast<size_t>(fsMult);
        }
        if (i + 1 < numPeaks) {
            const size_t lo = idx > 2 ? idx - 2 : 0;
            const size_t hi = std::min(len - 1, idx + 2);
            std::fill(&data[lo], &data[hi] + 1, int16_t{0});
        }
    }
}
int DspHelper::MinDistortion(const int16_t* signal, int minLag, int maxLag, int length, int32_t* distortion) {
    int best = -1;
    int32_t bestSum = INT32_MAX;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        int32_t sum = 0;
        for (int j = 0; j < length; ++j) sum += std::abs(signal[j] - signal[j - lag]);
        if (sum < bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    *distortion = bestSum;
    return best;
}

void DspHelper::CrossFade(const int16_t* in1, const int16_t* in2, size_t length, int16_t* mixFactor, int16_t decrement,
                          int16_t* out) {
    int f = *mixFactor;
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<int16_t>((f * in1[i] + (16384 - f) * in2[i] + 8192) >> 14);
        f -= decrement;
    }
    *mixFactor = static_cast<int16_t>(f);
}

int DspHelper::RampSignal(const int16_t* input, size_t length, int factor, int increment, int16_t* output) {
    int f = factor;
    int acc = factor * 64 + 32;  // Q20
    for (size_t i = 0; i < length; ++i) {
        output[i] = static_cast<int16_t>((f * input[i] + 8192) >> 14);
        acc = std::max(0, acc + increment);
        f = std::min(acc >> 6, 16384);
    }
    return f;
}

int DspHelper::RampSignal(int16_t* signal, size_t length, int factor, int increment) {
    return RampSignal(signal, length, factor, increment, signal);
}

int DspHelper::RampSignal(AudioMultiVector* signal, size_t start, size_t length, int factor, int increment) {
    if (!signal || start + length > signal->Size()) return factor;
    int end = factor;
    for (size_t c = 0; c < signal->Channels(); ++c) {
        std::vector<int16_t> tmp(length);
        for (size_t i = 0; i < length; ++i) tmp[i] = (*signal)[c][start + i];
        end = RampSignal(tmp.data(), length, factor, increment);
        for (size_t i = 0; i < length; ++i) (*signal)[c][start + i] = tmp[i];
    }
    return end;
}

void DspHelper::UnmuteSignal(const int16_t* input, size_t length, int16_t* factor, int increment, int16_t* output) {
    *factor = static_cast<int16_t>(RampSignal(input, length, *factor, increment, output));
}

void DspHelper::MuteSignal(int16_t* signal, int mute_slope, size_t length) {
    int acc = (16384 << 6) + 32;
    for (size_t i = 0; i < length; ++i) {
        signal[i] = static_cast<int16_t>(((acc >> 6) * signal[i] + 8192) >> 14);
        acc -= mute_slope;
    }
}

// ------------------------------------------------------------ stretchers

TimeStretch::TimeStretch(int sampleRate, size_t channels)
    : sampleRateHz_(sampleRate), fs_mult_(sampleRate / 8000), numChannels_(channels) {}

void TimeStretch::AutoCorrelation() {
    int32_t corr[kCorrelationLen];
    const int scaling =
        std::max(0, static_cast<int>(kLogCorrelationLen) - spl::WebRtcSpl_NormW32(maxInputValue_ * maxInputValue_));
    ::WebRtcSpl_CrossCorrelation(corr, &downsampledInput_[kMaxLag], &downsampledInput_[kMaxLag - kMinLag],
                                 kCorrelationLen, kMaxLag - kMinLag, scaling, -1);
    const int32_t maxCorr = ::WebRtcSpl_MaxAbsValueW32(corr, kCorrelationLen);
    const int shift = std::max(0, 17 - spl::WebRtcSpl_NormW32(maxCorr));
    ::WebRtcSpl_VectorBitShiftW32ToW16(autoCorrelation_, kCorrelationLen, corr, shift);
    autoCorrelation_[kCorrelationLen] = 0;
}

bool TimeStretch::SpeechDetection(int32_t e1, int32_t e2, size_t peakIndex, int scaling) const {
    int32_t left = static_cast<int32_t>((static_cast<int64_t>(e1) + e2) / 16);
    int32_t right = static_cast<int32_t>(peakIndex) * (kBackgroundEnergy >> 2);
    left >>= 2;
    const int n = spl::WebRtcSpl_NormW32(left);
    if (n < 2 * scaling) {
        left <<= n;
        right >>= (2 * scaling - n);
    } else {
        left <<= 2 * scaling;
    }
    return left > right;
}

TimeStretch::ReturnCodes TimeStretch::Process(const int16_t* input, size_t inputLen, bool fastMode,
                                              AudioMultiVector& output, int16_t& lengthChange) {
    size_t signalLen;
    const int16_t* signal;
    std::unique_ptr<int16_t[]> own;
    if (numChannels_ == 1) {
        signal = input;
        signalLen = inputLen;
    } else {
        signalLen = inputLen / numChannels_;
        own.reset(new int16_t[signalLen]);
        for (size_t i = 0; i < signalLen; ++i) own[i] = input[i * numChannels_ + masterChannel_];
        signal = own.get();
    }
    maxInputValue_ = ::WebRtcSpl_MaxAbsValueW16(signal, signalLen);
    DspHelper::DownsampleTo4kHz(signal, signalLen, kDownsampledLen, sampleRateHz_, true, downsampledInput_);
    AutoCorrelation();
    size_t peakIndex = 0;
    int16_t peakValue = 0;
    DspHelper::PeakDetection(autoCorrelation_, kCorrelationLen, 1, fs_mult_, &peakIndex, &peakValue);
    peakIndex += kMinLag * static_cast<size_t>(fs_mult_) * 2;
    const int scaling = std::max(0, 31 - spl::WebRtcSpl_NormW32(maxInputValue_ * maxInputValue_) -
                                        spl::WebRtcSpl_NormW32(static_cast<int32_t>(peakIndex)));
    const size_t k120 = static_cast<size_t>(fs_mult_) * 120;
    const int16_t* a = &signal[k120 - peakIndex];
    const int16_t* b = &signal[k120];
    const int32_t ea = ::WebRtcSpl_DotProductWithScale(a, a, peakIndex, scaling);
    const int32_t eb = ::WebRtcSpl_DotProductWithScale(b, b, peakIndex, scaling);
    int32_t x = ::WebRtcSpl_DotProductWithScale(a, b, peakIndex, scaling);
    const bool active = SpeechDetection(ea, eb, peakIndex, scaling);
    int16_t best = 0;
    if (!active) {
        SetParametersForPassiveSpeech(signalLen, best, peakIndex);
    } else {
        int sa = std::max(0, 16 - spl::WebRtcSpl_NormW32(ea));
        const int sb = std::max(0, 16 - spl::WebRtcSpl_NormW32(eb));
        if ((sa + sb) & 1) sa += 1;
        const int32_t root = ::WebRtcSpl_SqrtFloor(static_cast<int16_t>(ea >> sa) * static_cast<int16_t>(eb >> sb));
        const int t = 14 - (sa + sb) / 2;
        x = t >= 0 ? static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(x) << t, INT32_MIN, INT32_MAX))
                   : x >> -t;
        x = std::max(0, x);
        best = static_cast<int16_t>(std::min<int32_t>(16384, ::WebRtcSpl_DivW32W16(x, static_cast<int16_t>(root))));
    }
    const ReturnCodes rc = CheckCriteriaAndStretch(input, inputLen, peakIndex, best, active, fastMode, output);
    switch (rc) {
        case kSuccess:
        case kSuccessLowEnergy:
            lengthChange = static_cast<int16_t>(peakIndex);
            break;
        case kNoStretch:
            lengthChange = 0;
            break;
        default:
            break;
    }
    return rc;
}

TimeStretch::ReturnCodes Accelerate::Process(const int16_t* input, size_t inputLen, bool fastMode,
                                             AudioMultiVector& output, int16_t& lengthChange) {
    if (numChannels_ == 0 || inputLen / numChannels_ < 239 * static_cast<size_t>(fs_mult_)) {
        output.PushBackInterleaved(input, inputLen);
        return kError;
    }
    return TimeStretch::Process(input, inputLen, fastMode, output, lengthChange);
}

TimeStretch::ReturnCodes Accelerate::CheckCriteriaAndStretch(const int16_t* input, size_t inputLen, size_t peakIndex,
                                                             int16_t best, bool active, bool fastMode,
                                                             AudioMultiVector& output) const {
    const int16_t threshold = fastMode ? 8192 : 14746;
    const size_t k120 = static_cast<size_t>(fs_mult_) * 120;
    const size_t perChannel = inputLen / numChannels_;
    if (best <= threshold && active) {
        output.PushBackInterleaved(input, inputLen);
        return kNoStretch;
    }
    size_t P = peakIndex;
    if (fastMode && peakIndex > 0) {
        P = (k120 / peakIndex) * peakIndex;
        // The removed span must lie inside the input: a block one sample short
        // of 30 ms cannot lose a whole 15 ms.
        while (P > peakIndex && k120 + P > perChannel) P -= peakIndex;
    }
    if (P == 0 || k120 + P > perChannel) {
        output.PushBackInterleaved(input, inputLen);
        return kNoStretch;
    }
    output.PushBackInterleaved(input, k120 * numChannels_);
    AudioMultiVector removed(numChannels_);
    removed.PushBackInterleaved(&input[k120 * numChannels_], P * numChannels_);
    output.CrossFade(removed, P);
    output.PushBackInterleaved(&input[(k120 + P) * numChannels_], inputLen - (k120 + P) * numChannels_);
    return active ? kSuccess : kSuccessLowEnergy;
}

TimeStretch::ReturnCodes PreemptiveExpand::Process(const int16_t* input, size_t inputLen, size_t oldDataLen,
                                                   AudioMultiVector& output, int16_t& lengthChange) {
    old_data_length_per_channel_ = static_cast<int>(oldDataLen);
    if (numChannels_ == 0 || inputLen / numChannels_ < 239 * static_cast<size_t>(fs_mult_) ||
        oldDataLen + overlapSamples_ >= inputLen / numChannels_) {
        output.PushBackInterleaved(input, inputLen);
        return kError;
    }
    return TimeStretch::Process(input, inputLen, false, output, lengthChange);
}

void PreemptiveExpand::SetParametersForPassiveSpeech(size_t signalLen, int16_t& best, size_t& peakIndex) const {
    best = 0;
    peakIndex = std::min(peakIndex, signalLen - static_cast<size_t>(old_data_length_per_channel_));
}

TimeStretch::ReturnCodes PreemptiveExpand::CheckCriteriaAndStretch(const int16_t* input, size_t inputLen, size_t P,
                                                                   int16_t best, bool active, bool,
                                                                   AudioMultiVector& output) const {
    const size_t k120 = static_cast<size_t>(fs_mult_) * 120;
    const size_t old = static_cast<size_t>(std::max(0, old_data_length_per_channel_));
    const size_t perChannel = inputLen / numChannels_;
    if (active && !(best > 14746 && old <= k120)) {
        output.PushBackInterleaved(input, inputLen);
        return kNoStretch;
    }
    const size_t U = std::max(old, k120);
    if (P == 0 || P > U || U + P > perChannel) {
        output.PushBackInterleaved(input, inputLen);
        return kNoStretch;
    }
    output.PushBackInterleaved(input, (U + P) * numChannels_);
    AudioMultiVector repeated(numChannels_);
    repeated.PushBackInterleaved(&input[(U - P) * numChannels_], P * numChannels_);
    output.CrossFade(repeated, P);
    output.PushBackInterleaved(&input[U * numChannels_], inputLen - U * numChannels_);
    return active ? kSuccess : kSuccessLowEnergy;
}

std::unique_ptr<Accelerate> AccelerateFactory::Create(int sampleRate, size_t channels) {
    return std::make_unique<Accelerate>(sampleRate, channels);
}

std::unique_ptr<PreemptiveExpand> PreemptiveExpandFactory::Create(int sampleRate, size_t channels,
                                                                  size_t overlapSamples) {
    return std::make_unique<PreemptiveExpand>(sampleRate, channels, overlapSamples);
}

}  // namespace zqwebrtc

namespace {
bool stretchRate(uint32_t r) { return r == 8000 || r == 16000 || r == 32000 || r == 48000; }

int32_t copyOut(const zqwebrtc::AudioMultiVector& out, uint32_t channels, int16_t* output, uint32_t* outputLength) {
    const size_t total = out.Size() * channels;
    if (total > *outputLength) return -1;
    out.ReadInterleaved(out.Size(), output);
    *outputLength = static_cast<uint32_t>(total);
    return 0;
}
}  // namespace

int32_t AccelerateSoundProcess(uint32_t sampleRate, uint32_t channels, const int16_t* input, uint32_t inputSamples,
                               int16_t* output, uint32_t* outputLength, bool fastAccelerate) {
    if (!stretchRate(sampleRate)) return -2;
    if (channels != 1 && channels != 2) return -3;
    WebRtcSpl_Init();
    const auto acc = zqwebrtc::AccelerateFactory::Create(static_cast<int>(sampleRate), channels);
    zqwebrtc::AudioMultiVector out(channels);
    int16_t change = 0;
    acc->Process(input, inputSamples, fastAccelerate, out, change);
    if (copyOut(out, channels, output, outputLength) != 0) return -1;
    // The reported change is what the output actually lost.
    return static_cast<int32_t>(inputSamples / channels - out.Size());
}

int32_t StretchSoundProcess(uint32_t sampleRate, uint32_t channels, const int16_t* input, uint32_t inputSamples,
                            int16_t* output, uint32_t* outputLength) {
    if (!stretchRate(sampleRate)) return -2;
    if (channels != 1 && channels != 2) return -3;
    WebRtcSpl_Init();
    const auto pe =
        zqwebrtc::PreemptiveExpandFactory::Create(static_cast<int>(sampleRate), channels, 5 * sampleRate / 8000);
    zqwebrtc::AudioMultiVector out(channels);
    int16_t change = 0;
    pe->Process(input, inputSamples, 0, out, change);
    if (copyOut(out, channels, output, outputLength) != 0) return -1;
    return static_cast<int32_t>(out.Size() - inputSamples / channels);
}
