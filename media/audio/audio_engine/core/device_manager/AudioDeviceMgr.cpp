#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"

#include "media/audio/audio_engine/base/Checks.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/DeviceProcessor.h"
#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"
#include "media/audio/audio_engine/core/device_manager/PeripheralsListener.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"

using zqwebrtc::AudioDeviceModule;
using zqwebrtc::CriticalSectionScoped;

const char* CAudioDeviceMgr::StateString(uint32_t state) {
    switch (state) {
        case 0:
            return "IDLE";
        case 1:
            return "INITIALIZED";
        case 2:
            return "RECORDING";
        case 3:
            return "PLAYING";
        case 4:
            return "RECORDING_PLAYING";
        default:
            return "UNKNOWN";
    }
}

const char* CAudioDeviceMgr::CmdString(uint32_t cmd) {
    switch (cmd) {
        case 0:
            return "DoInit";
        case 1:
            return "DoUnInit";
        case 2:
            return "DoRecoverAudioMode";
        case 3:
            return "DoSetSpeakerVolume";
        case 4:
            return "DoSetPlayBackModeOn";
        case 5:
            return "DoSetBuildInMicLocation";
        case 6:
            return "DoSetPlayBackVolume";
        case 7:
            return "DoFlushOutputBuffer";
        case 8:
            return "DoPauseOutputBuffer";
        case 9:
            return "DoPauseInputBuffer";
        case 10:
            return "DoResumeOutputPlay";
        default:
            return "Unknown";
    }
}

CAudioDeviceMgr::CAudioDeviceMgr(zqwebrtc::AudioTransport* transport, zqwebrtc::IAudioDeviceNotify* notify,
                                 AudioDeviceModule::AudioLayer layer)
    : queueLock_(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection()),
      wakeEvent_(zqwebrtc::EventWrapper::Create()),
      transport_(transport),
      notify_(notify),
      layer_(layer) {
    processor_.reset(DeviceProcessor::Create(kPlatformDesktop, this));
    listener_.reset(PeripheralsListener::Create(kPlatformDesktop, this));
    ZQ_CHECK(transport);
    statistics_.reset(new DeviceStatistics(this));
    monitor_.reset(new CAudioDeviceMonitor(this));
    headsetMonitor_.AddHanleCallback(this);
    uint32_t t0 = GetExactTickCount();
    thread_.reset(zqwebrtc::ThreadWrapper::CreateThread(ThreadFunc, this, zqwebrtc::kHighestPriority, "ZQ_Aud_DevMgr"));
    unsigned int id = 0;
    thread_->Start(id);
    OutputDebugInfo("CAudioDeviceMgr(%u): Create a Thread name:ZQ_Aud_DevMgr id=%d, create_time=%d", LogTag(this),
                    static_cast<int>(id), static_cast<int>(GetExactTickCount() - t0));
}

CAudioDeviceMgr::~CAudioDeviceMgr() {
    headsetMonitor_.RemoveHanleCallback(this);
    post(DoUnInit, 0);
    ReleaseDeviceMgrThread();
    statistics_.reset();
    processor_.reset();
    monitor_.reset();
    listener_.reset();
}

void CAudioDeviceMgr::post(uint32_t what, uint32_t payload) {
    {
        CriticalSectionScoped g(queueLock_.get());
        queue_.push_back(std::make_unique<DeviceMsg>(DeviceMsg{what, payload}));
    }
    wakeEvent_->Set();
}

void CAudioDeviceMgr::Init() { post(DoInit, 0); }
void CAudioDeviceMgr::Uninit() { post(DoUnInit, 0); }
void CAudioDeviceMgr::RecoverAudioMode() { post(DoRecoverAudioMode, 0); }
void CAudioDeviceMgr::SetSpeakerVolume(unsigned int volume) { post(DoSetSpeakerVolume, volume); }
void CAudioDeviceMgr::SetPlayBackModeOn(bool on) { post(DoSetPlayBackModeOn, on ? 1 : 0); }
void CAudioDeviceMgr::SetBuildInMicLocation(int location) {
    post(DoSetBuildInMicLocation, static_cast<uint32_t>(location));
}
void CAudioDeviceMgr::SetPlayBackVolume(unsigned int volume) { post(DoSetPlayBackVolume, volume); }

