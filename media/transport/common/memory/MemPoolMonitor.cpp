#include "media/transport/common/memory/MemPoolMonitor.h"

#include "media/transport/common/log/Logger.h"

MemPoolMonitor* MemPoolMonitor::s_instance = nullptr;

void MemPoolMonitor::create(bool monitoring) {
    if (s_instance == nullptr) s_instance = new MemPoolMonitor(monitoring);
}

MemPoolMonitor* MemPoolMonitor::getInstance() { return s_instance; }

void MemPoolMonitor::release() {
    delete s_instance;
    s_instance = nullptr;
}

MemPoolMonitor::~MemPoolMonitor() {
    if (!m_monitoring) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    std::map<uint32_t, uint32_t> perType;
    for (const auto& [addr, type] : m_objects) ++perType[type];
    for (const auto& [type, count] : perType)
        Logger::m_instance.logger(2, "memPoolMonitor no delete %u %u", type, count);
}

void MemPoolMonitor::newObj(unsigned int type, unsigned long long addr) {
    if (!m_monitoring) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto [it, inserted] = m_objects.emplace(addr, type);
    if (!inserted)
        Logger::m_instance.logger(2, "memPoolMonitor double create %u %lu", type, static_cast<unsigned long>(addr));
}

void MemPoolMonitor::deleteObj(unsigned int type, unsigned long long addr) {
    if (!m_monitoring) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_objects.find(addr);
    if (it == m_objects.end()) {
        Logger::m_instance.logger(2, "memPoolMonitor double delete %u %llu", type, addr);
        return;
    }
    if (it->second != type) {
        Logger::m_instance.logger(2, "memPoolMonitor wrong delete %u %llu, pre %u", type, addr, it->second);
        return;
    }
    m_objects.erase(it);
}

size_t MemPoolMonitor::liveObjects() const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_objects.size();
}
