#pragma once
// The user's voice effects on 10 ms blocks of interleaved 16-bit PCM: a
// voice changer or beautifier on a mono copy, then an equaliser, a reverb, a
// compressor and a limiter from the effects library, created when first
// enabled and chained on a 32-bit copy that is clipped back to 16 bits. Dynamic-range control, treble/bass and the sound-kit
// equaliser are switches kept here for the owner; this chain applies none
// of them.

#include <cstdint>
#include <memory>

#include "media/audio/audiodsp/include/AudioDsp.h"

class CPreamp;
class CVoiceStage;

class CAudioDspProcessor {
public:
    CAudioDspProcessor();
    ~CAudioDspProcessor();
    CAudioDspProcessor(const CAudioDspProcessor&) = delete;
    CAudioDspProcessor& operator=(const CAudioDspProcessor&) = delete;

    // The voice changer (16 kHz mono) or else the beautifier (mono at the
    // block's rate), converted back to the block's format.
    void ProcessVct(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    void Process(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    bool IsNeedProcess() const;
    void Reset();
    void ReverbFlush();
    void EqualizerProcess(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    void ReverbProcess(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    void CompressorProcess(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);

    void SetVeoMode(VoiceEffectOption option);
    void SetVoiceBeauify(VoiceBeautifyOption option, float a, float b);
    void SetVoiceBeauifyEnable(bool enable);
    void SetReverbEnable(bool enable);
    void SetReverbExEnable(bool enable);
    void EnableReverbFv3(bool enable);
    void SetEqualizerEnable(bool enable);
    void SetCompressorEnable(bool enable);
    void EnableLimiter(bool enable);

    bool SetReverbPreset(int preset);
    bool SetReverbParam(ReverbParam param);
    bool SetReverbExParam(ReverbExParam param);
    void SetReverbFv3Param(NreverbFv3Parameter param);
    void SetEqGain(int band, float gain);
    void SetEqGains(const float* gains, bool withOverall);
    void SetCompressorParam(CprParam param);
    void SetLimiterParameter(LimiterParameter param);
    void EnableDrc(bool on);
    void EnableEtb(bool on);
    void SetTrebleBassVal(int value);
    void EnableSoundKitEq(bool on);
    void SetVolume(uint32_t volume);

    bool IsReverbEnabled() const { return enabled(reverb_); }
    bool IsCompressorEnabled() const { return enabled(compressor_); }
    bool IsEqaulizerEnabled() const { return enabled(equalizer_); }
    bool IsLimiterEnabled() const { return enabled(limiter_); }
    bool IsVoiceBeauifyEnabled() const;
    bool HasVoiceChanger() const;
    bool IsDrcEnabled() const { return drc_; }
    bool IsEtbEnabled() const { return etb_; }
    // Which reverb occupies the slot (0: none, or the library's DSP type).
    int ReverbKind() const { return reverb_ ? reverbKind_ : 0; }

private:
    template <typename T>
    static bool enabled(const T* stage) {
        return stage && const_cast<T*>(stage)->GetEnabled();
    }
    void enableReverb(bool enable, int kind, const char* line);
    void runStage16(IDSP* stage, char* data, int spc, int rate, int channels, int bits);

    IReverb* reverb_ = nullptr;
    int reverbKind_ = 0;
    int preset_ = 0;
    IEqualizer* equalizer_ = nullptr;
    ICompressor* compressor_ = nullptr;
    ILimiter* limiter_ = nullptr;
    bool drc_ = false, etb_ = false, soundKitEq_ = false;
    int trebleBass_ = 0;
    std::unique_ptr<CPreamp> preamp_;
    std::unique_ptr<CVoiceStage> voice_;
};
