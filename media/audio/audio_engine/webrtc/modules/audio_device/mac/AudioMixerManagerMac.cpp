#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioMixerManagerMac.h"

#include <unistd.h>

#include "platform/coreaudio/AudioHardware.h"

namespace zqwebrtc {

namespace {
constexpr int kInfo = kTraceInfo;
constexpr int kMem = kTraceMemory;
AudioObjectPropertyScope scopeOf(bool input) {
    return input ? kAudioDevicePropertyScopeInput : kAudioDevicePropertyScopeOutput;
}
const char* idName(bool input) { return input ? "_inputDeviceID" : "_outputDeviceID"; }
}  // namespace

void AudioMixerManagerMac::logCAError(int level, int32_t id, const char* text, OSStatus err) {
    const char* b = reinterpret_cast<const char*>(&err);
    // The status as a four-character code, most significant byte first.
    WEBRTC_TRACE(static_cast<TraceLevel>(level), kTraceAudioDevice, id, "%s: %.1s%.1s%.1s%.1s", text, b + 3, b + 2,
                 b + 1, b);
}

AudioMixerManagerMac::AudioMixerManagerMac(int32_t id)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()), _traceId(id) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kMem), kTraceAudioDevice, _traceId, "%s constructed", "AudioMixerManagerMac");
}

AudioMixerManagerMac::~AudioMixerManagerMac() {
    WEBRTC_TRACE(static_cast<TraceLevel>(kMem), kTraceAudioDevice, _traceId, "%s destructed", "~AudioMixerManagerMac");
    Close();
}

int32_t AudioMixerManagerMac::Close() {
    CriticalSectionScoped lock(_lock.get());
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId, "%s", "Close");
    CloseSpeaker();
    CloseMicrophone();
    return 0;
}

int32_t AudioMixerManagerMac::CloseSpeaker() {
    CriticalSectionScoped lock(_lock.get());
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId, "%s", "CloseSpeaker");
    _outputDeviceID = 0;
    _outputChannels = 0;
    return 0;
}

int32_t AudioMixerManagerMac::CloseMicrophone() {
    CriticalSectionScoped lock(_lock.get());
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId, "%s", "CloseMicrophone");
    _inputDeviceID = 0;
    _inputChannels = 0;
    return 0;
}

bool AudioMixerManagerMac::noDevice(bool input) const {
    if ((input ? _inputDeviceID.load() : _outputDeviceID.load()) != 0) return false;
    WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  device ID has not been set");
    return true;
}

int32_t AudioMixerManagerMac::open(bool input, AudioDeviceID deviceID) {
    CriticalSectionScoped lock(_lock.get());
    (input ? _inputDeviceID : _outputDeviceID) = deviceID;  // stored before any check
    AudioObjectPropertyAddress a{kAudioDevicePropertyHogMode, scopeOf(input), 0};
    pid_type hogPid = -1;
    UInt32 size = sizeof hogPid;
    OSStatus err = AudioObjectGetPropertyData(deviceID, &a, 0, nullptr, &size, &hogPid);
    if (err != noErr) {
        std::string text = std::string("Error in AudioObjectGetPropertyData(") + idName(input) +
                           ", &propertyAddress, 0, NULL, &size, &hogPid)";
        logCAError(kTraceError, _traceId, text.c_str(), err);
        return -1;
    }
    if (hogPid == -1) {
        if (input)
            WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                         " No process has hogged the input device");
    } else if (hogPid == static_cast<pid_type>(getpid())) {
        if (input)
            WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                         " Our process has hogged the input device");
    } else {
        if (input)
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId,
                         " Another process (pid = %d) has hogged the input device", hogPid);
        return -1;
    }
    a.mSelector = kAudioDevicePropertyStreamFormat;
    AudioStreamBasicDescription format{};
    size = sizeof format;
    err = AudioObjectGetPropertyData(deviceID, &a, 0, nullptr, &size, &format);
    if (err != noErr) {
        std::string text = std::string("Error in AudioObjectGetPropertyData(") + idName(input) +
                           ", &propertyAddress, 0, NULL, &size, &streamFormat)";
        logCAError(kTraceError, _traceId, text.c_str(), err);
        return -1;
    }
    (input ? _inputChannels : _outputChannels) = static_cast<uint16_t>(format.mChannelsPerFrame);
    return 0;
}

int32_t AudioMixerManagerMac::OpenSpeaker(AudioDeviceID deviceID) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::OpenSpeaker(id=%d)", deviceID);
    return open(false, deviceID);
}

