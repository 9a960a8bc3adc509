#include "media/transport/jitter/JitterQueue.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/SerialOrder.h"

JitterQueue::JitterQueue(uint32_t appId, uint32_t uid, uint32_t capacity)
    : m_uid(uid), m_appId(appId), m_capacity(capacity) {}

bool JitterQueue::addJitterInfo(uint32_t frameId, uint32_t cap, uint32_t recv, uint32_t jitter) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (jitter > 60000) {
        if (logAllowed(m_lastIgnoreLogFrameId, frameId)) {
            Logger::m_instance.logger(2, "%s %u %u ignore max recv jitter frameId %u jitter %u, size %u", tag(),
                                      m_appId, m_uid, frameId, jitter, m_samples);
            m_lastIgnoreLogFrameId = frameId;
        }
        return false;
    }
    uint32_t delay = recv - cap;
    uint32_t max = m_maxJitter;
    if (frameId != 0 && !m_order.empty() && serial::isAfter(delay, max + 2000)) {
        if (logAllowed(m_lastIgnoreLogFrameId, frameId)) {
            Logger::m_instance.logger(
                2, "%s %u %u ignore max recv jitter frameId %u jitter %u %u %u, size %u invalidNum %u", tag(), m_appId,
                m_uid, frameId, max, delay, delay - max, m_samples, m_invalidCount);
            m_lastIgnoreLogFrameId = frameId;
        }
        if (++m_invalidCount > 30) {
            Logger::m_instance.logger(2, "%s %u %u reset jitter queue since too many invalid jitters", tag(), m_appId,
                                      m_uid);
            reset();
        }
        return false;
    }
    m_invalidCount = 0;
    bool newMax = max == 0 || (serial::isAfter(delay, max) && (m_updateCount++ % 10) == 0);
    if (newMax && logAllowed(m_lastUpdateLogFrameId, frameId)) {
        Logger::m_instance.logger(2, "%s %u %u update max play jitter frameId %u jitter %u %u %u, size %u", tag(),
                                  m_appId, m_uid, frameId, max, delay, delay - max, m_samples);
        m_lastUpdateLogFrameId = frameId;
    }
    innerAddJitter((1ull << 32) + static_cast<uint64_t>(recv) - static_cast<uint64_t>(cap), delay);
    calculateMaxJitter();
    return true;
}

void JitterQueue::innerAddJitter(uint64_t key, uint32_t delay) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_samples;
    m_order.push_back(key);
    JitterItem& item = m_window[key];
    item.delay = delay;
    ++item.count;
    if (m_order.size() > m_capacity) {
        auto it = m_window.find(m_order.front());
        m_order.pop_front();
        if (it != m_window.end() && --it->second.count == 0) m_window.erase(it);
    }
}

uint32_t JitterQueue::getMaxJitter() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_maxJitter;
}

uint32_t JitterQueue::getMaxJitter(uint32_t n) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_order.size() < n || n == 0) return m_maxJitter;
    uint32_t seen = 0;
    for (auto it = m_window.rbegin(); it != m_window.rend(); ++it) {
        seen += it->second.count;
        if (seen >= n) return it->second.delay;
    }
    return m_maxJitter;
}

uint32_t JitterQueue::getMinJitter(uint32_t n) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_order.size() < n || n == 0) return m_maxJitter;
    uint32_t seen = 0;
    for (const auto& [key, item] : m_window) {
        seen += item.count;
        if (seen >= n) return item.delay;
    }
    return m_maxJitter;
}

void JitterQueue::calculateMaxJitter() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_maxJitter = m_window.empty() ? 0 : m_window.rbegin()->second.delay;
}

bool JitterQueue::isReady() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_samples >= m_capacity;
}

uint32_t JitterQueue::getSamples() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_samples;
}

void JitterQueue::resetSize() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_samples = 0;
}

void JitterQueue::reset() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_window.clear();
    m_order.clear();
    m_maxJitter = 0;
    m_samples = 0;
    m_lastIgnoreLogFrameId = 0;
    m_lastUpdateLogFrameId = 0;
    m_invalidCount = 0;
}

bool JitterQueue::restart(uint32_t uid, uint32_t capacity) {
    if (capacity != m_capacity) return false;
    reset();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_uid = uid;
    m_updateCount = 0;
    return true;
}

uint32_t JitterQueue::getInvalidCount() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_invalidCount;
}
