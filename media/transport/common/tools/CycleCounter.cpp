#include "media/transport/common/tools/CycleCounter.h"

#include "media/transport/common/type/StrStream.h"

uint32_t CycleCounter::calculate() {
    const uint32_t closed = m_open;
    m_window.push_back(closed);
    m_windowSum += closed;
    if (m_window.size() > m_windowLength) {
        m_windowSum -= m_window.front();
        m_window.pop_front();
    }
    m_open = 0;
    return closed;
}

void CycleCounter::clear() {
    m_open = 0;
    m_windowSum = 0;
    m_window.clear();
}

void CycleCounter::toStr(StrStream& text, uint32_t n) const {
    text << "distrb [";
    const uint64_t size = m_window.size();
    uint64_t skip = 0;
    if (n <= size) skip = size - n + 1;
    for (uint64_t i = skip; i < size; ++i) text << m_window[i] << ", ";
    text << m_open << "]";
}
