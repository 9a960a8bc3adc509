#pragma once
// The process-wide device list service: enumerates devices usable for input
// or output, names them, reports the system defaults and liveness, and tells
// observers when a device was plugged in or out. Changes of the system's
// device list are handled one at a time on a serial queue of its own, which
// exists while at least one observer is registered.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/coreaudio/CoreAudioTypes.h"

namespace platform {
class DispatchQueue;
}

namespace zqwebrtc {

class AudioDeviceMacStateObserver {
public:
    // 0 = no new device in that direction.
    virtual void OnAudioDevicePlugin(uint32_t newInputDeviceId, uint32_t newOutputDeviceId) = 0;
    virtual void OnAudioDevicePlugout() = 0;
    virtual ~AudioDeviceMacStateObserver() = default;
};

}  // namespace zqwebrtc

class AudioDeviceManagerMac {
public:
    static constexpr uint32_t kMaxDevices = 64;

    static AudioDeviceManagerMac& sharedInstance();

    // Fills a zeroed name (128-byte buffers) or leaves zeros when it cannot be read.
    static void getDeviceName(AudioObjectPropertyScope scope, AudioDeviceID id, char* name, uint32_t nameLen);
    // Devices usable in the scope; 0 without devices, (uint32_t)-1 on failure.
    static uint32_t getNumberDevices(AudioObjectPropertyScope scope, AudioDeviceID* ids, uint32_t capacity);
    static AudioDeviceID getDefaultDevice(AudioObjectPropertySelector selector);
    static bool isAudioDeviceAvaiable(AudioDeviceID id, AudioObjectPropertyScope scope);

    void addAudioDeviceStatueObserver(zqwebrtc::AudioDeviceMacStateObserver* observer);
    void removeAudioDeviceStatueObserver(zqwebrtc::AudioDeviceMacStateObserver* observer);
    void handleDeviceChange();
    size_t observerCount();
    // Waits until queued change handling has finished (tests).
    void drainQueue();

private:
    AudioDeviceManagerMac() = default;
    static OSStatus objectListenerProc(AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses,
                                       void* client);
    void processDeviceChange();

    std::recursive_mutex lock_;
    std::vector<zqwebrtc::AudioDeviceMacStateObserver*> _observers;
    AudioDeviceID _inputDeviceIDs[kMaxDevices] = {};
    uint32_t _inputDeviceCount = 0;
    AudioDeviceID _outputDeviceIDs[kMaxDevices] = {};
    uint32_t _outputDeviceCount = 0;
    bool _isProcessingDeviceChange = false;
    std::shared_ptr<platform::DispatchQueue> _queue;
};
