#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceMac.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/audio/audio_engine/base/Checks.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coregraphics/CGEventSource.h"

namespace zqwebrtc {

namespace {
constexpr TraceLevel kInfo8 = kTraceCritical;  // the back end's state lines
constexpr TraceLevel kDebug = kTraceDebug;
constexpr TraceLevel kStream = kTraceStream;
constexpr UInt32 kFourCCSize = 4;

std::string fourCC(uint32_t v) {
    char s[5] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v), 0};
    return s;
}

AudioStreamBasicDescription desiredFormat(UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = AudioDeviceMac::kEngineRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    f.mFramesPerPacket = 1;
    f.mBitsPerChannel = 16;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = f.mBytesPerPacket = 2 * channels;
    return f;
}

AudioObjectPropertyScope scopeOf(bool input) {
    return input ? kAudioDevicePropertyScopeInput : kAudioDevicePropertyScopeOutput;
}
}  // namespace

UInt32 AudioDeviceMac::engineChannels(const AudioStreamBasicDescription& f, bool input) {
    uint8_t& count = input ? _recChannelCount : _playChannelCount;
    if (f.mChannelsPerFrame > 1 && count == 2) return 2;
    count = 1;
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "Stereo %s unavailable on this device",
                 input ? "recording" : "playout");
    return 1;
}

bool AudioDeviceMac::captureRingHoldsTwoBlocks(const AudioStreamBasicDescription& f) const {
    const int ioBlock = static_cast<int>(f.mChannelsPerFrame * f.mSampleRate / 100 * 2);
    if (ioBlock <= _captureRingSamples) return true;
    WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "Input IO block size (%d) is larger than ring buffer (%u)",
                 ioBlock, static_cast<unsigned>(_captureRingSamples));
    return false;
}

void AudioDeviceMac::logCAError(int level, const char* text, OSStatus err) const {
    AudioMixerManagerMac::logCAError(level, _traceId, text, err);
}

AudioDeviceMac::AudioDeviceMac(int32_t id)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()),
      _stopEventRec(EventWrapper::Create()),
      _stopEvent(EventWrapper::Create()),
      _traceId(id),
      _mixer(id) {
    ZQ_CHECK(_stopEvent);
    ZQ_CHECK(_stopEventRec);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "%s created", "AudioDeviceMac");
}

AudioDeviceMac::~AudioDeviceMac() {
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "%s destroyed", "~AudioDeviceMac");
    if (!_isTerminated) Terminate();
    ZQ_CHECK(!capture_worker_thread_.get());
    ZQ_CHECK(!render_worker_thread_.get());
    delete _captureRing;
    delete _renderRing;
    if (_captureConverter) AudioConverterDispose(_captureConverter);
    if (_renderConverter) AudioConverterDispose(_renderConverter);
}

void AudioDeviceMac::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
    CriticalSectionScoped lock(_lock.get());
    _deviceBuffer = audioBuffer;
    audioBuffer->SetRecordingSampleRate(kEngineRate);
    audioBuffer->SetPlayoutSampleRate(kEngineRate);
    audioBuffer->SetRecordingChannels(1);
    audioBuffer->SetPlayoutChannels(2);
}

int32_t AudioDeviceMac::ActiveAudioLayer(AudioLayer& audioLayer) const {
    audioLayer = AudioDeviceModule::kPlatformDefaultAudio;
    return 0;
}

// ------------------------------------------------------------------ devices
int32_t AudioDeviceMac::GetNumberDevices(AudioObjectPropertyScope scope, AudioDeviceID* scopedIds, uint32_t capacity) {
    AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    OSStatus err = AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size);
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &propertyAddress, 0, NULL, &size)", err);
        return -1;
    }
    if (size == 0) {
        WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "No devices");
        return 0;
    }
    AudioObjectPropertyAddress def{scope == kAudioDevicePropertyScopeOutput ? kAudioHardwarePropertyDefaultOutputDevice
                                                                            : kAudioHardwarePropertyDefaultInputDevice,
                                   kAudioObjectPropertyScopeGlobal, 0};
    AudioDeviceID usedID = 0;
    UInt32 uintSize = sizeof usedID;
    err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &def, 0, nullptr, &uintSize, &usedID);
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectGetPropertyData(kAudioObjectSystemObject, &propertyAddressDefault, 0, NULL, &uintSize, &usedID)",
            err);
        return -1;
    }
    uint32_t count = 0;
    if (usedID != 0) {
        scopedIds[count++] = usedID;
    } else {
        WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "GetNumberDevices(): Default device unknown");
    }
    std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
    err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data());
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectGetPropertyData(kAudioObjectSystemObject, &propertyAddress, 0, NULL, &size, deviceIds)",
            err);
        return -1;
    }
    ids.resize(size / sizeof(AudioDeviceID));
    for (AudioDeviceID id : ids) {
        AudioObjectPropertyAddress cfg{kAudioDevicePropertyStreamConfiguration, scope, 0};
        UInt32 csize = 0;
        err = AudioObjectGetPropertyDataSize(id, &cfg, 0, nullptr, &csize);
        if (err != noErr) {
            logCAError(kTraceError,
                       "Error in AudioObjectGetPropertyDataSize(deviceIds[i], &propertyAddress, 0, NULL, &size)", err);
            if (err == kAudioHardwareBadDeviceError) continue;
            return -1;
        }
        std::vector<uint8_t> raw(std::max<UInt32>(csize, sizeof(AudioBufferList)));
        err = AudioObjectGetPropertyData(id, &cfg, 0, nullptr, &csize, raw.data());
        if (err != noErr) {
            logCAError(
                kTraceError,
                "Error in AudioObjectGetPropertyData(deviceIds[i], &propertyAddress, 0, NULL, &size, bufferList)", err);
            return -1;
        }
        if (reinterpret_cast<AudioBufferList*>(raw.data())->mNumberBuffers == 0) continue;
        if (count >= capacity) {
            WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "Device list is not long enough");
            return -1;
        }
        scopedIds[count++] = id;
    }
    return static_cast<int32_t>(count);
}

int16_t AudioDeviceMac::PlayoutDevices() {
    AudioDeviceID ids[kMaxDevices];
    return static_cast<int16_t>(GetNumberDevices(kAudioDevicePropertyScopeOutput, ids, kMaxDevices));
}

int16_t AudioDeviceMac::RecordingDevices() {
    AudioDeviceID ids[kMaxDevices];
    return static_cast<int16_t>(GetNumberDevices(kAudioDevicePropertyScopeInput, ids, kMaxDevices));
}

int32_t AudioDeviceMac::GetDeviceName(AudioObjectPropertyScope scope, uint16_t index, char* name) {
    AudioDeviceID ids[kMaxDevices];
    int32_t count = GetNumberDevices(scope, ids, kMaxDevices);
    if (count < 0) return -1;
    if (count == 0) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "No devices");
        return -1;
    }
    AudioDeviceID usedID = 0;
    bool useDefault = false;
    if (index == 0) {
        AudioObjectPropertyAddress a{scope == kAudioDevicePropertyScopeOutput
                                         ? kAudioHardwarePropertyDefaultOutputDevice
                                         : kAudioHardwarePropertyDefaultInputDevice,
                                     kAudioObjectPropertyScopeGlobal, 0};
        UInt32 size = sizeof usedID;
        OSStatus err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &usedID);
        if (err != noErr) {
            logCAError(
                kTraceError,
                "Error in AudioObjectGetPropertyData(kAudioObjectSystemObject, &propertyAddress, 0, NULL, &size, &usedID)",
                err);
            return -1;
        }
        if (usedID == 0)
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "GetDeviceName(): Default device unknown");
        else
            useDefault = true;
    }
    AudioObjectPropertyAddress n{kAudioDevicePropertyDeviceName, scope, 0};
    if (useDefault) {
        char devName[128] = {};
        UInt32 len = sizeof devName;
        OSStatus err = AudioObjectGetPropertyData(usedID, &n, 0, nullptr, &len, devName);
        if (err != noErr) {
            logCAError(kTraceError,
                       "Error in AudioObjectGetPropertyData(usedID, &propertyAddress, 0, NULL, &len, devName)", err);
            return -1;
        }
        std::snprintf(name, 128, "default (%s)", devName);
        return 0;
    }
    usedID = index < count ? ids[index] : index;
    UInt32 len = 128;
    OSStatus err = AudioObjectGetPropertyData(usedID, &n, 0, nullptr, &len, name);
    if (err != noErr) {
        logCAError(kTraceError, "Error in AudioObjectGetPropertyData(usedID, &propertyAddress, 0, NULL, &len, name)",
                   err);
        return -1;
    }
    return 0;
}

