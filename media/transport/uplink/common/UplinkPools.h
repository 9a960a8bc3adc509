#pragma once

#include "media/transport/common/memory/MemPacketPool.h"

// The process-wide pools of the audio uplink's packets and messages. The
// audio publish module creates them; without a pool (a part used alone)
// objects are made and freed one by one.
namespace uplink_pools {

template <class T>
T* take() {
    MemPacketPool<T>* pool = MemPacketPool<T>::m_pInstance;
    return pool != nullptr ? pool->getPacket() : new T();
}

template <class T>
void give(T* obj) {
    if (obj == nullptr) return;
    MemPacketPool<T>* pool = MemPacketPool<T>::m_pInstance;
    if (pool != nullptr)
        pool->pushPacket(obj);
    else
        delete obj;
}

// Creates the pool of T unless it exists; true when this call created it.
template <class T>
bool create(uint32_t min, uint32_t max) {
    if (MemPacketPool<T>::m_pInstance != nullptr) return false;
    MemPacketPool<T>::m_pInstance = new MemPacketPool<T>(min, max);
    return true;
}

template <class T>
void destroy() {
    delete MemPacketPool<T>::m_pInstance;
    MemPacketPool<T>::m_pInstance = nullptr;
}

}  // namespace uplink_pools