bool CAudioDeviceMgr::WithAudioDevice(const std::function<void(AudioDeviceModule*)>& fn) const {
    AudioDeviceModule* device = nullptr;
    {
        // The manager's thread forgets the pointer under the same lock before it
        // drops its reference, so a reference taken here keeps the module alive.
        std::lock_guard<std::mutex> g(deviceLock_);
        device = device_.load();
        if (device) device->AddRef();
    }
    if (!device) return false;
    fn(device);
    device->Release();
    return true;
}

void CAudioDeviceMgr::FlushOutputBuffer(bool flag) {
    WithAudioDevice([&](AudioDeviceModule* d) { d->FlushOutputBuffer(flag); });
}

void CAudioDeviceMgr::PauseOutputPlay() {
    OutputDebugInfo("CAudioDeviceMgr(%u): pause output buffer.", LogTag(this));
    WithAudioDevice([](AudioDeviceModule* d) { d->PauseOutputBuffer(); });
}

void CAudioDeviceMgr::ResumeOutputPlay() {
    OutputDebugInfo("CAudioDeviceMgr(%u): resume outupt play.", LogTag(this));
    WithAudioDevice([](AudioDeviceModule* d) { d->ResumeOutputPlay(); });
}

void CAudioDeviceMgr::PauseInputRecord() {
    WithAudioDevice([](AudioDeviceModule* d) { d->PauseInputBuffer(); });
}

void CAudioDeviceMgr::Start(AudioEngineFeature_t feature) {
    statistics_->Start();
    if (listener_) listener_->SetCurrentAudioEngineMode(feature);
    if (feature == kAudioEngineFeatureLiveBroadcast || feature != profile_.load()) {
        // The core hands the profile back through SetAudioProfile.
        CAudioCore::Instance()->SetAudioProfile(feature);
        resetRecording_ = true;
        resetPlayout_ = true;
    }
    if (processor_) processor_->ResetStatus();
    stopped_ = false;
    headsetMonitor_.InitMonitor();
}

void CAudioDeviceMgr::Stop() {
    headsetMonitor_.UninitMonitor();
    stopped_ = true;
    if (processor_ && processor_->IsRecording()) {
        resetPlayout_ = true;
    } else {
        delayStopTime_ = GetExactTickCount() + 5000;
    }
    if (processor_) processor_->EnableReleaseWhenCloseMic(false);
    resetRecording_ = true;
    statistics_->Stop();
}

void CAudioDeviceMgr::Reset() {
    OutputDebugInfo("CAudioDeviceMgr(%u): Reset.....", LogTag(this));
    if (!processor_) return;
    if (processor_->IsRecording()) resetRecording_ = true;
    if (processor_->IsPlaying()) resetPlayout_ = true;
}

void CAudioDeviceMgr::SetAudioProfile(AudioEngineFeature_t feature) {
    if (profile_.exchange(feature) == feature) return;
    statistics_->SetAudioProfile(feature);
    monitor_->SetAudioProfile(feature);
}

