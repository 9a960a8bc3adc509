#pragma once

#include <cstdint>

#include "media/transport/common/log/Logger.h"
#include "media/transport/config/AppConfig.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

// Small lookups the uplink classes share: the configuration pieces (any of
// them may be missing in a tree that runs without a configuration), ticks
// and the statistics that count uplink events.
namespace uplink {

inline AudioProxyConfig* audioProxyConfig() {
    ConfigModule* c = ConfigModule::instance();
    AudioConfig* a = c != nullptr ? c->audio() : nullptr;
    return a != nullptr ? a->proxy() : nullptr;
}
inline AudioConfig* audioConfig() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->audio() : nullptr;
}
inline VideoProxyConfig* videoProxyConfig() {
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* v = c != nullptr ? c->video() : nullptr;
    return v != nullptr ? v->proxy() : nullptr;
}
inline AppConfig* appConfig() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->app() : nullptr;
}
inline bool useUploadOptimization() {
    AudioProxyConfig* a = audioProxyConfig();
    return a != nullptr && a->isUseUploadOptimization();
}

inline uint32_t tickCount() { return handle_support::tickCount(); }
inline uint32_t localTickCount() { return handle_support::localTickCount(); }

// Signed 32-bit order of the audio uplink: a is after b when a - b > 0.
inline bool isAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace uplink
