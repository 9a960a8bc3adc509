#pragma once
// The audio effects library: one effect interface (IDSP) with eight
// sub-interfaces, the parameter records that pass between the engine and the
// units, the factory functions, the version text and the log hook. Units
// take no locks and start no threads; their owner serialises processing and
// setters.

#include <cstdarg>

class IDSP {
public:
    virtual ~IDSP() = default;
    // The only way a unit is released; a null unit is left alone.
    virtual void Destroy() { delete this; }
    // One block of interleaved 16-bit PCM, processed in place.
    virtual int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) = 0;
    // One block of 32-bit PCM whose full scale is 2^scaleBits. Units without a
    // 32-bit path leave the block as it is.
    virtual int Process(int* /*data*/, int samplesPerChannel, int /*sampleRate*/, int /*channels*/,
                        int /*bitsPerSample*/, int /*scaleBits*/) {
        return samplesPerChannel;
    }
    virtual void Flush() {}
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsActive() = 0;
};

// Releases a unit through its own Destroy; null is left alone.
inline void DestroyDsp(IDSP* unit) {
    if (unit) unit->Destroy();
}

// Releases the unit a slot holds and empties the slot.
template <typename T>
void DestroyDspSlot(T*& unit) {
    DestroyDsp(unit);
    unit = nullptr;
}

// True when the slot holds a unit that is switched on.
template <typename T>
bool DspSlotEnabled(T* unit) {
    return unit && unit->GetEnabled();
}

struct LimiterParameter {
    float fCeiling = 0;
    float fThreshold = -2;
    float fPreGain = 10;
    float fRelease = 100;
    float fAttack = 0;
    float fLookahead = 1;
    float fLookaheadRatio = 1;
    float fRMS = 0;
    float fFactor = 1;
    float fStLink = 1;
    float fType = 0;
};

struct NreverbFv3Parameter {
    float factor = 3.6f;
    float wet = -20;
    float dry = 0;
    float feedback = 0.6f;
    float damp1 = 0.71f;
    float damp2 = 0.85f;
    float damp3 = 0.1f;
    float reverbTime = 5.05f;
    float width = 1;
    float delay = 15;
};

struct ReverbParam {
    float roomsize = 0;
    float revtime = 0;
    float damping = 0;
    float inputbandwidth = 0;
    float drylevel = 0;
    float earlylevel = 0;
    float taillevel = 0;
};

struct ReverbExParam {
    double roomSize = 0;
    double preDelay = 0;
    double reverberance = 0;
    double hfDamping = 0;
    double toneLow = 0;
    double toneHigh = 0;
    double wetGain = 0;
    double dryGain = 0;
    double stereoWidth = 0;
};

struct CprParam {
    int threshold = 0;
    int makeupGain = 0;
    int ratio = 0;
    int knee = 0;
    int releaseTime = 0;
    int attackTime = 0;
};

class ILimiter : public IDSP {
public:
    virtual void SetParameter(LimiterParameter parameter) = 0;
};

class IReverb : public IDSP {
public:
    virtual void SetReverbParam(ReverbParam) {}
    virtual void SetReverbExParam(ReverbExParam) {}
    virtual void SetPreset(int) {}
    virtual void SetParameter(NreverbFv3Parameter) {}
};

class IEqualizer : public IDSP {
public:
    // Band 0 and up: an equaliser band; a negative band: the pre-amplifier.
    virtual void SetGain(int band, float gainDb) = 0;
};

enum VoiceBeautifyOption : int {};

class IAudioVoiceBeautify : public IDSP {
public:
    virtual int VoiceBeautifyProcess(short* data, int samples, int sampleRate, int channels) = 0;
    // Option, pitch ratio, reverb level; answers true.
    virtual bool SetVoiceBeautifyOption(VoiceBeautifyOption option, float a, float b) = 0;
    // Channel count, sample rate, block length in frames.
    virtual void Init(int channels, int sampleRate, int length) = 0;
    static IAudioVoiceBeautify* Create();
};

// Voice changer options 1 to 13 name the character voices; 0 is none.
enum VoiceEffectOption : int {};

class IVoiceChangerToolbox {
public:
    virtual ~IVoiceChangerToolbox() = default;
    // Runs the current option's chain over *count samples in place.
    virtual int Process(short* samples, short* count) = 0;
    virtual bool SetVoiceEffectOption(VoiceEffectOption option) = 0;
    static IVoiceChangerToolbox* Create(int sampleRate, int channels);
};

class IBeatTracker : public IDSP {
public:
    // Blocks since the last decided beat (-1: none yet), the tempo in whole
    // beats per minute, the onset strength in percent of the recent peak.
    virtual int GetLastBeat() = 0;
    virtual int GetLastBPM() = 0;
    virtual float GetLastPower() = 0;
    virtual void SetDetectLevel(double level) = 0;
    virtual void SetPeriodTightness(double tightness) = 0;
    virtual void SetDelayDecision(int frames) = 0;
};

class ICompressor : public IDSP {
public:
    virtual void SetParam(int threshold, int makeupGain, int ratio, int knee, int releaseTime, int attackTime) = 0;
};

class IVoiceChanger : public IDSP {
public:
    virtual void SetSemitone(float semitone) = 0;
    virtual float GetSemitone() const = 0;
    virtual int GetAlgoId() const = 0;
};

class IAudioAccelerate : public IDSP {
public:
    virtual void SetTempoChange(double change) = 0;
};

enum DSP_TYPES : int {
    kDspVoiceChanger = 0,
    kDspNone = 1,
    kDspReverb = 2,
    kDspCReverbEx = 3,
    kDspEReverbEx = 4,
    kDspEqualizer = 5,
    kDspCompressor = 6,
    kDspBeatTracker = 7,
    kDspAccelerate = 8,
};

enum EqualizerExType : int { kEqualizerExBand = 0, kEqualizerExSoundKit = 1 };

// Factories of the units built so far; the others answer null until their
// units exist.
IEqualizer* CreateEqualizer();
IEqualizer* CreateEqualizerEx(EqualizerExType type);
ICompressor* CreateCompressor();
IBeatTracker* CreateBeatTracker();
ILimiter* CreateLimiter();
IReverb* CreateReverbEx();
IReverb* CreateReverb();
IReverb* CreateCReverbEx();
IReverb* CreateEReverbEx();
IVoiceChanger* CreateVoiceChanger();
IAudioAccelerate* CreateAudioAccelerate();
IDSP* CreateMusicDetector();
IDSP* CreateAudioDSP(DSP_TYPES type);

extern const char* kZQAudioDspVersion;
const char* GetAudioDspVersion();
using DspLogFunction = void (*)(const char* text);
// The first non-null function is kept for the life of the process.
void SetDspLogFunction(DspLogFunction function);
DspLogFunction GetDspLogFunction();
// The library's diagnostic entry points: they discard their arguments.
void DspOutputDebugInfo(const char* format, ...);
// The number a unit names itself by in log lines: its address, cut to 32 bits.
inline unsigned UnitId(const void* unit) { return static_cast<unsigned>(reinterpret_cast<unsigned long long>(unit)); }
void DspPrintOutputDebug(const char* format, va_list args);