int32_t AudioMixerManagerMac::OpenMicrophone(AudioDeviceID deviceID) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::OpenMicrophone(id=%d)", deviceID);
    return open(true, deviceID);
}

bool AudioMixerManagerMac::SpeakerIsInitialized() const {
    WEBRTC_TRACE(static_cast<TraceLevel>(kMem), kTraceAudioDevice, _traceId, "%s", "SpeakerIsInitialized");
    return _outputDeviceID.load() != 0;
}
bool AudioMixerManagerMac::MicrophoneIsInitialized() const {
    WEBRTC_TRACE(static_cast<TraceLevel>(kMem), kTraceAudioDevice, _traceId, "%s", "MicrophoneIsInitialized");
    return _inputDeviceID.load() != 0;
}

// Writes a property on the device's master element when it is settable there,
// else on every channel that takes it. 0: written on the master; 1: the channels
// were tried; -1: a write failed (and was logged).
int AudioMixerManagerMac::writeMasterOrChannels(bool input, AudioDeviceID dev, AudioObjectPropertyAddress a,
                                                const void* data, UInt32 size, const std::string& errorText) {
    bool isSettable = false;
    if (AudioObjectIsPropertySettable(dev, &a, &isSettable) == noErr && isSettable) {
        OSStatus err = AudioObjectSetPropertyData(dev, &a, 0, nullptr, size, data);
        if (err != noErr) {
            logCAError(kTraceError, _traceId, errorText.c_str(), err);
            return -1;
        }
        return 0;
    }
    const uint16_t channels = input ? _inputChannels.load() : _outputChannels.load();
    for (UInt32 i = 1; i <= channels; ++i) {
        a.mElement = i;
        isSettable = false;
        if (AudioObjectIsPropertySettable(dev, &a, &isSettable) == noErr && isSettable) {
            OSStatus err = AudioObjectSetPropertyData(dev, &a, 0, nullptr, size, data);
            if (err != noErr) {
                logCAError(kTraceError, _traceId, errorText.c_str(), err);
                return -1;
            }
        }
    }
    return 1;
}

int32_t AudioMixerManagerMac::setVolume(bool input, uint32_t volume) {
    CriticalSectionScoped lock(_lock.get());
    if (noDevice(input)) return -1;
    // Volumes above the scale are held at full scale rather than written past 1.0.
    Float32 vol = static_cast<Float32>(std::min<uint32_t>(volume, 255)) / 255.0f;
    AudioDeviceID dev = input ? _inputDeviceID.load() : _outputDeviceID.load();
    AudioObjectPropertyAddress a{kAudioDevicePropertyVolumeScalar, scopeOf(input), 0};
    std::string text = std::string("Error in AudioObjectSetPropertyData(") + idName(input) +
                       ", &propertyAddress, 0, NULL, size, &vol)";
    const int written = writeMasterOrChannels(input, dev, a, &vol, sizeof vol, text);
    if (written <= 0) return written;
    const uint16_t channels = input ? _inputChannels.load() : _outputChannels.load();
    if (channels == 0) {
        WEBRTC_TRACE(
            kTraceWarning, kTraceAudioDevice, _traceId,
            input ? " Unable to set a level on any input channel" : " Unable to set a volume on any output channel");
        return -1;
    }
    return 0;
}

int32_t AudioMixerManagerMac::SetSpeakerVolume(uint32_t volume) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::SetSpeakerVolume(volume=%u)", volume);
    return setVolume(false, volume);
}

int32_t AudioMixerManagerMac::SetMicrophoneVolume(uint32_t volume) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::SetMicrophoneVolume(volume=%u)", volume);
    return setVolume(true, volume);
}

