#include "signalling/netmod/MemPool.h"

#include <cstring>

namespace BaseNetMod {

namespace {
int classOf(uint64_t size) { return size == 1024 ? 0 : size == 512 ? 1 : 2; }
}  // namespace

MemPool::MemPool(int n) {
    for (uint64_t size : {1024u, 512u, 256u}) {
        auto& q = m_free[size];
        for (int i = 0; i < n; ++i) {
            Packet* p = new Packet;
            p->data = new char[size]();
            p->capacity = size;
            p->sizeClass = classOf(size);
            q.push_back(p);
        }
    }
}

MemPool::~MemPool() {
    AutoLock l(m_mutex);
    for (auto& kv : m_free)
        for (Packet* p : kv.second) destroy(p);
    m_free.clear();
}

void MemPool::destroy(Packet* p) {
    delete[] p->data;
    delete p;
}

Packet* MemPool::newPacket(const char* bytes, uint64_t count) {
    Packet* p = nullptr;
    m_mutex.lock();
    for (uint64_t size : {256u, 512u, 1024u}) {
        if (count > size) continue;
        auto& q = m_free[size];
        if (!q.empty()) {
            p = q.front();
            q.pop_front();
            break;
        }
    }
    m_mutex.unlock();
    if (!p) {
        p = new Packet;
        p->data = new char[count ? count : 1];
        p->capacity = count;
        p->sizeClass = 3;
    }
    if (count && bytes) std::memcpy(p->data, bytes, count);
    p->length = count;
    p->sentBytes = 0;
    return p;
}

void MemPool::freePacket(Packet* p) {
    if (!p) return;
    AutoLock l(m_mutex);
    if (p->sizeClass < 0 || p->sizeClass > 2) {
        destroy(p);
        return;
    }
    std::memset(p->data, 0, p->length);
    p->length = 0;
    p->sentBytes = 0;
    m_free[p->capacity].push_back(p);
}

size_t MemPool::freeCount(uint64_t size) {
    AutoLock l(m_mutex);
    auto it = m_free.find(size);
    return it == m_free.end() ? 0 : it->second.size();
}

}  // namespace BaseNetMod
