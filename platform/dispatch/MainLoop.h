#pragma once
// Driving the main queue.
//
// A UI program calls setMainQueueWakeup() once with a function that asks its
// event loop to call drainMainQueue() soon (for example by posting an event);
// the wake-up may be called from any thread. A headless program calls
// runMainLoop() on its main thread and stopMainLoop() from anywhere. Tests use
// drainMainQueueUntil() so that they wait on a condition, with a bound, rather
// than sleeping.
//
// Draining runs blocks on the calling thread, which should be the main
// thread. A block that itself drains (a nested event loop) runs later blocks
// before it returns, as a modal loop of the UI toolkit would.

#include <chrono>
#include <functional>

namespace platform {

// Runs every block that was pending on the main queue when the call began;
// returns how many ran.
std::size_t drainMainQueue();

// Called (on the submitting thread) each time a block is added to an empty
// main queue. Pass an empty function to remove the hook.
void setMainQueueWakeup(std::function<void()> wakeup);

// Drains the main queue until stopMainLoop() is called. Returns at once when a
// stop was requested before (the request is consumed).
void runMainLoop();
void stopMainLoop();

// Drains the main queue until predicate() is true or the timeout has passed,
// waking as blocks arrive. The predicate is checked before the first drain and
// after each one, on the calling thread. Returns the predicate's last value.
bool drainMainQueueUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace platform
