#include "media/transport/records/BurstChangeChecker.h"

void BurstChangeChecker::addInvalid(uint32_t value, uint32_t nowMs) {
    uint32_t t = nowMs == 0 ? 1 : nowMs;
    if (m_firstStamp == 0) {
        m_firstStamp = t;
    } else if (static_cast<uint32_t>(t - m_firstStamp) > kBurstSpanMs) {
        clear();
        return;
    }
    m_values.push_back(value);
    if (m_values.size() > kMaxValues) m_values.pop_front();
}

void BurstChangeChecker::getInvalidValues(std::deque<uint32_t>& out) const {
    out.clear();
    out.insert(out.end(), m_values.begin(), m_values.end());
}

void BurstChangeChecker::clear() {
    m_values.clear();
    m_firstStamp = 0;
}
