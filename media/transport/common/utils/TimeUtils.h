#pragma once

#include <atomic>
#include <cstdint>

// The transport's millisecond tick: a wrapping u32 read from the monotonic
// clock. Tick a is at or after tick b when (uint32_t)(a - b) < 2^31.
class TimeUtils {
public:
    static void create();
    static TimeUtils* instance();
    static void release();

    virtual ~TimeUtils() = default;

    // Reads the clock and caches the value.
    uint32_t getTickCount();
    // The value of the last getTickCount(), without reading the clock.
    uint32_t getLocalTickCount() const { return m_tick.load(std::memory_order_relaxed); }
    // Seconds since 1970.
    uint32_t getUnixTime() const;

    // The clock reading without touching any instance.
    static uint32_t readTick();
    // Every reading comes from `source` while one is set (nullptr goes back
    // to the monotonic clock): a fuzz target replays a saved input only when
    // the transport's own readings move with the input's time steps.
    using TickSource = uint32_t (*)();
    static void setTickSourceForTesting(TickSource source) { s_tickSource.store(source); }
    // Wrap-aware comparison and difference.
    static bool isAtOrAfter(uint32_t a, uint32_t b) { return static_cast<uint32_t>(a - b) < 0x80000000u; }

private:
    TimeUtils() = default;
    std::atomic<uint32_t> m_tick{0};
    static std::atomic<TimeUtils*> s_instance;
    static std::atomic<TickSource> s_tickSource;
};
