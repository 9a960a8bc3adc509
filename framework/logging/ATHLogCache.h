#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "framework/logging/ATHLogMessage.h"

// Process-wide queue of messages waiting for delivery, oldest first.
class ATHLogCache {
public:
    static ATHLogCache& sharedCache();

    void enqueue(ATHLogMessagePtr message);
    // The oldest message, or nullptr when the cache is empty.
    ATHLogMessagePtr dequeue();
    // Every message in order; the cache is left empty. `lock` false skips the
    // lock (crash path only: the caller accepts the race).
    std::vector<ATHLogMessagePtr> dequeueAll(bool lock);
    size_t count();

private:
    std::mutex mutex_;
    std::deque<ATHLogMessagePtr> messages_;
};
