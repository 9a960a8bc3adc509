#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/engine/nimbo/YAudioConfig.h"

// Audio codec, capture pre-processing and sound-effect presets of the remote
// configuration, by profile number (the position in the document's list).
// Entries are never removed: a shorter list leaves the higher profiles of
// earlier documents in place.
class NimboAudioConfigHandler {
public:
    virtual ~NimboAudioConfigHandler() = default;

    void onAudioCodecConfig(const std::string& name, const std::string& content);
    void onAudioPreProcConfig(const std::string& name, const std::string& content);
    void onAudioEffectConfig(const std::string& name, const std::string& content);

    bool getAudioEncodeConfigByType(int32_t profile, YAudioCodecConfig& out);
    bool getAudioPreproConfigByType(int32_t profile, YAudioPreProcConfig& out);
    bool getAudioEffectConfigByType(int32_t profile, YAudioEffectConfig& out);

private:
    std::map<uint32_t, YAudioCodecConfig> codecConfigs;
    std::map<uint32_t, YAudioPreProcConfig> preProcConfigs;
    std::map<uint32_t, YAudioEffectConfig> effectConfigs;
};