int32_t AudioDeviceMac::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
    if (!name || index >= static_cast<uint16_t>(std::max<int16_t>(0, PlayoutDevices()))) return -1;
    std::memset(name, 0, 128);
    if (guid) std::memset(guid, 0, 128);
    return GetDeviceName(kAudioDevicePropertyScopeOutput, index, name);
}

int32_t AudioDeviceMac::RecordingDeviceName(uint16_t index, char* name, char* guid) {
    if (!name || index >= static_cast<uint16_t>(std::max<int16_t>(0, RecordingDevices()))) return -1;
    std::memset(name, 0, 128);
    if (guid) std::memset(guid, 0, 128);
    return GetDeviceName(kAudioDevicePropertyScopeInput, index, name);
}

int32_t AudioDeviceMac::InitDevice(uint16_t userDeviceIndex, AudioDeviceID& deviceId, bool isInput) {
    AudioObjectPropertyScope scope = scopeOf(isInput);
    AudioDeviceID ids[kMaxDevices];
    int32_t count = GetNumberDevices(scope, ids, kMaxDevices);
    if (count < 0) return -1;
    if (count == 0) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "InitDevice(): No devices");
        return -1;
    }
    deviceId = 0;
    if (userDeviceIndex == 0) {
        AudioObjectPropertyAddress a{
            isInput ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
            kAudioObjectPropertyScopeGlobal, 0};
        UInt32 size = sizeof deviceId;
        OSStatus err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &deviceId);
        if (err != noErr) {
            logCAError(
                kTraceError,
                "Error in AudioObjectGetPropertyData(kAudioObjectSystemObject, &propertyAddress, 0, NULL, &size, &deviceId)",
                err);
            return -1;
        }
        if (deviceId == 0) {
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, " No default device exists");
            deviceId = ids[0];
        }
    } else {
        // The list may have shrunk since the index was chosen.
        if (userDeviceIndex >= count) return -1;
        deviceId = ids[userDeviceIndex];
    }
    char devName[128] = {}, devManf[128] = {};
    AudioObjectPropertyAddress n{kAudioDevicePropertyDeviceName, scope, 0};
    UInt32 size = sizeof devName;
    OSStatus err = AudioObjectGetPropertyData(deviceId, &n, 0, nullptr, &size, devName);
    if (err != noErr) {
        logCAError(kTraceError,
                   "Error in AudioObjectGetPropertyData(deviceId, &propertyAddress, 0, NULL, &size, devName)", err);
        return -1;
    }
    n.mSelector = kAudioDevicePropertyDeviceManufacturer;
    size = sizeof devManf;
    err = AudioObjectGetPropertyData(deviceId, &n, 0, nullptr, &size, devManf);
    if (err != noErr) {
        logCAError(kTraceError,
                   "Error in AudioObjectGetPropertyData(deviceId, &propertyAddress, 0, NULL, &size, devManf)", err);
        return -1;
    }
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, isInput ? " Input device: %s %s" : " Output device: %s %s",
                 devManf, devName);
    return 0;
}

int32_t AudioDeviceMac::SetPlayoutDevice(uint16_t index) {
    CriticalSectionScoped lock(_lock.get());
    if (_playoutReady) return -1;
    AudioDeviceID ids[kMaxDevices];
    int32_t count = GetNumberDevices(kAudioDevicePropertyScopeOutput, ids, kMaxDevices);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "  number of availiable waveform-audio output devices is %u",
                 static_cast<unsigned>(std::max(count, 0)));
    if (count <= 0 || index > count - 1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "  device index is out of range [0,%u]",
                     static_cast<unsigned>(count - 1));
        return -1;
    }
    _outputIndex = index;
    _outputChosen = true;
    AudioDeviceID id = _outputDeviceID;
    InitDevice(index, id, false);
    _outputDeviceID = id;
    return 0;
}

int32_t AudioDeviceMac::SetRecordingDevice(uint16_t index) {
    if (_recordingReady) return -1;
    AudioDeviceID ids[kMaxDevices];
    int32_t count = GetNumberDevices(kAudioDevicePropertyScopeInput, ids, kMaxDevices);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "  number of availiable waveform-audio input devices is %u",
                 static_cast<unsigned>(std::max(count, 0)));
    if (count <= 0 || index > count - 1) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "  device index is out of range [0,%u]",
                     static_cast<unsigned>(count - 1));
        return -1;
    }
    _inputIndex = index;
    _inputChosen = true;
    AudioDeviceID id = _inputDeviceID;
    InitDevice(index, id, true);
    _inputDeviceID = id;
    return 0;
}

int32_t AudioDeviceMac::SetPlayoutDevice(WindowsDeviceType) {
    WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "WindowsDeviceType not supported");
    return -1;
}

int32_t AudioDeviceMac::SetRecordingDevice(WindowsDeviceType) {
    WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "WindowsDeviceType not supported");
    return -1;
}

// ------------------------------------------------------------------ lifecycle
int32_t AudioDeviceMac::Init() {
    {
        CriticalSectionScoped lock(_lock.get());
        if (_isInitialized) return 0;
        _isTerminated = false;
        if (!_renderRing) {
            _renderRingData.assign(kRenderRingSamples, 0);
            _renderRing = new PaUtilRingBuffer();
            if (PaUtil_InitializeRingBuffer(_renderRing, sizeof(int16_t), kRenderRingSamples, _renderRingData.data()) ==
                -1) {
                WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, " PaUtil_InitializeRingBuffer() error");
                return -1;
            }
        }
        if (!_captureRing) {
            _captureRingData.assign(kCaptureRingSamples, 0.0f);
            _captureRing = new PaUtilRingBuffer();
            if (PaUtil_InitializeRingBuffer(_captureRing, sizeof(float), kCaptureRingSamples,
                                            _captureRingData.data()) == -1) {
                WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, " PaUtil_InitializeRingBuffer() error");
                return -1;
            }
        }
        _renderRingSamples = kRenderRingSamples;
        _captureRingSamples = kCaptureRingSamples;
        // The machine model stands in the system's product name here.
        char model[128] = {};
        if (FILE* f = std::fopen("/sys/class/dmi/id/product_name", "r")) {
            if (std::fgets(model, sizeof model, f)) model[std::strcspn(model, "\n")] = 0;
            std::fclose(f);
            WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, " Hardware model: %s", model);
        } else {
            WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, " Error in sysctlbyname(): %d", -1);
        }
        _playoutWarning = _playoutError = _recordingWarning = _recordingError = 0;
        AudioDeviceID out = _outputDeviceID, in = _inputDeviceID;
        InitDevice(_outputIndex, out, false);
        InitDevice(_inputIndex, in, true);
        _outputDeviceID = out;
        _inputDeviceID = in;
        _isInitialized = true;
    }
    AudioDeviceManagerMac::sharedInstance().addAudioDeviceStatueObserver(this);
    return 0;
}

int32_t AudioDeviceMac::Terminate() {
    if (!_isInitialized) return 0;
    AudioDeviceManagerMac::sharedInstance().removeAudioDeviceStatueObserver(this);
    if (_isRecording) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, " Recording must be stopped");
        return -1;
    }
    if (_isPlaying) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, " Playback must be stopped");
        return -1;
    }
    CriticalSectionScoped lock(_lock.get());
    _mixer.Close();
    int32_t result = 0;
    OSStatus err = AudioHardwareUnload();
    if (err != noErr) {
        logCAError(kTraceError, "Error in AudioHardwareUnload()", err);
        result = -1;
    }
    _isInitialized = false;
    _isTerminated = true;
    _inputChosen = _outputChosen = false;
    return result;
}

int32_t AudioDeviceMac::InitSpeaker() {
    CriticalSectionScoped lock(_lock.get());
    if (_isPlaying) return -1;
    char name[128] = {};
    AudioDeviceManagerMac::getDeviceName(kAudioDevicePropertyScopeOutput, _outputDeviceID, name, sizeof name);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "AudioDeviceMac::InitSpeaker device %s %d", name,
                 _outputDeviceID.load());
    _separateDevices = _inputDeviceID.load() != _outputDeviceID.load();
    if (_mixer.OpenSpeaker(_outputDeviceID) == -1) return -1;
    uint32_t volume = 0;
    bool mute = false;
    _mixer.SpeakerVolume(volume);
    _mixer.SpeakerMute(mute);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "  AudioDeviceMac::InitSpeaker speaker volume %d mute %d", volume,
                 mute);
    return 0;
}

