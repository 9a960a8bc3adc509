#pragma once

#include <cstdint>
#include <mutex>

#include "media/transport/common/memory/MemPoolMonitor.h"

// A stack of ready objects of one type per process: a hot path takes one
// without allocating and hands it back for reuse. An empty pool allocates,
// a full pool deletes what comes back, so the pool bounds idle memory.
template <class T>
class MemPacketPool {
public:
    static constexpr uint32_t kMaxFree = 2000;

    static inline MemPacketPool* m_pInstance = nullptr;

    MemPacketPool(uint32_t min, uint32_t max) : MemPacketPool(min, max, false) { init(); }
    // Constructs without making objects; init() makes them later.
    MemPacketPool(uint32_t min, uint32_t max, bool deferred)
        : m_min(min > kMaxFree ? kMaxFree : min), m_max(max > kMaxFree ? kMaxFree : max) {
        (void)deferred;
        if (MemPoolMonitor* m = MemPoolMonitor::getInstance()) m_type = m->newType();
    }
    virtual ~MemPacketPool() {
        deInit();
        if (MemPoolMonitor* m = MemPoolMonitor::getInstance()) m->deleteType();
    }
    MemPacketPool(const MemPacketPool&) = delete;
    MemPacketPool& operator=(const MemPacketPool&) = delete;

    // Makes min objects in advance.
    void init() {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        while (m_count < m_min) m_stack[m_count++] = makeObject();
    }

    // Deletes every free object; the pool stays usable.
    void deInit() {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        while (m_count > 0) destroyObject(m_stack[--m_count]);
    }

    // Never null.
    T* getPacket() {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (m_count > 0) return m_stack[--m_count];
        return makeObject();
    }

    void pushPacket(T* obj) {
        if (obj == nullptr) return;
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (m_count < m_max) {
            resetObject(*obj);
            m_stack[m_count++] = obj;
        } else {
            destroyObject(obj);
        }
    }

    uint32_t freeCount() const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_count;
    }
    uint32_t minCount() const { return m_min; }
    uint32_t maxCount() const { return m_max; }
    uint32_t type() const { return m_type; }

private:
    static void resetObject(T& obj) {
        if constexpr (requires { obj.reset(); })
            obj.reset();
        else
            obj = T();
    }
    T* makeObject() {
        T* obj = new T();
        if (MemPoolMonitor* m = MemPoolMonitor::getInstance())
            m->newObj(m_type, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(obj)));
        return obj;
    }
    void destroyObject(T* obj) {
        if (MemPoolMonitor* m = MemPoolMonitor::getInstance())
            m->deleteObj(m_type, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(obj)));
        delete obj;
    }

    mutable std::recursive_mutex m_mutex;
    T* m_stack[kMaxFree] = {};
    uint32_t m_count = 0;
    uint32_t m_min;
    uint32_t m_max;
    uint32_t m_type = 0;
};
