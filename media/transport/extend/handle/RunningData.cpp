#include "media/transport/extend/handle/RunningData.h"

void RunningData::setRunData(uint32_t key, uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_values[key] = value;
}

uint32_t RunningData::getRunData(uint32_t key, uint32_t def) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_values.find(key);
    return it == m_values.end() ? def : it->second;
}

void RunningData::clearData() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_values.clear();
}
