#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/logging/ATHLogMessage.h"

// Process-wide queue of messages waiting for delivery, oldest first. Each
// message carries the number of the last appender change asked for when it
// was logged, so that delivery can wait until that change is in place.
class ATHLogCache {
public:
    static ATHLogCache& sharedCache();

    void enqueue(ATHLogMessagePtr message, uint64_t change = 0);
    // The oldest message, or nullptr when the cache is empty.
    ATHLogMessagePtr dequeue();
    // Every message in order; the cache is left empty. `lock` false skips the
    // lock (crash path only: the caller accepts the race).
    std::vector<ATHLogMessagePtr> dequeueAll(bool lock);
    // The oldest messages up to the first one logged after appender change
    // `applied` was asked for; that one and the rest stay.
    std::vector<ATHLogMessagePtr> dequeueThrough(uint64_t applied);
    size_t count();

private:
    std::mutex mutex_;
    std::deque<std::pair<uint64_t, ATHLogMessagePtr>> messages_;
};
