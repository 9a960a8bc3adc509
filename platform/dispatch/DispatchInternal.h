#pragma once
// Private to the dispatch library: the shared deadline thread used by after()
// and timer sources.

#include <chrono>
#include <functional>

namespace platform::detail {

using SteadyTime = std::chrono::steady_clock::time_point;

// Runs `fn` on the deadline thread at (or soon after) `when`. The function
// must be short: it should only hand work to a queue.
void scheduleAt(SteadyTime when, std::function<void()> fn);

// Names the calling thread (cut to the 15 characters Linux keeps).
void setThreadName(const std::string& name);

}  // namespace platform::detail