int32_t AudioDeviceMac::InitMicrophone() {
    CriticalSectionScoped lock(_lock.get());
    if (_isRecording) return -1;
    char name[128] = {};
    AudioDeviceManagerMac::getDeviceName(kAudioDevicePropertyScopeInput, _inputDeviceID, name, sizeof name);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "AudioDeviceMac::InitMicrophone device %s %d", name,
                 _inputDeviceID.load());
    _separateDevices = _inputDeviceID.load() != _outputDeviceID.load();
    if (_mixer.OpenMicrophone(_inputDeviceID) == -1) return -1;
    uint32_t volume = 0;
    bool mute = false;
    _mixer.MicrophoneVolume(volume);
    _mixer.MicrophoneMute(mute);
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "  AudioDeviceMac::InitMicrophone mic volume %d mute %d", volume,
                 mute);
    return 0;
}

int32_t AudioDeviceMac::SpeakerIsAvailable(bool& available) {
    if (_mixer.SpeakerIsInitialized()) {
        available = true;
        return 0;
    }
    if (InitSpeaker() == -1) {
        available = false;
        return 0;
    }
    available = true;
    _mixer.CloseSpeaker();
    return 0;
}

int32_t AudioDeviceMac::MicrophoneIsAvailable(bool& available) {
    if (_mixer.MicrophoneIsInitialized()) {
        available = true;
        return 0;
    }
    if (InitMicrophone() == -1) {
        available = false;
        return 0;
    }
    available = true;
    _mixer.CloseMicrophone();
    return 0;
}

int32_t AudioDeviceMac::SpeakerVolumeIsAvailable(bool& available) { return SpeakerIsAvailable(available); }
int32_t AudioDeviceMac::MicrophoneVolumeIsAvailable(bool& available) { return MicrophoneIsAvailable(available); }

namespace {
// Asks the mixer on an opened side; opens (and closes again) when needed.
template <typename Init, typename Ask, typename Close>
int32_t probe(bool opened, Init init, Ask ask, Close close, bool& available) {
    if (opened) {
        bool v = false;
        ask(v);
        available = v;
        return 0;
    }
    if (init() == -1) {
        available = false;
        return 0;
    }
    bool v = false;
    ask(v);
    available = v;
    close();
    return 0;
}
}  // namespace

int32_t AudioDeviceMac::SpeakerMuteIsAvailable(bool& available) {
    return probe(
        _mixer.SpeakerIsInitialized(), [&] { return InitSpeaker(); },
        [&](bool& v) { _mixer.SpeakerMuteIsAvailable(v); }, [&] { _mixer.CloseSpeaker(); }, available);
}
int32_t AudioDeviceMac::StereoPlayoutIsAvailable(bool& available) {
    return probe(
        _mixer.SpeakerIsInitialized(), [&] { return InitSpeaker(); },
        [&](bool& v) { _mixer.StereoPlayoutIsAvailable(v); }, [&] { _mixer.CloseSpeaker(); }, available);
}
int32_t AudioDeviceMac::MicrophoneMuteIsAvailable(bool& available) {
    return probe(
        _mixer.MicrophoneIsInitialized(), [&] { return InitMicrophone(); },
        [&](bool& v) { _mixer.MicrophoneMuteIsAvailable(v); }, [&] { _mixer.CloseMicrophone(); }, available);
}
int32_t AudioDeviceMac::MicrophoneBoostIsAvailable(bool& available) {
    return probe(
        _mixer.MicrophoneIsInitialized(), [&] { return InitMicrophone(); },
        [&](bool& v) { _mixer.MicrophoneBoostIsAvailable(v); }, [&] { _mixer.CloseMicrophone(); }, available);
}
int32_t AudioDeviceMac::StereoRecordingIsAvailable(bool& available) {
    return probe(
        _mixer.MicrophoneIsInitialized(), [&] { return InitMicrophone(); },
        [&](bool& v) { _mixer.StereoRecordingIsAvailable(v); }, [&] { _mixer.CloseMicrophone(); }, available);
}

int32_t AudioDeviceMac::PlayoutIsAvailable(bool& available) {
    available = true;
    if (InitPlayout() == -1) available = false;
    if (StartPlayout() == -1) available = false;
    if (StopPlayout() == -1) available = false;
    return 0;
}

int32_t AudioDeviceMac::RecordingIsAvailable(bool& available) {
    available = true;
    if (InitRecording() == -1) available = false;
    if (StartRecording() == -1) available = false;
    if (StopRecording() == -1) available = false;
    return 0;
}

int32_t AudioDeviceMac::SetSpeakerVolume(uint32_t v) { return _mixer.SetSpeakerVolume(v); }
int32_t AudioDeviceMac::SpeakerVolume(uint32_t& v) const { return _mixer.SpeakerVolume(v); }
int32_t AudioDeviceMac::MaxSpeakerVolume(uint32_t& v) const { return _mixer.MaxSpeakerVolume(v); }
int32_t AudioDeviceMac::MinSpeakerVolume(uint32_t& v) const { return _mixer.MinSpeakerVolume(v); }
int32_t AudioDeviceMac::SpeakerVolumeStepSize(uint16_t& s) const { return _mixer.SpeakerVolumeStepSize(s); }
int32_t AudioDeviceMac::SetSpeakerMute(bool e) { return _mixer.SetSpeakerMute(e); }
int32_t AudioDeviceMac::SpeakerMute(bool& e) const { return _mixer.SpeakerMute(e); }
int32_t AudioDeviceMac::SetMicrophoneVolume(uint32_t v) { return _mixer.SetMicrophoneVolume(v); }
int32_t AudioDeviceMac::MicrophoneVolume(uint32_t& v) const {
    uint32_t level = 0;
    if (_mixer.MicrophoneVolume(level) == -1) {
        WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  failed to retrive current microphone level");
        return -1;
    }
    v = level;
    return 0;
}
int32_t AudioDeviceMac::MaxMicrophoneVolume(uint32_t& v) const { return _mixer.MaxMicrophoneVolume(v); }
int32_t AudioDeviceMac::MinMicrophoneVolume(uint32_t& v) const { return _mixer.MinMicrophoneVolume(v); }
int32_t AudioDeviceMac::MicrophoneVolumeStepSize(uint16_t& s) const { return _mixer.MicrophoneVolumeStepSize(s); }
int32_t AudioDeviceMac::SetMicrophoneMute(bool e) { return _mixer.SetMicrophoneMute(e); }
int32_t AudioDeviceMac::MicrophoneMute(bool& e) const { return _mixer.MicrophoneMute(e); }
int32_t AudioDeviceMac::SetMicrophoneBoost(bool e) { return _mixer.SetMicrophoneBoost(e); }
int32_t AudioDeviceMac::MicrophoneBoost(bool& e) const { return _mixer.MicrophoneBoost(e); }

int32_t AudioDeviceMac::SetStereoRecording(bool enable) {
    _recChannelCount = enable ? 2 : 1;
    return 0;
}
int32_t AudioDeviceMac::StereoRecording(bool& enabled) const {
    enabled = _recChannelCount == 2;
    return 0;
}
int32_t AudioDeviceMac::SetStereoPlayout(bool enable) {
    _playChannelCount = enable ? 2 : 1;
    return 0;
}
int32_t AudioDeviceMac::StereoPlayout(bool& enabled) const {
    enabled = _playChannelCount == 2;
    return 0;
}
int32_t AudioDeviceMac::SetAGC(bool enable) {
    _agcOn = enable;
    return 0;
}

int32_t AudioDeviceMac::SetWaveOutVolume(uint16_t, uint16_t) {
    WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  API call not supported on this platform");
    return -1;
}
int32_t AudioDeviceMac::WaveOutVolume(uint16_t&, uint16_t&) const {
    WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  API call not supported on this platform");
    return -1;
}
int32_t AudioDeviceMac::CPULoad(uint16_t&) const {
    WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  API call not supported on this platform");
    return -1;
}

int32_t AudioDeviceMac::PlayoutDelay(uint16_t& delayMS) const {
    delayMS = static_cast<uint16_t>(1e-3 * (_renderDelayUs.load() + _renderLatencyUs.load()) + 0.5);
    return 0;
}
int32_t AudioDeviceMac::RecordingDelay(uint16_t& delayMS) const {
    delayMS = static_cast<uint16_t>(1e-3 * (_captureDelayUs.load() + _captureLatencyUs.load()) + 0.5);
    return 0;
}

int32_t AudioDeviceMac::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
    if (type != AudioDeviceModule::kFixedBufferSize) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, " Adaptive buffer size not supported on this platform");
        return -1;
    }
    _playBufferType = type;
    _playBufferDelayMs = sizeMS;
    return 0;
}
int32_t AudioDeviceMac::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
    type = _playBufferType;
    sizeMS = _playBufferDelayMs;
    return 0;
}

