#pragma once
// A counting semaphore with a bounded wait.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long initialValue = 0) : value_(initialValue) {}
    static std::shared_ptr<DispatchSemaphore> create(long initialValue = 0) {
        return std::make_shared<DispatchSemaphore>(initialValue);
    }

    // Increments the count and wakes one waiter.
    void signal();
    // Decrements the count, waiting while it is zero. Returns false, without
    // decrementing, when the timeout passes first.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long value_;
};

}  // namespace platform
