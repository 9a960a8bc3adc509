#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceManagerMac.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/dispatch/DispatchQueue.h"

AudioDeviceManagerMac& AudioDeviceManagerMac::sharedInstance() {
    static AudioDeviceManagerMac* instance = new AudioDeviceManagerMac();  // lives for the process
    return *instance;
}

void AudioDeviceManagerMac::getDeviceName(AudioObjectPropertyScope scope, AudioDeviceID id, char* name,
                                          uint32_t nameLen) {
    if (!name || nameLen == 0) return;
    AudioObjectPropertyAddress a{kAudioDevicePropertyDeviceName, scope, 0};
    UInt32 size = nameLen;
    if (AudioObjectGetPropertyData(id, &a, 0, nullptr, &size, name) != noErr) std::memset(name, 0, nameLen);
    name[nameLen - 1] = '\0';
}

uint32_t AudioDeviceManagerMac::getNumberDevices(AudioObjectPropertyScope scope, AudioDeviceID* scopedIds,
                                                 uint32_t capacity) {
    AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    OSStatus err = AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size);
    if (err != noErr)
        OutputDebugInfo("AudioDeviceManagerMac::getNumberDevices AudioObjectGetPropertyDataSize error %d", err);
    if (size == 0) {
        OutputDebugInfo("AudioDeviceManagerMac::getNumberDevices No devices");
        return 0;
    }
    std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
    err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data());
    if (err != noErr) {
        OutputDebugInfo("AudioDeviceManagerMac::getNumberDevices AudioObjectGetPropertyData error %d", err);
        return static_cast<uint32_t>(-1);
    }
    ids.resize(size / sizeof(AudioDeviceID));
    const bool input = scope == kAudioObjectPropertyScopeInput;
    uint32_t taken = 0;
    for (AudioDeviceID id : ids) {
        if (input) {
            // The device's whole stream list: an input stream that names no
            // terminal makes an input device only when no output stream is
            // beside it.
            AudioObjectPropertyAddress s{kAudioDevicePropertyStreams, kAudioObjectPropertyScopeGlobal, 0};
            UInt32 ssize = 0;
            if (AudioObjectGetPropertyDataSize(id, &s, 0, nullptr, &ssize) != noErr || ssize == 0) continue;
            std::vector<AudioStreamID> streams(ssize / sizeof(AudioStreamID));
            if (AudioObjectGetPropertyData(id, &s, 0, nullptr, &ssize, streams.data()) != noErr) continue;
            bool terminal = false, inputWithout = false, output = false;
            for (AudioStreamID st : streams) {
                AudioObjectPropertyAddress d{kAudioStreamPropertyDirection, kAudioObjectPropertyScopeGlobal, 0};
                UInt32 dir = 0, n = sizeof dir;
                if (AudioObjectGetPropertyData(st, &d, 0, nullptr, &n, &dir) != noErr || dir != 1) {
                    output = true;
                    continue;
                }
                AudioObjectPropertyAddress t{kAudioStreamPropertyTerminalType, kAudioObjectPropertyScopeGlobal, 0};
                UInt32 term = 0;
                n = sizeof term;
                if (AudioObjectGetPropertyData(st, &t, 0, nullptr, &n, &term) == noErr && term != 0)
                    terminal = true;
                else
                    inputWithout = true;
            }
            if (!terminal && !(inputWithout && !output)) continue;
        } else {
            AudioObjectPropertyAddress s{kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0};
            UInt32 ssize = 0;
            if (AudioObjectGetPropertyDataSize(id, &s, 0, nullptr, &ssize) != noErr || ssize == 0) continue;
        }
        AudioObjectPropertyAddress dflt{kAudioDevicePropertyDeviceCanBeDefaultDevice, scope, 0};
        UInt32 can = 0, n = sizeof can;
        if (AudioObjectGetPropertyData(id, &dflt, 0, nullptr, &n, &can) != noErr || can != 1) continue;
        AudioObjectPropertyAddress cls{kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 0};
        AudioClassID classId = 0;
        n = sizeof classId;
        if (AudioObjectGetPropertyData(id, &cls, 0, nullptr, &n, &classId) == noErr &&
            classId == kAudioAggregateDeviceClassID)
            continue;
        AudioObjectPropertyAddress cfg{kAudioDevicePropertyStreamConfiguration, scope, 0};
        UInt32 csize = 0;
        err = AudioObjectGetPropertyDataSize(id, &cfg, 0, nullptr, &csize);
        if (err == kAudioHardwareBadDeviceError) continue;
        if (err != noErr) return static_cast<uint32_t>(-1);
        std::vector<uint8_t> raw(std::max<UInt32>(csize, sizeof(AudioBufferList)));
        err = AudioObjectGetPropertyData(id, &cfg, 0, nullptr, &csize, raw.data());
        if (err != noErr) return static_cast<uint32_t>(-1);
        if (reinterpret_cast<AudioBufferList*>(raw.data())->mNumberBuffers == 0) continue;
        if (taken >= capacity) {
            OutputDebugInfo("AudioDeviceManagerMac::getNumberDevices Device list is not long enough");
            return static_cast<uint32_t>(-1);
        }
        scopedIds[taken++] = id;
    }
    return taken;
}

