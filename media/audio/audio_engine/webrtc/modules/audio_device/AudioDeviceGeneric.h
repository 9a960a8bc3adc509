#pragma once
// The back-end interface of the device module. Operations a back end does not
// support keep the defaults below (traced where the platform has no such
// facility).

#include <cstdint>

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceBuffer.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceModule.h"

namespace zqwebrtc {

class AudioDeviceGeneric {
public:
    using AudioLayer = AudioDeviceModule::AudioLayer;
    using WindowsDeviceType = AudioDeviceModule::WindowsDeviceType;
    using BufferType = AudioDeviceModule::BufferType;

    virtual int32_t ActiveAudioLayer(AudioLayer& audioLayer) const = 0;
    virtual int32_t Init() = 0;
    virtual int32_t Terminate() = 0;
    virtual bool Initialized() const = 0;
    virtual int16_t PlayoutDevices() = 0;
    virtual int16_t RecordingDevices() = 0;
    virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
    virtual int32_t SetPlayoutDevice(WindowsDeviceType device) = 0;
    virtual int32_t SetRecordingDevice(uint16_t index) = 0;
    virtual int32_t SetRecordingDevice(WindowsDeviceType device) = 0;
    virtual int32_t PlayoutIsAvailable(bool& available) = 0;
    virtual int32_t InitPlayout() = 0;
    virtual bool PlayoutIsInitialized() const = 0;
    virtual int32_t RecordingIsAvailable(bool& available) = 0;
    virtual int32_t InitRecording() = 0;
    virtual bool RecordingIsInitialized() const = 0;
    virtual void FlushOutputBuffer(bool) {}
    virtual void PauseOutputBuffer() {}
    virtual void ResumeOutputPlay() {}
    virtual void PauseInputBuffer() {}
    virtual int32_t StartPlayout() = 0;
    virtual int32_t StopPlayout() = 0;
    virtual bool Playing() const = 0;
    virtual int32_t StartRecording() = 0;
    virtual int32_t StopRecording() = 0;
    virtual bool Recording() const = 0;
    virtual int32_t SetAGC(bool enable) = 0;
    virtual bool AGC() const = 0;
    virtual int32_t SetWaveOutVolume(uint16_t left, uint16_t right) = 0;
    virtual int32_t WaveOutVolume(uint16_t& left, uint16_t& right) const = 0;
    virtual int32_t InitSpeaker() = 0;
    virtual bool SpeakerIsInitialized() const = 0;
    virtual int32_t InitMicrophone() = 0;
    virtual bool MicrophoneIsInitialized() const = 0;
    virtual int32_t SpeakerVolumeIsAvailable(bool& available) = 0;
    virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
    virtual bool SetPlayBackVolume(uint32_t) { return true; }
    virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t MaxSpeakerVolume(uint32_t& maxVolume) const = 0;
    virtual int32_t MinSpeakerVolume(uint32_t& minVolume) const = 0;
    virtual int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const = 0;
    virtual int32_t MicrophoneVolumeIsAvailable(bool& available) = 0;
    virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
    virtual int32_t MicrophoneVolume(uint32_t& volume) const = 0;
    virtual int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const = 0;
    virtual int32_t MinMicrophoneVolume(uint32_t& minVolume) const = 0;
    virtual int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const = 0;
    virtual int32_t SpeakerMuteIsAvailable(bool& available) = 0;
    virtual int32_t SetSpeakerMute(bool enable) = 0;
    virtual int32_t SpeakerMute(bool& enabled) const = 0;
    virtual int32_t MicrophoneMuteIsAvailable(bool& available) = 0;
    virtual int32_t SetMicrophoneMute(bool enable) = 0;
    virtual int32_t MicrophoneMute(bool& enabled) const = 0;
    virtual int32_t MicrophoneBoostIsAvailable(bool& available) = 0;
    virtual int32_t SetMicrophoneBoost(bool enable) = 0;
    virtual int32_t MicrophoneBoost(bool& enabled) const = 0;
    virtual int32_t StereoPlayoutIsAvailable(bool& available) = 0;
    virtual int32_t SetStereoPlayout(bool enable) = 0;
    virtual int32_t StereoPlayout(bool& enabled) const = 0;
    virtual int32_t StereoRecordingIsAvailable(bool& available) = 0;
    virtual int32_t SetStereoRecording(bool enable) = 0;
    virtual int32_t StereoRecording(bool& enabled) const = 0;
    virtual int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) = 0;
    virtual int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const = 0;
    virtual int32_t PlayoutDelay(uint16_t& delayMS) const = 0;
    virtual int32_t RecordingDelay(uint16_t& delayMS) const = 0;
    virtual int32_t CPULoad(uint16_t& load) const = 0;
    virtual int32_t SetRecordingSampleRate(uint32_t samplesPerSec);
    virtual int32_t SetPlayoutSampleRate(uint32_t samplesPerSec);
    virtual int32_t SetPlayoutChannel(uint32_t) { return -1; }
    virtual void SetAudioDeviceNotify(IAudioDeviceNotify*) {}
    virtual void CheckReActiveAfterInterruptEnd(bool) {}
    virtual int32_t SetLoudspeakerStatus(bool enable);
    virtual int32_t GetLoudspeakerStatus(bool& enable) const;
    virtual int32_t GetDeviceVolume(int&) const { return -1; }
    virtual int32_t ResetAudioDevice();
    virtual int32_t SoundDeviceControl(unsigned int, unsigned int, unsigned int, unsigned int);
    virtual bool BuiltInAECIsAvailable() const;
    virtual int32_t EnableBuiltInAEC(bool enable);
    virtual bool BuiltInAECIsEnabled() const;
    virtual bool SetPlayBackModeOn(bool) { return true; }
    virtual int32_t GetRecordingCount() const { return 0; }
    virtual int32_t GetPlayingCount() const { return 0; }
    virtual bool PlayoutWarning() const = 0;
    virtual bool PlayoutError() const = 0;
    virtual bool RecordingWarning() const = 0;
    virtual bool RecordingError() const = 0;
    virtual void ClearPlayoutWarning() = 0;
    virtual void ClearPlayoutError() = 0;
    virtual void ClearRecordingWarning() = 0;
    virtual void ClearRecordingError() = 0;
    virtual void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) = 0;
    virtual ~AudioDeviceGeneric() = default;
};

class AudioDeviceUtility {
public:
    static uint32_t GetTimeInMS();
    static bool StringCompare(const char* str1, const char* str2, uint32_t length);
    // Console helper: waits for one key on standard input (no echo, no line mode).
    static void WaitForKey();
    virtual int32_t Init() = 0;
    virtual ~AudioDeviceUtility() = default;
};

}  // namespace zqwebrtc
