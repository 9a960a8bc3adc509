#include "media/transport/records/ResendItem.h"

#include <mutex>

namespace resenditem {
namespace {
std::mutex& poolMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

bool createPool() {
    std::lock_guard<std::mutex> g(poolMutex());
    if (MemPacketPool<ResendItem>::m_pInstance != nullptr) return false;
    MemPacketPool<ResendItem>::m_pInstance = new MemPacketPool<ResendItem>(kPoolMin, kPoolMax);
    return true;
}

void releasePool() {
    std::lock_guard<std::mutex> g(poolMutex());
    delete MemPacketPool<ResendItem>::m_pInstance;
    MemPacketPool<ResendItem>::m_pInstance = nullptr;
}

ResendItem* take() {
    if (auto* pool = MemPacketPool<ResendItem>::m_pInstance) return pool->getPacket();
    return new ResendItem();
}

void give(ResendItem* item) {
    if (item == nullptr) return;
    if (auto* pool = MemPacketPool<ResendItem>::m_pInstance) {
        pool->pushPacket(item);
        return;
    }
    delete item;
}
}  // namespace resenditem
