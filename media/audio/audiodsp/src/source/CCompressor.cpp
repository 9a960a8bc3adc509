#include "media/audio/audiodsp/src/source/CCompressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio/audiodsp/src/source/FixedPoint.h"

namespace {

constexpr int32_t kUnity = 1 << 24;
constexpr int32_t kRatios[4] = {2, 4, 6, 10};

struct LevelTable {
    int32_t v[64];
    LevelTable() {
        v[0] = 0;
        for (int l = 1; l < 64; ++l) v[l] = static_cast<int32_t>(std::lround(65536.0 * 20.0 * std::log10(64.0 / l)));
    }
};
const LevelTable kLevels;

inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

const int32_t* CompressorLevelTable() { return kLevels.v; }

int32_t get_att_rls_coeff(int timeMs, int sampleRate) {
    if (timeMs <= 0 || sampleRate <= 0) return kUnity;
    return static_cast<int32_t>(static_cast<int64_t>(kUnity / sampleRate) * 1152 / timeMs);
}

int compressor_init(CompressorChannel* ch, const CompressorSettings* s) {
    std::memset(ch, 0, sizeof *ch);
    const int fs = std::max(s->sampleRate, 1);
    ch->cr = get_att_rls_coeff(s->releaseTime, fs);
    ch->crInv = kUnity - ch->cr;
    ch->ca = get_att_rls_coeff(s->attackTime, fs);
    ch->caInv = kUnity - ch->ca;
    ch->a1 = low32(static_cast<int64_t>(fs) * (kUnity / (fs + 961)));
    ch->a2 = low32(static_cast<int64_t>(fs) * (kUnity / (fs + 8293)));

    const int64_t A = static_cast<int64_t>(s->threshold) * 65536;
    const int ratioIndex = std::clamp(s->ratio, 0, 4);
    int64_t w, w12, ck;
    if (ratioIndex < 4) {
        const int64_t R = kRatios[ratioIndex], E = R - 1;
        w = E * A / R;
        w12 = E * -789132 / R + w;
        ck = E * -196608 / R;
    } else {
        w = A;
        w12 = A - 789132;
        ck = -196608;
    }
    const bool soft = s->knee == 1;
    const int64_t ks = A - 196608, ke = A + 196608;
    ch->curve[0] = kUnity;
    for (int l = 1; l < 64; ++l) {
        const int64_t D = kLevels.v[l], L = -D;
        int64_t g = 0;
        auto hard = [&] {
            if (L > A && A != 0) {
                const int64_t q = (A + D) * 65536 / A;
                return (q * w) >> 16;
            }
            return int64_t{0};
        };
        if (soft) {
            if (L <= ks)
                g = 0;
            else if (L <= ke)
                g = (((L - ks) / 6) * ck) >> 16;
            else
                g = hard();
        } else {
            g = hard();
        }
        ch->curve[l] = low32(static_cast<int64_t>(fp_factor(static_cast<int32_t>(g), 16)) << 8);
    }
    ch->curve[64] = low32(static_cast<int64_t>(fp_factor(static_cast<int32_t>(w), 16)) << 8);
    ch->curve[65] = low32(static_cast<int64_t>(fp_factor(static_cast<int32_t>(w12), 16)) << 8);
    const int64_t makeup =
        s->autoMakeup == 1 ? static_cast<int64_t>(fp_factor(static_cast<int32_t>(-19140 - w), 16)) << 8 : kUnity;
    ch->makeup = static_cast<int32_t>(std::min<int64_t>(makeup, INT32_MAX));
    return 0;
}

int compressor_reset(CompressorChannel* ch, int sampleRate) {
    ch->gain = kUnity;
    std::memset(ch->delay, 0, sizeof ch->delay);
    const int64_t d0 = std::min<int64_t>(3 * static_cast<int64_t>(sampleRate) / 1000, 959);
    ch->holdReload = static_cast<int32_t>(d0);
    ch->hold = ch->holdReload;
    ch->writePos = ch->holdReload;
    ch->readPos = 0;
    ch->overloadStep = (kUnity / std::max(sampleRate, 1)) * 384;
    return 0;
}

int compressor_process(int32_t* samples, int count, CompressorChannel* ch) {
    for (int n = 0; n < count; ++n) {
        const int32_t x = samples[n];
        ch->delay[ch->writePos] = x;
        const int64_t ax = x >= 0 ? x : -static_cast<int64_t>(x) - 1;
        const int64_t d = static_cast<int64_t>(x) - ch->previous;
        ch->h1 = low32(((ch->h1 + d) * ch->a1) >> 24);
        ch->h2 = low32(((ch->h2 + d) * ch->a2) >> 24);
        ch->previous = x;
        int64_t sc = (x >> 1) + static_cast<int64_t>(ch->h1) + 2 * static_cast<int64_t>(ch->h2);
        sc = (sc >> 1) + (sc >> 2);
        const int64_t lev = sc >= 0 ? sc : -sc - 1;

        int64_t target;
        if (lev <= 32767) {
            const int i = static_cast<int>(lev >> 9);
            const int64_t f = (lev & 511) << 22;
            target = ch->curve[i] - (((static_cast<int64_t>(ch->curve[i]) - ch->curve[i + 1]) * f) >> 31);
        } else if (lev < 131072) {
            const int64_t f = ((lev - 32768) / 3) << 16;
            target = ch->curve[64] - (((static_cast<int64_t>(ch->curve[64]) - ch->curve[65]) * f) >> 31);
        } else {
            target = -1;
        }

        if (target > 0 && ch->gain >= target) {
            if (ch->ca == kUnity)
                ch->gain = static_cast<int32_t>(target);
            else
                ch->gain = low32(((target * ch->ca) >> 24) + ((static_cast<int64_t>(ch->gain) * ch->caInv) >> 24));
            ch->hold = ch->holdReload;
        } else if (ch->hold > 0) {
            --ch->hold;
        } else {
            ch->gain = low32(((target * ch->cr) >> 24) + ((static_cast<int64_t>(ch->gain) * ch->crInv) >> 24));
        }

        const int64_t m = (static_cast<int64_t>(ch->gain) * ch->makeup) >> 24;
        if (((ax * m) >> 28) > kUnity) ch->gain -= ch->overloadStep;
        samples[n] = low32((m * ch->delay[ch->readPos]) >> 24);
        ch->writePos = ch->writePos == CompressorChannel::kDelay - 1 ? 0 : ch->writePos + 1;
        ch->readPos = ch->readPos == CompressorChannel::kDelay - 1 ? 0 : ch->readPos + 1;
    }
    return 0;
}

CCompressor::CCompressor() = default;

CCompressor::~CCompressor() { Uninit(); }

void CCompressor::setUp(CompressorChannel* ch) {
    compressor_init(ch, &settings_);
    compressor_reset(ch, settings_.sampleRate);
}

void CCompressor::Init(int sampleRate, int channels) {
    settings_.sampleRate = sampleRate;
    for (int c = 0; c < channels; ++c) {
        auto* ch = new CompressorChannel;
        setUp(ch);
        channels_.push_back(ch);
    }
}

void CCompressor::Uninit() {
    for (auto* ch : channels_) delete ch;
    channels_.clear();
}

void CCompressor::Saturate32sTo16s(int32_t* value) { *value = std::clamp<int32_t>(*value, -32768, 32767); }

void CCompressor::SetParam(int threshold, int makeupGain, int ratio, int knee, int releaseTime, int attackTime) {
    const CompressorSettings next{settings_.sampleRate, threshold, makeupGain, ratio, knee, releaseTime, attackTime};
    const bool changed = next.threshold != settings_.threshold || next.autoMakeup != settings_.autoMakeup ||
                         next.ratio != settings_.ratio || next.knee != settings_.knee ||
                         next.releaseTime != settings_.releaseTime || next.attackTime != settings_.attackTime;
    settings_ = next;
    if (changed) sampleRate_ = 0;
}

void CCompressor::Flush() {
    Uninit();
    settings_.sampleRate = sampleRate_;
    const int count = channelCount_;
    channelCount_ = 0;
    if (count > 0) Init(sampleRate_, count);
    channelCount_ = count;
}

template <typename Sample>
int CCompressor::run(Sample* data, int frames, int sampleRate, int channels, bool limit16) {
    if (!enabled_) return 0;
    if (sampleRate < 1) return 0;  // no time constants without a rate
    if (channels != channelCount_) {
        Uninit();
        sampleRate_ = sampleRate;
        channelCount_ = channels;
        settings_.sampleRate = sampleRate;
        if (channels > 0) Init(sampleRate, channels);
    } else if (sampleRate != sampleRate_) {
        sampleRate_ = sampleRate;
        settings_.sampleRate = sampleRate;
        for (auto* ch : channels_) setUp(ch);
    }
    if (channels < 1 || frames < 1 || !data) return 0;
    // Blocks longer than the work buffer go through in pieces.
    for (int start = 0; start < frames; start += kWork) {
        const int n = std::min(kWork, frames - start);
        Sample* block = data + static_cast<size_t>(start) * channels;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) work_[i] = block[static_cast<size_t>(i) * channels + c];
            compressor_process(work_, n, channels_[c]);
            for (int i = 0; i < n; ++i) {
                int32_t v = work_[i];
                if (limit16) Saturate32sTo16s(&v);
                block[static_cast<size_t>(i) * channels + c] = static_cast<Sample>(v);
            }
        }
    }
    return 0;
}

int CCompressor::Process(short* data, int samplesPerChannel, int sampleRate, int channels, int) {
    return run(data, samplesPerChannel, sampleRate, channels, true);
}

int CCompressor::Process(int* data, int samplesPerChannel, int sampleRate, int channels, int, int) {
    return run(data, samplesPerChannel, sampleRate, channels, false);
}
