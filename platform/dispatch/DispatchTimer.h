#pragma once
// A timer source: runs its handler on a queue after a delay, once or
// repeatedly. Times are measured on the monotonic clock.
//
// A timer is created suspended: set the handler and schedule, then resume().
// Ticks of a repeating timer that fall due while the previous tick's handler
// has not run yet are merged into that one (the handler never piles up).
// After cancel() returns, the event handler never starts again (a call already
// under way on the queue finishes); the cancel handler, if any, is submitted
// to the queue once. A handler that holds its own timer keeps it alive until
// cancel() drops the handler. Dropping the last
// reference to a timer cancels it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

class DispatchTimer : public std::enable_shared_from_this<DispatchTimer> {
public:
    static std::shared_ptr<DispatchTimer> create(std::shared_ptr<DispatchQueue> queue);
    ~DispatchTimer();

    void setEventHandler(DispatchBlock handler);
    void setCancelHandler(DispatchBlock handler);

    // First tick after `delay`, then every `interval`; an interval of zero
    // makes a one-shot timer. Rescheduling replaces the previous schedule.
    void schedule(std::chrono::milliseconds delay,
                  std::chrono::milliseconds interval = std::chrono::milliseconds::zero());

    void resume();
    void suspend();
    void cancel();
    bool isCancelled() const;

    // Ticks delivered so far (handlers started).
    std::uint64_t fireCount() const;

    struct State;  // implementation detail

private:
    explicit DispatchTimer(std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<State> state_;
};

}  // namespace platform
