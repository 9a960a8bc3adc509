#pragma once
// The engine's handle on the sound hardware: a reference-counted module that
// picks a back end by audio layer and forwards to it once initialised.

#include <cstdint>

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceDefines.h"

namespace zqwebrtc {

// A module driven by a periodic check.
class Module {
public:
    virtual int64_t TimeUntilNextProcess() = 0;
    virtual int32_t Process() = 0;

protected:
    virtual ~Module() = default;
};

class RefCountedModule : public Module {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
};

class AudioDeviceModule : public RefCountedModule {
public:
    enum AudioLayer : int {
        kPlatformDefaultAudio = 0,
        kWindowsWaveAudio = 1,
        kWindowsCoreAudio = 2,
        kLinuxAlsaAudio = 3,
        kDummyAudio = 6,
        kMacosDefaultAudio = 9,
        kMacosVOIPAudio = 10,
    };
    enum WindowsDeviceType { kDefaultCommunicationDevice = -1, kDefaultDevice = -2 };
    enum BufferType { kFixedBufferSize = 0, kAdaptiveBufferSize = 1 };
    enum ChannelType { kChannelLeft = 0, kChannelRight = 1, kChannelBoth = 2 };

    virtual int32_t ActiveAudioLayer(AudioLayer* audioLayer) const = 0;
    virtual int32_t LastError() const = 0;
    virtual int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) = 0;
    virtual int32_t RegisterAudioCallback(AudioTransport* audioCallback) = 0;
    virtual int32_t Init() = 0;
    virtual int32_t Terminate() = 0;
    virtual bool Initialized() const = 0;
    virtual int16_t PlayoutDevices() = 0;
    virtual int16_t RecordingDevices() = 0;
    virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual void FlushOutputBuffer(bool flag) = 0;
    virtual void PauseOutputBuffer() = 0;
    virtual void ResumeOutputPlay() = 0;
    virtual void PauseInputBuffer() = 0;
    virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
    virtual int32_t SetPlayoutDevice(WindowsDeviceType device) = 0;
    virtual int32_t SetRecordingDevice(uint16_t index) = 0;
    virtual int32_t SetRecordingDevice(WindowsDeviceType device) = 0;
    virtual bool SetPlayBackVolume(uint32_t volume) = 0;
    virtual int32_t PlayoutIsAvailable(bool* available) = 0;
    virtual int32_t InitPlayout() = 0;
    virtual bool PlayoutIsInitialized() const = 0;
    virtual int32_t RecordingIsAvailable(bool* available) = 0;
    virtual int32_t InitRecording() = 0;
    virtual bool RecordingIsInitialized() const = 0;
    virtual int32_t StartPlayout() = 0;
    virtual int32_t StopPlayout() = 0;
    virtual bool Playing() const = 0;
    virtual int32_t StartRecording() = 0;
    virtual int32_t StopRecording() = 0;
    virtual bool Recording() const = 0;
    virtual int32_t SetAGC(bool enable) = 0;
    virtual bool AGC() const = 0;
    virtual int32_t SetWaveOutVolume(uint16_t left, uint16_t right) = 0;
    virtual int32_t WaveOutVolume(uint16_t* left, uint16_t* right) const = 0;
    virtual int32_t InitSpeaker() = 0;
    virtual bool SpeakerIsInitialized() const = 0;
    virtual int32_t InitMicrophone() = 0;
    virtual bool MicrophoneIsInitialized() const = 0;
    virtual int32_t SpeakerVolumeIsAvailable(bool* available) = 0;
    virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
    virtual int32_t SpeakerVolume(uint32_t* volume) const = 0;
    virtual int32_t MaxSpeakerVolume(uint32_t* maxVolume) const = 0;
    virtual int32_t MinSpeakerVolume(uint32_t* minVolume) const = 0;
    virtual int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const = 0;
    virtual int32_t MicrophoneVolumeIsAvailable(bool* available) = 0;
    virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
    virtual int32_t MicrophoneVolume(uint32_t* volume) const = 0;
    virtual int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const = 0;
    virtual int32_t MinMicrophoneVolume(uint32_t* minVolume) const = 0;
    virtual int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const = 0;
    virtual int32_t SpeakerMuteIsAvailable(bool* available) = 0;
    virtual int32_t SetSpeakerMute(bool enable) = 0;
    virtual int32_t SpeakerMute(bool* enabled) const = 0;
    virtual int32_t MicrophoneMuteIsAvailable(bool* available) = 0;
    virtual int32_t SetMicrophoneMute(bool enable) = 0;
    virtual int32_t MicrophoneMute(bool* enabled) const = 0;
    virtual int32_t MicrophoneBoostIsAvailable(bool* available) = 0;
    virtual int32_t SetMicrophoneBoost(bool enable) = 0;
    virtual int32_t MicrophoneBoost(bool* enabled) const = 0;
    virtual int32_t StereoPlayoutIsAvailable(bool* available) const = 0;
    virtual int32_t SetStereoPlayout(bool enable) = 0;
    virtual int32_t StereoPlayout(bool* enabled) const = 0;
    virtual int32_t StereoRecordingIsAvailable(bool* available) const = 0;
    virtual int32_t SetStereoRecording(bool enable) = 0;
    virtual int32_t StereoRecording(bool* enabled) const = 0;
    virtual int32_t SetRecordingChannel(ChannelType channel) = 0;
    virtual int32_t RecordingChannel(ChannelType* channel) const = 0;
    virtual int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) = 0;
    virtual int32_t PlayoutBuffer(BufferType* type, uint16_t* sizeMS) const = 0;
    virtual int32_t PlayoutDelay(uint16_t* delayMS) const = 0;
    virtual int32_t RecordingDelay(uint16_t* delayMS) const = 0;
    virtual int32_t CPULoad(uint16_t* load) const = 0;
    virtual int32_t StartRawOutputFileRecording(const char* fileName) = 0;
    virtual int32_t StopRawOutputFileRecording() = 0;
    virtual int32_t StartRawInputFileRecording(const char* fileName) = 0;
    virtual int32_t StopRawInputFileRecording() = 0;
    virtual int32_t SetRecordingSampleRate(uint32_t samplesPerSec) = 0;
    virtual int32_t RecordingSampleRate(uint32_t* samplesPerSec) const = 0;
    virtual int32_t SetPlayoutSampleRate(uint32_t samplesPerSec) = 0;
    virtual int32_t PlayoutSampleRate(uint32_t* samplesPerSec) const = 0;
    virtual int32_t SetPlayoutChannel(uint32_t channels) = 0;
    virtual int32_t ResetAudioDevice() = 0;
    virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
    virtual int32_t GetLoudspeakerStatus(bool* enabled) const = 0;
    virtual int32_t GetDeviceVolume(int* volume) const = 0;
    virtual bool BuiltInAECIsAvailable() const = 0;
    virtual int32_t EnableBuiltInAEC(bool enable) = 0;
    virtual bool BuiltInAECIsEnabled() const = 0;
    virtual void SetAudioDeviceNotify(IAudioDeviceNotify* notify) = 0;
    virtual bool SetPlayBackModeOn(bool on) = 0;
    virtual int32_t GetRecordingCount() const = 0;
    virtual int32_t GetPlayingCount() const = 0;

protected:
    virtual ~AudioDeviceModule() = default;
};

}  // namespace zqwebrtc
