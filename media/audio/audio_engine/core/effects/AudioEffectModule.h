#pragma once
// The effect stage of the capture path and of the local-file players: the
// voice effect processor's voice stage on every frame, then either its
// effect chain or, once switched on, the extended (karaoke) chain instead.
// Every call runs under the module's recursive lock, so a setting never
// lands in the middle of a frame.

#include <cstdint>
#include <memory>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/include/ZQEffectRecords.h"

class CAudioDspProcessor;
class CAudioKaraokeDspProcessor;
namespace zqwebrtc {
class AudioFrame;
class CriticalSectionWrapper;
}  // namespace zqwebrtc

class AudioEffectModule {
public:
    AudioEffectModule();
    ~AudioEffectModule();
    AudioEffectModule(const AudioEffectModule&) = delete;
    AudioEffectModule& operator=(const AudioEffectModule&) = delete;

    void Process(zqwebrtc::AudioFrame& frame);
    void Process(int16_t* data, int samplesPerChannel, int sampleRate, int channels);

    void EnableReverb(bool enable);
    void SetVoiceBeauify(VoiceBeautifyOption option, float a, float b);
    void SetVoiceBeauifyEnable(bool enable);
    void SetReverbParam(ReverbParam param);
    void EnableReverbEx(bool enable);
    void SetReverbParamEx(ReverbExParam param);
    void SetVeoMode(VoiceEffectOption option);
    void SetReverbPreset(int preset);
    void SetEqGains(const float* gains, bool withPreamp);
    void SetEqualizerEnable(bool enable);
    void SetCompressorEnable(bool enable);
    void SetCompressorParam(CprParam param);
    void SetReverbFv3Param(NreverbFv3Parameter param);
    void EnableReverbFv3(bool enable);
    void EnableLimiter(bool enable);
    void SetLimiterParameter(LimiterParameter param);
    void EnableDrc(bool on);
    void EnableEtb(bool on);
    void SetTrebleBassVal(int value);
    void EnableSoundKitEq(bool on);
    void SetVolume(unsigned percent);
    bool IsNeedProcess();
    // Kept for callers of the older interface; they change nothing.
    void EnableVoiceChangerEx(bool enable);
    void SetSemitoneEx(float semitone);

    void EnableDspEx(bool enable);
    bool IsDspExEnabled();
    void SetDspExReverbFv3Param(NreverbFv3Parameter param);
    void SetDspExLimiterParameter(LimiterParam param);
    void SetDspExEqEnable(bool enable);
    // Eleven gains: the preamp first.
    void SetDspExEqGains(const float* gains);
    void SetDspExReverbEnable(bool enable);
    void SetDspExLimiterEnable(bool enable);

    // The limiter settings the extended chain receives for a record.
    static LimiterParameter ToLimiterParameter(const LimiterParam& param);

    // Runs f on the voice effect processor and the extended chain (null while
    // off) under the module lock.
    template <typename F>
    auto WithProcessors(F f) {
        Guard g(*this);
        return f(*dsp_, dspEx_.get());
    }

private:
    class Guard {
    public:
        explicit Guard(AudioEffectModule& m);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        AudioEffectModule& m_;
    };
    // The extended chain, or null after logging the operation's failure line.
    CAudioKaraokeDspProcessor* chainOrLog(const char* operation);

    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
    int32_t depth_ = 0;
    std::unique_ptr<CAudioDspProcessor> dsp_;
    std::unique_ptr<CAudioKaraokeDspProcessor> dspEx_;
};
