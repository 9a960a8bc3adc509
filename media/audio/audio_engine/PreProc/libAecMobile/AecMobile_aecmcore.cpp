#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_aecmcore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_complex_fft.h"
#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns_estimators.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

const int16_t AecMobile_kSqrtHanning[65] = {0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,
                                            4337,  4720,  5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,
                                            8364,  8705,  9040,  9370,  9695,  10013, 10326, 10633, 10933, 11227, 11514,
                                            11795, 12068, 12335, 12594, 12845, 13089, 13325, 13553, 13773, 13985, 14189,
                                            14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506, 15631, 15746, 15851,
                                            15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};

namespace {

constexpr int kInitMarker = 42;
constexpr int kHoldOffBlocks = 50;
// Consecutive equal estimates before the delay locks, and, once locked,
// before a new one is applied.
constexpr int kLockBlocks = 201;
constexpr int kRelockBlocks = 96;

AecMobileBuffer** Rings(AecmCore_t* c, int i) {
    AecMobileBuffer** r[] = {&c->farIn, &c->nearIn, &c->outFar, &c->outNear, &c->outA, &c->outB};
    return r[i];
}

void FreeRings(AecmCore_t* c) {
    for (int i = 0; i < 6; ++i) {
        AecMobile_FreeBuffer(*Rings(c, i));
        *Rings(c, i) = nullptr;
    }
    c->rate = 0;
}

bool CreateInitBuffers(AecmCore_t* c, int32_t rate, int L, int B) {
    if (c->rate != rate) {
        FreeRings(c);
        for (int i = 0; i < 6; ++i) {
            const size_t size = i == 0 ? 50 * L : L + B;
            if (AecMobile_CreateBuffer(Rings(c, i), size, sizeof(int16_t)) != 0) {
                FreeRings(c);
                return false;
            }
        }
        c->rate = rate;
    }
    for (int i = 0; i < 6; ++i) AecMobile_InitBuffer(*Rings(c, i));
    std::memset(c->farHistory, 0, sizeof(c->farHistory));
    return true;
}

void FreeCore(AecmCore_t* c) {
    if (!c) return;
    FreeRings(c);
    AecMobileFreeDelayEstimator(c->estimator);
    std::free(c);
}

// The 0-4 kHz band of one block as 64 samples at 8 kHz.
void LowBand(AecmCore_t* c, const int16_t* block, int32_t* s1a, int32_t* s1b, int32_t* s2a, int32_t* s2b,
             int16_t* out) {
    int16_t low[128], high[128];
    switch (c->rate) {
        case 8000:
            std::memcpy(out, block, 64 * sizeof(int16_t));
            break;
        case 16000:
            WebRtcSpl_AnalysisQMF(block, 128, out, high, s1a, s1b);
            break;
        default:
            WebRtcSpl_AnalysisQMF(block, 256, low, high, s1a, s1b);
            WebRtcSpl_AnalysisQMF(low, 128, out, high, s2a, s2b);
            break;
    }
}

int32_t Normalisation(int32_t mx) {
    if (mx == 0) return 0;
    int q = 0;
    while ((mx << q) < 16384) ++q;
    return q;
}

void WindowAndFFTC(int16_t* work, const int16_t* time, complex16_t* freq, int q) {
    std::memset(work, 0, 256 * sizeof(int16_t));
    for (int i = 0; i < 64; ++i) {
        const int16_t a = static_cast<int16_t>(static_cast<int32_t>(time[i]) << q);
        const int16_t b = static_cast<int16_t>(static_cast<int32_t>(time[64 + i]) << q);
        work[2 * i] = static_cast<int16_t>((a * AecMobile_kSqrtHanning[i]) >> 14);
        work[2 * (64 + i)] = static_cast<int16_t>((b * AecMobile_kSqrtHanning[64 - i]) >> 14);
    }
    AecMobileSpl_ComplexBitReverse(work, 7);
    AecMobileSpl_ComplexFFT(work, 7, 1);
    for (int i = 0; i < 64; ++i) {
        freq[i].real = work[2 * i];
        freq[i].imag = static_cast<int16_t>(-work[2 * i + 1]);
    }
}

// The checks shared by the calls that take a frame: 0, or -1 with the code kept.
int CheckFrameCall(AecmInst_t* h, bool pointersGiven, int count) {
    int32_t code = 0;
    if (!pointersGiven) {
        code = kAecmNullPointer;
    } else if (h->initMarker != kInitMarker) {
        code = kAecmNotInitialised;
    } else if (count != 80 && count != 160 && count != 320) {
        code = kAecmBadParameter;
    }
    if (code == 0) return 0;
    h->lastError = code;
    return -1;
}

}  // namespace

