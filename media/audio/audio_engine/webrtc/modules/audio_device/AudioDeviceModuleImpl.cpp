#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModuleImpl.h"

#include "media/audio/audio_engine/webrtc/modules/audio_device/dummy/AudioDeviceDummy.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceUtilityMac.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/CAudioDeviceAuOSX.h"

extern "C" void WebRtcSpl_Init(void);

namespace zqwebrtc {

#define CHECK_INITIALIZED() \
    if (!initialized_) return -1
#define CHECK_INITIALIZED_BOOL() \
    if (!initialized_) return false
// Getters read into a local preset value and copy it out only on success.
#define GETTER(Type, call, out)                        \
    CHECK_INITIALIZED();                               \
    Type value{};                                      \
    if (ptrAudioDevice_->call(value) == -1) return -1; \
    *(out) = value;                                    \
    return 0

AudioDeviceModule* CreateAudioDeviceModule(int32_t id, AudioDeviceModule::AudioLayer layer) {
    return AudioDeviceModuleImpl::Create(id, layer);
}

AudioDeviceModule* AudioDeviceModuleImpl::Create(int32_t id, AudioLayer audioLayer) {
    auto* module = new RefCountImpl(id, audioLayer);
    module->CheckPlatform();
    if (module->CreatePlatformSpecificObjects() == -1) {
        delete module;
        return nullptr;
    }
    module->AttachAudioBuffer();
    WebRtcSpl_Init();
    return module;
}

AudioDeviceModuleImpl::AudioDeviceModuleImpl(int32_t id, AudioLayer audioLayer)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      critSectEventCb_(CriticalSectionWrapper::CreateCriticalSection()),
      critSectAudioCb_(CriticalSectionWrapper::CreateCriticalSection()),
      id_(id),
      platformAudioLayer_(audioLayer),
      lastProcessTime_(AudioDeviceUtility::GetTimeInMS()) {}

AudioDeviceModuleImpl::~AudioDeviceModuleImpl() {
    ptrAudioDevice_.reset();
    ptrAudioDeviceUtility_.reset();
}

int32_t AudioDeviceModuleImpl::CheckPlatform() {
    platformType_ = 4;  // this desktop platform
    return 0;
}

int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects() {
    switch (platformAudioLayer_) {
        case kDummyAudio:
            ptrAudioDevice_.reset(new AudioDeviceDummy(id_));
            ptrAudioDeviceUtility_.reset(new AudioDeviceUtilityDummy(id_));
            return 0;
        case kMacosVOIPAudio:
            ptrAudioDevice_.reset(new CAudioDeviceAuOSX(id_));
            ptrAudioDeviceUtility_.reset(new AudioDeviceUtilityMac(id_));
            WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, id_, "Mac OS X CAudioDeviceAuOSX will be utilized");
            return 0;
        case kMacosDefaultAudio:
            ptrAudioDevice_.reset(new AudioDeviceMac(id_));
            ptrAudioDeviceUtility_.reset(new AudioDeviceUtilityMac(id_));
            WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, id_, "Mac OS X AudioDeviceMac will be utilized");
            return 0;
        case kPlatformDefaultAudio:
        case kWindowsWaveAudio:
        case kWindowsCoreAudio:
        case kLinuxAlsaAudio:
            break;
        default:
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, id_, "output: INVALID");
            break;
    }
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, id_,
                 "unable to create the platform specific audio device implementation");
    return -1;
}

int32_t AudioDeviceModuleImpl::AttachAudioBuffer() {
    audioDeviceBuffer_.SetId(static_cast<uint32_t>(id_));
    ptrAudioDevice_->AttachAudioBuffer(&audioDeviceBuffer_);
    return 0;
}

int64_t AudioDeviceModuleImpl::TimeUntilNextProcess() {
    uint32_t now = AudioDeviceUtility::GetTimeInMS();
    return static_cast<int32_t>(1000 - (now - lastProcessTime_));
}