bool CAudioDeviceMgr::IsPlaying() { return processor_ && processor_->IsPlaying(); }
bool CAudioDeviceMgr::IsRecording() { return processor_ && processor_->IsRecording(); }
void CAudioDeviceMgr::SetSpeakerChanged(bool changed) {
    if (processor_) processor_->SetSpeakerChange(changed);
}
int CAudioDeviceMgr::GetAudioConfigFeature() { return processor_ ? processor_->GetAudioConfigFeature() : 0; }
void CAudioDeviceMgr::EnableReleaseWhenCloseMic(bool e) {
    if (processor_) processor_->EnableReleaseWhenCloseMic(e);
}
void CAudioDeviceMgr::EnableStereoPlayWhenHeadsetIn(bool e) {
    if (processor_) processor_->EnableStereoPlayWhenHeadsetIn(e);
}
bool CAudioDeviceMgr::IsStereoPlayWhenHeadsetInOn() { return processor_ && processor_->IsStereoPlayWhenHeadsetInOn(); }
void CAudioDeviceMgr::EnableStereoPlayWhenSoundPositionProcess(bool e) {
    if (processor_) processor_->EnableStereoPlayWhenSoundPositionProcess(e);
}
bool CAudioDeviceMgr::IsStereoPlayWhenSoundPositionPorcess() {
    return processor_ && processor_->IsStereoPlayWhenSoundPositionPorcess();
}
void CAudioDeviceMgr::SetFirstRecFlag(bool v) {
    if (processor_) processor_->SetFirstRecFlag(v);
}
bool CAudioDeviceMgr::IsFirstRec() { return processor_ && processor_->IsFirstRec(); }
void CAudioDeviceMgr::SetFirstPlayFlag(bool v) {
    if (processor_) processor_->SetFirstPlayFlag(v);
}
bool CAudioDeviceMgr::IsFirstPlay() { return processor_ && processor_->IsFirstPlay(); }
void CAudioDeviceMgr::SetInputActive(bool v) {
    if (processor_) processor_->SetInputActive(v);
}
bool CAudioDeviceMgr::IsInputActive() { return processor_ && processor_->IsInputActive(); }
void CAudioDeviceMgr::SetOutputActive(bool v) {
    if (processor_) processor_->SetOutputActive(v);
}
bool CAudioDeviceMgr::IsOutputActive() { return processor_ && processor_->IsOutputActive(); }
int CAudioDeviceMgr::GetOpenscrapreduction() {
    AudioAdaptationParam p;
    if (processor_) processor_->FindAdaptationParam(p);
    return p.openScraPreduction;
}
void CAudioDeviceMgr::OnBluetoothPlug(bool plugged) {
    if (listener_) listener_->OnBluetoothPlug(plugged);
}
void CAudioDeviceMgr::OnReceivePhoneCall(bool inCall) {
    if (listener_) listener_->OnReceivePhoneCall(inCall);
}
void CAudioDeviceMgr::SetLoudSpeakerOn(bool on) {
    if (listener_) listener_->SetLoudSpeakerOn(on);
}
bool CAudioDeviceMgr::GetLoudSpeakerOn() { return listener_ && listener_->GetLoudSpeakerOn(); }
bool CAudioDeviceMgr::isSystemLoudSpeakerOn() { return listener_ && listener_->isSystemLoudSpeakerOn(); }
bool CAudioDeviceMgr::CheckPhoneCallState() { return listener_ && listener_->GetPhoneCallState(); }
bool CAudioDeviceMgr::GetBluetoothConnectStatus() { return listener_ && listener_->GetBluetoothConnectStatus(); }
bool CAudioDeviceMgr::isBluetoothConnectedOnce() { return listener_ && listener_->isBluetoothConnectedOnce(); }
bool CAudioDeviceMgr::IsPlayBackEnabled() { return listener_ && listener_->IsPlayBackEnabled(); }
void CAudioDeviceMgr::StartRecordCallbackStatis(zqwebrtc::AudioFrame& frame, unsigned int) {
    statistics_->StartRecordCallbackStatis(frame);
}
void CAudioDeviceMgr::LogRecordOutEnergy(zqwebrtc::AudioFrame& frame) { statistics_->LogRecordOutEnergy(frame); }
void CAudioDeviceMgr::StartPlayCallbackStatis(zqwebrtc::AudioFrame& frame) {
    statistics_->StartPlayCallbackStatis(frame);
}

void CAudioDeviceMgr::SetAndroidAudioLayer(int layer) {
    OutputDebugInfo("CAudioDeviceMgr(%u) SetAndroidAudioLayer : %d", LogTag(this), layer);
    audioLayer_ = layer;
}

void CAudioDeviceMgr::HeadsetChangeProcess(bool in) { CAudioCore::Instance()->GetAudioNotifyMgr()->OnHeadsetPlug(in); }

bool CAudioDeviceMgr::CheckMessageValidation(uint32_t what) const {
    if (what > DoResumeOutputPlay) return false;
    if (what == DoInit) return state_.load() == IDLE;
    if (what == DoUnInit) return true;
    return state_.load() != IDLE;
}

bool CAudioDeviceMgr::ThreadFunc(void* obj) { return static_cast<CAudioDeviceMgr*>(obj)->ThreadProcess(); }

