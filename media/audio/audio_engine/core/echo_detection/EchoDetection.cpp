#include "media/audio/audio_engine/core/echo_detection/EchoDetection.h"

#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <new>

namespace {

constexpr int kBlock = 256;
constexpr int kFft = 512;
constexpr int kBins = 257;
constexpr int kBandFirst = 9;
constexpr int kBandLast = 171;
constexpr int kStableBlocks = 18;
constexpr int kFreezeAfter = 3751;
constexpr double kFarFloor = 0.01, kNearFloor = 0.001, kEntropyThreshold = 5.0;
constexpr int kHangover = 5;

using cd = std::complex<double>;

}  // namespace

struct EchoDetectionState {
    int analysed = 0;
    int slot = 0, prevSlot = 0, prevBest = 0, stable = 0, pending = 0;
    int counted = 0, echo = 0, fill = 0;
    int farActive = 0, nearActive = 0;
    EchoVadRecord farVad{0, kFarFloor, kEntropyThreshold}, nearVad{0, kNearFloor, kEntropyThreshold};
    int slots = 0;

    double farIn[kBlock] = {}, nearIn[kBlock] = {}, farPrev[kBlock] = {}, nearPrev[kBlock] = {};
    float frame[kFft] = {};
    kiss_fft_cpx spectrum[kBins] = {};
    kiss_fftr_cfg fft = nullptr;
    double window[kFft] = {};

    cd N[kBins];
    double Pn[kBins] = {}, Snn[kBins] = {}, Pf[kBins] = {};
    cd* X = nullptr;        // slots x bins
    double* Sff = nullptr;  // slots x bins
    int* slotActive = nullptr;
    cd* Sxy = nullptr;            // delays x bins
    double* coherence = nullptr;  // delays x bins
    double* score = nullptr;      // delays
};

void* myCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void myFree(void* p) { std::free(p); }

int vadPro(EchoVadRecord* record, double* power, int length) {
    double sum = 0;
    for (int k = 0; k < length; ++k) {
        if (power[k] < record->floor) power[k] = record->floor;
        sum += power[k];
    }
    double h = 0;
    for (int k = 0; k < length; ++k) {
        double p = power[k] / sum;
        h -= p * std::log(p);
    }
    if (h < record->threshold) {
        record->hangover = kHangover;
        return 1;
    }
    int before = record->hangover--;
    return before > 1 ? 1 : 0;
}

EchoDetectionState* echo_detection_create(void*, int sampleRate, int windowMs) {
    if (sampleRate != 16000) return nullptr;
    const int slots = echo_detection::delaySlots(windowMs);
    if (slots < 1) return nullptr;
    auto* s = new (std::nothrow) EchoDetectionState();
    if (!s) return nullptr;
    s->slots = slots;
    s->fft = kiss_fftr_alloc(kFft, 0, nullptr, nullptr);
    s->X = static_cast<cd*>(myCalloc(static_cast<size_t>(slots) * kBins, sizeof(cd)));
    s->Sff = static_cast<double*>(myCalloc(static_cast<size_t>(slots) * kBins, sizeof(double)));
    s->slotActive = static_cast<int*>(myCalloc(static_cast<size_t>(slots), sizeof(int)));
    s->Sxy = static_cast<cd*>(myCalloc(static_cast<size_t>(slots) * kBins, sizeof(cd)));
    s->coherence = static_cast<double*>(myCalloc(static_cast<size_t>(slots) * kBins, sizeof(double)));
    s->score = static_cast<double*>(myCalloc(static_cast<size_t>(slots), sizeof(double)));
    if (!s->fft || !s->X || !s->Sff || !s->slotActive || !s->Sxy || !s->coherence || !s->score) {
        echo_detection_free(s);
        return nullptr;
    }
    for (int n = 0; n < kFft; ++n) s->window[n] = std::sin(M_PI * n / kFft);
    return s;
}

void echo_detection_free(EchoDetectionState* s) {
    if (!s) return;
    if (s->fft) kiss_fftr_free(s->fft);
    myFree(s->X);
    myFree(s->Sff);
    myFree(s->slotActive);
    myFree(s->Sxy);
    myFree(s->coherence);
    myFree(s->score);
    delete s;
}