int32_t AudioMixerManagerMac::readVolume(bool input, uint32_t& volume) const {
    if (noDevice(input)) return -1;
    AudioDeviceID dev = input ? _inputDeviceID.load() : _outputDeviceID.load();
    AudioObjectPropertyAddress a{kAudioDevicePropertyVolumeScalar, scopeOf(input), 0};
    Float32 v = 0;
    UInt32 size = sizeof v;
    if (AudioObjectHasProperty(dev, &a)) {
        OSStatus err = AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &v);
        if (err != noErr) {
            logCAError(
                kTraceError, _traceId,
                input
                    ? "Error in AudioObjectGetPropertyData(_inputDeviceID, &propertyAddress, 0, NULL, &size, &volFloat32)"
                    : "Error in AudioObjectGetPropertyData(_outputDeviceID, &propertyAddress, 0, NULL, &size, &vol)",
                err);
            return -1;
        }
        volume = static_cast<uint32_t>(v * 255 + 0.5);
    } else {
        Float32 sum = 0;
        int found = 0;
        const uint16_t channels = input ? _inputChannels.load() : _outputChannels.load();
        for (UInt32 i = 1; i <= channels; ++i) {
            a.mElement = i;
            if (!AudioObjectHasProperty(dev, &a)) continue;
            Float32 cv = 0;
            size = sizeof cv;
            OSStatus err = AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &cv);
            if (err != noErr) {
                std::string text = std::string("Error in AudioObjectGetPropertyData(") + idName(input) +
                                   ", &propertyAddress, 0, NULL, &size, &channelVol)";
                logCAError(kTraceError, _traceId, text.c_str(), err);
                return -1;
            }
            sum += cv;
            ++found;
        }
        if (found == 0) {
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId,
                         input ? " Unable to get a level on any channel" : " Unable to get a volume on any channel");
            return -1;
        }
        volume = static_cast<uint32_t>(255 * sum / found + 0.5);
    }
    if (input)
        WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                     "     AudioMixerManagerMac::MicrophoneVolume() => vol=%u", volume);
    else
        WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                     "     AudioMixerManagerMac::SpeakerVolume() => vol=%i", static_cast<int>(volume));
    return 0;
}

int32_t AudioMixerManagerMac::SpeakerVolume(uint32_t& volume) const { return readVolume(false, volume); }
int32_t AudioMixerManagerMac::MicrophoneVolume(uint32_t& volume) const { return readVolume(true, volume); }

int32_t AudioMixerManagerMac::MaxSpeakerVolume(uint32_t& v) const {
    if (noDevice(false)) return -1;
    v = 255;
    return 0;
}
int32_t AudioMixerManagerMac::MinSpeakerVolume(uint32_t& v) const {
    if (noDevice(false)) return -1;
    v = 0;
    return 0;
}
int32_t AudioMixerManagerMac::SpeakerVolumeStepSize(uint16_t& s) const {
    if (noDevice(false)) return -1;
    s = 1;
    return 0;
}
int32_t AudioMixerManagerMac::MaxMicrophoneVolume(uint32_t& v) const {
    if (noDevice(true)) return -1;
    v = 255;
    return 0;
}
int32_t AudioMixerManagerMac::MinMicrophoneVolume(uint32_t& v) const {
    if (noDevice(true)) return -1;
    v = 0;
    return 0;
}
int32_t AudioMixerManagerMac::MicrophoneVolumeStepSize(uint16_t& s) const {
    if (noDevice(true)) return -1;
    s = 1;
    return 0;
}

int32_t AudioMixerManagerMac::settable(bool input, uint32_t selector, bool& available) const {
    if (noDevice(input)) return -1;
    AudioDeviceID dev = input ? _inputDeviceID.load() : _outputDeviceID.load();
    AudioObjectPropertyAddress a{selector, scopeOf(input), 0};
    bool isSettable = false;
    if (AudioObjectIsPropertySettable(dev, &a, &isSettable) == noErr && isSettable) {
        available = true;
        return 0;
    }
    const uint16_t channels = input ? _inputChannels.load() : _outputChannels.load();
    for (UInt32 i = 1; i <= channels; ++i) {
        a.mElement = i;
        isSettable = false;
        OSStatus err = AudioObjectIsPropertySettable(dev, &a, &isSettable);
        if (err != noErr || !isSettable) {
            available = false;
            const char* text = selector == kAudioDevicePropertyVolumeScalar
                                   ? (input ? " Volume cannot be set for input channel %d, err=%d"
                                            : " Volume cannot be set for output channel %d, err=%d")
                                   : (input ? nullptr : " Mute cannot be set for output channel %d, err=%d");
            if (text) WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, text, i, err);
            return -1;
        }
    }
    available = true;
    return 0;
}

int32_t AudioMixerManagerMac::SpeakerVolumeIsAvailable(bool& a) {
    return settable(false, kAudioDevicePropertyVolumeScalar, a);
}
int32_t AudioMixerManagerMac::MicrophoneVolumeIsAvailable(bool& a) {
    return settable(true, kAudioDevicePropertyVolumeScalar, a);
}
int32_t AudioMixerManagerMac::SpeakerMuteIsAvailable(bool& a) { return settable(false, kAudioDevicePropertyMute, a); }
int32_t AudioMixerManagerMac::MicrophoneMuteIsAvailable(bool& a) { return settable(true, kAudioDevicePropertyMute, a); }

