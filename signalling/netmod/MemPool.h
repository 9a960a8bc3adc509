#pragma once
// Raw byte packets of the I/O path and their size-class pool.
#include "signalling/netmod/MutexLock.h"

#include <cstdint>
#include <deque>
#include <map>

namespace BaseNetMod {

struct Packet {
    uint64_t recvTime = 0;
    uint64_t sentBytes = 0;
    uint64_t capacity = 0;
    uint64_t length = 0;
    char* data = nullptr;
    int sizeClass = 3;  // 0 = 1024, 1 = 512, 2 = 256, 3 = allocated to fit
};

class MemPool {
public:
    explicit MemPool(int n);
    ~MemPool();
    MemPool(const MemPool&) = delete;
    MemPool& operator=(const MemPool&) = delete;

    Packet* newPacket(const char* bytes, uint64_t count);
    void freePacket(Packet* p);
    size_t freeCount(uint64_t size);

private:
    static void destroy(Packet* p);
    MutexLock m_mutex;
    std::map<uint64_t, std::deque<Packet*>> m_free;
};

}  // namespace BaseNetMod
