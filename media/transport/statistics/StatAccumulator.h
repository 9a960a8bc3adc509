#pragma once

#include <cstdint>

// Samples summed with their count and extremes. Fresh and reset: total,
// count and max 0, min 0xFFFFFFFF. Not thread-safe: its owner's lock
// guards it.
struct StatAccumulator {
    uint64_t total = 0;
    uint32_t count = 0;
    uint32_t max = 0;
    uint32_t min = 0xFFFFFFFFu;

    void add(uint32_t v) {
        total += v;
        ++count;
        if (v > max) max = v;
        if (v < min) min = v;
    }
    // total / count truncated to 32 bits, 0 without samples.
    uint32_t average() const { return count == 0 ? 0 : static_cast<uint32_t>(total / count); }
    void reset() { *this = StatAccumulator(); }
};
