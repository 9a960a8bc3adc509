#include "media/audio/audio_engine/core/apm/AudioPlatformModule.h"

#include "media/audio/audio_engine/base/EngineLog.h"

extern "C" void WebRtcSpl_Init();

ApmConfigInterface::ApmConfigInterface() : lock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()) {
    WebRtcSpl_Init();
}

ApmConfigInterface::~ApmConfigInterface() { aec_.reset(); }

void ApmConfigInterface::SetNewNsOn(bool on) {
    Locked g(this);
    newNsOn_ = on;
    if (aec_) aec_->SetNewNsOn(on);
}

bool ApmConfigInterface::SetVadMode(VoiceDetectionMode mode) {
    Locked g(this);
    vadMode_ = mode;
    return aec_ ? aec_->SetVadMode(mode) : false;
}

bool ApmConfigInterface::EnableAGC(bool enable) {
    Locked g(this);
    agcOn_ = enable;
    return aec_ ? aec_->EnableAGC(enable) : false;
}

bool ApmConfigInterface::EnableDenoise(bool enable) {
    Locked g(this);
    denoiseOn_ = enable;
    return aec_ ? aec_->EnableDenoise(enable) : false;
}

bool ApmConfigInterface::IsDenoiseEnabled() {
    Locked g(this);
    return aec_ && denoiseOn_;
}

bool ApmConfigInterface::EnableLogSoftAecData(bool enable, const char* directory) {
    Locked g(this);
    logAecData_ = enable;
    logDirectory_ = directory ? directory : "";
    if (aec_) aec_->EnableLogSoftAecData(enable, directory);
    return true;
}

void ApmConfigInterface::ReconfigApm() {
    if (!aec_) return;
    aec_->SetNewNsOn(newNsOn_);
    aec_->SetVadMode(vadMode_);
    aec_->EnableAGC(agcOn_);
    aec_->EnableDenoise(denoiseOn_);
    aec_->EnableLogSoftAecData(logAecData_, logDirectory_.empty() ? nullptr : logDirectory_.c_str());
}

AudioPlatformModule* AudioPlatformModule::Create(PlatFormID id) {
    if (id != kPlatformDesktop) return nullptr;
    auto* m = new AudioIosProcessing();
    m->ReconfigApm();
    return m;
}

int AudioPlatformModule::SoftAecRate(AudioEngineFeature_t profile) {
    return profile == kAudioEngineFeatureLiveBroadcast || profile == kAudioEngineFeatureHDVOIP ? 32000 : 16000;
}

void AudioPlatformModule::createAecModule() {
    if (softAec_) {
        aec_ = std::make_unique<SoftwareAec>();
        aec_->SetFsAndCh(static_cast<unsigned>(SoftAecRate(profile_)), 1, kPlatFormFsChProcessing);
    } else {
        aec_.reset(CreateHardwareAec());
    }
}

void AudioPlatformModule::SetHeadsetMode(int mode) {
    Locked g(this);
    headsetMode_ = mode;
}

void AudioPlatformModule::ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty) {
    Locked g(this);
    if (!aec_) return;
    aec_->SetHeadsetMode(headsetMode_);
    aec_->ProcessCaptureAudio(frame, linkMic, renderEmpty);
}

void AudioPlatformModule::ProcessRenderAudio(zqwebrtc::AudioFrame& frame, bool linkMic) {
    Locked g(this);
    if (aec_) aec_->ProcessRenderAudio(frame, linkMic);
}

bool AudioPlatformModule::GetFsAndCh(unsigned& rate, unsigned& channels, PlatFormFsChSel sel) {
    Locked g(this);
    return aec_ ? aec_->GetFsAndCh(rate, channels, sel) : false;
}

bool AudioPlatformModule::IsKalaokEnabled() {
    Locked g(this);
    return aec_ ? aec_->IsKalaokEnabled() : false;
}

bool AudioPlatformModule::EnableKalaok(bool enable) {
    Locked g(this);
    return aec_ ? aec_->EnableKalaok(enable) : false;
}

int32_t AudioPlatformModule::GetKalaokDelay() {
    Locked g(this);
    return aec_ ? aec_->GetKalaokDelay() : 0;
}

bool AudioPlatformModule::NotifySpeekerRouting() {
    Locked g(this);
    return aec_ ? aec_->NotifySpeekerRouting() : false;
}

bool AudioPlatformModule::ResetPreProc(unsigned hangover) {
    Locked g(this);
    return aec_ ? aec_->ResetPreProc(hangover) : false;
}

bool AudioPlatformModule::IsSoftAecEnabled() {
    Locked g(this);
    return aec_ ? aec_->IsSoftAecEnabled() : false;
}

bool AudioPlatformModule::EnableAudioProcessingModule(bool enable) {
    Locked g(this);
    if (enable == enabled_) return true;
    if (enable) {
        enabled_ = true;
        createAecModule();
        ReconfigApm();
    } else {
        aec_.reset();
        enabled_ = false;
    }
    OutputDebugInfo("AudioPlatformModule(%u): enable apm %d.", LogTag(this), enable ? 1 : 0);
    return true;
}

bool AudioPlatformModule::EnableSoftAec(bool soft) {
    Locked g(this);
    if (!enabled_) {
        softAec_ = soft;
        return true;
    }
    if (soft == softAec_) return true;
    const bool was = softAec_;
    aec_.reset();
    softAec_ = soft;
    createAecModule();
    ReconfigApm();
    OutputDebugInfo("AudioPlatformModule: Change from %s to %s, fs=%d, ch=%d", was ? "SoftWareAec" : "HardWareAec",
                    soft ? "SoftWareAec" : "HardWareAec", SoftAecRate(profile_), 1);
    return true;
}

void AudioPlatformModule::Init(AudioEngineFeature_t profile) {
    Locked g(this);
    if (!aec_) return;
    profile_ = profile;
    if (softAec_) aec_->SetFsAndCh(static_cast<unsigned>(SoftAecRate(profile)), 1, kPlatFormFsChProcessing);
}

AudioIosProcessing::AudioIosProcessing() {
    aec_.reset(CreateHardwareAec());
    softAec_ = false;
}
