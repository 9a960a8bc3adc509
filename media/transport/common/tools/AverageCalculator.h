#pragma once

#include <cstdint>
#include <deque>

class StrStream;

// A bounded window of (value, time) samples with a running sum. Times are
// ticks in ms; ages are 32-bit differences so that the tick may wrap.
class AverageCalculator {
public:
    struct SampleItem {
        uint32_t value;
        uint32_t time;
    };

    AverageCalculator() = default;  // size 0: keeps nothing until setSize
    explicit AverageCalculator(uint32_t size) : m_size(size) {}

    void add(uint32_t value, uint32_t time);
    void setSize(uint32_t size) { m_size = size; }
    void reset();

    uint64_t getSum() const { return m_sum; }
    uint32_t getSampleSize() const { return static_cast<uint32_t>(m_samples.size()); }
    uint32_t getBack() const { return m_samples.empty() ? 0 : m_samples.back().value; }
    uint32_t getAverage(uint32_t defaultValue) const;
    double getDoubleAverage(double defaultValue) const;
    uint32_t getMax(uint32_t defaultValue) const;
    uint32_t getMin(uint32_t defaultValue) const;
    uint32_t getLatestSum(uint32_t n) const;
    // Standard deviation around the integer mean, truncated.
    uint32_t getVariance() const;
    // The same deviation untruncated; 0 when empty.
    double getDoubleVariance() const;

    uint32_t getLatestAverage(uint32_t now, uint32_t windowMs, uint32_t& count) const;
    // Same, and writes the counted values and the arithmetic into text.
    uint32_t getLatestAverage(uint32_t now, uint32_t windowMs, uint32_t& count, StrStream& text) const;
    uint32_t getLatestMin(uint32_t now, uint32_t windowMs) const;
    uint32_t getLatestMax(uint32_t now, uint32_t windowMs) const;

private:
    template <class Visit>
    void walkLatest(uint32_t now, uint32_t windowMs, Visit visit) const;

    std::deque<SampleItem> m_samples;
    uint64_t m_sum = 0;
    uint32_t m_size = 0;
};
