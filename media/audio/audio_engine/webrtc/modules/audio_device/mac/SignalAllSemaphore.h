#pragma once
// The wake-up between a real-time callback and a worker thread: the callback
// signals every waiter; a worker waits with a bound so it also notices stop
// requests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zqwebrtc {

// Wakes every waiter (the real-time side signals, a worker waits with a bound).
class SignalAllSemaphore {
public:
    void signalAll() {
        std::lock_guard<std::mutex> g(lock_);
        ++generation_;
        cond_.notify_all();
    }
    // False on time-out.
    bool timedWait(int ms) {
        std::unique_lock<std::mutex> g(lock_);
        uint64_t seen = generation_;
        return cond_.wait_for(g, std::chrono::milliseconds(ms), [&] { return generation_ != seen; });
    }

private:
    std::mutex lock_;
    std::condition_variable cond_;
    uint64_t generation_ = 0;
};

}  // namespace zqwebrtc
