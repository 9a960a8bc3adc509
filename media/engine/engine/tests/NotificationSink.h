#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/records/ZQNotification.h"

// Collects the media notification records the engine raises: a copy of
// each record of the types tests look at, with the thread that raised it.
struct SeenRecord {
    uint32_t type = 0;
    std::thread::id thread;
    std::shared_ptr<ZQNotification> copy;
};

class NotificationSink {
public:
    static void callback(ZQNotification* n);
    static std::vector<SeenRecord> take();
    static std::vector<SeenRecord> seen();
    static size_t count(uint32_t type);
};