AudioDeviceID AudioDeviceManagerMac::getDefaultDevice(AudioObjectPropertySelector selector) {
    AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, 0};
    AudioDeviceID id = 0;
    UInt32 size = sizeof id;
    OSStatus err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &id);
    if (err != noErr) {
        OutputDebugInfo("AudioDeviceManagerMac::getDefaultDevice() for %s failed  %d",
                        selector == kAudioHardwarePropertyDefaultInputDevice ? "input" : "output", err);
        return 0;
    }
    return id;
}

bool AudioDeviceManagerMac::isAudioDeviceAvaiable(AudioDeviceID id, AudioObjectPropertyScope scope) {
    AudioObjectPropertyAddress a{kAudioDevicePropertyDeviceIsAlive, scope, 0};
    UInt32 alive = 1, size = sizeof alive;
    OSStatus err = AudioObjectGetPropertyData(id, &a, 0, nullptr, &size, &alive);
    if (err == kAudioHardwareBadDeviceError) return false;
    if (err != noErr) {
        const char* b = reinterpret_cast<const char*>(&err);
        char code[5] = {b[3], b[2], b[1], b[0], 0};
        OutputDebugInfo(
            "AudioDeviceManagerMac Error in AudioDeviceGetProperty() for kAudioDevicePropertyDeviceIsAlive %d %d %s ",
            id, scope, code);
        return true;
    }
    return alive != 0;
}

namespace {
// A failed enumeration counts as empty, so the stored counts stay within 0..64.
uint32_t enumerate(AudioObjectPropertyScope scope, AudioDeviceID* ids) {
    uint32_t n = AudioDeviceManagerMac::getNumberDevices(scope, ids, AudioDeviceManagerMac::kMaxDevices);
    return n > AudioDeviceManagerMac::kMaxDevices ? 0 : n;
}
const AudioObjectPropertyAddress kDeviceList{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
}  // namespace

void AudioDeviceManagerMac::addAudioDeviceStatueObserver(zqwebrtc::AudioDeviceMacStateObserver* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (_observers.empty()) {
        _queue = platform::DispatchQueue::createSerial("orvane.audio.mac_audio_device_mgr_queue");
        _outputDeviceCount = enumerate(kAudioObjectPropertyScopeOutput, _outputDeviceIDs);
        _inputDeviceCount = enumerate(kAudioObjectPropertyScopeInput, _inputDeviceIDs);
        AudioObjectPropertyAddress runLoop{kAudioHardwarePropertyRunLoop, kAudioObjectPropertyScopeGlobal, 0};
        void* none = nullptr;
        AudioObjectSetPropertyData(kAudioObjectSystemObject, &runLoop, 0, nullptr, sizeof none, &none);
        OSStatus err =
            AudioObjectAddPropertyListener(kAudioObjectSystemObject, &kDeviceList, &objectListenerProc, this);
        if (err != noErr)
            OutputDebugInfo("AudioDeviceManagerMac() AudioObjectAddPropertyListener failed (result=%d)", err);
        OutputDebugInfo("AudioDeviceManagerMac() AudioObjectAddPropertyListener ");
    }
    if (std::find(_observers.begin(), _observers.end(), observer) == _observers.end()) _observers.push_back(observer);
}

void AudioDeviceManagerMac::removeAudioDeviceStatueObserver(zqwebrtc::AudioDeviceMacStateObserver* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    _observers.erase(std::remove(_observers.begin(), _observers.end(), observer), _observers.end());
    if (_observers.empty() && _queue) {
        OutputDebugInfo("AudioDeviceManagerMac() AudioObjectRemovePropertyListener");
        OSStatus err =
            AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &kDeviceList, &objectListenerProc, this);
        if (err != noErr)
            OutputDebugInfo("AudioDeviceManagerMac() AudioObjectRemovePropertyListener failed (result=%d)", err);
        _queue.reset();
    }
}

