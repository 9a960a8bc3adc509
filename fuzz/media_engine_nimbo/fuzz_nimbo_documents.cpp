// The first byte picks the configuration name, the rest is the document as
// the service would send it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/engine/nimbo/NimboConfigHandler.h"

namespace {
const char* const kNames[] = {
    "TransCommonConfig",       "TransAudioConfig", "TransVideoConfig",   "mac_AudioCodec",
    "mac_AudioPreProcess",     "mac_AudioEffect",  "mac_single",         "mac_lianmai",
    "mac_ScreenRecord",        "h265Support",      "PlayTranscodingMap", "voltane_log_control_strategy",
    "brisca_transcoding_mode",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static NimboConfigHandler* handler = new NimboConfigHandler;
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
    nimbo::kv_item item{name, document.c_str()};
    handler->onNimboConfig(&item, 1);
    handler->takeTransConfigs();
    YPublishVideoConfig config;
    config.playType = data[0] % 6;
    handler->videoHandler()->getRemotePublishvideoConfig(config);
    YAudioEffectConfig effect;
    handler->audioHandler()->getAudioEffectConfigByType(0, effect);
    return 0;
}