namespace {

// Windows the previous and the new block, transforms them and keeps the new
// block for the next frame.
void transform(EchoDetectionState* s, double* prev, const double* in, cd* out, double* power) {
    for (int n = 0; n < kBlock; ++n) {
        s->frame[n] = static_cast<float>(prev[n] * s->window[n] / 32768.0);
        s->frame[n + kBlock] = static_cast<float>(in[n] * s->window[n + kBlock] / 32768.0);
    }
    for (int n = 0; n < kBlock; ++n) prev[n] = in[n];
    kiss_fftr(s->fft, s->frame, s->spectrum);
    for (int k = 0; k < kBins; ++k) {
        out[k] = cd(s->spectrum[k].r, s->spectrum[k].i);
        power[k] = std::norm(out[k]);
    }
}

void RedFramePro(EchoDetectionState* s) {
    const int D = s->slots;
    const int slot = s->slot;
    cd* X = s->X + static_cast<size_t>(slot) * kBins;
    transform(s, s->nearPrev, s->nearIn, s->N, s->Pn);
    transform(s, s->farPrev, s->farIn, X, s->Pf);

    double* sff = s->Sff + static_cast<size_t>(slot) * kBins;
    const double* sffPrev = s->Sff + static_cast<size_t>(s->prevSlot) * kBins;
    for (int k = 0; k < kBins; ++k) {
        s->Snn[k] = 0.9 * s->Snn[k] + 0.1 * s->Pn[k];
        sff[k] = 0.9 * sffPrev[k] + 0.1 * s->Pf[k];
    }
    s->nearActive = vadPro(&s->nearVad, s->Pn, kBins);
    s->farActive = vadPro(&s->farVad, s->Pf, kBins);
    s->slotActive[slot] = s->farActive;

    int best = 0;
    double bestScore = 0;
    for (int d = 0; d < D; ++d) {
        int sd = slot - d;
        if (sd < 0) sd += D;
        const cd* Xd = s->X + static_cast<size_t>(sd) * kBins;
        const double* Sffd = s->Sff + static_cast<size_t>(sd) * kBins;
        cd* sxy = s->Sxy + static_cast<size_t>(d) * kBins;
        double* coh = s->coherence + static_cast<size_t>(d) * kBins;
        double sum = 0;
        for (int k = kBandFirst; k <= kBandLast; ++k) {
            sxy[k] = 0.9 * sxy[k] + 0.1 * std::conj(s->N[k]) * Xd[k];
            coh[k] = std::norm(sxy[k]) / (s->Snn[k] * Sffd[k] + 1e-10);
            sum += coh[k];
        }
        s->score[d] = sum;
        if (sum > bestScore) bestScore = sum, best = d;
    }

    int fs = slot - best;
    if (fs < 0) fs += D;
    const int f = s->slotActive[fs];
    const bool both = f == 1 && s->nearActive == 1;
    if (f == 1) ++s->counted;
    if (best == s->prevBest) {
        const int v = s->stable++;
        if (v < kStableBlocks) {
            if (both) ++s->pending;
        } else if (v == kStableBlocks) {
            s->echo += s->pending;
            s->pending = 0;
            if (both) ++s->echo;
        } else if (both) {
            ++s->echo;
        }
    } else {
        s->stable = 0;
        s->pending = 0;
    }
    s->prevBest = best;
    s->prevSlot = slot;
    s->slot = (slot + 1) % D;
}

}  // namespace

void echo_detection_process(EchoDetectionState* s, const int16_t* far, const int16_t* near, int samples) {
    if (!s || !far || !near || samples <= 0) return;
    for (int i = 0; i < samples; ++i) {
        s->farIn[s->fill] = far[i];
        s->nearIn[s->fill] = near[i];
        if (++s->fill < kBlock) continue;
        s->fill = 0;
        if (s->analysed >= kFreezeAfter) continue;  // the verdict is frozen
        RedFramePro(s);
        ++s->analysed;
    }
}

int get_echo_detection_result(EchoDetectionState* s) { return s ? echo_detection::verdict(s->counted, s->echo) : 0; }
int getFarendVad(EchoDetectionState* s) { return s ? s->farActive : 0; }
int getNearendVad(EchoDetectionState* s) { return s ? s->nearActive : 0; }
