#pragma once

#include <cstdint>

// 32-bit serial order of sequence numbers and ticks: a is after b when
// a - b (mod 2^32) lies in [1, 2^31 - 2].
inline bool serialAfter(uint32_t a, uint32_t b) {
    uint32_t d = a - b;
    return d >= 1 && d <= 0x7FFFFFFEu;
}
