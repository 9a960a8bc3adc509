#include "media/transport/common/netmod/MemPool.h"

#include <cstring>

namespace mediaNetMod {

MemPool* MemPool::s_instance = nullptr;

namespace {
constexpr struct {
    uint64_t capacity;
    uint32_t sizeClass;
} kClasses[] = {{1504, Packet::kClass1504}, {512, Packet::kClass512}, {256, Packet::kClass256}};
}  // namespace

MemPool* MemPool::Instance() {
    if (s_instance == nullptr) s_instance = new MemPool;
    return s_instance;
}

void MemPool::Release() {
    delete s_instance;
    s_instance = nullptr;
}

MemPool::MemPool() {
    for (const auto& c : kClasses) {
        auto& list = m_free[c.capacity];
        for (size_t i = 0; i < kPerClass; ++i) {
            Packet* p = new Packet;
            p->m_data = new char[c.capacity];
            p->m_capacity = c.capacity;
            p->m_sizeClass = c.sizeClass;
            list.push_back(p);
        }
    }
}

MemPool::~MemPool() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto& [cap, list] : m_free) {
        for (Packet* p : list) {
            delete[] p->m_data;
            delete p;
        }
        list.clear();
    }
}

Packet* MemPool::newPacket(const void* bytes, size_t length) {
    Packet* p = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        for (uint64_t cap : {256u, 512u, 1504u}) {
            auto& list = m_free[cap];
            if (length < cap && !list.empty()) {
                p = list.front();
                list.pop_front();
                break;
            }
        }
    }
    if (p == nullptr) {
        p = new Packet;
        p->m_data = new char[length + 1];
        p->m_capacity = length + 1;
        p->m_sizeClass = Packet::kUnpooled;
    }
    p->m_offset = 0;
    if (bytes != nullptr) {
        p->m_length = length;
        if (length != 0) std::memcpy(p->m_data, bytes, length);
    } else {
        p->m_length = 0;
    }
    return p;
}

void MemPool::freePacket(Packet* p) {
    if (p == nullptr) return;
    if (p->m_sizeClass == Packet::kUnpooled) {
        delete[] p->m_data;
        delete p;
        return;
    }
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    p->m_offset = 0;
    p->m_length = 0;
    p->m_tick = 0;
    m_free[p->m_capacity].push_back(p);
}

size_t MemPool::freeCount(uint64_t capacity) const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_free.find(capacity);
    return it == m_free.end() ? 0 : it->second.size();
}

}  // namespace mediaNetMod