int AecMobileTimeToFrequencyDomain(const int16_t* time, complex16_t* freq, uint16_t* magnitude, uint32_t* sum) {
    int32_t mx = 0;
    for (int i = 0; i < 128; ++i) mx = std::max(mx, std::abs(static_cast<int32_t>(time[i])));
    mx = std::min(mx, 32767);
    const int q = Normalisation(mx);
    alignas(32) int16_t work[256];
    WindowAndFFTC(work, time, freq, q);
    freq[0].imag = 0;
    freq[64].real = work[128];
    freq[64].imag = 0;
    uint32_t total = 0;
    for (int k = 0; k <= 64; ++k) {
        const int32_t re = freq[k].real, im = freq[k].imag;
        uint16_t m;
        if (k == 0 || k == 64 || im == 0) {
            m = static_cast<uint16_t>(std::abs(re));
        } else if (re == 0) {
            m = static_cast<uint16_t>(std::abs(im));
        } else {
            const int64_t p = static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im;
            m = static_cast<uint16_t>(AecMobileSpl_SqrtFloor(static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX))));
        }
        magnitude[k] = m;
        total += m;
    }
    *sum = total;
    return q;
}

int Aecm_Create(AecmInst_t** handle) {
    if (!handle) return -1;
    auto* h = static_cast<AecmInst_t*>(std::calloc(1, sizeof(AecmInst_t)));
    auto* c = static_cast<AecmCore_t*>(std::calloc(1, sizeof(AecmCore_t)));
    if (c) c->estimator = AecMobileCreateDelayEstimator(65, kAecmHistory, 0);
    if (!h || !c || !c->estimator) {
        FreeCore(c);
        std::free(h);
        *handle = nullptr;
        return -1;
    }
    h->core = c;
    *handle = h;
    return 0;
}

int Aecm_Init(AecmInst_t* h, int32_t rate) {
    if (!h || !h->core) return -1;
    if (rate != 8000 && rate != 16000 && rate != 32000) {
        h->lastError = kAecmBadParameter;
        return -1;
    }
    h->rate = rate;
    AecmCore_t* c = h->core;
    const int L = rate / 100, B = rate / 125;
    if (!CreateInitBuffers(c, rate, L, B) || AecMobileInitDelayEstimator(c->estimator, rate) != 0) {
        h->lastError = kAecmUnspecified;
        return -1;
    }
    std::memset(c->farTime, 0, sizeof(c->farTime));
    std::memset(c->nearTime, 0, sizeof(c->nearTime));
    c->writeIndex = c->ageIndex = kAecmHistory;
    c->holdOff = c->sinceNotify = c->locked = c->heldDelay = 0;
    c->appliedDelay = c->stableCount = c->aecNew = c->prevEstimate = 0;
    c->noEstimate = 1;
    c->pendingReset = 0;
    c->L = L;
    c->B = B;
    std::memset(c->qmf, 0, sizeof(c->qmf));
    h->initMarker = kInitMarker;
    return 0;
}

int Aecm_Free(AecmInst_t* h) {
    if (!h) return -1;
    FreeCore(h->core);
    std::free(h);
    return 0;
}

