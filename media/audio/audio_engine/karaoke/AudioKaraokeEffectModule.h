#pragma once
// One karaoke voice chain behind a recursive lock: settings from control
// threads never land in the middle of a block processed on an audio thread.

#include <memory>

#include "media/audio/audio_engine/karaoke/AudioKaraokeDspProcessor.h"

namespace zqwebrtc {
class AudioFrame;
class CriticalSectionWrapper;
}  // namespace zqwebrtc

class AudioKaraokeEffectModule {
public:
    AudioKaraokeEffectModule();
    ~AudioKaraokeEffectModule();
    AudioKaraokeEffectModule(const AudioKaraokeEffectModule&) = delete;
    AudioKaraokeEffectModule& operator=(const AudioKaraokeEffectModule&) = delete;

    void Process(zqwebrtc::AudioFrame& frame);
    // The voice stage, then the chain; the chain's result.
    int Process(char* data, unsigned samplesPerChannel, unsigned sampleRate, unsigned channels);
    int Flush(char* data, unsigned samplesPerChannel, unsigned sampleRate, unsigned channels);

    void EnableEqReverb(bool enable);
    void EnableDrc(bool on);
    void EnableEtb(bool on);
    void SetTrebleBassVal(int value);
    void SetVolume(unsigned percent);
    void SetVeoMode(VoiceEffectOption option);
    void SetVoiceBeauify(VoiceBeautifyOption option, float a, float b);
    void SetVoiceBeauifyEnable(bool enable);
    void EnableReverb(bool enable);
    void EnableReverbEx(bool enable);
    void SetReverbParam(ReverbParam param);
    void SetReverbParamEx(ReverbExParam param);
    void SetReverbPreset(int preset);
    void EnableReverbFv3(bool enable);
    void SetReverbFv3Param(NreverbFv3Parameter param);
    void SetEqualizerEnable(bool enable);
    void SetEqGains(const float* gains, bool withPreamp);
    void EnableSoundKitEq(bool on);
    void SetCompressorEnable(bool enable);
    void SetCompressorParam(CprParam param);
    void EnableLimiter(bool enable);
    void SetLimiterParameter(LimiterParameter param);
    bool IsNeedProcess();
    // Kept for callers of the older interface; they change nothing.
    void EnableVoiceChangerEx(bool enable);
    void SetSemitoneEx(float semitone);

    // Runs f on the processor under the module lock (tests and owners that
    // need a query the module does not forward).
    template <typename F>
    auto WithProcessor(F f) {
        Guard g(*this);
        return f(processor_);
    }

private:
    class Guard {
    public:
        explicit Guard(AudioKaraokeEffectModule& m);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        AudioKaraokeEffectModule& m_;
    };
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    CAudioKaraokeDspProcessor processor_;
};
