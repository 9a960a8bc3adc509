#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "media/transport/common/netmod/Packet.h"

namespace mediaNetMod {

// Socket packets in three size classes (1504, 512 and 256 bytes), 600 of
// each made in advance and recycled first in, first out. Larger requests,
// or requests when every fitting class is empty, get an unpooled packet.
class MemPool {
public:
    static constexpr size_t kPerClass = 600;

    static MemPool* Instance();
    static void Release();

    Packet* newPacket(const void* bytes, size_t length);
    void freePacket(Packet* packet);

    size_t freeCount(uint64_t capacity) const;

private:
    MemPool();
    ~MemPool();

    mutable std::recursive_mutex m_mutex;
    std::map<uint64_t, std::deque<Packet*>> m_free;
    static MemPool* s_instance;
};

}  // namespace mediaNetMod
