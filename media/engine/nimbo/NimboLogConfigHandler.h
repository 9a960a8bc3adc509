#pragma once

#include <string>

#include "media/engine/base/LiveEngineLogConfig.h"

// The log-limiting policy of the remote configuration, handed to the media
// engine log.
class NimboLogConfigHandler {
public:
    virtual ~NimboLogConfigHandler() = default;

    void onLogConfig(const std::string& name, const std::string& content);
    const LiveEngineLogConfig& logConfig() const { return config; }

private:
    LiveEngineLogConfig config;
};
