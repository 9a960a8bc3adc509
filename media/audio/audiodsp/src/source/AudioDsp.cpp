#include "media/audio/audiodsp/include/AudioDsp.h"

#include <atomic>

#include "media/audio/audiodsp/src/source/CAudioReverb.h"
#include "media/audio/audiodsp/src/source/CCompressor.h"
#include "media/audio/audiodsp/src/source/CReverbEx.h"
#include "media/audio/audiodsp/src/source/EReverbEx.h"
#include "media/audio/audiodsp/src/source/CIIREq.h"
#include "media/audio/audiodsp/src/source/EqualizerEx.h"
#include "media/audio/audiodsp/src/source/ImplSoundTouch.h"
#include "media/audio/audiodsp/src/source/LimiterFv3.h"
#include "media/audio/audiodsp/src/source/MyBeatTracker.h"
#include "media/audio/audiodsp/src/source/NreverbFv3.h"
#include "media/audio/audiodsp/src/source/SoundKitEqualizer.h"

const char* kZQAudioDspVersion = "1.0.0";

const char* GetAudioDspVersion() { return kZQAudioDspVersion; }

namespace {
std::atomic<DspLogFunction> gs_DspLogFunc{nullptr};
}

void SetDspLogFunction(DspLogFunction function) {
    if (!function) return;
    DspLogFunction expected = nullptr;
    gs_DspLogFunc.compare_exchange_strong(expected, function);
}

DspLogFunction GetDspLogFunction() { return gs_DspLogFunc.load(); }

void DspOutputDebugInfo(const char*, ...) {}
void DspPrintOutputDebug(const char*, va_list) {}

IEqualizer* CreateEqualizer() { return new CIIREq; }

IEqualizer* CreateEqualizerEx(EqualizerExType type) {
    switch (type) {
        case kEqualizerExBand:
            return new ZQAudio::EqualizerEx;
        case kEqualizerExSoundKit:
            return new ZQAudio::SoundKitEqualizer;
        default:
            return nullptr;
    }
}

IVoiceChanger* CreateVoiceChanger() { return new ImplSoundTouch; }

IAudioAccelerate* CreateAudioAccelerate() { return new CAudioAccelerate; }

IReverb* CreateReverb() { return new CAudioReverb; }

IReverb* CreateCReverbEx() { return new CReverbEx; }

IReverb* CreateEReverbEx() { return new EReverbEx; }

IReverb* CreateReverbEx() { return new NreverbFv3; }

ILimiter* CreateLimiter() { return new limiter_fv3; }

ICompressor* CreateCompressor() { return new CCompressor; }

IBeatTracker* CreateBeatTracker() { return new MyBeatTracker; }

IDSP* CreateMusicDetector() { return nullptr; }

IDSP* CreateAudioDSP(DSP_TYPES type) {
    switch (type) {
        case kDspEqualizer:
            return new CIIREq;
        case kDspCompressor:
            return new CCompressor;
        case kDspVoiceChanger:
            return new ImplSoundTouch;
        case kDspAccelerate:
            return new CAudioAccelerate;
        case kDspReverb:
            return new CAudioReverb;
        case kDspCReverbEx:
            return new CReverbEx;
        case kDspEReverbEx:
            return new EReverbEx;
        case kDspBeatTracker:
            return new MyBeatTracker;
        default:
            return nullptr;
    }
}
