#include "media/transport/engine/MemPoolCommonManager.h"

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/records/ResendItem.h"

namespace {

template <class T>
void makePool() {
    if (MemPacketPool<T>::m_pInstance == nullptr)
        MemPacketPool<T>::m_pInstance = new MemPacketPool<T>(MemPoolCommonManager::kMin, MemPoolCommonManager::kMax);
}

template <class T>
void dropPool() {
    delete MemPacketPool<T>::m_pInstance;
    MemPacketPool<T>::m_pInstance = nullptr;
}

}  // namespace

void MemPoolCommonManager::create() {
    MemPoolMonitor::create(false);
    resenditem::createPool();
    makePool<StrStream>();
    makePool<QAudioUploadData>();
    makePool<QVideoRenderInfo>();
}

void MemPoolCommonManager::release() {
    dropPool<QVideoRenderInfo>();
    dropPool<QAudioUploadData>();
    dropPool<StrStream>();
    resenditem::releasePool();
    MemPoolMonitor::release();
}
