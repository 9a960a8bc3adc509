#pragma once

#include <cstddef>
#include <vector>

// The values of a sliding window, oldest first, in one block taken with the
// first value, with room for the window's bound: a deque took its blocks
// when it was made, for every buffer of every speaker, and more as it slid.
// Past the bound the block grows, keeping the order.
template <class T>
class SampleRing {
public:
    explicit SampleRing(size_t bound) : m_bound(bound) {}

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const T& front() const { return m_slots[m_first]; }
    void push_back(const T& value) {
        if (m_count == m_slots.size()) grow();
        m_slots[(m_first + m_count) % m_slots.size()] = value;
        ++m_count;
    }
    void pop_front() {
        m_first = (m_first + 1) % m_slots.size();
        --m_count;
    }
    // Empty; the block stays for the next values.
    void clear() { m_first = m_count = 0; }

private:
    void grow() {
        std::vector<T> larger(m_slots.empty() ? (m_bound != 0 ? m_bound : 1) : 2 * m_slots.size());
        for (size_t i = 0; i < m_count; ++i) larger[i] = m_slots[(m_first + i) % m_slots.size()];
        m_slots.swap(larger);
        m_first = 0;
    }

    std::vector<T> m_slots;
    size_t m_first = 0;
    size_t m_count = 0;
    size_t m_bound;
};
