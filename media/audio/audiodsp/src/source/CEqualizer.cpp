#include "media/audio/audiodsp/src/source/CEqualizer.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audiodsp/src/source/FixedPoint.h"

namespace {

inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// alpha = sin(w0) / (2Q) in Q30, with Q given times 10.
int64_t alphaQ30(int32_t sine, int64_t q10) { return (sine / (2 * q10)) * 5; }

struct Preset {
    int bands;
    int cutoff[7], q[7], gain[7];
};

const Preset kPresetTable[CEqualizer::kPresets] = {
    {7, {900, 1200, 1900, 2800, 3400, 4500, 7500}, {9, 100, 20, 80, 90, 50, 7}, {-27, 6, 2, 5, -10, 9, -3}},
    {7, {300, 1500, 2500, 3500, 4500, 5500, 7000}, {9, 80, 80, 60, 120, 100, 9}, {-15, 4, 4, 5, 5, 5, -10}},
    {6, {900, 2400, 2800, 3550, 4000, 7000}, {9, 100, 80, 80, 70, 9}, {-5, 8, 6, 10, 15, -43}},
    {7, {800, 2100, 2700, 3500, 4100, 4550, 7000}, {9, 100, 50, 100, 50, 120, 9}, {-4, 2, 3, 6, 10, 10, -33}},
    {3, {200, 3800, 6500}, {9, 50, 9}, {-2, 6, -35}},
};

}  // namespace

int32_t get_replaygain_int(int64_t gain) {
    const int64_t x = std::clamp<int64_t>(gain * 4096 / 100, -196608, 69632);
    return low32(static_cast<int64_t>(fp_factor(static_cast<int32_t>(x), 12)) << 12);
}

void filter_pk_coefs(uint32_t cutoff, int64_t q10, int64_t gain, EQBandFilter* f) {
    const int64_t A29 = static_cast<int64_t>(get_replaygain_int(gain * 5)) << 5;
    int32_t cosine = 0;
    const int32_t sine = fp_sincos(cutoff, &cosine);
    const int64_t alpha = alphaQ30(sine, q10);
    const int64_t alphaOverA = alpha * (int64_t{1} << 27) / A29;
    const int64_t alphaA = (alpha * A29) >> 31;
    const int64_t twoCos = (cosine & ~7) / 4;
    const int64_t a0 = low32((int64_t{1} << 28) + alphaOverA);
    const int64_t r = (int64_t{1} << 59) / a0;
    auto scale = [r](int64_t v) { return low32((v * r) >> 31); };
    f->coefs[0] = scale((int64_t{1} << 28) + alphaA);
    f->coefs[1] = scale(-twoCos);
    f->coefs[2] = scale((int64_t{1} << 28) - alphaA);
    f->coefs[3] = scale(twoCos);
    f->coefs[4] = scale(alphaOverA - (int64_t{1} << 28));
    f->shift = 4;
}

namespace {
void shelfCoefs(uint32_t cutoff, int64_t q10, int64_t gain, EQBandFilter* f, bool high) {
    const int64_t g26 = static_cast<int64_t>(get_replaygain_int(gain * 5 / 2)) << 2;
    const int64_t sq = g26 * g26;  // A in Q52
    const int64_t A29 = sq >> 23, A25 = sq >> 27;
    int32_t cosine = 0;
    const int32_t sine = fp_sincos(cutoff, &cosine);
    const int64_t alpha = alphaQ30(sine, q10);
    const int64_t ap1 = A25 + (int64_t{1} << 25), am1 = A25 - (int64_t{1} << 25);
    const int64_t ap1cos = (ap1 * cosine) >> 31, am1cos = (am1 * cosine) >> 31;
    const int64_t sqrtAalpha2 = (alpha * g26) >> 30;  // 2 sqrt(A) alpha in Q25
    const int64_t s = high ? -1 : 1;                  // the shelves differ in the sign of the cosine terms
    const int64_t b0t = ap1 - s * am1cos + sqrtAalpha2;
    const int64_t b1t = s * (am1 - s * ap1cos);
    const int64_t b2t = ap1 - s * am1cos - sqrtAalpha2;
    const int64_t a0 = ap1 + s * am1cos + sqrtAalpha2;
    const int64_t minusA1 = low32(s * 2 * (am1 + s * ap1cos));
    const int64_t minusA2 = low32(sqrtAalpha2 - (ap1 + s * am1cos));
    const int64_t r = (int64_t{1} << 55) / a0;
    f->coefs[0] = low32((((b0t * (A29 * 8)) >> 32) * r) >> 29);
    f->coefs[1] = low32((static_cast<int64_t>(low32((b1t * A29) >> 28)) * r) >> 29);
    f->coefs[2] = low32((((b2t * (A29 * 8)) >> 32) * r) >> 29);
    f->coefs[3] = low32((minusA1 * r) >> 29);
    f->coefs[4] = low32((minusA2 * r) >> 29);
    f->shift = 6;
}
}  // namespace

