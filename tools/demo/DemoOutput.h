#pragma once
// How the demonstration speaks: plain lines on standard output, failures as
// one "orvane_demo: FAILED: ..." line on standard error, and bounded waits on
// the main queue (where the channel object, the login kit and the middleware
// report).

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>

#include "platform/dispatch/MainLoop.h"

namespace demo {

inline void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void blankLine() {
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Always false, so that a step can `return fail(...)`.
inline bool fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline bool fail(const char* fmt, ...) {
    std::fflush(stdout);
    std::fputs("orvane_demo: FAILED: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return false;
}

// Runs the main queue until the condition holds or the bound passes.
inline bool mainUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    return platform::drainMainQueueUntil(condition, bound);
}

}  // namespace demo