int Aecm_BufferFarend(AecmInst_t* h, const int16_t* samples, int16_t count) {
    if (!h || CheckFrameCall(h, samples != nullptr, count) != 0) return -1;
    AecMobile_WriteBuffer(h->core->farIn, samples, static_cast<size_t>(count));
    return 0;
}

int32_t Aecm_get_error_code(const AecmInst_t* h) { return h ? h->lastError : -1; }

void Set_aec_new(AecmInst_t* h, int32_t on) {
    if (h && h->core) h->core->aecNew = on;
}

int Aecm_get_delay(const AecmInst_t* h) {
    if (!h || !h->core) return -1;
    return h->core->locked ? 8 * (h->core->heldDelay + 1) : 0;
}

void DoNotify(Aecm_aec_t* inst) {
    if (inst && inst->aecm && inst->aecm->core) inst->aecm->core->sinceNotify = 0;
}

const int16_t* AecMobile_ProcessBlock_Align(AecmCore_t* c, const int16_t* nearBlock) {
    const int B = c->B;
    complex16_t freq[65];
    uint16_t mag[65];
    uint32_t sum;
    int16_t copy[kAecmMaxBlock];

    c->sinceNotify = std::min(c->sinceNotify + 1, 30000);
    const int waiting = static_cast<int>(AecMobile_available_read(c->farIn));
    const int q = waiting / B;
    if (c->sinceNotify <= 499 && q == 0) {
        // The far end has stopped (or not started): the history stays as it is.
        OutputDebugInfo("AecMobile: farend is null %d, %d, %d.", waiting, B, 0);
    } else if (AecMobileMoveFarSpectrumFix(c->estimator, c->appliedDelay, q)) {
        c->ageIndex = (c->ageIndex + 1) % kAecmHistory;
    } else {
        c->sinceNotify = 0;
    }

    while (static_cast<int>(AecMobile_available_read(c->farIn)) >= B) {
        void* p = nullptr;
        AecMobile_ReadBuffer(c->farIn, &p, copy, B);
        const int16_t* far = static_cast<const int16_t*>(p);
        LowBand(c, far, c->qmf[0], c->qmf[1], c->qmf[2], c->qmf[3], c->farTime + 64);
        const int shift = AecMobileTimeToFrequencyDomain(c->farTime, freq, mag, &sum);
        const int room = AecMobileAddFarSpectrumFix(c->estimator, mag, 65, shift);
        if (room < 0) return nullptr;
        c->writeIndex = (c->writeIndex + 1) % kAecmHistory;
        std::memcpy(c->farHistory + c->writeIndex * B, far, B * sizeof(int16_t));
        std::memcpy(c->farTime, c->farTime + 64, 64 * sizeof(int16_t));
        if (room == 0) break;
    }

    LowBand(c, nearBlock, c->qmf[4], c->qmf[5], c->qmf[6], c->qmf[7], c->nearTime + 64);
    const int shift = AecMobileTimeToFrequencyDomain(c->nearTime, freq, mag, &sum);
    int m = AecMobileDelayEstimatorProcessFix(c->estimator, mag, 65, shift);
    if (m == -1) return nullptr;
    if (m == -2) {
        m = 22;
    } else {
        c->noEstimate = 0;
    }

    c->stableCount = (m == c->prevEstimate && !c->noEstimate) ? c->stableCount + 1 : 0;
    if (!c->locked) {
        c->heldDelay = std::max(m - 1, 0);
        if (c->stableCount >= kLockBlocks) c->locked = 1;
    } else if (c->stableCount > kRelockBlocks) {
        c->heldDelay = std::max(m - 1, 0);
    }
    c->prevEstimate = m;
    if (c->heldDelay != c->appliedDelay) {
        // The block filter starts again at the new delay, the non-linear
        // processor mutes while it learns, and the suppressors are told.
        c->pendingReset = 1;
        c->holdOff = kHoldOffBlocks;
        Ns_Set_DelayDrifting();
        c->appliedDelay = c->heldDelay;
    }

    std::memcpy(c->nearTime, c->nearTime + 64, 64 * sizeof(int16_t));
    int idx = c->ageIndex - c->appliedDelay;
    if (idx < 0) idx += kAecmHistory;
    return c->farHistory + idx * B;
}