int32_t AudioDeviceMac::setHardwareBuffer(AudioDeviceID device, bool input, UInt32 bytes) {
    const char* idText = input ? "_inputDeviceID" : "_outputDeviceID";
    AudioObjectPropertyAddress a{kAudioDevicePropertyBufferSizeRange, scopeOf(input), 0};
    AudioValueRange range{};
    UInt32 size = sizeof range;
    OSStatus err = AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &range);
    if (err != noErr) {
        std::string t = std::string("Error in AudioObjectGetPropertyData(") + idText +
                        ", &propertyAddress, 0, NULL, &size, &range)";
        logCAError(kTraceError, t.c_str(), err);
        return -1;
    }
    if (range.mMinimum > bytes)
        bytes = static_cast<UInt32>(range.mMinimum);
    else if (range.mMaximum < bytes)
        bytes = static_cast<UInt32>(range.mMaximum);
    a.mSelector = kAudioDevicePropertyBufferSize;
    err = AudioObjectSetPropertyData(device, &a, 0, nullptr, sizeof bytes, &bytes);
    if (err != noErr) {
        std::string t = std::string("Error in AudioObjectSetPropertyData(") + idText +
                        ", &propertyAddress, 0, NULL, size, &bufByteCount)";
        logCAError(kTraceError, t.c_str(), err);
        return -1;
    }
    return 0;
}

int32_t AudioDeviceMac::readLatency(AudioDeviceID device, bool input, uint32_t& latencyUs) {
    const char* idText = input ? "_inputDeviceID" : "_outputDeviceID";
    const AudioStreamBasicDescription& f = input ? _inStreamFormat : _outStreamFormat;
    AudioObjectPropertyAddress a{kAudioDevicePropertyLatency, scopeOf(input), 0};
    UInt32 latency = 0, size = sizeof latency;
    OSStatus err = AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &latency);
    if (err != noErr) {
        std::string t = std::string("Error in AudioObjectGetPropertyData(") + idText +
                        ", &propertyAddress, 0, NULL, &size, &latency)";
        logCAError(kTraceError, t.c_str(), err);
        return -1;
    }
    latencyUs = static_cast<uint32_t>(latency * 1e6 / f.mSampleRate);
    a.mSelector = kAudioDevicePropertyStreams;
    AudioStreamID stream = 0;
    size = sizeof stream;
    err = AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &stream);
    if (err != noErr) {
        std::string t = std::string("Error in AudioObjectGetPropertyData(") + idText +
                        ", &propertyAddress, 0, NULL, &size, &stream)";
        logCAError(kTraceError, t.c_str(), err);
        return -1;
    }
    AudioObjectPropertyAddress s{kAudioStreamPropertyLatency, kAudioObjectPropertyScopeGlobal, 0};
    latency = 0;
    size = sizeof latency;
    if (AudioObjectGetPropertyData(stream, &s, 0, nullptr, &size, &latency) == noErr)
        latencyUs += static_cast<uint32_t>(latency * 1e6 / f.mSampleRate);
    return 0;
}

// ------------------------------------------------------------------ init
namespace {
bool refuseFormat(int32_t traceId, const AudioStreamBasicDescription& f, bool input, bool checkInterleaved) {
    if (f.mFormatID != kAudioFormatLinearPCM) {
        WEBRTC_TRACE(
            kTraceError, kTraceAudioDevice, traceId, "%s%s",
            input ? "Unacceptable input stream format -> mFormatID" : "Unacceptable output stream format -> mFormatID",
            fourCC(f.mFormatID).c_str());
        return true;
    }
    if (f.mChannelsPerFrame > 64) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, traceId,
                     input ? "Too many channels on input device (mChannelsPerFrame = %d)"
                           : "Too many channels on output device (mChannelsPerFrame = %d)",
                     f.mChannelsPerFrame);
        return true;
    }
    if (checkInterleaved && (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved)) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, traceId, "Non-interleaved audio data is not supported.");
        return true;
    }
    return false;
}

void logFormat(int32_t traceId, const AudioStreamBasicDescription& f, const char* title, bool indent) {
    const char* p = indent ? " " : "";
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, traceId, "%s", title);
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, traceId, "%smSampleRate = %f, mChannelsPerFrame = %u", p,
                 f.mSampleRate, f.mChannelsPerFrame);
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, traceId, "%smBytesPerPacket = %u, mFramesPerPacket = %u", p,
                 f.mBytesPerPacket, f.mFramesPerPacket);
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, traceId, "%smBytesPerFrame = %u, mBitsPerChannel = %u", p,
                 f.mBytesPerFrame, f.mBitsPerChannel);
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, traceId, "%smFormatFlags = %u", p, f.mFormatFlags);
    WEBRTC_TRACE(kTraceCritical, kTraceAudioDevice, traceId, "mFormatID%s", fourCC(f.mFormatID).c_str());
}
}  // namespace

int32_t AudioDeviceMac::InitPlayout() {
    CriticalSectionScoped lock(_lock.get());
    if (_isPlaying || !_outputChosen) return -1;
    if (_playoutReady) return 0;
    if (InitSpeaker() == -1) WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  InitSpeaker() failed");
    if (!_mixer.MicrophoneIsInitialized()) {
        bool available = false;
        if (MicrophoneIsAvailable(available) == -1)
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  MicrophoneIsAvailable() failed");
    }
    PaUtil_FlushRingBuffer(_renderRing);
    _renderDelayOffsetSamples = 0;
    _renderDelayUs = 0;
    _renderLatencyUs = 0;
    _renderAlive = 1;
    _stopPending = false;
    const AudioDeviceID out = _outputDeviceID;
    AudioObjectPropertyAddress a{kAudioDevicePropertyStreamFormat, kAudioDevicePropertyScopeOutput, 0};
    _outStreamFormat = AudioStreamBasicDescription{};
    UInt32 size = sizeof _outStreamFormat;
    OSStatus err = AudioObjectGetPropertyData(out, &a, 0, nullptr, &size, &_outStreamFormat);
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectGetPropertyData(_outputDeviceID, &propertyAddress, 0, NULL, &size, &_outStreamFormat)",
            err);
        return -1;
    }
    if (refuseFormat(_traceId, _outStreamFormat, false, true)) return -1;
    logFormat(_traceId, _outStreamFormat, "Ouput stream format:", false);
    const UInt32 channels = engineChannels(_outStreamFormat, false);
    if (AudioDeviceBuffer* b = _deviceBuffer.load()) {
        b->SetPlayoutSampleRate(kEngineRate);
        b->SetPlayoutChannels(static_cast<uint8_t>(_playChannelCount));
    }
    _renderDelayOffsetSamples = _renderRingSamples - 8 * kBlockFrames * static_cast<int32_t>(channels);
    _outDesiredFormat = desiredFormat(channels);
    std::unique_lock<std::mutex> converterLock(_renderConverterLock);
    if (_renderConverter) {
        AudioConverterDispose(_renderConverter);
        _renderConverter = nullptr;
    }
    err = AudioConverterNew(&_outDesiredFormat, &_outStreamFormat, &_renderConverter);
    converterLock.unlock();
    if (err != noErr) {
        logCAError(kTraceError, "Error in AudioConverterNew(&_outDesiredFormat, &_outStreamFormat, &_renderConverter)",
                   err);
        return -1;
    }
    UInt32 bytes = static_cast<UInt32>((_outStreamFormat.mSampleRate / 1000.0) * _playBufferDelayMs *
                                       _outStreamFormat.mChannelsPerFrame * 4);
    if (_outStreamFormat.mFramesPerPacket != 0 && bytes % _outStreamFormat.mFramesPerPacket != 0)
        bytes = (bytes / _outStreamFormat.mFramesPerPacket + 1) * _outStreamFormat.mFramesPerPacket;
    if (setHardwareBuffer(out, false, bytes) == -1) return -1;
    uint32_t latency = 0;
    if (readLatency(out, false, latency) == -1) return -1;
    _renderLatencyUs = latency;
    a.mSelector = kAudioDevicePropertyStreamFormat;
    err = AudioObjectAddPropertyListener(out, &a, &objectListenerProc, this);
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectAddPropertyListener(_outputDeviceID, &propertyAddress, &objectListenerProc, this)",
            err);
        return -1;
    }
    a.mSelector = kAudioDeviceProcessorOverload;
    err = AudioObjectAddPropertyListener(out, &a, &objectListenerProc, this);
    if (err != noErr)
        logCAError(
            kTraceWarning,
            "Error in AudioObjectAddPropertyListener(_outputDeviceID, &propertyAddress, &objectListenerProc, this)",
            err);
    if (_separateDevices || !_recordingReady) {
        err = AudioDeviceCreateIOProcID(out, &deviceIOProc, this, &_deviceIOProcID);
        if (err != noErr) {
            logCAError(kTraceError,
                       "Error in AudioDeviceCreateIOProcID(_outputDeviceID, deviceIOProc, this, &_deviceIOProcID)",
                       err);
            return -1;
        }
    }
    _playoutReady = true;
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId,
                 "  initial playout status: _renderDelayOffsetSamples=%d, _renderDelayUs=%d, _renderLatencyUs=%d",
                 _renderDelayOffsetSamples, _renderDelayUs.load(), _renderLatencyUs.load());
    return 0;
}

