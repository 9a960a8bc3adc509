#include "framework/logging/ATHLogCache.h"

ATHLogCache& ATHLogCache::sharedCache() {
    static auto* cache = new ATHLogCache;  // lives as long as the process
    return *cache;
}

void ATHLogCache::enqueue(ATHLogMessagePtr message, uint64_t change) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(change, std::move(message));
}

ATHLogMessagePtr ATHLogCache::dequeue() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.empty()) return nullptr;
    auto m = std::move(messages_.front().second);
    messages_.pop_front();
    return m;
}

std::vector<ATHLogMessagePtr> ATHLogCache::dequeueAll(bool lock) {
    std::unique_lock<std::mutex> guard(mutex_, std::defer_lock);
    if (lock) guard.lock();
    std::vector<ATHLogMessagePtr> all;
    all.reserve(messages_.size());
    for (auto& [change, message] : messages_) all.push_back(std::move(message));
    messages_.clear();
    return all;
}

std::vector<ATHLogMessagePtr> ATHLogCache::dequeueThrough(uint64_t applied) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ATHLogMessagePtr> out;
    while (!messages_.empty() && messages_.front().first <= applied) {
        out.push_back(std::move(messages_.front().second));
        messages_.pop_front();
    }
    return out;
}

size_t ATHLogCache::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}
