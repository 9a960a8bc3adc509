#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The average of the last N values, in a fixed ring with a running sum:
// adding a value allocates nothing, which the per-packet paths need.
template <size_t N>
class WindowAverage {
public:
    static_assert(N > 0);

    void add(uint32_t value) {
        m_sum += value;
        if (m_count < N) {
            m_values[(m_head + m_count) % N] = value;
            ++m_count;
            return;
        }
        m_sum -= m_values[m_head];
        m_values[m_head] = value;
        m_head = (m_head + 1) % N;
    }
    // The integer mean; defaultValue while empty.
    uint32_t getAverage(uint32_t defaultValue) const {
        return m_count == 0 ? defaultValue : static_cast<uint32_t>(m_sum / m_count);
    }
    size_t size() const { return m_count; }
    void reset() {
        m_head = m_count = 0;
        m_sum = 0;
    }

private:
    std::array<uint32_t, N> m_values{};
    size_t m_head = 0;
    size_t m_count = 0;
    uint64_t m_sum = 0;
};
