#pragma once

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/memory/MemPacketPool.h"

// The pools of the per-frame request records (captured audio, encoded video,
// render notices). The bridge makes those that do not exist when it is
// created and releases only those it made: under the engine the audio and
// render pools are the transport's shared ones, made before it. A record
// taken or given back while no pool exists is allocated or deleted.
namespace request_pools {

// Captured audio, encoded video frames and render notices come with every
// frame: their pools are sized like the transport's other shared pools.
constexpr uint32_t kMinFrequentRecords = 200;
constexpr uint32_t kMaxFrequentRecords = 600;

void create();
void release();

template <class T>
T* take() {
    if (auto* pool = MemPacketPool<T>::m_pInstance) return pool->getPacket();
    return new T();
}

template <class T>
void giveBack(T* record) {
    if (record == nullptr) return;
    if (auto* pool = MemPacketPool<T>::m_pInstance) {
        pool->pushPacket(record);
    } else {
        delete record;
    }
}

}  // namespace request_pools
