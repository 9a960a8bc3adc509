#include "media/transport/common/tools/CycleCounter.h"

#include "media/transport/common/type/StrStream.h"

uint32_t CycleCounter::calculate() {
    return calculate([](uint32_t count) { return count; });
}

uint32_t CycleCounter::calculate(const std::function<uint32_t(uint32_t)>& convert) {
    const uint32_t closed = convert(m_open.exchange(0, std::memory_order_relaxed));
    m_window.push_back(closed);
    m_sum += closed;
    if (m_window.size() > m_windowLength) {
        m_sum -= m_window.front();
        m_window.pop_front();
    }
    return closed;
}

void CycleCounter::clear() {
    m_open.store(0, std::memory_order_relaxed);
    m_sum = 0;
    m_window.clear();
}

void CycleCounter::toStr(StrStream& text, uint32_t n) const {
    text << "distrb [";
    const uint64_t size = m_window.size();
    uint64_t skip = 0;
    if (n <= size) skip = size - n + 1;
    for (uint64_t i = skip; i < size; ++i) text << m_window[i] << ", ";
    text << openCount() << "]";
}

void CycleCounter::cvt2StdStr(std::string& text) const {
    text.clear();
    for (uint32_t v : m_window) {
        text += std::to_string(v);
        text += '-';
    }
}
