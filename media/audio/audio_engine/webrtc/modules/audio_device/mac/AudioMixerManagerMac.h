#pragma once
// Volume (0..255) and mute of one output and one input device through the
// devices' HAL properties, with their channel counts and hog check.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"
#include "platform/coreaudio/CoreAudioTypes.h"

namespace zqwebrtc {

class AudioMixerManagerMac {
public:
    explicit AudioMixerManagerMac(int32_t id);
    ~AudioMixerManagerMac();

    int32_t OpenSpeaker(AudioDeviceID deviceID);
    int32_t OpenMicrophone(AudioDeviceID deviceID);
    int32_t SetSpeakerVolume(uint32_t volume);
    int32_t SpeakerVolume(uint32_t& volume) const;
    int32_t MaxSpeakerVolume(uint32_t& maxVolume) const;
    int32_t MinSpeakerVolume(uint32_t& minVolume) const;
    int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const;
    int32_t SpeakerVolumeIsAvailable(bool& available);
    int32_t SpeakerMuteIsAvailable(bool& available);
    int32_t SetSpeakerMute(bool enable);
    int32_t SpeakerMute(bool& enabled) const;
    int32_t StereoPlayoutIsAvailable(bool& available);
    int32_t StereoRecordingIsAvailable(bool& available);
    int32_t MicrophoneMuteIsAvailable(bool& available);
    int32_t SetMicrophoneMute(bool enable);
    int32_t MicrophoneMute(bool& enabled) const;
    int32_t MicrophoneBoostIsAvailable(bool& available);
    int32_t SetMicrophoneBoost(bool enable);
    int32_t MicrophoneBoost(bool& enabled) const;
    int32_t MicrophoneVolumeIsAvailable(bool& available);
    int32_t SetMicrophoneVolume(uint32_t volume);
    int32_t MicrophoneVolume(uint32_t& volume) const;
    int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const;
    int32_t MinMicrophoneVolume(uint32_t& minVolume) const;
    int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const;
    int32_t Close();
    int32_t CloseSpeaker();
    int32_t CloseMicrophone();
    bool SpeakerIsInitialized() const;
    bool MicrophoneIsInitialized() const;

    // "text: abcd" with the status as four characters, most significant first.
    static void logCAError(int level, int32_t id, const char* text, OSStatus err);

private:
    int32_t open(bool input, AudioDeviceID deviceID);
    int32_t setVolume(bool input, uint32_t volume);
    int writeMasterOrChannels(bool input, AudioDeviceID dev, AudioObjectPropertyAddress a, const void* data,
                              UInt32 size, const std::string& errorText);
    int32_t readVolume(bool input, uint32_t& volume) const;
    int32_t settable(bool input, uint32_t selector, bool& available) const;
    int32_t setMute(bool input, bool enable);
    int32_t readMute(bool input, bool& enabled) const;
    bool noDevice(bool input) const;

    std::unique_ptr<CriticalSectionWrapper> _lock;
    int32_t _traceId;
    std::atomic<AudioDeviceID> _inputDeviceID{0};
    std::atomic<AudioDeviceID> _outputDeviceID{0};
    std::atomic<uint16_t> _inputChannels{0};
    std::atomic<uint16_t> _outputChannels{0};
};

}  // namespace zqwebrtc
