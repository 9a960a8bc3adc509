#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// Gives every typed pool a type number and, when monitoring is on, tracks
// every pooled object to catch objects created or freed twice, or never.
class MemPoolMonitor {
public:
    static void create(bool monitoring);
    static MemPoolMonitor* getInstance();
    static void release();

    virtual ~MemPoolMonitor();

    uint32_t newType() { return ++m_typeCounter; }
    void deleteType() { --m_typeCounter; }
    void newObj(unsigned int type, unsigned long long addr);
    void deleteObj(unsigned int type, unsigned long long addr);

    bool isMonitoring() const { return m_monitoring; }
    size_t liveObjects() const;

private:
    explicit MemPoolMonitor(bool monitoring) : m_monitoring(monitoring) {}

    mutable std::recursive_mutex m_mutex;
    const bool m_monitoring;
    std::map<uint64_t, uint32_t> m_objects;
    uint32_t m_typeCounter = 0;
    static MemPoolMonitor* s_instance;
};
