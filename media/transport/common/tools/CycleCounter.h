#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class StrStream;

// Events per cycle with a sliding window of closed cycles. Amounts may be
// added on any thread while one owner thread closes the cycles: the open
// total is an atomic that calculate() takes and zeroes in one step, so no
// amount added around a cycle boundary is lost.
class CycleCounter {
public:
    explicit CycleCounter(uint32_t windowLength = 0) : m_windowLength(windowLength) {}
    CycleCounter(const CycleCounter& o)
        : m_window(o.m_window), m_sum(o.m_sum), m_open(o.m_open.load()), m_windowLength(o.m_windowLength) {}
    CycleCounter& operator=(const CycleCounter& o) {
        m_window = o.m_window;
        m_sum = o.m_sum;
        m_open.store(o.m_open.load());
        m_windowLength = o.m_windowLength;
        return *this;
    }

    void add(uint32_t n = 1) { m_open.fetch_add(n, std::memory_order_relaxed); }
    // Closes the open cycle and returns its count.
    uint32_t calculate();
    // Closes the open cycle keeping the value the caller makes of its count
    // (a unit conversion, or a figure set at the close); returns that value.
    uint32_t calculate(const std::function<uint32_t(uint32_t)>& convert);
    void clear();
    // "distrb [c, c, ..., open]" with n - 1 closed cycles (all when n is larger).
    void toStr(StrStream& text, uint32_t n) const;
    // The closed cycles, oldest first, each followed by "-" ("12-0-7-"); empty
    // while no cycle has closed. The open cycle is not part of it.
    void cvt2StdStr(std::string& text) const;

    const std::deque<uint32_t>& window() const { return m_window; }
    // Sum of the closed cycles in the window, wide so it never wraps.
    uint64_t sum() const { return m_sum; }
    uint32_t windowSum() const { return static_cast<uint32_t>(m_sum); }
    uint32_t openCount() const { return m_open.load(std::memory_order_relaxed); }
    uint32_t current() const { return openCount(); }
    uint32_t windowLength() const { return m_windowLength; }

private:
    // Oldest first: cycles close at the back and leave at the front.
    std::deque<uint32_t> m_window;
    uint64_t m_sum = 0;
    std::atomic<uint32_t> m_open{0};
    uint32_t m_windowLength;
};
