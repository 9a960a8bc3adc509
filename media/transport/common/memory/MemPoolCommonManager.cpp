#include "media/transport/common/memory/MemPoolCommonManager.h"

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"
#include "media/transport/common/type/StrStream.h"

void MemPoolCommonManager::create() {
    MemPoolMonitor::create(false);
    if (MemPacketPool<StrStream>::m_pInstance == nullptr)
        MemPacketPool<StrStream>::m_pInstance = new MemPacketPool<StrStream>(kMin, kMax);
}

void MemPoolCommonManager::release() {
    delete MemPacketPool<StrStream>::m_pInstance;
    MemPacketPool<StrStream>::m_pInstance = nullptr;
    MemPoolMonitor::release();
}
