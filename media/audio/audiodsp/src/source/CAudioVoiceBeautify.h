#pragma once
// Voice beautifier: a small pitch shift over SoundTouch, then the tuner
// chain in one of six tone modes; the option picks the mode and the
// equaliser and exciter presets used when the stream is drained.

#include <memory>
#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/AudioTuner.h"
#include "media/audio/audiodsp/src/source/CIIREq.h"
#include "media/audio/audiodsp/src/source/EReverbEx.h"
#include "media/audio/audiodsp/src/source/Exciter.h"
#include "media/audio/audiodsp/src/source/Limiter.h"
#include "media/audio/audiodsp/src/source/StretchSoundTouch.h"

class CAudioVoiceBeautify : public IAudioVoiceBeautify {
public:
    CAudioVoiceBeautify();
    int Process(short*, int, int, int, int) override { return 0; }
    using IDSP::Process;
    void Flush() override {}
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override;
    bool IsActive() override { return enabled_; }
    int VoiceBeautifyProcess(short* data, int samples, int sampleRate, int channels) override;
    bool SetVoiceBeautifyOption(VoiceBeautifyOption option, float pitch, float level) override;
    void Init(int channels, int sampleRate, int length) override;

    void SetCoef(int option);
    void SetAudioTunerMode(int mode);
    void SetPitch(float ratio);
    void SetSampleRate(int rate);
    void SetSampleLength(int length);
    void SetEQ(int band, float value) { eq_.SetGain(band, value); }
    void SetHarmonicEnhancer(const int* values) { exciter_.setData(values); }
    void SetMicModuleMode(int mode);
    void SetMicLowCutOnOff(int on);
    void SetFsAndChannels(int channels, int rate, int length);
    void CreateNewArray(unsigned count);
    int EQprocess(short* data);
    int LimiterProcess(short* data, float gain);
    int Processflush(short* data, int frames);

    float Pitch() const { return pitch_; }
    int ReverbLevel() const { return level_; }
    const ReverbExParam& ReverbRecord() const { return reverbParam_; }
    AudioTuner& Tuner() { return tuner_; }
    const CIIREq& Equalizer() const { return eq_; }
    const Exciter& HarmonicExciter() const { return exciter_; }

private:
    void SoundtouchInit();
    void HarmonicEnhanceInit();
    void EQInit();
    void LimiterInit();
    void AudioTunerInit();
    void rateDependent(int mode);
    void exciterBands(double middlePreGain, double lowGain);
    int ProcessExcit(short* data, int frames);

    int option_ = 0;
    float pitch_ = 1.0f;
    int level_ = 0;
    StretchSoundTouch touch_;
    Exciter exciter_;
    CIIREq eq_;
    Limiter limiter_;
    EReverbEx reverb_;
    AudioTuner tuner_;
    bool drained_ = false;
    bool enabled_ = false;
    int sampleRate_ = 0, channels_ = 0, length_ = 0;
    bool primed_ = false;
    ReverbExParam reverbParam_{30, 0, 0, 99, 50, 100, -1, -1, 70};
    std::vector<float> floatScratch_;
    std::vector<short> shortScratch_;
};