int32_t AudioDeviceMac::InitRecording() {
    CriticalSectionScoped lock(_lock.get());
    if (_isRecording || !_inputChosen) return -1;
    if (_recordingReady) return 0;
    if (InitMicrophone() == -1) WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  InitMicrophone() failed");
    if (!_mixer.SpeakerIsInitialized()) {
        bool available = false;
        if (SpeakerIsAvailable(available) == -1)
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId, "  SpeakerIsAvailable() failed");
    }
    PaUtil_FlushRingBuffer(_captureRing);
    _captureDelayUs = 0;
    _captureLatencyUs = 0;
    _captureAlive = 1;
    _stopRecPending = false;
    const AudioDeviceID in = _inputDeviceID;
    AudioObjectPropertyAddress a{kAudioDevicePropertyStreamFormat, kAudioDevicePropertyScopeInput, 0};
    _inStreamFormat = AudioStreamBasicDescription{};
    UInt32 size = sizeof _inStreamFormat;
    OSStatus err = AudioObjectGetPropertyData(in, &a, 0, nullptr, &size, &_inStreamFormat);
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectGetPropertyData(_inputDeviceID, &propertyAddress, 0, NULL, &size, &_inStreamFormat)",
            err);
        return -1;
    }
    if (refuseFormat(_traceId, _inStreamFormat, true, false)) return -1;
    // The capture ring holds the device's samples as 4-byte elements.
    if (_inStreamFormat.mBitsPerChannel != 32 ||
        _inStreamFormat.mBytesPerFrame != 4 * _inStreamFormat.mChannelsPerFrame ||
        (_inStreamFormat.mFormatFlags & kAudioFormatFlagIsNonInterleaved)) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "Unacceptable input stream format -> mFormatID%s",
                     fourCC(_inStreamFormat.mFormatID).c_str());
        return -1;
    }
    if (!captureRingHoldsTwoBlocks(_inStreamFormat)) return -1;
    logFormat(_traceId, _inStreamFormat, " Input stream format:", true);
    dropPendingCapture();
    _captureDeviceChannels = _inStreamFormat.mChannelsPerFrame;
    _captureDeviceRate = _inStreamFormat.mSampleRate;
    const UInt32 channels = engineChannels(_inStreamFormat, true);
    if (AudioDeviceBuffer* b = _deviceBuffer.load()) {
        b->SetRecordingSampleRate(kEngineRate);
        b->SetRecordingChannels(static_cast<uint8_t>(_recChannelCount));
    }
    _inDesiredFormat = desiredFormat(channels);
    if (_captureConverter) {
        AudioConverterDispose(_captureConverter);
        _captureConverter = nullptr;
    }
    err = AudioConverterNew(&_inStreamFormat, &_inDesiredFormat, &_captureConverter);
    if (err != noErr) {
        logCAError(kTraceError, "Error in AudioConverterNew(&_inStreamFormat, &_inDesiredFormat, &_captureConverter)",
                   err);
        return -1;
    }
    UInt32 bytes =
        static_cast<UInt32>(_inStreamFormat.mChannelsPerFrame * ((_inStreamFormat.mSampleRate / 1000.0) * 10 * 2) * 4);
    if (_inStreamFormat.mFramesPerPacket != 0 && bytes % _inStreamFormat.mFramesPerPacket != 0)
        bytes = (bytes / _inStreamFormat.mFramesPerPacket + 1) * _inStreamFormat.mFramesPerPacket;
    if (setHardwareBuffer(in, true, bytes) == -1) return -1;
    uint32_t latency = 0;
    if (readLatency(in, true, latency) == -1) return -1;
    _captureLatencyUs = latency;
    a.mSelector = kAudioDevicePropertyStreamFormat;
    err = AudioObjectAddPropertyListener(in, &a, &objectListenerProc, this);
    if (err != noErr) {
        logCAError(
            kTraceError,
            "Error in AudioObjectAddPropertyListener(_inputDeviceID, &propertyAddress, &objectListenerProc, this)",
            err);
        return -1;
    }
    a.mSelector = kAudioDeviceProcessorOverload;
    err = AudioObjectAddPropertyListener(in, &a, &objectListenerProc, this);
    if (err != noErr)
        logCAError(
            kTraceWarning,
            "Error in AudioObjectAddPropertyListener(_inputDeviceID, &propertyAddress, &objectListenerProc, this)",
            err);
    if (_separateDevices) {
        err = AudioDeviceCreateIOProcID(in, &inDeviceIOProc, this, &_inDeviceIOProcID);
        if (err != noErr) {
            logCAError(kTraceError,
                       "Error in AudioDeviceCreateIOProcID(_inputDeviceID, inDeviceIOProc, this, &_inDeviceIOProcID)",
                       err);
            return -1;
        }
    } else if (!_playoutReady) {
        err = AudioDeviceCreateIOProcID(in, &deviceIOProc, this, &_deviceIOProcID);
        if (err != noErr) {
            logCAError(kTraceError,
                       "Error in AudioDeviceCreateIOProcID(_inputDeviceID, deviceIOProc, this, &_deviceIOProcID)", err);
            return -1;
        }
    }
    _recordingReady = true;
    return 0;
}

// ------------------------------------------------------------------ start and stop
int32_t AudioDeviceMac::StartRecording() {
    CriticalSectionScoped lock(_lock.get());
    if (!_recordingReady) return -1;
    if (_isRecording) return 0;
    if (!_isInitialized) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, " Recording worker thread has not been started");
        return -1;
    }
    // A worker left by a failed start is ended before a new one begins.
    if (capture_worker_thread_) {
        _captureAlive = 0;
        capture_worker_thread_->Stop();
        capture_worker_thread_.reset();
        _captureAlive = 1;
    }
    capture_worker_thread_.reset(
        ThreadWrapper::CreateThread(RunCapture, this, kRealtimePriority, "CaptureWorkerThread"));
    ZQ_CHECK(capture_worker_thread_.get());
    unsigned int id = 0;
    capture_worker_thread_->Start(id);
    _captureThreadId = id;
    OSStatus err = noErr;
    if (_separateDevices) {
        err = AudioDeviceStart(_inputDeviceID, _inDeviceIOProcID);
        if (err != noErr) {
            logCAError(kTraceError, "Error in AudioDeviceStart(_inputDeviceID, _inDeviceIOProcID)", err);
            return -1;
        }
    } else if (!_isPlaying) {
        err = AudioDeviceStart(_inputDeviceID, _deviceIOProcID);
        if (err != noErr) {
            logCAError(kTraceError, "Error in AudioDeviceStart(_inputDeviceID, _deviceIOProcID)", err);
            return -1;
        }
    }
    _isRecording = true;
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "AudioDeviceMac::StartRecording");
    _mixer.SetMicrophoneMute(false);
    return 0;
}

int32_t AudioDeviceMac::StartPlayout() {
    CriticalSectionScoped lock(_lock.get());
    if (!_playoutReady) return -1;
    if (_isPlaying) return 0;
    if (render_worker_thread_) {
        _renderAlive = 0;
        render_worker_thread_->Stop();
        render_worker_thread_.reset();
        _renderAlive = 1;
    }
    render_worker_thread_.reset(ThreadWrapper::CreateThread(RunRender, this, kRealtimePriority, "RenderWorkerThread"));
    unsigned int id = 0;
    render_worker_thread_->Start(id);
    _renderThreadId = id;
    if (_separateDevices || !_isRecording) {
        OSStatus err = AudioDeviceStart(_outputDeviceID, _deviceIOProcID);
        if (err != noErr) {
            logCAError(kTraceError, "Error in AudioDeviceStart(_outputDeviceID, _deviceIOProcID)", err);
            return -1;
        }
    }
    _isPlaying = true;
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "AudioDeviceMac::StartPlayout");
    return 0;
}

