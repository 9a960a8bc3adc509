#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_delay_estimator.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kBandFirst = 12;
constexpr int kBandLast = 43;  // bins 12..43: bits 0..31
constexpr int32_t kMaxBitCountsQ9 = 32 << 9;
constexpr int32_t kProbabilityOffset = 1024;
constexpr int32_t kProbabilityLowerLimit = 8704;
constexpr int32_t kProbabilityMinSpread = 2816;
}  // namespace

int AecMobileBitCount(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

void iMeanEstimatorFix(int32_t newValue, int shift, int32_t* mean) {
    int32_t diff = newValue - *mean;
    // The shift works on the magnitude, so the mean moves by rounding toward zero.
    if (diff < 0)
        diff = -((-diff) >> shift);
    else
        diff >>= shift;
    *mean += diff;
}

tBinaryDelayEstimator* iCreateBinaryDelayEstimator(int maxDelay, int lookahead) {
    if (maxDelay < 0 || lookahead < 0 || maxDelay + lookahead < 2) return nullptr;
    auto* s = static_cast<tBinaryDelayEstimator*>(std::calloc(1, sizeof(tBinaryDelayEstimator)));
    if (!s) return nullptr;
    const int h = maxDelay + lookahead;
    s->history_size = h;
    s->near_history_size = lookahead + 1;
    s->mean_bit_counts = static_cast<int32_t*>(std::calloc(h, sizeof(int32_t)));
    s->far_bit_counts = static_cast<int32_t*>(std::calloc(h, sizeof(int32_t)));
    s->bit_counts = static_cast<int32_t*>(std::calloc(h, sizeof(int32_t)));
    s->binary_far_history = static_cast<uint32_t*>(std::calloc(h, sizeof(uint32_t)));
    s->binary_near_history = static_cast<uint32_t*>(std::calloc(lookahead + 1, sizeof(uint32_t)));
    if (!s->mean_bit_counts || !s->far_bit_counts || !s->bit_counts || !s->binary_far_history ||
        !s->binary_near_history) {
        iFreeBinaryDelayEstimator(s);
        return nullptr;
    }
    return s;
}

void iFreeBinaryDelayEstimator(tBinaryDelayEstimator* s) {
    if (!s) return;
    std::free(s->mean_bit_counts);
    std::free(s->far_bit_counts);
    std::free(s->bit_counts);
    std::free(s->binary_far_history);
    std::free(s->binary_near_history);
    std::free(s);
}

void iInitBinaryDelayEstimator(tBinaryDelayEstimator* s) {
    const int h = s->history_size;
    s->stored = h;
    std::memset(s->bit_counts, 0, sizeof(int32_t) * h);
    std::memset(s->binary_far_history, 0, sizeof(uint32_t) * h);
    std::memset(s->binary_near_history, 0, sizeof(uint32_t) * s->near_history_size);
    std::memset(s->far_bit_counts, 0, sizeof(int32_t) * h);
    for (int i = 0; i < h; ++i) s->mean_bit_counts[i] = 20 << 9;
    s->minimum_probability = kMaxBitCountsQ9;
    s->last_delay_probability = kMaxBitCountsQ9;
    s->last_delay = -2;
}

int AecMobileAddFarBinarySpectrum(tBinaryDelayEstimator* s, uint32_t spectrum) {
    const int h = s->history_size;
    if (s->stored >= h) return 0;  // no room: the caller ages first
    ++s->stored;
    s->binary_far_history[h - s->stored] = spectrum;
    s->far_bit_counts[h - s->stored] = AecMobileBitCount(spectrum);
    return s->stored < h ? 1 : 0;
}

int AecMobileMoveFarBinarySpectrum(tBinaryDelayEstimator* s, int appliedDelay, int waiting) {
    const int h = s->history_size;
    const int newest = h - s->stored;
    if (newest + 1 - waiting > appliedDelay) return 0;
    if (s->stored == 0) return 0;  // nothing left to age
    const int moved = h - 1 - newest;
    std::memmove(s->binary_far_history + newest + 1, s->binary_far_history + newest, sizeof(uint32_t) * moved);
    std::memmove(s->far_bit_counts + newest + 1, s->far_bit_counts + newest, sizeof(int32_t) * moved);
    s->binary_far_history[newest] = 0;
    s->far_bit_counts[newest] = 0;
    --s->stored;
    return 1;
}

int iProcessBinarySpectrum(tBinaryDelayEstimator* s, uint32_t nearSpectrum) {
    const int h = s->history_size;
    if (s->near_history_size > 1) {
        std::memmove(s->binary_near_history + 1, s->binary_near_history, sizeof(uint32_t) * (s->near_history_size - 1));
        s->binary_near_history[0] = nearSpectrum;
        nearSpectrum = s->binary_near_history[s->near_history_size - 1];
    }
    for (int i = 0; i < h; ++i) s->bit_counts[i] = AecMobileBitCount(nearSpectrum ^ s->binary_far_history[i]);
    const int first = h - s->stored;
    for (int i = first; i < h; ++i) {
        if (s->far_bit_counts[i] > 0) {
            const int shifts = 13 - ((3 * s->far_bit_counts[i]) >> 4);
            iMeanEstimatorFix(s->bit_counts[i] << 9, shifts, &s->mean_bit_counts[i]);
        }
    }
    int32_t best = kMaxBitCountsQ9, worst = 0;
    int candidate = -1;
    for (int i = first; i < h; ++i) {
        if (s->mean_bit_counts[i] < best) {
            best = s->mean_bit_counts[i];
            candidate = i;
        }
        if (s->mean_bit_counts[i] > worst) worst = s->mean_bit_counts[i];
    }
    if (worst - best > kProbabilityMinSpread && s->minimum_probability > kProbabilityLowerLimit) {
        int32_t threshold = best + kProbabilityOffset;
        if (threshold < kProbabilityLowerLimit) threshold = kProbabilityLowerLimit;
        if (s->minimum_probability > threshold) s->minimum_probability = threshold;
    }
    const int32_t remembered = s->last_delay_probability++;
    if (worst > best + kProbabilityOffset) {
        if (best < s->minimum_probability) s->last_delay = candidate;
        if (best <= remembered) {
            s->last_delay = candidate;
            s->last_delay_probability = best;
        }
    }
    return s->last_delay;
}

int ibinary_last_delay(const tBinaryDelayEstimator* s) { return s->last_delay; }

uint32_t BinarySpectrumFix(const uint16_t* spectrum, SpectrumType* threshold, int q, int32_t* initialized) {
    uint32_t out = 0;
    if (*initialized == 0) {
        for (int k = kBandFirst; k <= kBandLast; ++k) {
            if (spectrum[k] > 0) {
                threshold[k] = (static_cast<int32_t>(spectrum[k]) << (15 - q)) >> 1;
                *initialized = 1;
            }
        }
    }
    for (int k = kBandFirst; k <= kBandLast; ++k) {
        const int32_t v = static_cast<int32_t>(spectrum[k]) << (15 - q);
        iMeanEstimatorFix(v, 6, &threshold[k]);
        if (threshold[k] < v) out |= 1u << (k - kBandFirst);
    }
    return out;
}

AecMobileDelayEstimator* AecMobileCreateDelayEstimator(int spectrumSize, int maxDelay, int lookahead) {
    if (spectrumSize <= kBandLast) return nullptr;
    auto* s = static_cast<AecMobileDelayEstimator*>(std::calloc(1, sizeof(AecMobileDelayEstimator)));
    if (!s) return nullptr;
    s->spectrum_size = spectrumSize;
    s->mean_far_spectrum = static_cast<SpectrumType*>(std::calloc(spectrumSize, sizeof(SpectrumType)));
    s->mean_near_spectrum = static_cast<SpectrumType*>(std::calloc(spectrumSize, sizeof(SpectrumType)));
    s->binary_handle = iCreateBinaryDelayEstimator(maxDelay, lookahead);
    if (!s->mean_far_spectrum || !s->mean_near_spectrum || !s->binary_handle) {
        AecMobileFreeDelayEstimator(s);
        return nullptr;
    }
    return s;
}

int AecMobileInitDelayEstimator(AecMobileDelayEstimator* s, int) {
    if (!s) return -1;
    iInitBinaryDelayEstimator(s->binary_handle);
    std::memset(s->mean_far_spectrum, 0, sizeof(SpectrumType) * s->spectrum_size);
    std::memset(s->mean_near_spectrum, 0, sizeof(SpectrumType) * s->spectrum_size);
    s->far_spectrum_initialized = 0;
    s->near_spectrum_initialized = 0;
    return 0;
}

void AecMobileFreeDelayEstimator(AecMobileDelayEstimator* s) {
    if (!s) return;
    std::free(s->mean_far_spectrum);
    std::free(s->mean_near_spectrum);
    iFreeBinaryDelayEstimator(s->binary_handle);
    std::free(s);
}

int AecMobileAddFarSpectrumFix(AecMobileDelayEstimator* s, const uint16_t* spectrum, int size, int q) {
    if (!s || !spectrum || size != s->spectrum_size || q < 0 || q > 15) return -1;
    const uint32_t binary = BinarySpectrumFix(spectrum, s->mean_far_spectrum, q, &s->far_spectrum_initialized);
    return AecMobileAddFarBinarySpectrum(s->binary_handle, binary);
}

int AecMobileMoveFarSpectrumFix(AecMobileDelayEstimator* s, int appliedDelay, int waiting) {
    if (!s) return -1;
    return AecMobileMoveFarBinarySpectrum(s->binary_handle, appliedDelay, waiting);
}

int AecMobileDelayEstimatorProcessFix(AecMobileDelayEstimator* s, const uint16_t* spectrum, int size, int q) {
    if (!s || !spectrum || size != s->spectrum_size || q < 0 || q > 15) return -1;
    const uint32_t binary = BinarySpectrumFix(spectrum, s->mean_near_spectrum, q, &s->near_spectrum_initialized);
    return iProcessBinarySpectrum(s->binary_handle, binary);
}

int AecMobilelast_delay(const AecMobileDelayEstimator* s) { return s ? ibinary_last_delay(s->binary_handle) : -1; }
