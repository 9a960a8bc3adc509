#pragma once

#include "media/transport/common/memory/MemPacketPool.h"

// Records of the receive path come from their process-wide pool once the
// video downlink has made it, and from the heap before that (tests, start-up).
template <class T>
T* pooledTake() {
    if (auto* pool = MemPacketPool<T>::m_pInstance) return pool->getPacket();
    return new T();
}

template <class T>
void pooledGive(T* record) {
    if (record == nullptr) return;
    if (auto* pool = MemPacketPool<T>::m_pInstance) {
        pool->pushPacket(record);
        return;
    }
    delete record;
}