bool CAudioDeviceMgr::ThreadProcess() {
    while (!stop_.load()) {
        wakeEvent_->Wait(50);
        ++passes_;
        std::deque<std::unique_ptr<DeviceMsg>> local;
        {
            CriticalSectionScoped g(queueLock_.get());
            local.swap(queue_);
        }
        for (auto& msg : local) ProcessMessage(*msg);
        if (!isAudioDeviceInit_.load()) continue;
        CheckIfNeedResetPlayorRecord();
        if (!stopped_.load()) {
            if (processor_) processor_->Process(profile_.load());
            if (listener_) listener_->Process();
        }
        statistics_->CheckDeviceStatus();
    }
    OutputDebugInfo("CAudioDeviceMgr(%u): Thread finish.", LogTag(this));
    return false;
}

void CAudioDeviceMgr::ProcessMessage(const DeviceMsg& msg) {
    const State pre = state_.load();
    if (!CheckMessageValidation(msg.what)) {
        OutputDebugInfo("CAudioDeviceMgr(%u): invalid message state = %s, cmd = %s, payload = %d", LogTag(this),
                        StateString(pre), CmdString(msg.what), static_cast<int>(msg.payload));
        return;
    }
    AudioDeviceModule* device = device_.load();
    switch (msg.what) {
        case DoInit:
            InitAudioDevice();
            if (processor_) processor_->Init();
            state_ = INITIALIZED;
            OutputDebugInfo("CAudioDeviceMgr(%u): DoInit.", LogTag(this));
            break;
        case DoUnInit:
            UninitAudioDevice();
            state_ = IDLE;
            OutputDebugInfo("CAudioDeviceMgr(%u): DoUninit.", LogTag(this));
            break;
        case DoRecoverAudioMode:
            OutputDebugInfo("CAudioDeviceMgr DoRecoverAudioMode");
            break;
        case DoSetSpeakerVolume: {
            const uint32_t v = msg.payload;
            requestedSpeakerVolume_ = v;
            if (v == lastSpeakerVolume_) break;
            lastSpeakerVolume_ = v;
            if (!speakerVolumeAvailable_ || !device) break;
            uint32_t maxV = 0, minV = 0;
            device->MaxSpeakerVolume(&maxV);
            device->MinSpeakerVolume(&minV);
            if (v > maxV - minV) break;
            device->SetSpeakerVolume(minV + v);
            OutputDebugInfo("CAudioDeviceMgr(%u): DoSetSpeakerVolume: %d %d", LogTag(this), static_cast<int>(minV + v),
                            static_cast<int>(speakerVolumeRange_));
            break;
        }
        case DoSetPlayBackModeOn:
            if (listener_) listener_->EnablePlayBack(msg.payload != 0);
            break;
        case DoSetBuildInMicLocation: {
            requestedMicLocation_ = static_cast<int>(msg.payload);
            if (requestedMicLocation_ != appliedMicLocation_ && processor_ && processor_->IsRecording()) {
                appliedMicLocation_ = requestedMicLocation_;
                OutputDebugInfo("CAudioDeviceMgr(%u): DoSetBuildInMicLocation: %d", LogTag(this), appliedMicLocation_);
            }
            break;
        }
        case DoSetPlayBackVolume:
            if (device) device->SetPlayBackVolume(msg.payload);
            break;
        case DoFlushOutputBuffer:
            if (device) device->FlushOutputBuffer(msg.payload != 0);
            break;
        case DoPauseOutputBuffer:
            if (device) device->PauseOutputBuffer();
            OutputDebugInfo("CAudioDeviceMgr(%u): pause output buffer.", LogTag(this));
            break;
        case DoPauseInputBuffer:
            if (device) device->PauseInputBuffer();
            break;
        case DoResumeOutputPlay:
            if (device) device->ResumeOutputPlay();
            OutputDebugInfo("CAudioDeviceMgr(%u): resume outupt play.", LogTag(this));
            break;
    }
    OutputDebugInfo("CAudioDeviceMgr(%u): valid message pre_state = %s, state = %s, cmd = %s, payload = %d",
                    LogTag(this), StateString(pre), StateString(state_.load()), CmdString(msg.what),
                    static_cast<int>(msg.payload));
}

