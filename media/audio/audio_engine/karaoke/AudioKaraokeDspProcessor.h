#pragma once
// The karaoke voice chain on 10 ms blocks of interleaved 16-bit PCM, in
// place: an optional voice changer or beautifier first (ProcessVct), then
// (Process) dynamic-range control, treble/bass enhancement, equaliser,
// compressor, reverb, volume and an output limiter on a 32-bit copy of full
// scale 2^23. In equaliser-reverb mode the equaliser and the reverb are one
// long filter (EqReverb) that delays the block and is drained by Flush.
// Units exist only while switched on. No lock: the owner serialises calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"

class CPreamp;
class CVoiceStage;
class EqReverb;
class ETrebleBass;
namespace ZQAudio {
class Compand;
}

class CAudioKaraokeDspProcessor {
public:
    static constexpr int kScaleBits = 23;
    static constexpr uint32_t kReportBlocks = 2000;

    CAudioKaraokeDspProcessor();
    ~CAudioKaraokeDspProcessor();
    CAudioKaraokeDspProcessor(const CAudioKaraokeDspProcessor&) = delete;
    CAudioKaraokeDspProcessor& operator=(const CAudioKaraokeDspProcessor&) = delete;

    // Samples per channel, or 0 when the equaliser-reverb unit has no output
    // yet (the block is then left exactly as it came).
    int Process(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    // Equaliser-reverb mode only: one block of the delayed tail; 0 when none.
    int Flush(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    int ProcessVct(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);

    void EnableEqReverb(bool enable);
    bool IsEqReverbEnabled() const { return eqReverbMode_; }
    void SetVeoMode(VoiceEffectOption option);
    void SetVoiceBeauifyEnable(bool enable);
    void SetVoiceBeauify(VoiceBeautifyOption option, float a, float b);
    bool IsVoiceBeauifyEnabled() const;
    bool HasVoiceChanger() const;

    void SetReverbEnable(bool enable);
    void SetReverbExEnable(bool enable);
    void EnableReverbFv3(bool enable);
    bool IsReverbEnabled() const;
    bool SetReverbPreset(int preset);
    bool SetReverbParam(ReverbParam param);
    bool SetReverbExParam(ReverbExParam param);
    void SetReverbFv3Param(NreverbFv3Parameter param);
    void Reset();
    void ReverbFlush();

    void EnableSoundKitEq(bool on);
    void SetEqualizerEnable(bool enable);
    bool IsEqaulizerEnabled() const;
    void SetEqGains(const float* gains, bool withPreamp);
    void SetEqGain(int band, float gain);

    void SetCompressorEnable(bool enable);
    void SetCompressorParam(CprParam param);
    bool IsCompressorEnabled() const;
    void EnableLimiter(bool enable);
    void SetLimiterParameter(LimiterParameter param);
    bool IsLimiterEnabled() const;

    void EnableDrc(bool on);
    bool IsDrcEnabled() const { return drc_; }
    void EnableEtb(bool on);
    bool IsEtbEnabled() const { return etb_; }
    void SetTrebleBassVal(int value);
    void SetVolume(unsigned percent);

    void ReverbProcess(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    void EqualizerProcess(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    void CompressorProcess(char* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample);
    bool IsNeedProcess() const;

    // Clipping since the last report (every 2000 blocks).
    uint32_t OverflowCount() const { return overflow_; }
    uint32_t UnderflowCount() const { return underflow_; }

private:
    void enableReverb(bool enable, int kind, const char* line);
    void finish(int16_t* pcm, size_t n, int spc, int rate, int channels, int bits);

    std::unique_ptr<CVoiceStage> voice_;
    IReverb* reverb_ = nullptr;
    IEqualizer* equalizer_ = nullptr;
    ICompressor* compressor_ = nullptr;
    int reverbPreset_ = 0;
    ILimiter* limiter_ = nullptr;
    std::unique_ptr<ZQAudio::Compand> compander_;
    uint32_t overflow_ = 0, underflow_ = 0, blocks_ = 0;
    bool drc_ = false, etb_ = false, soundKit_ = false;
    std::unique_ptr<ETrebleBass> trebleBass_;
    ILimiter* trebleBassLimiter_ = nullptr;
    int trebleBassValue_ = 0;
    std::unique_ptr<CPreamp> preamp_;
    std::unique_ptr<EqReverb> eqReverb_;
    bool eqReverbMode_ = false;
    std::vector<int> wide_;
};
