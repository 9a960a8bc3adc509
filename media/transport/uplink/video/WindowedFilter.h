#pragma once

#include <cstdint>

namespace HluBwe {

// Keeps the best three (value, time) samples of a window measured in round
// trips, so the best estimate ages out smoothly instead of all at once.
template <typename T>
class WindowedFilter {
public:
    WindowedFilter(uint64_t windowLength, T zeroValue) : m_windowLength(windowLength), m_zero(zeroValue) {
        reset(zeroValue, 0);
    }

    void update(T sample, uint64_t time) {
        if (m_best.value == m_zero || sample >= m_best.value || time - m_third.time > m_windowLength) {
            reset(sample, time);
            return;
        }
        if (sample >= m_second.value) {
            m_second = m_third = {sample, time};
        } else if (sample >= m_third.value) {
            m_third = {sample, time};
        }
        if (time - m_best.time > m_windowLength) {
            m_best = m_second;
            m_second = m_third;
            m_third = {sample, time};
            if (time - m_best.time > m_windowLength) {
                m_best = m_second;
                m_second = m_third;
            }
            return;
        }
        if (m_second.value == m_best.value && time - m_second.time > m_windowLength / 4) {
            m_second = m_third = {sample, time};
            return;
        }
        if (m_third.value == m_second.value && time - m_third.time > m_windowLength / 2) m_third = {sample, time};
    }

    void reset(T sample, uint64_t time) { m_best = m_second = m_third = {sample, time}; }
    T getBest() const { return m_best.value; }
    T getSecondBest() const { return m_second.value; }
    T getThirdBest() const { return m_third.value; }

private:
    struct Sample {
        T value;
        uint64_t time;
    };
    uint64_t m_windowLength;
    T m_zero;
    Sample m_best{}, m_second{}, m_third{};
};

}  // namespace HluBwe