// Stops and destroys one of the back end's I/O procedures, logging failures
// ("capture" names the capture-only procedure in the texts).
void AudioDeviceMac::stopProc(AudioDeviceID device, AudioDeviceIOProcID proc, bool capture, int stopLevel,
                              const char* doneText) {
    OSStatus err = AudioDeviceStop(device, proc);
    if (err != noErr)
        logCAError(stopLevel,
                   capture ? "Error in AudioDeviceStop(_inputDeviceID, _inDeviceIOProcID)"
                           : "Error in AudioDeviceStop(_outputDeviceID, _deviceIOProcID)",
                   err);
    err = AudioDeviceDestroyIOProcID(device, proc);
    if (err != noErr)
        logCAError(kTraceWarning,
                   capture ? "Error in AudioDeviceDestroyIOProcID(_inputDeviceID, _inDeviceIOProcID)"
                           : "Error in AudioDeviceDestroyIOProcID(_outputDeviceID, _deviceIOProcID)",
                   err);
    else if (doneText)
        WEBRTC_TRACE(kDebug, kTraceAudioDevice, _traceId, "%s", doneText);
}

// Asks the side's I/O procedure to stop itself and waits for it; when it does
// not answer (its device is gone), stops and destroys the procedure directly.
// Whoever clears the pending flag first does the stopping, so the procedure
// never needs the back end's lock (which the caller holds around HAL calls).
void AudioDeviceMac::stopSide(bool input, bool shared) {
    std::atomic<bool>& pending = (input && !shared) ? _stopRecPending : _stopPending;
    EventWrapper* event = (input && !shared) ? _stopEventRec.get() : _stopEvent.get();
    const AudioDeviceID device = input ? _inputDeviceID.load() : _outputDeviceID.load();
    AudioDeviceIOProcID& proc = (input && !shared) ? _inDeviceIOProcID : _deviceIOProcID;
    // A shared procedure asked while playout goes on only acknowledges: it
    // keeps the device running and stays registered.
    const bool keepsRunning = shared && (input ? _isPlaying.load() : _isRecording.load());
    bool destroyed = true;
    pending = true;
    _lock->Leave();
    bool answered = event->Wait(kIOStopWaitMs) == kEventSignaled;
    if (answered) destroyed = !keepsRunning;
    if (!answered) {
        bool expected = true;
        if (pending.compare_exchange_strong(expected, false)) {
            WEBRTC_TRACE(
                kTraceWarning, kTraceAudioDevice, _traceId,
                input ? (shared
                             ? " Timed out stopping the shared IOProc. We may have failed to detect a device removal."
                             : " Timed out stopping the capture IOProc. We may have failed to detect a device removal.")
                      : " Timed out stopping the render IOProc. We may have failed to detect a device removal.");
            stopProc(device, proc, input && !shared, kTraceWarning, nullptr);
        } else {
            event->Wait(kIOStopWaitMs);  // the procedure took the request just now
            destroyed = !keepsRunning;
        }
    }
    _lock->Enter();
    if (destroyed) proc = nullptr;
    pending = false;
}

int32_t AudioDeviceMac::StopRecording() {
    CriticalSectionScoped lock(_lock.get());
    if (!_recordingReady) return 0;
    const bool alive = _captureAlive.load() == 1;
    if (_separateDevices && _isRecording && alive) {
        _isRecording = false;
        stopSide(true, false);
        WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, " Recording stopped");
    } else if (!_separateDevices && _isRecording && alive) {
        _isRecording = false;
        // The shared procedure acknowledges even while playout goes on, so
        // capture has surely left it before its parts are released.
        stopSide(true, true);
        WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, " Recording stopped (shared)");
    } else if (_separateDevices && _inDeviceIOProcID) {
        // Initialised but never started: the procedure only needs destroying.
        AudioDeviceDestroyIOProcID(_inputDeviceID, _inDeviceIOProcID);
        _inDeviceIOProcID = nullptr;
    }
    _captureAlive = 0;
    if (capture_worker_thread_) {
        capture_worker_thread_->Stop();
        capture_worker_thread_.reset();
    }
    dropPendingCapture();
    if (_captureConverter) {
        OSStatus err = AudioConverterDispose(_captureConverter);
        if (err != noErr) logCAError(kTraceWarning, "Error in AudioConverterDispose(_captureConverter)", err);
        _captureConverter = nullptr;
    }
    AudioObjectPropertyAddress a{kAudioDevicePropertyStreamFormat, kAudioDevicePropertyScopeInput, 0};
    if (AudioObjectRemovePropertyListener(_inputDeviceID, &a, &objectListenerProc, this) != noErr)
        WEBRTC_TRACE(
            kTraceWarning, kTraceAudioDevice, _traceId,
            "Error in AudioObjectRemovePropertyListener(_inputDeviceID, &propertyAddress, &objectListenerProc, this)");
    a.mSelector = kAudioDeviceProcessorOverload;
    AudioObjectRemovePropertyListener(_inputDeviceID, &a, &objectListenerProc, this);
    _recordingReady = false;
    _isRecording = false;
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "AudioDeviceMac::StopRecording");
    return 0;
}

int32_t AudioDeviceMac::StopPlayout() {
    CriticalSectionScoped lock(_lock.get());
    if (!_playoutReady) return 0;
    const bool alive = _renderAlive.load() == 1;
    if (_isPlaying && alive) {
        _isPlaying = false;
        // A shared procedure that still captures acknowledges and keeps running.
        stopSide(false, !_separateDevices);
        WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "Playout stopped");
    } else if (_deviceIOProcID && (_separateDevices || !_recordingReady)) {
        AudioDeviceDestroyIOProcID(_outputDeviceID, _deviceIOProcID);
        _deviceIOProcID = nullptr;
    }
    _renderAlive = 0;
    if (render_worker_thread_) {
        render_worker_thread_->Stop();
        render_worker_thread_.reset();
    }
    {
        std::lock_guard<std::mutex> converterLock(_renderConverterLock);
        if (_renderConverter) {
            OSStatus err = AudioConverterDispose(_renderConverter);
            if (err != noErr) logCAError(kTraceWarning, "Error in AudioConverterDispose(_renderConverter)", err);
            _renderConverter = nullptr;
        }
    }
    AudioObjectPropertyAddress a{kAudioDevicePropertyStreamFormat, kAudioDevicePropertyScopeOutput, 0};
    if (AudioObjectRemovePropertyListener(_outputDeviceID, &a, &objectListenerProc, this) != noErr)
        WEBRTC_TRACE(
            kTraceWarning, kTraceAudioDevice, _traceId,
            "Error in AudioObjectRemovePropertyListener(_outputDeviceID, &propertyAddress, &objectListenerProc, this)");
    a.mSelector = kAudioDeviceProcessorOverload;
    AudioObjectRemovePropertyListener(_outputDeviceID, &a, &objectListenerProc, this);
    _playoutReady = false;
    _isPlaying = false;
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "AudioDeviceMac::StopPlayout");
    return 0;
}

// ------------------------------------------------------------------ changes
OSStatus AudioDeviceMac::objectListenerProc(AudioObjectID objectId, UInt32 numberAddresses,
                                            const AudioObjectPropertyAddress addresses[], void* clientData) {
    auto* ptrThis = static_cast<AudioDeviceMac*>(clientData);
    ZQ_CHECK(ptrThis != nullptr);
    ptrThis->implObjectListenerProc(objectId, numberAddresses, addresses);
    return 0;
}

OSStatus AudioDeviceMac::implObjectListenerProc(AudioObjectID objectId, UInt32 numberAddresses,
                                                const AudioObjectPropertyAddress addresses[]) {
    WEBRTC_TRACE(kDebug, kTraceAudioDevice, _traceId, "AudioDeviceMac::implObjectListenerProc()");
    for (UInt32 i = 0; i < numberAddresses; ++i)
        if (addresses[i].mSelector == kAudioDevicePropertyStreamFormat)
            HandleStreamFormatChange(objectId, addresses[i]);
        else if (addresses[i].mSelector == kAudioDeviceProcessorOverload)
            HandleProcessorOverload(addresses[i]);
    return 0;
}