int32_t AudioMixerManagerMac::setMute(bool input, bool enable) {
    CriticalSectionScoped lock(_lock.get());
    if (noDevice(input)) return -1;
    AudioDeviceID dev = input ? _inputDeviceID.load() : _outputDeviceID.load();
    UInt32 mute = enable ? 1 : 0;
    AudioObjectPropertyAddress a{kAudioDevicePropertyMute, scopeOf(input), 0};
    std::string text = std::string("Error in AudioObjectSetPropertyData(") + idName(input) +
                       ", &propertyAddress, 0, NULL, size, &mute)";
    const int written = writeMasterOrChannels(input, dev, a, &mute, sizeof mute, text);
    if (written <= 0) return written;
    const uint16_t channels = input ? _inputChannels.load() : _outputChannels.load();
    if (channels == 0) {
        if (input) WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, " Unable to set mute on any input channel");
        return -1;
    }
    return 0;
}

int32_t AudioMixerManagerMac::SetSpeakerMute(bool enable) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::SetSpeakerMute(enable=%u)", enable);
    return setMute(false, enable);
}

int32_t AudioMixerManagerMac::SetMicrophoneMute(bool enable) {
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::SetMicrophoneMute(enable=%u)", enable);
    return setMute(true, enable);
}

int32_t AudioMixerManagerMac::readMute(bool input, bool& enabled) const {
    if (noDevice(input)) return -1;
    AudioDeviceID dev = input ? _inputDeviceID.load() : _outputDeviceID.load();
    AudioObjectPropertyAddress a{kAudioDevicePropertyMute, scopeOf(input), 0};
    UInt32 muted = 0;
    UInt32 size = sizeof muted;
    if (AudioObjectHasProperty(dev, &a)) {
        OSStatus err = AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &muted);
        if (err != noErr) {
            std::string text = std::string("Error in AudioObjectGetPropertyData(") + idName(input) +
                               ", &propertyAddress, 0, NULL, &size, &muted)";
            logCAError(kTraceError, _traceId, text.c_str(), err);
            return -1;
        }
        enabled = muted != 0;
    } else {
        int found = 0;
        bool all = true;
        const uint16_t channels = input ? _inputChannels.load() : _outputChannels.load();
        for (UInt32 i = 1; i <= channels; ++i) {
            a.mElement = i;
            if (!AudioObjectHasProperty(dev, &a)) continue;
            UInt32 cm = 0;
            size = sizeof cm;
            OSStatus err = AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &cm);
            if (err != noErr) {
                std::string text = std::string("Error in AudioObjectGetPropertyData(") + idName(input) +
                                   ", &propertyAddress, 0, NULL, &size, &channelMuted)";
                logCAError(kTraceError, _traceId, text.c_str(), err);
                return -1;
            }
            all = all && cm != 0;
            ++found;
        }
        if (found == 0) {
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, " Unable to get mute for any channel");
            return -1;
        }
        enabled = all;
    }
    if (input)
        WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                     "     AudioMixerManagerMac::MicrophoneMute() => enabled=%d", enabled);
    return 0;
}

int32_t AudioMixerManagerMac::SpeakerMute(bool& enabled) const { return readMute(false, enabled); }
int32_t AudioMixerManagerMac::MicrophoneMute(bool& enabled) const { return readMute(true, enabled); }

int32_t AudioMixerManagerMac::StereoPlayoutIsAvailable(bool& available) {
    if (noDevice(false)) return -1;
    available = _outputChannels.load() == 2;
    return 0;
}

int32_t AudioMixerManagerMac::StereoRecordingIsAvailable(bool& available) {
    if (noDevice(true)) return -1;
    available = _inputChannels.load() == 2;
    return 0;
}

int32_t AudioMixerManagerMac::MicrophoneBoostIsAvailable(bool& available) {
    if (noDevice(true)) return -1;
    available = false;
    return 0;
}

int32_t AudioMixerManagerMac::SetMicrophoneBoost(bool enable) {
    CriticalSectionScoped lock(_lock.get());
    WEBRTC_TRACE(static_cast<TraceLevel>(kInfo), kTraceAudioDevice, _traceId,
                 "AudioMixerManagerMac::SetMicrophoneBoost(enable=%u)", enable);
    if (noDevice(true)) return -1;
    WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  it is not possible to enable microphone boost");
    return -1;
}

int32_t AudioMixerManagerMac::MicrophoneBoost(bool& enabled) const {
    if (noDevice(true)) return -1;
    enabled = false;
    return 0;
}

}  // namespace zqwebrtc
