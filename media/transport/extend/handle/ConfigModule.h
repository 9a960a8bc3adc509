#pragma once

#include <cstdint>

#include "media/transport/extend/handle/ModuleInstance.h"

class AppConfig {
public:
    virtual ~AppConfig() = default;
    // The application joined local media only: proxy answers are ignored.
    virtual bool isJoinLocalMedia() = 0;
};

class VideoConfig {
public:
    virtual ~VideoConfig() = default;
    // Inner transport mode 2 (CDN).
    virtual bool isCdnProxyMode() = 0;
    // False when the mode is already the given one.
    virtual bool updateInnerTransMode(uint32_t mode) = 0;
};

// The configuration registry.
class ConfigModule : public ModuleInstance<ConfigModule> {
public:
    virtual ~ConfigModule() = default;
    virtual AppConfig* app() = 0;
    virtual VideoConfig* video() = 0;
};
