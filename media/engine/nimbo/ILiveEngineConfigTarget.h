#pragma once

#include <cstdint>
#include <map>

// What the remote configuration hands to the media engine: numeric transport
// settings by kind (1 common, 2 audio, 3 video) and single engine settings.
// Implemented by the engine, which forwards both to the transport.
class ILiveEngineConfigTarget {
public:
    virtual ~ILiveEngineConfigTarget() = default;
    virtual void setNimboConfig(int32_t kind, std::map<uint32_t, uint32_t>& items) = 0;
    virtual void setConfig(uint32_t key, uint32_t value) = 0;
};