void CAudioDeviceMgr::InitAudioDevice() {
    const uint32_t t0 = GetExactTickCount();
    AudioDeviceModule* device = zqwebrtc::AudioDeviceModuleImpl::Create(1, layer_);
    if (!device) return;
    isAudioDeviceInit_ = true;
    device->AddRef();
    device->RegisterAudioCallback(transport_);
    device->SetAudioDeviceNotify(notify_);
    {
        std::lock_guard<std::mutex> g(deviceLock_);
        device_.store(device);
    }
    if (device->Init() != 0) return;
    const uint32_t t1 = GetExactTickCount();
    device->InitSpeaker();
    device->InitMicrophone();
    device->SetPlayoutDevice(static_cast<uint16_t>(0));
    device->SetRecordingDevice(static_cast<uint16_t>(0));
    const uint32_t t2 = GetExactTickCount();
    bool available = false;
    device->SpeakerVolumeIsAvailable(&available);
    speakerVolumeAvailable_ = available;
    uint32_t maxV = 0, minV = 0;
    device->MaxSpeakerVolume(&maxV);
    device->MinSpeakerVolume(&minV);
    speakerVolumeRange_ = maxV > minV ? maxV - minV : 0;
    requestedSpeakerVolume_ = 0;
    lastSpeakerVolume_ = 0;
    const uint32_t now = GetExactTickCount();
    OutputDebugInfo(
        "CAudioDeviceMgr(%u)::InitAudioDevice interval2=%d, interval1=%d, interval0=%d, "
        "speaker_vol_range=%d, speaker_vol=%d, m_isAudioDeviceInit=%d",
        LogTag(this), static_cast<int>(now - t2), static_cast<int>(now - t1), static_cast<int>(now - t0),
        static_cast<int>(speakerVolumeRange_), static_cast<int>(requestedSpeakerVolume_),
        isAudioDeviceInit_.load() ? 1 : 0);
}

void CAudioDeviceMgr::UninitAudioDevice() {
    OutputDebugInfo("CAudioDeviceMgr(%u):: UninitAudioDevice..", LogTag(this));
    AudioDeviceModule* device = device_.load();
    if (device) {
        device->StopPlayout();
        device->StopRecording();
        device->Terminate();
        device->RegisterEventObserver(nullptr);
        device->RegisterAudioCallback(nullptr);
        {
            std::lock_guard<std::mutex> g(deviceLock_);
            device_.store(nullptr);
        }
        device->Release();
    }
    isAudioDeviceInit_ = false;
}

void CAudioDeviceMgr::CheckIfNeedResetPlayorRecord() {
    if (resetRecording_.exchange(false)) {
        if (processor_) processor_->StopRecording();
        OutputDebugInfo("CAudioDeviceMgr(%u): CheckIfNeedResetPlayorRecord reset recording.", LogTag(this));
    }
    if (resetPlayout_.exchange(false)) {
        if (processor_) processor_->StopPlayout();
        OutputDebugInfo("CAudioDeviceMgr(%u): CheckIfNeedResetPlayorRecord reset playout.", LogTag(this));
    }
    const uint32_t stopAt = delayStopTime_.load();
    const uint32_t now = GetExactTickCount();
    if (stopped_.load() && processor_ && processor_->IsPlaying() && stopAt != 0 && now > stopAt) {
        processor_->StopPlayout();
        OutputDebugInfo("CAudioDeviceMgr(%u): delay stop playout: now=%u, delay_time=%u", LogTag(this), now, stopAt);
        delayStopTime_ = 0;
    }
}

void CAudioDeviceMgr::ReleaseDeviceMgrThread() {
    const uint32_t t0 = GetExactTickCount();
    int sleeps = 0;
    if (thread_) {
        // The thread releases the device when it handles the posted DoUnInit.
        while (isAudioDeviceInit_.load()) {
            SleepMs(2);
            ++sleeps;
        }
        stop_ = true;
        wakeEvent_->Set();
        thread_->Stop();
        thread_.reset();
    }
    if (isAudioDeviceInit_.load()) UninitAudioDevice();
    OutputDebugInfo("CAudioDeviceMgr(%u): release thread. sleep_count=%d, release_time=%d, m_isAudioDeviceInit=%d",
                    LogTag(this), sleeps, static_cast<int>(GetExactTickCount() - t0),
                    isAudioDeviceInit_.load() ? 1 : 0);
}