void filter_ls_coefs(uint32_t cutoff, int64_t q10, int64_t gain, EQBandFilter* f) {
    shelfCoefs(cutoff, q10, gain, f, false);
}
void filter_hs_coefs(uint32_t cutoff, int64_t q10, int64_t gain, EQBandFilter* f) {
    shelfCoefs(cutoff, q10, gain, f, true);
}

int EQInit(EQChannel* ch, const EQSettings* s) {
    if (!ch || !s || s->bandCount < 3 || s->bandCount > 10) return -1;
    std::memset(ch, 0, sizeof *ch);
    const uint32_t step = static_cast<uint32_t>((int64_t{1} << 31) / (s->sampleRate / 2));
    const int n = s->bandCount;
    for (int i = 0; i < n; ++i) {
        const uint32_t phase = static_cast<uint32_t>(static_cast<uint64_t>(step) * static_cast<uint64_t>(s->cutoff[i]));
        if (i == 0)
            filter_ls_coefs(phase, s->q[i], s->gain[i] * 10, &ch->band[i]);
        else if (i == n - 1)
            filter_hs_coefs(phase, s->q[i], s->gain[i] * 10, &ch->band[i]);
        else
            filter_pk_coefs(phase, s->q[i], s->gain[i] * 10, &ch->band[i]);
    }
    ch->bandCount = n;
    return 0;
}

namespace {
// One piece of at most the work buffer's length.
void filterPiece(int16_t* samples, EQChannel* ch, int count) {
    int32_t buf[CEqualizer::kMaxBlock];
    for (int i = 0; i < count; ++i) buf[i] = static_cast<int32_t>(samples[i]) * 1024;
    for (int b = 0; b < ch->bandCount; ++b) {
        EQBandFilter& f = ch->band[b];
        for (int i = 0; i < count; ++i) {
            const int32_t v = buf[i];
            const int64_t sum = static_cast<int64_t>(f.coefs[0]) * v + static_cast<int64_t>(f.coefs[1]) * f.x1 +
                                static_cast<int64_t>(f.coefs[2]) * f.x2 + static_cast<int64_t>(f.coefs[3]) * f.y1 +
                                static_cast<int64_t>(f.coefs[4]) * f.y2;
            const int32_t y = low32(static_cast<int64_t>(static_cast<uint64_t>(sum) << f.shift) >> 32);
            f.x2 = f.x1;
            f.x1 = v;
            f.y2 = f.y1;
            f.y1 = y;
            buf[i] = y;
        }
        for (int i = 0; i < count; ++i) buf[i] = std::clamp<int32_t>(buf[i], -(1 << 25), (1 << 25) - 1);
    }
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::clamp<int32_t>((buf[i] + 512) >> 10, -32768, 32767));
}
}  // namespace

int EQProcess(int16_t* samples, EQChannel* ch, int count) {
    if (!samples || !ch) return -1;
    // A channel longer than the work buffer goes through it in pieces; the
    // band histories carry from one piece to the next.
    for (int start = 0; start < count; start += CEqualizer::kMaxBlock)
        filterPiece(samples + start, ch, std::min(CEqualizer::kMaxBlock, count - start));
    return 0;
}

EQSettings CEqualizer::PresetSettings(int preset, int sampleRate) {
    const Preset& p = kPresetTable[preset >= 0 && preset < kPresets ? preset : 0];
    EQSettings s{};
    s.sampleRate = sampleRate;
    s.bandCount = p.bands;
    for (int i = 0; i < p.bands; ++i) {
        s.cutoff[i] = p.cutoff[i];
        s.q[i] = p.q[i];
        s.gain[i] = p.gain[i];
    }
    return s;
}

CEqualizer::CEqualizer(int sampleRate, int channels, int preset)
    : sampleRate_(sampleRate), channelCount_(std::max(channels, 0)), preset_(preset) {
    settings_ = PresetSettings(preset, sampleRate);
    for (int c = 0; c < channelCount_; ++c) {
        auto* ch = new EQChannel{};
        EQInit(ch, &settings_);
        channels_.push_back(ch);
    }
}

CEqualizer::~CEqualizer() {
    for (auto* ch : channels_) delete ch;
}

int CEqualizer::ProcessBlock(int16_t* samples, int frames) {
    if (channelCount_ < 1 || frames < 1 || !samples) return frames;
    // Longer blocks go through in pieces of the work buffer.
    for (int start = 0; start < frames; start += kMaxBlock) {
        const int n = std::min(kMaxBlock, frames - start);
        int16_t* block = samples + static_cast<size_t>(start) * channelCount_;
        for (int c = 0; c < channelCount_; ++c) {
            for (int i = 0; i < n; ++i) work_[i] = block[static_cast<size_t>(i) * channelCount_ + c];
            EQProcess(work_, channels_[c], n);
            for (int i = 0; i < n; ++i) block[static_cast<size_t>(i) * channelCount_ + c] = work_[i];
        }
    }
    return frames;
}
