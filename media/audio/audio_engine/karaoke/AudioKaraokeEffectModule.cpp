#include "media/audio/audio_engine/karaoke/AudioKaraokeEffectModule.h"

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

AudioKaraokeEffectModule::Guard::Guard(AudioKaraokeEffectModule& m) : m_(m) { m_.lock_->Enter(); }
AudioKaraokeEffectModule::Guard::~Guard() { m_.lock_->Leave(); }

AudioKaraokeEffectModule::AudioKaraokeEffectModule()
    : lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()) {}

AudioKaraokeEffectModule::~AudioKaraokeEffectModule() = default;

void AudioKaraokeEffectModule::Process(zqwebrtc::AudioFrame& f) {
    Guard g(*this);
    auto* data = reinterpret_cast<char*>(f.data_);
    processor_.ProcessVct(data, f.samples_per_channel_, f.sample_rate_hz_, f.num_channels_, 16);
    processor_.Process(data, f.samples_per_channel_, f.sample_rate_hz_, f.num_channels_, 16);
}

int AudioKaraokeEffectModule::Process(char* data, unsigned spc, unsigned rate, unsigned channels) {
    Guard g(*this);
    const int s = static_cast<int>(spc), r = static_cast<int>(rate), c = static_cast<int>(channels);
    processor_.ProcessVct(data, s, r, c, 16);
    return processor_.Process(data, s, r, c, 16);
}

int AudioKaraokeEffectModule::Flush(char* data, unsigned spc, unsigned rate, unsigned channels) {
    Guard g(*this);
    return processor_.Flush(data, static_cast<int>(spc), static_cast<int>(rate), static_cast<int>(channels), 16);
}

#define ZQ_FORWARD(Name, Target, Type)            \
    void AudioKaraokeEffectModule::Name(Type v) { \
        Guard g(*this);                           \
        processor_.Target(v);                     \
    }

ZQ_FORWARD(EnableEqReverb, EnableEqReverb, bool)
ZQ_FORWARD(EnableDrc, EnableDrc, bool)
ZQ_FORWARD(EnableEtb, EnableEtb, bool)
ZQ_FORWARD(SetTrebleBassVal, SetTrebleBassVal, int)
ZQ_FORWARD(SetVolume, SetVolume, unsigned)
ZQ_FORWARD(SetVeoMode, SetVeoMode, VoiceEffectOption)
ZQ_FORWARD(SetVoiceBeauifyEnable, SetVoiceBeauifyEnable, bool)
ZQ_FORWARD(EnableReverb, SetReverbEnable, bool)
ZQ_FORWARD(EnableReverbEx, SetReverbExEnable, bool)
ZQ_FORWARD(SetReverbParam, SetReverbParam, ReverbParam)
ZQ_FORWARD(SetReverbParamEx, SetReverbExParam, ReverbExParam)
ZQ_FORWARD(SetReverbPreset, SetReverbPreset, int)
ZQ_FORWARD(EnableReverbFv3, EnableReverbFv3, bool)
ZQ_FORWARD(SetReverbFv3Param, SetReverbFv3Param, NreverbFv3Parameter)
ZQ_FORWARD(SetEqualizerEnable, SetEqualizerEnable, bool)
ZQ_FORWARD(EnableSoundKitEq, EnableSoundKitEq, bool)
ZQ_FORWARD(SetCompressorEnable, SetCompressorEnable, bool)
ZQ_FORWARD(SetCompressorParam, SetCompressorParam, CprParam)
ZQ_FORWARD(EnableLimiter, EnableLimiter, bool)
ZQ_FORWARD(SetLimiterParameter, SetLimiterParameter, LimiterParameter)
#undef ZQ_FORWARD

void AudioKaraokeEffectModule::SetVoiceBeauify(VoiceBeautifyOption option, float a, float b) {
    Guard g(*this);
    processor_.SetVoiceBeauify(option, a, b);
}

void AudioKaraokeEffectModule::SetEqGains(const float* gains, bool withPreamp) {
    Guard g(*this);
    processor_.SetEqGains(gains, withPreamp);
}

bool AudioKaraokeEffectModule::IsNeedProcess() {
    Guard g(*this);
    return processor_.IsNeedProcess();
}

void AudioKaraokeEffectModule::EnableVoiceChangerEx(bool) { Guard g(*this); }
void AudioKaraokeEffectModule::SetSemitoneEx(float) { Guard g(*this); }