int32_t AudioDeviceModuleImpl::Process() {
    lastProcessTime_ = AudioDeviceUtility::GetTimeInMS();
    struct Check {
        bool (AudioDeviceGeneric::*query)() const;
        void (AudioDeviceGeneric::*clear)();
        bool warning;
        int code;
        const char* text;
    } checks[] = {
        {&AudioDeviceGeneric::PlayoutWarning, &AudioDeviceGeneric::ClearPlayoutWarning, true,
         AudioDeviceObserver::kPlayoutWarning, "=> OnWarningIsReported(kPlayoutWarning)"},
        {&AudioDeviceGeneric::PlayoutError, &AudioDeviceGeneric::ClearPlayoutError, false,
         AudioDeviceObserver::kPlayoutError, "=> OnErrorIsReported(kPlayoutError)"},
        {&AudioDeviceGeneric::RecordingWarning, &AudioDeviceGeneric::ClearRecordingWarning, true,
         AudioDeviceObserver::kRecordingWarning, "=> OnWarningIsReported(kRecordingWarning)"},
        {&AudioDeviceGeneric::RecordingError, &AudioDeviceGeneric::ClearRecordingError, false,
         AudioDeviceObserver::kRecordingError, "=> OnErrorIsReported(kRecordingError)"},
    };
    for (const auto& c : checks) {
        if (!(ptrAudioDevice_.get()->*c.query)()) continue;
        {
            CriticalSectionScoped lock(critSectEventCb_.get());
            if (ptrCbAudioDeviceObserver_) {
                WEBRTC_TRACE(c.warning ? kTraceWarning : kTraceError, kTraceAudioDevice, id_, "%s", c.text);
                if (c.warning)
                    ptrCbAudioDeviceObserver_->OnWarningIsReported(
                        static_cast<AudioDeviceObserver::WarningCode>(c.code));
                else
                    ptrCbAudioDeviceObserver_->OnErrorIsReported(static_cast<AudioDeviceObserver::ErrorCode>(c.code));
            }
        }
        (ptrAudioDevice_.get()->*c.clear)();
    }
    return 0;
}

int32_t AudioDeviceModuleImpl::ActiveAudioLayer(AudioLayer* audioLayer) const {
    AudioLayer layer{};
    if (ptrAudioDevice_->ActiveAudioLayer(layer) == -1) return -1;
    *audioLayer = layer;
    return 0;
}

int32_t AudioDeviceModuleImpl::RegisterEventObserver(AudioDeviceObserver* eventCallback) {
    CriticalSectionScoped lock(critSectEventCb_.get());
    ptrCbAudioDeviceObserver_ = eventCallback;
    return 0;
}

int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* audioCallback) {
    CriticalSectionScoped lock(critSectAudioCb_.get());
    audioDeviceBuffer_.RegisterAudioCallback(audioCallback);
    return 0;
}

int32_t AudioDeviceModuleImpl::Init() {
    if (initialized_) return 0;
    if (!ptrAudioDeviceUtility_ || !ptrAudioDevice_) return -1;
    ptrAudioDeviceUtility_->Init();
    if (ptrAudioDevice_->Init() == -1) return -1;
    initialized_ = true;
    return 0;
}

int32_t AudioDeviceModuleImpl::Terminate() {
    if (!initialized_) return 0;
    if (ptrAudioDevice_->Terminate() == -1) return -1;
    initialized_ = false;
    return 0;
}

int16_t AudioDeviceModuleImpl::PlayoutDevices() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->PlayoutDevices();
}

int16_t AudioDeviceModuleImpl::RecordingDevices() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->RecordingDevices();
}

int32_t AudioDeviceModuleImpl::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
    CHECK_INITIALIZED();
    if (!name) {
        lastError_ = 1;
        return -1;
    }
    return ptrAudioDevice_->PlayoutDeviceName(index, name, guid) == -1 ? -1 : 0;
}

int32_t AudioDeviceModuleImpl::RecordingDeviceName(uint16_t index, char* name, char* guid) {
    CHECK_INITIALIZED();
    if (!name) {
        lastError_ = 1;
        return -1;
    }
    return ptrAudioDevice_->RecordingDeviceName(index, name, guid) == -1 ? -1 : 0;
}

