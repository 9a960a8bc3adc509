#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"

#include <cstdlib>
#include <cstring>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ns.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

// Six blocks of 8 ms: 48 ms of echo path behind the aligned delay.
constexpr int kPartitions = 6;
constexpr int kMaxFrame = 320;

bool SupportedRate(int32_t r) { return r == 8000 || r == 16000 || r == 32000; }

int FrameSize(int32_t rate) {
    switch (rate) {
        case 32000:
            return 320;
        case 16000:
            return 160;
        case 8000:
            return 80;
        default:
            return 0;
    }
}

void Release(Aecm_aec_t* inst) {
    Aec_Free(inst->block);
    Aecm_Free(inst->aecm);
    Ns_Free(inst->ns);
    std::free(inst);
}

}  // namespace

Aecm_aec_t* AecMobile_Creat(int32_t* error) {
    if (!error) return nullptr;
    auto* inst = static_cast<Aecm_aec_t*>(std::calloc(1, sizeof(Aecm_aec_t)));
    if (!inst) {
        *error = 0;
        return nullptr;
    }
    if (Aec_Creat(&inst->block) != 0 || Aecm_Create(&inst->aecm) != 0) {
        Release(inst);
        *error = 0;
        return nullptr;
    }
    if (Ns_Create(&inst->ns) != 0) {
        inst->ns = nullptr;
        Release(inst);
        *error = 7;
        return nullptr;
    }
    return inst;
}

int32_t AecMobile_Free(Aecm_aec_t* inst) {
    if (!inst) return 2;
    Release(inst);
    return 0;
}

int32_t AecMobile_Init(Aecm_aec_t* inst, int32_t nearRate, int32_t farRate, int32_t outRate) {
    if (!inst || !inst->block) return 2;
    if (!SupportedRate(nearRate) || nearRate != farRate || nearRate != outRate) return 1;
    inst->processRate = nearRate;
    Aec_Init(inst->block, nearRate / 125, kPartitions, nearRate);
    Aecm_Init(inst->aecm, nearRate);
    inst->nearRate = inst->farRate = inst->outRate = nearRate;
    std::memset(inst->qmf, 0, sizeof(inst->qmf));
    Ns_Init(inst->ns, static_cast<uint32_t>(nearRate));
    Ns_set_policy(inst->ns, 2);
    inst->aecNew = 0;
    inst->delayMs = 0;
    return 0;
}

int32_t AecMobile_BufferFarend(Aecm_aec_t* inst, const int16_t* far, int16_t count) {
    if (!inst || !far) return 2;
    if (count <= 0) return 4;
    // Samples are samples at the processing rate: a render side may hand over
    // 5, 10 or 20 ms at once, and the core's far-end ring takes any of them.
    // What the core refuses (not initialised, a count it does not take) it
    // refuses itself, so its error code tells the caller why.
    return Aecm_BufferFarend(inst->aecm, far, count) == 0 ? 0 : -1;
}

int32_t AecMobile_Process(Aecm_aec_t* inst, const int16_t* near, int16_t n, int16_t* out, int16_t* alignedFar,
                          int16_t* delayedNear, int16_t* outCount, void*, int32_t aecOn, int32_t nsOn) {
    if (n <= 0) return 4;
    if (!inst || !near || !out || !outCount) return 2;
    const int32_t r = inst->processRate;
    if (r != inst->nearRate || r != inst->farRate || r != inst->outRate) return 1;
    *outCount = n;
    const int h = FrameSize(r);
    if (h == 0) return 5;
    if (n % h != 0) return 4;
    int16_t a[kMaxFrame], b[kMaxFrame];
    int32_t result = 0;
    for (int i = 0; i < n; i += h) {
        if (aecOn == 1) {
            result = AecMobile_ProcessFrame(inst, near + i, alignedFar ? alignedFar + i : nullptr,
                                            delayedNear ? delayedNear + i : nullptr, static_cast<int16_t>(h), a, b);
            if (result != 0) {
                // The core wrote nothing: the near end goes on as it came.
                std::memcpy(a, near + i, h * sizeof(int16_t));
                std::memset(b, 0, h * sizeof(int16_t));
            }
        } else {
            std::memcpy(a, near + i, h * sizeof(int16_t));
            std::memset(b, 0, h * sizeof(int16_t));
        }
        if (nsOn == 1) {
            Ns_Process(inst->ns, a, b, out + i, h);
        } else {
            std::memmove(out + i, a, h * sizeof(int16_t));
        }
    }
    return aecOn == 1 ? result : 0;
}

int32_t AecMobile_Process_Bands(Aecm_aec_t* inst, const int16_t* const* in, int32_t bands, int16_t bandLength,
                                int16_t* const* out, int16_t* const* alignedFar, int16_t* const* delayedNear,
                                void* reserved, int32_t aecOn, int32_t nsOn) {
    if (!inst || !in || !out) return 2;
    int16_t count = 0;
    if (bands == 1) {
        return AecMobile_Process(inst, in[0], bandLength, out[0], alignedFar ? alignedFar[0] : nullptr,
                                 delayedNear ? delayedNear[0] : nullptr, &count, reserved, aecOn, nsOn);
    }
    if (bands != 2 || bandLength > kMaxFrame / 2) return -1;
    // No samples in the bands is no samples in the joined signal.
    if (bandLength <= 0) return 4;
    // Silence where nothing aligned the far end or delayed the near end (the
    // canceller off, or a frame it refused): the side bands are split from
    // these whatever the call did.
    int16_t full[kMaxFrame], far[kMaxFrame] = {}, nearOut[kMaxFrame] = {};
    WebRtcSpl_SynthesisQMF(in[0], in[1], bandLength, full, inst->qmf[0], inst->qmf[1]);
    const bool sides = alignedFar && delayedNear && alignedFar[0] && delayedNear[0];
    const int32_t result = AecMobile_Process(inst, full, static_cast<int16_t>(2 * bandLength), full, far, nearOut,
                                             &count, reserved, aecOn, nsOn);
    WebRtcSpl_AnalysisQMF(full, 2 * bandLength, out[0], out[1], inst->qmf[2], inst->qmf[3]);
    if (sides) {
        WebRtcSpl_AnalysisQMF(far, 2 * bandLength, alignedFar[0], alignedFar[1], inst->qmf[4], inst->qmf[5]);
        WebRtcSpl_AnalysisQMF(nearOut, 2 * bandLength, delayedNear[0], delayedNear[1], inst->qmf[6], inst->qmf[7]);
    }
    return result;
}

int32_t AecMobile_GetEchoState(Aecm_aec_t* inst, int32_t* state) {
    if (!inst || !state) return 2;
    *state = Ns_GetEchoState(inst->ns);
    return 0;
}

int32_t AecMobile_NotifySpeekerRouting(Aecm_aec_t* inst) {
    if (!inst) return 2;
    DoNotify(inst);
    return 0;
}

void AecMobile_SetEQOn(Aecm_aec_t* inst) {
    if (inst) Ns_SetSpectrumEQ(inst->ns);
}

int32_t AecMobile_getDelay(Aecm_aec_t* inst) {
    if (!inst) return -1;
    inst->delayMs = Aecm_get_delay(inst->aecm);
    return inst->delayMs;
}

void AecMobile_SetAecNewOn(Aecm_aec_t* inst, int32_t on) {
    if (!inst) return;
    inst->aecNew = on;
    Set_aec_new(inst->aecm, on);
}
