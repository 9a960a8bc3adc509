#pragma once
// Test support of the media engine's audio: the virtual audio device as the
// default input and output, and a recorder of a file player's callbacks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"

namespace enginetest {

// A real-time virtual device of 48 kHz stereo in and out, made the default
// for both directions.
inline std::shared_ptr<coreaudio::VirtualAudioDevice> defaultVirtualDevice(const std::string& name) {
    coreaudio::HalDeviceConfig cfg;
    cfg.name = name;
    cfg.inputChannels = 2;
    cfg.outputChannels = 2;
    cfg.sampleRate = 48000;
    auto dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime);
    coreaudio::setDefaultDevice(true, dev->id());
    coreaudio::setDefaultDevice(false, dev->id());
    return dev;
}

struct PlayerRecorder {
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> states;
    int volumes = 0;

    static void onState(void* c, int32_t event, int32_t value) {
        auto* r = static_cast<PlayerRecorder*>(c);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->states.emplace_back(event, value);
    }
    static void onVolume(void* c, uint32_t, uint32_t, uint32_t) {
        auto* r = static_cast<PlayerRecorder*>(c);
        std::lock_guard<std::mutex> lock(r->mutex);
        ++r->volumes;
    }
    bool saw(int32_t event) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [e, v] : states)
            if (e == event) return true;
        return false;
    }
    std::vector<std::pair<int32_t, int32_t>> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
};

}  // namespace enginetest
