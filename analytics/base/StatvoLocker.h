#pragma once
// Scoped holder of one of the SDK's locks: locks at creation, unlocks when it
// goes. The locks are not recursive, so a guarded scope never makes a second
// holder for the same lock.

#include <mutex>

namespace statvo {

class StatvoLocker {
public:
    explicit StatvoLocker(std::mutex& theLock) : theLock_(theLock) { theLock_.lock(); }
    ~StatvoLocker() { theLock_.unlock(); }
    StatvoLocker(const StatvoLocker&) = delete;
    StatvoLocker& operator=(const StatvoLocker&) = delete;
    void log() const {}

private:
    std::mutex& theLock_;
};

}  // namespace statvo
