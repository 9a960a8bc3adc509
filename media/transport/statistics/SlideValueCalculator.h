#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

// A window of at most maxSamples values that answers rank questions (the
// k-th largest value, duplicates counted once per occurrence) and gives a
// maximum that skips a few outliers. Owners serialise access themselves.
template <class T>
class SlideValueCalculatorBase {
public:
    explicit SlideValueCalculatorBase(uint32_t maxSamples) : m_maxSamples(maxSamples) {}

    void pushBack(const T& value) {
        m_samples.push_back(value);
        ++m_valueCounts[value];
        if (m_samples.size() > m_maxSamples) {
            onSampleFull();
            popFront();
        }
    }

    void popFront() {
        if (m_valueCounts.empty() || m_samples.empty()) return;
        auto it = m_valueCounts.find(m_samples.front());
        if (it != m_valueCounts.end() && --it->second == 0) m_valueCounts.erase(it);
        m_samples.pop_front();
    }

    void resetCalculator() {
        m_samples.clear();
        m_valueCounts.clear();
    }

    // The rank-th largest value (rank 0 and 1 both the maximum), or the
    // default when fewer values are held.
    T rankedMax(uint32_t rank, const T& def) const {
        if (rank == 0) rank = 1;
        for (auto it = m_valueCounts.rbegin(); it != m_valueCounts.rend(); ++it) {
            if (rank <= it->second) return it->first;
            rank -= it->second;
        }
        return def;
    }

    // The largest value that is not an outlier among the top few; only
    // meaningful for unsigned values.
    T getSmoothMaxSample(const T& def) const {
        if (m_samples.empty()) return def;
        const uint32_t n = static_cast<uint32_t>(m_samples.size());
        if (n < 10) return m_valueCounts.rbegin()->first;
        uint32_t g = static_cast<uint32_t>(static_cast<double>(n) * 0.02);
        if (g < 3) g = 3;
        const T min = m_valueCounts.begin()->first;
        const T p = rankedMax(g, def);
        uint32_t range = static_cast<uint32_t>(p) - static_cast<uint32_t>(min);
        if (range <= 200) range = 200;
        const float frange = static_cast<float>(range);
        uint32_t k = 1;
        for (uint32_t i = 1; i < g; ++i) {
            const T x = rankedMax(k, def);
            const float off = static_cast<float>(static_cast<uint32_t>(x) - static_cast<uint32_t>(min));
            if (off / frange > 1.25f) ++k;
        }
        return rankedMax(k, def);
    }

    size_t size() const { return m_samples.size(); }
    bool empty() const { return m_samples.empty(); }
    uint32_t maxSamples() const { return m_maxSamples; }

protected:
    // Called when pushBack made the window one value too long, just before
    // the oldest value goes.
    virtual void onSampleFull() {}

    uint32_t m_maxSamples;
    std::deque<T> m_samples;
    std::map<T, uint32_t> m_valueCounts;
};

// The same window where every value carries the time it was added and
// values older than timeSpan milliseconds fall out.
template <class T>
class SlideTimeValueCalculator : public SlideValueCalculatorBase<T> {
public:
    SlideTimeValueCalculator(uint32_t maxSamples, uint32_t timeSpan)
        : SlideValueCalculatorBase<T>(maxSamples), m_timeSpan(timeSpan) {}

    void addSample(const T& value, uint32_t now) {
        expire(now);
        this->pushBack(value);
        m_sampleTimes.push_back(now);
        if (m_sampleTimes.size() > this->m_maxSamples) {
            m_sampleTimes.pop_front();
            this->popFront();
        }
    }

    T getMax(uint32_t rank, uint32_t now, const T& def) {
        expire(now);
        return this->rankedMax(rank, def);
    }

    T getSmoothMax(uint32_t now, const T& def) {
        expire(now);
        return this->getSmoothMaxSample(def);
    }

    // Drops the values older than timeSpan; a value stamped ahead of now has
    // a wrapped, huge age and goes too.
    void expire(uint32_t now) {
        while (!m_sampleTimes.empty() && now - m_sampleTimes.front() > m_timeSpan) {
            m_sampleTimes.pop_front();
            this->popFront();
        }
    }

    void reset() {
        m_sampleTimes.clear();
        this->resetCalculator();
    }

protected:
    void onSampleFull() override {
        if (!m_sampleTimes.empty()) m_sampleTimes.pop_front();
    }

private:
    uint32_t m_timeSpan;
    std::deque<uint32_t> m_sampleTimes;
};