void AudioDeviceModuleImpl::FlushOutputBuffer(bool flag) {
    if (initialized_ && ptrAudioDeviceUtility_ && ptrAudioDevice_) ptrAudioDevice_->FlushOutputBuffer(flag);
}
void AudioDeviceModuleImpl::PauseOutputBuffer() {
    if (initialized_ && ptrAudioDeviceUtility_ && ptrAudioDevice_) ptrAudioDevice_->PauseOutputBuffer();
}
void AudioDeviceModuleImpl::ResumeOutputPlay() {
    if (initialized_ && ptrAudioDeviceUtility_ && ptrAudioDevice_) ptrAudioDevice_->ResumeOutputPlay();
}
void AudioDeviceModuleImpl::PauseInputBuffer() {
    if (initialized_ && ptrAudioDeviceUtility_ && ptrAudioDevice_) ptrAudioDevice_->PauseInputBuffer();
}

int32_t AudioDeviceModuleImpl::SetPlayoutDevice(uint16_t index) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetPlayoutDevice(index);
}
int32_t AudioDeviceModuleImpl::SetPlayoutDevice(WindowsDeviceType device) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetPlayoutDevice(device);
}
int32_t AudioDeviceModuleImpl::SetRecordingDevice(uint16_t index) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetRecordingDevice(index);
}
int32_t AudioDeviceModuleImpl::SetRecordingDevice(WindowsDeviceType device) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetRecordingDevice(device);
}
bool AudioDeviceModuleImpl::SetPlayBackVolume(uint32_t volume) {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->SetPlayBackVolume(volume);
}
int32_t AudioDeviceModuleImpl::PlayoutIsAvailable(bool* available) { GETTER(bool, PlayoutIsAvailable, available); }
int32_t AudioDeviceModuleImpl::InitPlayout() {
    CHECK_INITIALIZED();
    audioDeviceBuffer_.InitPlayout();
    return ptrAudioDevice_->InitPlayout();
}
bool AudioDeviceModuleImpl::PlayoutIsInitialized() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->PlayoutIsInitialized();
}
int32_t AudioDeviceModuleImpl::RecordingIsAvailable(bool* available) { GETTER(bool, RecordingIsAvailable, available); }
int32_t AudioDeviceModuleImpl::InitRecording() {
    CHECK_INITIALIZED();
    audioDeviceBuffer_.InitRecording();
    return ptrAudioDevice_->InitRecording();
}
bool AudioDeviceModuleImpl::RecordingIsInitialized() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->RecordingIsInitialized();
}
int32_t AudioDeviceModuleImpl::StartPlayout() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->StartPlayout();
}
int32_t AudioDeviceModuleImpl::StopPlayout() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->StopPlayout();
}
bool AudioDeviceModuleImpl::Playing() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->Playing();
}
int32_t AudioDeviceModuleImpl::StartRecording() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->StartRecording();
}
int32_t AudioDeviceModuleImpl::StopRecording() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->StopRecording();
}
bool AudioDeviceModuleImpl::Recording() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->Recording();
}
int32_t AudioDeviceModuleImpl::SetAGC(bool enable) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetAGC(enable);
}
bool AudioDeviceModuleImpl::AGC() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->AGC();
}
int32_t AudioDeviceModuleImpl::SetWaveOutVolume(uint16_t left, uint16_t right) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetWaveOutVolume(left, right);
}
int32_t AudioDeviceModuleImpl::WaveOutVolume(uint16_t* left, uint16_t* right) const {
    CHECK_INITIALIZED();
    uint16_t l = 0, r = 0;
    if (ptrAudioDevice_->WaveOutVolume(l, r) == -1) return -1;
    *left = l;
    *right = r;
    return 0;
}
int32_t AudioDeviceModuleImpl::InitSpeaker() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->InitSpeaker();
}
bool AudioDeviceModuleImpl::SpeakerIsInitialized() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->SpeakerIsInitialized();
}
int32_t AudioDeviceModuleImpl::InitMicrophone() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->InitMicrophone();
}
bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->MicrophoneIsInitialized();
}
int32_t AudioDeviceModuleImpl::SpeakerVolumeIsAvailable(bool* available) {
    GETTER(bool, SpeakerVolumeIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetSpeakerVolume(uint32_t volume) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetSpeakerVolume(volume);
}
int32_t AudioDeviceModuleImpl::SpeakerVolume(uint32_t* volume) const { GETTER(uint32_t, SpeakerVolume, volume); }
int32_t AudioDeviceModuleImpl::MaxSpeakerVolume(uint32_t* maxVolume) const {
    GETTER(uint32_t, MaxSpeakerVolume, maxVolume);
}
int32_t AudioDeviceModuleImpl::MinSpeakerVolume(uint32_t* minVolume) const {
    GETTER(uint32_t, MinSpeakerVolume, minVolume);
}
int32_t AudioDeviceModuleImpl::SpeakerVolumeStepSize(uint16_t* stepSize) const {
    CHECK_INITIALIZED();
    uint16_t value = 0;
    if (ptrAudioDevice_->SpeakerVolumeStepSize(value) == -1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the speaker-volume step size");
        return -1;
    }
    *stepSize = value;
    return 0;
}
int32_t AudioDeviceModuleImpl::MicrophoneVolumeIsAvailable(bool* available) {
    GETTER(bool, MicrophoneVolumeIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneVolume(uint32_t volume) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetMicrophoneVolume(volume);
}
int32_t AudioDeviceModuleImpl::MicrophoneVolume(uint32_t* volume) const { GETTER(uint32_t, MicrophoneVolume, volume); }
int32_t AudioDeviceModuleImpl::MaxMicrophoneVolume(uint32_t* maxVolume) const {
    GETTER(uint32_t, MaxMicrophoneVolume, maxVolume);
}
int32_t AudioDeviceModuleImpl::MinMicrophoneVolume(uint32_t* minVolume) const {
    GETTER(uint32_t, MinMicrophoneVolume, minVolume);
}
int32_t AudioDeviceModuleImpl::MicrophoneVolumeStepSize(uint16_t* stepSize) const {
    GETTER(uint16_t, MicrophoneVolumeStepSize, stepSize);
}
int32_t AudioDeviceModuleImpl::SpeakerMuteIsAvailable(bool* available) {
    GETTER(bool, SpeakerMuteIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetSpeakerMute(bool enable) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetSpeakerMute(enable);
}
int32_t AudioDeviceModuleImpl::SpeakerMute(bool* enabled) const { GETTER(bool, SpeakerMute, enabled); }
int32_t AudioDeviceModuleImpl::MicrophoneMuteIsAvailable(bool* available) {
    GETTER(bool, MicrophoneMuteIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneMute(bool enable) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetMicrophoneMute(enable);
}
int32_t AudioDeviceModuleImpl::MicrophoneMute(bool* enabled) const { GETTER(bool, MicrophoneMute, enabled); }
int32_t AudioDeviceModuleImpl::MicrophoneBoostIsAvailable(bool* available) {
    GETTER(bool, MicrophoneBoostIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetMicrophoneBoost(bool enable) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetMicrophoneBoost(enable);
}
int32_t AudioDeviceModuleImpl::MicrophoneBoost(bool* enabled) const { GETTER(bool, MicrophoneBoost, enabled); }
int32_t AudioDeviceModuleImpl::StereoPlayoutIsAvailable(bool* available) const {
    GETTER(bool, StereoPlayoutIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable) {
    CHECK_INITIALIZED();
    if (ptrAudioDevice_->PlayoutIsInitialized()) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_,
                     "unable to set stereo mode while playing side is initialized");
        return -1;
    }
    if (ptrAudioDevice_->SetStereoPlayout(enable) == -1) return -1;
    audioDeviceBuffer_.SetPlayoutChannels(enable ? 2 : 1);
    return 0;
}
int32_t AudioDeviceModuleImpl::StereoPlayout(bool* enabled) const { GETTER(bool, StereoPlayout, enabled); }
int32_t AudioDeviceModuleImpl::StereoRecordingIsAvailable(bool* available) const {
    GETTER(bool, StereoRecordingIsAvailable, available);
}
int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable) {
    CHECK_INITIALIZED();
    if (ptrAudioDevice_->RecordingIsInitialized()) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "recording in stereo is not supported");
        return -1;
    }
    if (ptrAudioDevice_->SetStereoRecording(enable) == -1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "failed to enable stereo recording");
        return -1;
    }
    audioDeviceBuffer_.SetRecordingChannels(enable ? 2 : 1);
    return 0;
}
int32_t AudioDeviceModuleImpl::StereoRecording(bool* enabled) const { GETTER(bool, StereoRecording, enabled); }
int32_t AudioDeviceModuleImpl::SetRecordingChannel(ChannelType channel) {
    CHECK_INITIALIZED();
    bool stereo = false;
    if (ptrAudioDevice_->StereoRecording(stereo) == -1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "recording in stereo is not supported");
        return -1;
    }
    return audioDeviceBuffer_.SetRecordingChannel(static_cast<AudioDeviceBuffer::ChannelType>(channel));
}
int32_t AudioDeviceModuleImpl::RecordingChannel(ChannelType* channel) const {
    CHECK_INITIALIZED();
    AudioDeviceBuffer::ChannelType c = AudioDeviceBuffer::kChannelBoth;
    audioDeviceBuffer_.RecordingChannel(c);
    *channel = static_cast<ChannelType>(c);
    return 0;
}
int32_t AudioDeviceModuleImpl::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
    CHECK_INITIALIZED();
    if (ptrAudioDevice_->PlayoutIsInitialized()) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_,
                     "unable to modify the playout buffer while playing side is initialized");
        return -1;
    }
    if (type == kFixedBufferSize && (sizeMS < 10 || sizeMS > 250)) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "size parameter is out of range");
        return -1;
    }
    int32_t ret = ptrAudioDevice_->SetPlayoutBuffer(type, sizeMS);
    if (ret == -1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "failed to set the playout buffer (error: %d)", LastError());
    }
    return ret;
}
int32_t AudioDeviceModuleImpl::PlayoutBuffer(BufferType* type, uint16_t* sizeMS) const {
    CHECK_INITIALIZED();
    BufferType t = kFixedBufferSize;
    uint16_t s = 0;
    if (ptrAudioDevice_->PlayoutBuffer(t, s) == -1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the buffer type and size");
        return -1;
    }
    *type = t;
    *sizeMS = s;
    return 0;
}
namespace {
int32_t tracedGetter(int32_t id, int32_t result, const char* text) {
    if (result == -1) WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id, "%s", text);
    return result == -1 ? -1 : 0;
}
}  // namespace
int32_t AudioDeviceModuleImpl::PlayoutDelay(uint16_t* delayMS) const {
    CHECK_INITIALIZED();
    uint16_t v = 0;
    if (tracedGetter(id_, ptrAudioDevice_->PlayoutDelay(v), "failed to retrieve the playout delay") == -1) return -1;
    *delayMS = v;
    return 0;
}
int32_t AudioDeviceModuleImpl::RecordingDelay(uint16_t* delayMS) const {
    CHECK_INITIALIZED();
    uint16_t v = 0;
    if (tracedGetter(id_, ptrAudioDevice_->RecordingDelay(v), "failed to retrieve the recording delay") == -1)
        return -1;
    *delayMS = v;
    return 0;
}
int32_t AudioDeviceModuleImpl::CPULoad(uint16_t* load) const {
    CHECK_INITIALIZED();
    uint16_t v = 0;
    if (tracedGetter(id_, ptrAudioDevice_->CPULoad(v), "failed to retrieve the CPU load") == -1) return -1;
    *load = v;
    return 0;
}
int32_t AudioDeviceModuleImpl::StartRawOutputFileRecording(const char* fileName) {
    CHECK_INITIALIZED();
    if (!fileName) return -1;
    return audioDeviceBuffer_.StartOutputFileRecording(fileName);
}
int32_t AudioDeviceModuleImpl::StopRawOutputFileRecording() {
    CHECK_INITIALIZED();
    return audioDeviceBuffer_.StopOutputFileRecording();
}
int32_t AudioDeviceModuleImpl::StartRawInputFileRecording(const char* fileName) {
    CHECK_INITIALIZED();
    if (!fileName) return -1;
    return audioDeviceBuffer_.StartInputFileRecording(fileName);
}
int32_t AudioDeviceModuleImpl::StopRawInputFileRecording() {
    CHECK_INITIALIZED();
    return audioDeviceBuffer_.StopInputFileRecording();
}
int32_t AudioDeviceModuleImpl::SetRecordingSampleRate(uint32_t samplesPerSec) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetRecordingSampleRate(samplesPerSec) == 0 ? 0 : -1;
}
int32_t AudioDeviceModuleImpl::RecordingSampleRate(uint32_t* samplesPerSec) const {
    CHECK_INITIALIZED();
    *samplesPerSec = audioDeviceBuffer_.RecordingSampleRate();
    return 0;
}
int32_t AudioDeviceModuleImpl::SetPlayoutSampleRate(uint32_t samplesPerSec) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetPlayoutSampleRate(samplesPerSec) == 0 ? 0 : -1;
}
int32_t AudioDeviceModuleImpl::PlayoutSampleRate(uint32_t* samplesPerSec) const {
    CHECK_INITIALIZED();
    *samplesPerSec = audioDeviceBuffer_.PlayoutSampleRate();
    return 0;
}
int32_t AudioDeviceModuleImpl::SetPlayoutChannel(uint32_t channels) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetPlayoutChannel(channels) == 0 ? 0 : -1;
}
int32_t AudioDeviceModuleImpl::ResetAudioDevice() {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->ResetAudioDevice() == -1 ? -1 : 0;
}
int32_t AudioDeviceModuleImpl::SetLoudspeakerStatus(bool enable) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->SetLoudspeakerStatus(enable) == 0 ? 0 : -1;
}
int32_t AudioDeviceModuleImpl::GetLoudspeakerStatus(bool* enabled) const {
    CHECK_INITIALIZED();
    bool v = false;
    if (ptrAudioDevice_->GetLoudspeakerStatus(v) != 0) return -1;
    *enabled = v;
    return 0;
}
int32_t AudioDeviceModuleImpl::GetDeviceVolume(int* volume) const {
    CHECK_INITIALIZED();
    int v = 0;
    if (ptrAudioDevice_->GetDeviceVolume(v) != 0) return -1;
    *volume = v;
    return 0;
}
bool AudioDeviceModuleImpl::BuiltInAECIsAvailable() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->BuiltInAECIsAvailable();
}
int32_t AudioDeviceModuleImpl::EnableBuiltInAEC(bool enable) {
    CHECK_INITIALIZED();
    return ptrAudioDevice_->EnableBuiltInAEC(enable);
}
bool AudioDeviceModuleImpl::BuiltInAECIsEnabled() const {
    CHECK_INITIALIZED_BOOL();
    return ptrAudioDevice_->BuiltInAECIsEnabled();
}
void AudioDeviceModuleImpl::SetAudioDeviceNotify(IAudioDeviceNotify* notify) {
    if (ptrAudioDevice_) ptrAudioDevice_->SetAudioDeviceNotify(notify);
}
bool AudioDeviceModuleImpl::SetPlayBackModeOn(bool on) {
    CHECK_INITIALIZED_BOOL();
    audioDeviceBuffer_.SetPlayBackModeOn(on);
    ptrAudioDevice_->SetPlayBackModeOn(on);
    return true;
}
int32_t AudioDeviceModuleImpl::GetRecordingCount() const {
    if (!initialized_) return 0;
    return ptrAudioDevice_->GetRecordingCount();
}
int32_t AudioDeviceModuleImpl::GetPlayingCount() const {
    if (!initialized_) return 0;
    return ptrAudioDevice_->GetPlayingCount();
}

}  // namespace zqwebrtc
