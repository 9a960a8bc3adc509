#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/effects/AudioDspProcessor.h"
#include "media/audio/audio_engine/karaoke/AudioKaraokeDspProcessor.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

AudioEffectModule::Guard::Guard(AudioEffectModule& m) : m_(m) {
    m_.lock_->Enter();
    ++m_.depth_;
}

AudioEffectModule::Guard::~Guard() {
    --m_.depth_;
    m_.lock_->Leave();
}

AudioEffectModule::AudioEffectModule()
    : lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()), dsp_(std::make_unique<CAudioDspProcessor>()) {}

// The extended chain goes first, then the voice effect processor, then the
// lock.
AudioEffectModule::~AudioEffectModule() {
    dspEx_.reset();
    dsp_.reset();
}

void AudioEffectModule::Process(zqwebrtc::AudioFrame& f) {
    Process(f.data_, f.samples_per_channel_, f.sample_rate_hz_, f.num_channels_);
}

void AudioEffectModule::Process(int16_t* data, int spc, int rate, int channels) {
    Guard g(*this);
    auto* bytes = reinterpret_cast<char*>(data);
    dsp_->ProcessVct(bytes, spc, rate, channels, 16);
    if (dspEx_)
        dspEx_->Process(bytes, spc, rate, channels, 16);
    else
        dsp_->Process(bytes, spc, rate, channels, 16);
}

#define ZQ_FORWARD(Name, Target, Type)     \
    void AudioEffectModule::Name(Type v) { \
        Guard g(*this);                    \
        dsp_->Target(v);                   \
    }

ZQ_FORWARD(EnableReverb, SetReverbEnable, bool)
ZQ_FORWARD(SetVoiceBeauifyEnable, SetVoiceBeauifyEnable, bool)
ZQ_FORWARD(SetReverbParam, SetReverbParam, ReverbParam)
ZQ_FORWARD(EnableReverbEx, SetReverbExEnable, bool)
ZQ_FORWARD(SetReverbParamEx, SetReverbExParam, ReverbExParam)
ZQ_FORWARD(SetVeoMode, SetVeoMode, VoiceEffectOption)
ZQ_FORWARD(SetReverbPreset, SetReverbPreset, int)
ZQ_FORWARD(SetEqualizerEnable, SetEqualizerEnable, bool)
ZQ_FORWARD(SetCompressorEnable, SetCompressorEnable, bool)
ZQ_FORWARD(SetCompressorParam, SetCompressorParam, CprParam)
ZQ_FORWARD(SetReverbFv3Param, SetReverbFv3Param, NreverbFv3Parameter)
ZQ_FORWARD(EnableReverbFv3, EnableReverbFv3, bool)
ZQ_FORWARD(EnableLimiter, EnableLimiter, bool)
ZQ_FORWARD(SetLimiterParameter, SetLimiterParameter, LimiterParameter)
ZQ_FORWARD(EnableDrc, EnableDrc, bool)
ZQ_FORWARD(EnableEtb, EnableEtb, bool)
ZQ_FORWARD(SetTrebleBassVal, SetTrebleBassVal, int)
ZQ_FORWARD(EnableSoundKitEq, EnableSoundKitEq, bool)
ZQ_FORWARD(SetVolume, SetVolume, unsigned)
#undef ZQ_FORWARD

void AudioEffectModule::SetVoiceBeauify(VoiceBeautifyOption option, float a, float b) {
    Guard g(*this);
    dsp_->SetVoiceBeauify(option, a, b);
}

void AudioEffectModule::SetEqGains(const float* gains, bool withPreamp) {
    Guard g(*this);
    dsp_->SetEqGains(gains, withPreamp);
}

bool AudioEffectModule::IsNeedProcess() {
    Guard g(*this);
    return dsp_->IsNeedProcess();
}

void AudioEffectModule::EnableVoiceChangerEx(bool) { Guard g(*this); }
void AudioEffectModule::SetSemitoneEx(float) { Guard g(*this); }

void AudioEffectModule::EnableDspEx(bool enable) {
    Guard g(*this);
    if (enable && !dspEx_)
        dspEx_ = std::make_unique<CAudioKaraokeDspProcessor>();
    else if (!enable)
        dspEx_.reset();
    OutputDebugInfo("AudioEffectModule(%u): enable dsp ex %d.", LogTag(this), enable ? 1 : 0);
}

bool AudioEffectModule::IsDspExEnabled() {
    Guard g(*this);
    return dspEx_ != nullptr;
}

CAudioKaraokeDspProcessor* AudioEffectModule::chainOrLog(const char* operation) {
    if (!dspEx_) OutputDebugInfo("AudioEffectModule(%u): %s failed because null.", LogTag(this), operation);
    return dspEx_.get();
}

LimiterParameter AudioEffectModule::ToLimiterParameter(const LimiterParam& p) {
    LimiterParameter l;
    l.fCeiling = p.ceiling;
    l.fThreshold = p.threshold;
    l.fPreGain = p.gain;
    l.fRelease = p.release;
    l.fAttack = p.attack;
    l.fLookahead = p.lookahead;
    l.fLookaheadRatio = p.lookaheadRatio;
    l.fRMS = p.rms;
    l.fFactor = 0;
    l.fStLink = p.stereoLink;
    l.fType = 0;
    return l;
}

void AudioEffectModule::SetDspExReverbFv3Param(NreverbFv3Parameter p) {
    Guard g(*this);
    if (auto* c = chainOrLog("SetDspExReverbFv3Param")) c->SetReverbFv3Param(p);
}

void AudioEffectModule::SetDspExLimiterParameter(LimiterParam p) {
    Guard g(*this);
    if (auto* c = chainOrLog("SetDspExLimiterParameter")) c->SetLimiterParameter(ToLimiterParameter(p));
}

void AudioEffectModule::SetDspExEqEnable(bool enable) {
    Guard g(*this);
    if (auto* c = chainOrLog("SetDspExEqEnable")) c->SetEqualizerEnable(enable);
}

void AudioEffectModule::SetDspExEqGains(const float* gains) {
    Guard g(*this);
    if (auto* c = chainOrLog("SetDspExEqGains")) c->SetEqGains(gains, true);
}

void AudioEffectModule::SetDspExReverbEnable(bool enable) {
    Guard g(*this);
    if (auto* c = chainOrLog("SetDspExReverbEnable")) c->EnableReverbFv3(enable);
}

void AudioEffectModule::SetDspExLimiterEnable(bool enable) {
    Guard g(*this);
    if (auto* c = chainOrLog("SetDspExLimiterEnable")) c->EnableLimiter(enable);
}
