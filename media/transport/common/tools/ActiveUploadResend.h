#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "media/transport/common/tools/AverageCalculator.h"

// Keeps the last values and counts how many of them exceed a reference.
template <class T, class Greater = std::greater<T>>
class ValueRefCounter {
public:
    ValueRefCounter(T reference, uint32_t bound) : m_reference(reference), m_bound(bound) {}

    void addSample(T value) {
        if (Greater()(value, m_reference)) ++m_over;
        m_values.push_back(value);
        if (m_values.size() > m_bound) {
            if (Greater()(m_values.front(), m_reference)) --m_over;
            m_values.pop_front();
        }
    }
    // A smaller bound starts the window afresh.
    void setBound(uint32_t bound) {
        if (bound < m_bound) clear();
        m_bound = bound;
    }
    void clear() {
        m_values.clear();
        m_over = 0;
    }
    uint32_t size() const { return static_cast<uint32_t>(m_values.size()); }
    uint32_t over() const { return m_over; }
    uint32_t bound() const { return m_bound; }

private:
    std::deque<T> m_values;  // oldest first
    T m_reference;
    uint32_t m_over = 0;
    uint32_t m_bound;
};

// Refines the uplink's resend timeouts from the timeouts it computed and the
// measured acknowledgement round-trip times; it only ever shortens them.
class ActiveUploadResend {
public:
    using Counter = ValueRefCounter<uint32_t>;

    ActiveUploadResend(uint32_t rtoSampleSize, uint32_t rttSampleSize);

    void onRecvRto(uint32_t firstRto, uint32_t nextRto);
    void onRecvAckRtt(uint32_t rtt);
    void setRtoSampleSize(uint32_t n);
    void resetResendInfo();
    uint32_t calcFirstRto(uint32_t rttVar, uint32_t srtt, double factor, uint32_t fallback);
    uint32_t calcNextRto(uint32_t rttVar, uint32_t srtt, double factor, uint32_t fallback);

    uint32_t rtoSampleSize() const { return m_rtoSampleSize; }
    const Counter& firstCounter() const { return m_first; }
    const Counter& nextCounter() const { return m_next; }

private:
    uint32_t innerCalcRto(const Counter& counter, uint32_t rttVar, uint32_t srtt, double factor, uint32_t fallback);

    static constexpr uint32_t kThreshold = 100;
    static constexpr uint32_t kPercent = 5;

    uint32_t m_rtoSampleSize;
    uint32_t m_rttSampleSize;
    Counter m_first;
    Counter m_next;
    std::recursive_mutex m_mutex;  // guards m_ackRtt
    AverageCalculator m_ackRtt;
};
