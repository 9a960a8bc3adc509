#pragma once
// The clock that long time-outs and time stamps read, replaceable in tests.
// Dispatch timers use the monotonic system clock directly; code that measures
// minutes-long deadlines reads Clock::current() so tests can advance a
// FakeClock instead of waiting.

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 UTC.
    virtual std::int64_t nowWallMs() const = 0;
    // Microseconds since 1970-01-01 UTC, for measures cut to whole
    // milliseconds only at the end; a clock without them counts whole ones.
    virtual std::int64_t nowWallUs() const { return nowWallMs() * 1000; }
    // Milliseconds on a clock that never goes backwards (arbitrary origin).
    virtual std::int64_t nowMonotonicMs() const = 0;

    // The installed clock (the system clock unless a test installed another).
    static std::shared_ptr<Clock> current();
    // Installs a clock; nullptr restores the system clock.
    static void install(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> system();
};

// Shorthands for Clock::current()->now...().
std::int64_t nowWallMs();
std::int64_t nowWallUs();
std::int64_t nowMonotonicMs();

// A clock that moves only when told to. Thread-safe.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::int64_t wallMs = 1700000000000, std::int64_t monotonicMs = 1000)
        : wall_(wallMs), mono_(monotonicMs) {}
    std::int64_t nowWallMs() const override { return wall_.load(); }
    std::int64_t nowMonotonicMs() const override { return mono_.load(); }
    // Moves both clocks forward.
    void advance(std::int64_t ms) {
        wall_ += ms;
        mono_ += ms;
    }
    // Sets the wall clock alone (as a user changing the system time would).
    void setWallMs(std::int64_t ms) { wall_ = ms; }

private:
    std::atomic<std::int64_t> wall_;
    std::atomic<std::int64_t> mono_;
};

// Installs a clock for the lifetime of the object, then restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock) : previous_(Clock::current()) {
        Clock::install(std::move(clock));
    }
    ~ScopedClock() { Clock::install(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace platform
