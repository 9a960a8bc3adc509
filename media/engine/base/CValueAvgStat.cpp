#include "media/engine/base/CValueAvgStat.h"

#include <algorithm>
#include <iterator>

void CValueAvgStat::init(int32_t window) {
    m_window = std::clamp(window, 2, 256);
    m_min = 2147483647;
    m_max = -1;
    m_count = 0;
    m_sum = 0;
    std::fill(std::begin(m_values), std::end(m_values), 0);
}

void CValueAvgStat::AddValue(int32_t v) {
    uint32_t window = static_cast<uint32_t>(m_window);
    uint32_t position = m_count % window;
    int32_t old = m_values[position];
    m_values[position] = v;
    if (m_count < window || (old != m_min && old != m_max)) {
        m_min = std::min(m_min, v);
        m_max = std::max(m_max, v);
    } else {
        m_min = 2147483647;
        m_max = -1;
        for (uint32_t i = 0; i < window; ++i) {
            m_min = std::min(m_min, m_values[i]);
            m_max = std::max(m_max, m_values[i]);
        }
    }
    m_sum += static_cast<int64_t>(v) - old;
    m_count += 1;
}

void CValueAvgStat::GetStat(int32_t& average, int32_t& min, int32_t& max) const {
    min = m_min;
    max = m_max;
    uint32_t n = std::min(static_cast<uint32_t>(m_window), m_count);
    average = n == 0 ? 0 : static_cast<int32_t>(m_sum / static_cast<int64_t>(n));
}
