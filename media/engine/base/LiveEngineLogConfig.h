#pragma once

#include <cstdint>

// The log policy of the remote configuration: how many lines are written
// freely, the queue bound and the per-module rate limits.
struct LiveEngineLogConfig {
    uint32_t freelyWriteLogCount = 0;
    uint32_t maxQueueSize = 0;
    uint32_t limitingInterval = 0;
    uint32_t audioengineLimit = 0;
    uint32_t transsdkLimit = 0;
    uint32_t platformLimit = 0;
};
