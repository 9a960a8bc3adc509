#pragma once
// Helpers shared by the dispatch tests.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/dispatch/DispatchSemaphore.h"

namespace platform::test {

using namespace std::chrono_literals;

// Runs fn on a separate thread and reports whether it finished within the
// bound, so that a deadlock fails the test instead of hanging it. A thread
// that does not finish is left behind.
inline bool finishesWithin(std::function<void()> fn, std::chrono::milliseconds bound) {
    auto done = std::make_shared<DispatchSemaphore>(0);
    std::thread([fn = std::move(fn), done] {
        fn();
        done->signal();
    }).detach();
    return done->wait(bound);
}

constexpr auto kBound = 5000ms;

}  // namespace platform::test
