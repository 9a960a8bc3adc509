#pragma once

#include <cstdint>
#include <deque>

class StrStream;

// Events per cycle with a sliding window of closed cycles.
class CycleCounter {
public:
    explicit CycleCounter(uint32_t windowLength = 0) : m_windowLength(windowLength) {}

    void add(uint32_t n = 1) { m_open += n; }
    // Closes the open cycle and returns its count.
    uint32_t calculate();
    void clear();
    // "distrb [c, c, ..., open]" with n - 1 closed cycles (all when n is larger).
    void toStr(StrStream& text, uint32_t n) const;

    const std::deque<uint32_t>& window() const { return m_window; }
    uint32_t windowSum() const { return m_windowSum; }
    uint32_t openCount() const { return m_open; }
    uint32_t windowLength() const { return m_windowLength; }

private:
    std::deque<uint32_t> m_window;  // oldest first
    uint32_t m_windowSum = 0;
    uint32_t m_open = 0;
    uint32_t m_windowLength;
};
