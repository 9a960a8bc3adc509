#include "framework/logging/ATHLogCache.h"

#include <iterator>

ATHLogCache& ATHLogCache::sharedCache() {
    static auto* cache = new ATHLogCache;  // lives as long as the process
    return *cache;
}

void ATHLogCache::enqueue(ATHLogMessagePtr message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
}

ATHLogMessagePtr ATHLogCache::dequeue() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.empty()) return nullptr;
    auto m = std::move(messages_.front());
    messages_.pop_front();
    return m;
}

std::vector<ATHLogMessagePtr> ATHLogCache::dequeueAll(bool lock) {
    std::unique_lock<std::mutex> guard(mutex_, std::defer_lock);
    if (lock) guard.lock();
    std::vector<ATHLogMessagePtr> all(std::make_move_iterator(messages_.begin()),
                                      std::make_move_iterator(messages_.end()));
    messages_.clear();
    return all;
}

size_t ATHLogCache::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}