int32_t AudioDeviceMac::HandleStreamFormatChange(AudioObjectID objectId, AudioObjectPropertyAddress a) {
    WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId, "Stream format changed");
    const bool input = a.mScope == kAudioDevicePropertyScopeInput;
    CriticalSectionScoped lock(_lock.get());
    if (objectId != _inputDeviceID && objectId != _outputDeviceID) return 0;
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    OSStatus err = AudioObjectGetPropertyData(objectId, &a, 0, nullptr, &size, &f);
    if (err != noErr) {
        logCAError(kTraceError,
                   "Error in AudioObjectGetPropertyData(objectId, &propertyAddress, 0, NULL, &size, &streamFormat)",
                   err);
        return -1;
    }
    if (f.mFormatID != kAudioFormatLinearPCM) {
        refuseFormat(_traceId, f, input, false);
        return -1;
    }
    if (f.mChannelsPerFrame > 64) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "Too many channels on device (mChannelsPerFrame = %d)",
                     f.mChannelsPerFrame);
        return -1;
    }
    logFormat(_traceId, f, "Stream format:", false);
    // The hardware buffer size and the latencies stay as they were set up.
    if (input) {
        if (!captureRingHoldsTwoBlocks(f)) return -1;
        const AudioStreamBasicDescription desired = desiredFormat(engineChannels(f, true));
        if (AudioDeviceBuffer* b = _deviceBuffer.load()) {
            b->SetRecordingSampleRate(kEngineRate);
            b->SetRecordingChannels(static_cast<uint8_t>(_recChannelCount));
        }
        AudioConverterRef converter = nullptr;
        err = AudioConverterNew(&f, &desired, &converter);
        if (err != noErr) {
            logCAError(kTraceError, "Error in AudioConverterNew(&streamFormat, &_inDesiredFormat, &_captureConverter)",
                       err);
            converter = nullptr;
        }
        {
            // A running worker takes the new format over between two blocks;
            // without one nothing uses the converter now.
            std::lock_guard<std::mutex> swap(_captureSwapLock);
            if (_pendingCapture.set && _pendingCapture.converter) AudioConverterDispose(_pendingCapture.converter);
            _pendingCapture = PendingCapture{true, f, desired, converter};
        }
        if (!capture_worker_thread_) adoptCaptureFormat();
        return err == noErr ? 0 : -1;
    }
    std::lock_guard<std::mutex> converterLock(_renderConverterLock);
    _outStreamFormat = f;
    const UInt32 channels = engineChannels(f, false);
    _outDesiredFormat = desiredFormat(channels);
    if (AudioDeviceBuffer* b = _deviceBuffer.load()) {
        b->SetPlayoutSampleRate(kEngineRate);
        b->SetPlayoutChannels(static_cast<uint8_t>(_playChannelCount));
    }
    _renderDelayOffsetSamples = _renderRingSamples - 8 * kBlockFrames * static_cast<int32_t>(channels);
    if (_renderConverter) {
        err = AudioConverterDispose(_renderConverter);
        _renderConverter = nullptr;
        if (err != noErr) {
            logCAError(kTraceError, "Error in AudioConverterDispose(_renderConverter)", err);
            return -1;
        }
    }
    err = AudioConverterNew(&_outDesiredFormat, &_outStreamFormat, &_renderConverter);
    if (err != noErr) {
        _renderConverter = nullptr;  // the procedure renders nothing until a set-up succeeds
        logCAError(kTraceError, "Error in AudioConverterNew(&_outDesiredFormat, &streamFormat, &_renderConverter)",
                   err);
        return -1;
    }
    return 0;
}

void AudioDeviceMac::adoptCaptureFormat() {
    std::lock_guard<std::mutex> swap(_captureSwapLock);
    if (!_pendingCapture.set) return;
    if (_captureConverter) {
        OSStatus err = AudioConverterDispose(_captureConverter);
        if (err != noErr) logCAError(kTraceError, "Error in AudioConverterDispose(_captureConverter)", err);
    }
    _captureConverter = _pendingCapture.converter;
    _inStreamFormat = _pendingCapture.format;
    _inDesiredFormat = _pendingCapture.desired;
    _captureDeviceChannels = _inStreamFormat.mChannelsPerFrame;
    _captureDeviceRate = _inStreamFormat.mSampleRate;
    _pendingCapture = PendingCapture{};
}

void AudioDeviceMac::dropPendingCapture() {
    std::lock_guard<std::mutex> swap(_captureSwapLock);
    if (_pendingCapture.set && _pendingCapture.converter) AudioConverterDispose(_pendingCapture.converter);
    _pendingCapture = PendingCapture{};
}

void AudioDeviceMac::restart(bool play, bool rec) {
    if (play && InitPlayout() == 0) StartPlayout();
    if (rec && InitRecording() == 0) StartRecording();
}

void AudioDeviceMac::OnAudioDevicePlugin(uint32_t newIn, uint32_t newOut) {
    if (newIn == 0 && newOut == 0) return;
    const bool play = _isPlaying, rec = _isRecording;
    StopPlayout();
    StopRecording();
    {
        CriticalSectionScoped lock(_lock.get());
        if (newIn) _inputDeviceID = newIn;
        if (newOut) _outputDeviceID = newOut;
        _separateDevices = _inputDeviceID.load() != _outputDeviceID.load();
    }
    restart(play, rec);
}

void AudioDeviceMac::OnAudioDevicePlugout() {
    bool inAlive, outAlive;
    {
        CriticalSectionScoped lock(_lock.get());
        inAlive = AudioDeviceManagerMac::isAudioDeviceAvaiable(_inputDeviceID, kAudioDevicePropertyScopeInput);
        outAlive = AudioDeviceManagerMac::isAudioDeviceAvaiable(_outputDeviceID, kAudioDevicePropertyScopeOutput);
        if (!inAlive)
            WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId,
                         "AudioDeviceMac::OnAudioDevicePlugout input device %d is unavaiable", _inputDeviceID.load());
        if (!outAlive)
            WEBRTC_TRACE(kInfo8, kTraceAudioDevice, _traceId,
                         "AudioDeviceMac::OnAudioDevicePlugout output device %d is unavaiable", _outputDeviceID.load());
    }
    if (inAlive && outAlive) return;
    const bool play = _isPlaying, rec = _isRecording;
    StopPlayout();
    StopRecording();
    AudioDeviceID in = AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultInputDevice);
    AudioDeviceID out = AudioDeviceManagerMac::getDefaultDevice(kAudioHardwarePropertyDefaultOutputDevice);
    {
        CriticalSectionScoped lock(_lock.get());
        if (in) _inputDeviceID = in;
        if (out) _outputDeviceID = out;
        _separateDevices = _inputDeviceID.load() != _outputDeviceID.load();
    }
    restart(play, rec);
}

bool AudioDeviceMac::KeyPressed() {
    bool pressed = false;
    for (CGKeyCode key = 0; key < 93; ++key) {
        const bool down = CGEventSourceKeyState(kCGEventSourceStateHIDSystemState, key);
        pressed = pressed || (down && !_keyWasDown[key]);
        _keyWasDown[key] = down;
    }
    return pressed;
}

// ------------------------------------------------------------------ real-time path
OSStatus AudioDeviceMac::deviceIOProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* inputData,
                                      const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                                      const AudioTimeStamp* outputTime, void* clientData) {
    auto* ptrThis = static_cast<AudioDeviceMac*>(clientData);
    ZQ_CHECK(ptrThis != nullptr);
    ptrThis->implDeviceIOProc(inputData, inputTime, outputData, outputTime);
    return 0;
}

OSStatus AudioDeviceMac::inDeviceIOProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* inputData,
                                        const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                                        void* clientData) {
    auto* ptrThis = static_cast<AudioDeviceMac*>(clientData);
    ZQ_CHECK(ptrThis != nullptr);
    ptrThis->implInDeviceIOProc(inputData, inputTime);
    return 0;
}

OSStatus AudioDeviceMac::outConverterProc(AudioConverterRef, UInt32* numberDataPackets, AudioBufferList* data,
                                          AudioStreamPacketDescription**, void* userData) {
    auto* ptrThis = static_cast<AudioDeviceMac*>(userData);
    ZQ_CHECK(ptrThis != nullptr);
    return ptrThis->implOutConverterProc(numberDataPackets, data);
}

OSStatus AudioDeviceMac::inConverterProc(AudioConverterRef, UInt32* numberDataPackets, AudioBufferList* data,
                                         AudioStreamPacketDescription**, void* userData) {
    auto* ptrThis = static_cast<AudioDeviceMac*>(userData);
    ZQ_CHECK(ptrThis != nullptr);
    return ptrThis->implInConverterProc(numberDataPackets, data);
}

