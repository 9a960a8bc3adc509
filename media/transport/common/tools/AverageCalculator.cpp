#include "media/transport/common/tools/AverageCalculator.h"

#include <cmath>

#include "media/transport/common/type/StrStream.h"

void AverageCalculator::add(uint32_t value, uint32_t time) {
    m_sum += value;
    m_samples.push_back({value, time});
    if (m_samples.size() > m_size) {
        m_sum -= m_samples.front().value;
        m_samples.pop_front();
    }
}

void AverageCalculator::reset() {
    m_samples.clear();
    m_sum = 0;
}

uint32_t AverageCalculator::getAverage(uint32_t defaultValue) const {
    if (m_samples.empty()) return defaultValue;
    return static_cast<uint32_t>(m_sum / m_samples.size());
}

double AverageCalculator::getDoubleAverage(double defaultValue) const {
    if (m_samples.empty()) return defaultValue;
    return static_cast<double>(m_sum) / static_cast<double>(m_samples.size());
}

uint32_t AverageCalculator::getMax(uint32_t defaultValue) const {
    if (m_samples.empty()) return defaultValue;
    uint32_t v = m_samples.front().value;
    for (const auto& s : m_samples)
        if (s.value > v) v = s.value;
    return v;
}

uint32_t AverageCalculator::getMin(uint32_t defaultValue) const {
    if (m_samples.empty()) return defaultValue;
    uint32_t v = m_samples.front().value;
    for (const auto& s : m_samples)
        if (s.value < v) v = s.value;
    return v;
}

uint32_t AverageCalculator::getLatestSum(uint32_t n) const {
    uint32_t sum = 0;
    for (auto it = m_samples.rbegin(); it != m_samples.rend() && n > 0; ++it, --n) sum += it->value;
    return sum;
}

uint32_t AverageCalculator::getVariance() const { return static_cast<uint32_t>(getDoubleVariance()); }

double AverageCalculator::getDoubleVariance() const {
    if (m_samples.empty()) return 0;
    const uint64_t mean = m_sum / m_samples.size();
    double acc = 0;
    for (const auto& s : m_samples) {
        double d = static_cast<double>(s.value) - static_cast<double>(mean);
        acc += d * d;
    }
    return std::sqrt(acc / static_cast<double>(m_samples.size()));
}

// Newest to oldest; stops at the first sample older than the window. Samples
// stamped after now (age above 0x7ffffffe) count.
template <class Visit>
void AverageCalculator::walkLatest(uint32_t now, uint32_t windowMs, Visit visit) const {
    for (auto it = m_samples.rbegin(); it != m_samples.rend(); ++it) {
        uint32_t age = now - it->time;
        if (age <= 0x7ffffffe && age > windowMs) break;
        visit(it->value);
    }
}

uint32_t AverageCalculator::getLatestAverage(uint32_t now, uint32_t windowMs, uint32_t& count) const {
    uint32_t sum = 0, n = 0;
    walkLatest(now, windowMs, [&](uint32_t v) {
        sum += v;
        ++n;
    });
    count = n;
    return n ? sum / n : 0;
}

uint32_t AverageCalculator::getLatestAverage(uint32_t now, uint32_t windowMs, uint32_t& count, StrStream& text) const {
    uint32_t sum = 0, n = 0;
    text << "[";
    walkLatest(now, windowMs, [&](uint32_t v) {
        text << v << " ";
        sum += v;
        ++n;
    });
    count = n;
    uint32_t avg = n ? sum / n : 0;
    text << "] " << sum << "/" << n << "=" << avg;
    return avg;
}

uint32_t AverageCalculator::getLatestMin(uint32_t now, uint32_t windowMs) const {
    uint32_t r = 0;
    walkLatest(now, windowMs, [&](uint32_t v) {
        if (r == 0 || v < r) r = v;
    });
    return r;
}

uint32_t AverageCalculator::getLatestMax(uint32_t now, uint32_t windowMs) const {
    uint32_t r = 0;
    walkLatest(now, windowMs, [&](uint32_t v) {
        if (r == 0 || v > r) r = v;
    });
    return r;
}
