#pragma once
// A back end without hardware: it initialises, reports nothing running and
// refuses every device operation of its own.

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceGeneric.h"

namespace zqwebrtc {

class AudioDeviceUtilityDummy final : public AudioDeviceUtility {
public:
    explicit AudioDeviceUtilityDummy(int32_t) {}
    int32_t Init() override { return 0; }
};

class AudioDeviceDummy final : public AudioDeviceGeneric {
public:
    explicit AudioDeviceDummy(int32_t) {}
    int32_t ActiveAudioLayer(AudioLayer&) const override { return -1; }
    int32_t Init() override { return 0; }
    int32_t Terminate() override { return 0; }
    bool Initialized() const override { return true; }
    int16_t PlayoutDevices() override { return -1; }
    int16_t RecordingDevices() override { return -1; }
    int32_t PlayoutDeviceName(uint16_t, char*, char*) override { return -1; }
    int32_t RecordingDeviceName(uint16_t, char*, char*) override { return -1; }
    int32_t SetPlayoutDevice(uint16_t) override { return -1; }
    int32_t SetPlayoutDevice(WindowsDeviceType) override { return -1; }
    int32_t SetRecordingDevice(uint16_t) override { return -1; }
    int32_t SetRecordingDevice(WindowsDeviceType) override { return -1; }
    int32_t PlayoutIsAvailable(bool&) override { return -1; }
    int32_t InitPlayout() override { return -1; }
    bool PlayoutIsInitialized() const override { return false; }
    int32_t RecordingIsAvailable(bool&) override { return -1; }
    int32_t InitRecording() override { return -1; }
    bool RecordingIsInitialized() const override { return false; }
    int32_t StartPlayout() override { return -1; }
    int32_t StopPlayout() override { return -1; }
    bool Playing() const override { return false; }
    int32_t StartRecording() override { return -1; }
    int32_t StopRecording() override { return -1; }
    bool Recording() const override { return false; }
    int32_t SetAGC(bool) override { return -1; }
    bool AGC() const override { return false; }
    int32_t SetWaveOutVolume(uint16_t, uint16_t) override { return -1; }
    int32_t WaveOutVolume(uint16_t&, uint16_t&) const override { return -1; }
    int32_t InitSpeaker() override { return -1; }
    bool SpeakerIsInitialized() const override { return false; }
    int32_t InitMicrophone() override { return -1; }
    bool MicrophoneIsInitialized() const override { return false; }
    int32_t SpeakerVolumeIsAvailable(bool&) override { return -1; }
    int32_t SetSpeakerVolume(uint32_t) override { return -1; }
    int32_t SpeakerVolume(uint32_t&) const override { return -1; }
    int32_t MaxSpeakerVolume(uint32_t&) const override { return -1; }
    int32_t MinSpeakerVolume(uint32_t&) const override { return -1; }
    int32_t SpeakerVolumeStepSize(uint16_t&) const override { return -1; }
    int32_t MicrophoneVolumeIsAvailable(bool&) override { return -1; }
    int32_t SetMicrophoneVolume(uint32_t) override { return -1; }
    int32_t MicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MaxMicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MinMicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MicrophoneVolumeStepSize(uint16_t&) const override { return -1; }
    int32_t SpeakerMuteIsAvailable(bool&) override { return -1; }
    int32_t SetSpeakerMute(bool) override { return -1; }
    int32_t SpeakerMute(bool&) const override { return -1; }
    int32_t MicrophoneMuteIsAvailable(bool&) override { return -1; }
    int32_t SetMicrophoneMute(bool) override { return -1; }
    int32_t MicrophoneMute(bool&) const override { return -1; }
    int32_t MicrophoneBoostIsAvailable(bool&) override { return -1; }
    int32_t SetMicrophoneBoost(bool) override { return -1; }
    int32_t MicrophoneBoost(bool&) const override { return -1; }
    int32_t StereoPlayoutIsAvailable(bool&) override { return -1; }
    int32_t SetStereoPlayout(bool) override { return -1; }
    int32_t StereoPlayout(bool&) const override { return -1; }
    int32_t StereoRecordingIsAvailable(bool&) override { return -1; }
    int32_t SetStereoRecording(bool) override { return -1; }
    int32_t StereoRecording(bool&) const override { return -1; }
    int32_t SetPlayoutBuffer(BufferType, uint16_t) override { return -1; }
    int32_t PlayoutBuffer(BufferType&, uint16_t&) const override { return -1; }
    int32_t PlayoutDelay(uint16_t&) const override { return -1; }
    int32_t RecordingDelay(uint16_t&) const override { return -1; }
    int32_t CPULoad(uint16_t&) const override { return -1; }
    bool PlayoutWarning() const override { return false; }
    bool PlayoutError() const override { return false; }
    bool RecordingWarning() const override { return false; }
    bool RecordingError() const override { return false; }
    void ClearPlayoutWarning() override {}
    void ClearPlayoutError() override {}
    void ClearRecordingWarning() override {}
    void ClearRecordingError() override {}
    void AttachAudioBuffer(AudioDeviceBuffer*) override {}
};

}  // namespace zqwebrtc