OSStatus AudioDeviceMac::implDeviceIOProc(const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                          AudioBufferList* outputData, const AudioTimeStamp* outputTime) {
    const uint64_t outputNs = AudioConvertHostTimeToNanos(outputTime->mHostTime);
    const uint64_t nowNs = AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
    if (!_separateDevices && _isRecording && inputData) implInDeviceIOProc(inputData, inputTime);
    bool stopRequested = true;
    if (_stopPending.load() && _stopPending.compare_exchange_strong(stopRequested, false)) {
        if (_separateDevices || (!_isRecording && !_isPlaying)) {
            stopProc(_outputDeviceID, _deviceIOProcID, false, kTraceError, " Playout or shared device stopped");
        }
        _stopEvent->Set();
        return 0;
    }
    if (!_isPlaying || !outputData || outputData->mNumberBuffers < 1) return 0;
    std::unique_lock<std::mutex> converterLock(_renderConverterLock);
    if (!_isPlaying || !_renderConverter) return 0;
    ZQ_CHECK(_outStreamFormat.mBytesPerFrame != 0);
    UInt32 size = outputData->mBuffers[0].mDataByteSize / _outStreamFormat.mBytesPerFrame;
    const UInt32 engineChannels = _outDesiredFormat.mChannelsPerFrame;
    OSStatus err =
        AudioConverterFillComplexBuffer(_renderConverter, &outConverterProc, this, &size, outputData, nullptr);
    converterLock.unlock();
    if (err != noErr) {
        if (err == 1)
            WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, " Error in AudioConverterFillComplexBuffer()");
        else
            logCAError(kTraceError, "Error in AudioConverterFillComplexBuffer()", err);
        return 1;
    }
    const int32_t lead =
        static_cast<int32_t>((static_cast<double>(outputNs) - static_cast<double>(nowNs)) * 0.001 + 0.5);
    const int32_t queued =
        static_cast<int32_t>(PaUtil_GetRingBufferReadAvailable(_renderRing) * 1e6 / engineChannels / kEngineRate + 0.5);
    _renderDelayUs = lead + queued;
    return 0;
}

OSStatus AudioDeviceMac::implOutConverterProc(UInt32* numberDataPackets, AudioBufferList* data) {
    ZQ_CHECK(data->mNumberBuffers == 1);
    const UInt32 channels = _outDesiredFormat.mChannelsPerFrame;
    // Never more than the conversion buffer holds: the converter asks again.
    *numberDataPackets = std::min<UInt32>(*numberDataPackets, kRenderConvertSamples / channels);
    const UInt32 samples = *numberDataPackets * channels;
    data->mBuffers[0].mNumberChannels = channels;
    data->mBuffers[0].mDataByteSize = *numberDataPackets * _outDesiredFormat.mBytesPerPacket;
    data->mBuffers[0].mData = _renderConvertBuffer;
    std::memset(_renderConvertBuffer, 0, sizeof _renderConvertBuffer);
    PaUtil_ReadRingBuffer(_renderRing, _renderConvertBuffer, static_cast<int32_t>(samples));
    _renderSpaceSemaphore.signalAll();
    return 0;
}

OSStatus AudioDeviceMac::implInDeviceIOProc(const AudioBufferList* inputData, const AudioTimeStamp* inputTime) {
    const uint64_t inputNs = AudioConvertHostTimeToNanos(inputTime->mHostTime);
    const uint64_t nowNs = AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
    bool stopRequested = true;
    if (_stopRecPending.load() && _stopRecPending.compare_exchange_strong(stopRequested, false)) {
        stopProc(_inputDeviceID, _inDeviceIOProcID, true, kTraceError, " Recording device stopped");
        _stopEventRec->Set();
        return 0;
    }
    if (!_isRecording || !inputData || inputData->mNumberBuffers < 1) return 0;
    const int32_t lead =
        static_cast<int32_t>((static_cast<double>(nowNs) - static_cast<double>(inputNs)) * 0.001 + 0.5);
    const int32_t queued = static_cast<int32_t>(PaUtil_GetRingBufferReadAvailable(_captureRing) * 1e6 /
                                                    _captureDeviceChannels.load() / _captureDeviceRate.load() +
                                                0.5);
    _captureDelayUs = lead + queued;
    // Only the first buffer is read, and never past what it holds.
    const UInt32 samples = inputData->mBuffers[0].mDataByteSize / 4;
    PaUtil_WriteRingBuffer(_captureRing, inputData->mBuffers[0].mData, static_cast<int32_t>(samples));
    _captureDataSemaphore.signalAll();
    return 0;
}

OSStatus AudioDeviceMac::implInConverterProc(UInt32* numberDataPackets, AudioBufferList* data) {
    ZQ_CHECK(data->mNumberBuffers == 1);
    const UInt32 channels = _inStreamFormat.mChannelsPerFrame;
    const int32_t wanted = static_cast<int32_t>(*numberDataPackets * channels);
    while (PaUtil_GetRingBufferReadAvailable(_captureRing) < wanted) {
        if (!_captureDataSemaphore.timedWait(40) && _captureAlive.load() == 0) {
            *numberDataPackets = 0;
            return 1;
        }
        if (_captureAlive.load() == 0) {
            *numberDataPackets = 0;
            return 1;
        }
    }
    // The samples are copied out before the ring releases them, so the I/O
    // procedure cannot overwrite what the converter still reads.
    _captureConvertBuffer.resize(static_cast<size_t>(wanted));
    const int32_t got = PaUtil_ReadRingBuffer(_captureRing, _captureConvertBuffer.data(), wanted);
    *numberDataPackets = static_cast<UInt32>(got) / channels;
    data->mBuffers[0].mNumberChannels = channels;
    data->mBuffers[0].mDataByteSize = *numberDataPackets * _inStreamFormat.mBytesPerPacket;
    data->mBuffers[0].mData = _captureConvertBuffer.data();
    return 0;
}

bool AudioDeviceMac::CaptureWorkerThread() {
    adoptCaptureFormat();
    if (!_captureConverter) {  // the changed format found no converter: nothing to convert with
        _captureDataSemaphore.timedWait(40);
        return _captureAlive.load() != 0;
    }
    const UInt32 channels = _inDesiredFormat.mChannelsPerFrame;
    int16_t block[kBlockFrames * 2];
    struct {
        UInt32 n;
        AudioBuffer b;
    } list{1, {channels, kBlockFrames * channels * 2, block}};
    UInt32 frames = kBlockFrames;
    OSStatus err = AudioConverterFillComplexBuffer(_captureConverter, &inConverterProc, this, &frames,
                                                   reinterpret_cast<AudioBufferList*>(&list), nullptr);
    if (err == 1) return false;  // capture is ending
    if (err != noErr) {
        logCAError(kTraceError, "Error in AudioConverterFillComplexBuffer()", err);
        return false;
    }
    if (frames < kBlockFrames) return true;
    const uint32_t playDelayMs = static_cast<uint32_t>(1e-3 * (_renderDelayUs.load() + _renderLatencyUs.load()) + 0.5);
    const uint32_t recDelayMs = static_cast<uint32_t>(1e-3 * (_captureDelayUs.load() + _captureLatencyUs.load()) + 0.5);
    AudioDeviceBuffer* buffer = _deviceBuffer.load();
    if (!buffer) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "  capture AudioBuffer is invalid");
        return false;
    }
    buffer->SetRecordedBuffer(block, kBlockFrames);
    uint32_t currentMicLevel = 0;
    if (AGC() && MicrophoneVolume(currentMicLevel) == 0) buffer->SetCurrentMicLevel(currentMicLevel);
    buffer->SetVQEData(static_cast<int>(playDelayMs), static_cast<int>(recDelayMs), 0);
    buffer->SetTypingStatus(KeyPressed());
    buffer->DeliverRecordedData();
    if (AGC()) {
        uint32_t newMicLevel = buffer->NewMicLevel();
        if (newMicLevel != 0) {
            WEBRTC_TRACE(kStream, kTraceAudioDevice, _traceId, "  AGC change of volume: old=%u => new=%u",
                         currentMicLevel, newMicLevel);
            if (SetMicrophoneVolume(newMicLevel) == -1)
                WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, _traceId,
                             "  the required modification of the microphone volume failed");
        }
    }
    return true;
}

bool AudioDeviceMac::RenderWorkerThread() {
    int32_t engineChannels, keptBack;
    {
        std::lock_guard<std::mutex> converterLock(_renderConverterLock);
        engineChannels = static_cast<int32_t>(_outDesiredFormat.mChannelsPerFrame);
        keptBack = _renderDelayOffsetSamples;
    }
    const int32_t samplesPerBlock = kBlockFrames * engineChannels;
    while (PaUtil_GetRingBufferWriteAvailable(_renderRing) - keptBack < samplesPerBlock) {
        if (!_renderSpaceSemaphore.timedWait(40) && _renderAlive.load() == 0) return false;
        if (_renderAlive.load() == 0) return false;
    }
    AudioDeviceBuffer* buffer = _deviceBuffer.load();
    if (!buffer) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "  capture AudioBuffer is invalid");
        return false;
    }
    int16_t block[kBlockFrames * 2];
    buffer->RequestPlayoutData(kBlockFrames);
    int32_t frames = buffer->GetPlayoutData(block);
    if (frames != kBlockFrames)
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, _traceId, "  invalid number of output samples(%d)", frames);
    if (frames > 0) PaUtil_WriteRingBuffer(_renderRing, block, std::min(frames, kBlockFrames) * engineChannels);
    return true;
}

}  // namespace zqwebrtc