size_t AudioDeviceManagerMac::observerCount() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return _observers.size();
}

OSStatus AudioDeviceManagerMac::objectListenerProc(AudioObjectID, UInt32 count,
                                                   const AudioObjectPropertyAddress* addresses, void* client) {
    auto* self = static_cast<AudioDeviceManagerMac*>(client);
    for (UInt32 i = 0; i < count; ++i)
        if (addresses[i].mSelector == kAudioHardwarePropertyDevices) self->handleDeviceChange();
    return 0;
}

void AudioDeviceManagerMac::handleDeviceChange() {
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (_isProcessingDeviceChange) return;
        if (!_queue) {
            OutputDebugInfo("AudioDeviceManagerMac::handleDeviceChange _queue == nil");
            return;
        }
        _isProcessingDeviceChange = true;
        queue = _queue;
    }
    queue->async([this] { processDeviceChange(); });
    std::lock_guard<std::recursive_mutex> g(lock_);
    _isProcessingDeviceChange = false;
}

void AudioDeviceManagerMac::drainQueue() {
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        queue = _queue;
    }
    if (queue) queue->sync([] {});
}

namespace {
// The first id of the new list that the old one lacks (the first of the new
// list when the old one was empty); 0 when none.
AudioDeviceID newcomer(const AudioDeviceID* oldIds, uint32_t oldCount, const AudioDeviceID* newIds, uint32_t newCount) {
    if (oldCount == 0) return newCount ? newIds[0] : 0;
    for (uint32_t i = 0; i < newCount; ++i)
        if (std::find(oldIds, oldIds + oldCount, newIds[i]) == oldIds + oldCount) return newIds[i];
    return 0;
}
}  // namespace

void AudioDeviceManagerMac::processDeviceChange() {
    OutputDebugInfo("AudioDeviceManagerMac::handleDeviceChange");
    AudioDeviceID outIds[kMaxDevices] = {}, inIds[kMaxDevices] = {};
    uint32_t outCount = enumerate(kAudioObjectPropertyScopeOutput, outIds);
    uint32_t inCount = enumerate(kAudioObjectPropertyScopeInput, inIds);
    AudioDeviceID newOut = 0, newIn = 0;
    bool plugout = false;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (outCount > _outputDeviceCount) {
            newOut = newcomer(_outputDeviceIDs, _outputDeviceCount, outIds, outCount);
            if (newOut) {
                char name[128] = {};
                getDeviceName(kAudioObjectPropertyScopeOutput, newOut, name, sizeof name);
                OutputDebugInfo("AudioDeviceManagerMac::handleDeviceChange found new output device %s %d", name,
                                newOut);
            }
        } else if (outCount < _outputDeviceCount) {
            OutputDebugInfo("AudioDeviceManagerMac::handleDeviceChange some output device is plugin out");
            plugout = true;
        }
        if (inCount > _inputDeviceCount) {
            newIn = newcomer(_inputDeviceIDs, _inputDeviceCount, inIds, inCount);
            if (newIn) {
                char name[128] = {};
                getDeviceName(kAudioObjectPropertyScopeInput, newIn, name, sizeof name);
                OutputDebugInfo("AudioDeviceManagerMac::handleDeviceChange found new input device %s %d", name, newIn);
            }
        } else if (inCount < _inputDeviceCount) {
            OutputDebugInfo("AudioDeviceManagerMac::handleDeviceChange some input device is plugin out");
            plugout = true;
        }
        std::copy(outIds, outIds + kMaxDevices, _outputDeviceIDs);
        _outputDeviceCount = outCount;
        std::copy(inIds, inIds + kMaxDevices, _inputDeviceIDs);
        _inputDeviceCount = inCount;
        // Observers are called under the object lock, plug-in first.
        if (newIn || newOut)
            for (auto* o : _observers) o->OnAudioDevicePlugin(newIn, newOut);
        if (plugout)
            for (auto* o : _observers) o->OnAudioDevicePlugout();
    }
}
