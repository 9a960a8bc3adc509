#include "media/audio/tools/file_player/PlayerEffects.h"

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/effects/AudioEffectModule.h"

PlayerEffects::PlayerEffects() : module_(std::make_unique<AudioEffectModule>()) {}
PlayerEffects::~PlayerEffects() = default;

void PlayerEffects::EnableReverbEx(bool on) { module_->EnableReverbEx(on); }
void PlayerEffects::SetEqualizerEnable(bool on) { module_->SetEqualizerEnable(on); }
void PlayerEffects::SetCompressorEnable(bool on) { module_->SetCompressorEnable(on); }
void PlayerEffects::EnableLimiter(bool on) { module_->EnableLimiter(on); }
void PlayerEffects::SetReverbParamEx(ReverbExParam p) { module_->SetReverbParamEx(p); }
void PlayerEffects::SetEqGains(const float* gains, bool preamp) { module_->SetEqGains(gains, preamp); }
void PlayerEffects::SetCompressorParam(CprParam p) { module_->SetCompressorParam(p); }
void PlayerEffects::SetLimiterParameter(LimiterParameter p) { module_->SetLimiterParameter(p); }
void PlayerEffects::EnableDspEx(bool on) { module_->EnableDspEx(on); }
void PlayerEffects::SetDspExReverbEnable(bool on) { module_->SetDspExReverbEnable(on); }
void PlayerEffects::SetDspExReverbFv3Param(NreverbFv3Parameter p) { module_->SetDspExReverbFv3Param(p); }
void PlayerEffects::SetDspExLimiterEnable(bool on) { module_->SetDspExLimiterEnable(on); }
void PlayerEffects::SetDspExLimiterParameter(const float* nine) {
    module_->SetDspExLimiterParameter(
        LimiterParam{nine[0], nine[1], nine[2], nine[3], nine[4], nine[5], nine[6], nine[7], nine[8]});
}
void PlayerEffects::SetDspExEqEnable(bool on) { module_->SetDspExEqEnable(on); }
void PlayerEffects::SetDspExEqGains(const float* gains) { module_->SetDspExEqGains(gains); }
void PlayerEffects::Process(int16_t* data, int spc, int rate, int channels) {
    module_->Process(data, spc, rate, channels);
}
void PlayerEffects::Process(zqwebrtc::AudioFrame& frame) { module_->Process(frame); }
bool PlayerEffects::IsNeedProcess() { return module_->IsNeedProcess(); }
bool PlayerEffects::IsDspExEnabled() { return module_->IsDspExEnabled(); }
