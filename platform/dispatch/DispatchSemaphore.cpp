#include "platform/dispatch/DispatchSemaphore.h"

namespace platform {

void DispatchSemaphore::signal() {
    std::lock_guard<std::mutex> lk(mutex_);
    ++value_;
    cv_.notify_one();
}

bool DispatchSemaphore::wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (!cv_.wait_for(lk, timeout, [&] { return value_ > 0; })) return false;
    --value_;
    return true;
}

void DispatchSemaphore::wait() {
    std::unique_lock<std::mutex> lk(mutex_);
    cv_.wait(lk, [&] { return value_ > 0; });
    --value_;
}

}  // namespace platform
