#pragma once

#include <cstdint>

// Turns the delay and loss of a stream into a quality score on fixed
// piecewise-linear scales. Partial scores are at most 1,000,000, stream
// scores at most 65535.
class StreamRater {
public:
    StreamRater() = delete;

    static uint32_t calcLineScore(const uint32_t breakpoints[4], const uint32_t slopes[5], uint32_t v);
    // The delay arrives with 10000 added.
    static uint32_t calcDelayScore(uint32_t delay);
    // Loss in per mille.
    static uint32_t calcLossScore(uint32_t loss);
    static uint32_t calcRateScore(uint32_t expected, uint32_t received);
    // Two hops in series.
    static uint32_t calcRateScore(uint32_t a1, uint32_t r1, uint32_t a2, uint32_t r2);
    static uint32_t calcScore(uint32_t delay, uint32_t expected, uint32_t received);
    static uint32_t calcScore(uint32_t delay, uint32_t a1, uint32_t r1, uint32_t a2, uint32_t r2);
    static uint32_t calcTotalScore(uint32_t total, uint32_t score, uint32_t count, uint32_t totalCount);
};
