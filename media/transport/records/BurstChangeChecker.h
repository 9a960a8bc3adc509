#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// Collects values judged implausible (round trips) so that their owner can
// recognise a burst of them as a real change: a burst lasts at most 5000 ms
// from its first value and keeps the latest 100 values.
class BurstChangeChecker {
public:
    static constexpr uint32_t kBurstSpanMs = 5000;
    static constexpr size_t kMaxValues = 100;

    void addInvalid(uint32_t value, uint32_t nowMs);
    // Empties `out` and copies the stored values into it, oldest first.
    void getInvalidValues(std::deque<uint32_t>& out) const;
    void clear();

    bool isBurstUnderWay() const { return m_firstStamp != 0; }
    uint32_t firstStamp() const { return m_firstStamp; }
    size_t size() const { return m_values.size(); }

private:
    uint32_t m_firstStamp = 0;
    std::deque<uint32_t> m_values;
};
