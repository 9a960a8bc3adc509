#pragma once
// Waits on a condition instead of sleeping on a guess: polls the predicate
// every few milliseconds until it holds or the bound has passed.

#include <chrono>
#include <thread>

namespace orvane::testing {

template <typename Predicate>
bool waitUntil(Predicate&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5),
               std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(step);
    }
}

}  // namespace orvane::testing