void AecMobile_ProcessCore(AecmCore_t* c, AecBlockHandle* block, const int16_t* near, int16_t* outA, int16_t* outB,
                           int16_t* alignedFar, int16_t* delayedNear) {
    const int L = c->L, B = c->B;
    int16_t copy[kAecmMaxBlock], a[kAecmMaxBlock], b[kAecmMaxBlock];
    AecMobile_WriteBuffer(c->nearIn, near, L);
    while (static_cast<int>(AecMobile_available_read(c->nearIn)) >= B) {
        void* p = nullptr;
        AecMobile_ReadBuffer(c->nearIn, &p, copy, B);
        int16_t nearBlock[kAecmMaxBlock];
        std::memcpy(nearBlock, p, B * sizeof(int16_t));
        c->pendingReset = 0;
        const int16_t* far = AecMobile_ProcessBlock_Align(c, nearBlock);
        if (c->pendingReset && block) block->st.resetRequest = 1;
        if (c->holdOff > 0) --c->holdOff;
        static const int16_t kSilence[kAecmMaxBlock] = {};
        if (far && block) {
            Aec_ProcessBlock(block, nearBlock, far, a, b);
            if (c->aecNew) {
                block->nlp->delayIndex = block->st.dominant;
                block->nlp->holdOff = c->holdOff;
                Nlp_Process(block->nlp, nearBlock, far, a, b, block->st.dominant);
            }
        } else {
            // Nothing to cancel against: the near end passes.
            std::memcpy(a, nearBlock, B * sizeof(int16_t));
            std::memset(b, 0, B * sizeof(int16_t));
        }
        AecMobile_WriteBuffer(c->outFar, far ? far : kSilence, B);
        AecMobile_WriteBuffer(c->outNear, nearBlock, B);
        AecMobile_WriteBuffer(c->outA, a, B);
        AecMobile_WriteBuffer(c->outB, b, B);
    }
    const int have = static_cast<int>(AecMobile_available_read(c->outA));
    if (have < L) {
        for (AecMobileBuffer* r : {c->outFar, c->outNear, c->outA, c->outB}) AecMobile_MoveReadPtr(r, have - L);
    }
    auto readOut = [&](AecMobileBuffer* r, int16_t* dst) {
        void* p = nullptr;
        AecMobile_ReadBuffer(r, &p, dst, L);
        if (p != dst) std::memcpy(dst, p, L * sizeof(int16_t));
    };
    readOut(c->outA, outA);
    readOut(c->outB, outB);
    if (alignedFar && delayedNear) {
        readOut(c->outFar, alignedFar);
        readOut(c->outNear, delayedNear);
    } else {
        AecMobile_MoveReadPtr(c->outFar, L);
        AecMobile_MoveReadPtr(c->outNear, L);
    }
}

int AecMobile_ProcessFrame(Aecm_aec_t* inst, const int16_t* near, int16_t* alignedFar, int16_t* delayedNear, int16_t n,
                           int16_t* outA, int16_t* outB) {
    if (!inst || !inst->aecm) return -1;
    AecmInst_t* h = inst->aecm;
    // The outputs are the frame processing's own buffers, always given.
    if (CheckFrameCall(h, near != nullptr, n) != 0) return -1;
    const int L = h->core->L;
    for (int i = 0; i + L <= n; i += L)
        AecMobile_ProcessCore(h->core, inst->block, near + i, outA + i, outB + i, alignedFar ? alignedFar + i : nullptr,
                              delayedNear ? delayedNear + i : nullptr);
    return 0;
}
