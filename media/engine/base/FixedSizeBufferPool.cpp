#include "media/engine/base/FixedSizeBufferPool.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

FixedSizeBufferPool::FixedSizeBufferPool(int32_t count, int32_t size) {
    if (count <= 0 || size < 0) return;
    for (int32_t i = 0; i < count; ++i) {
        char* block = static_cast<char*>(malloc(8 + static_cast<size_t>(size)));
        Header* header = block == nullptr ? nullptr : new (std::nothrow) Header;
        if (header == nullptr) {
            free(block);
            clearBufferQueue();
            return;
        }
        memcpy(block, &header, sizeof(header));
        m_freeBlocks.push_back(block);
    }
    m_blockCount = count;
}

FixedSizeBufferPool::~FixedSizeBufferPool() { clearBufferQueue(); }

FixedSizeBufferPool::Header* FixedSizeBufferPool::headerOf(void* payload) {
    Header* header = nullptr;
    memcpy(&header, static_cast<char*>(payload) - 8, sizeof(header));
    return header;
}

void* FixedSizeBufferPool::getBuffer() {
    char* block = nullptr;
    {
        MutexStackLock lock(m_mutex);
        if (m_freeBlocks.empty()) return nullptr;
        block = m_freeBlocks.front();
        m_freeBlocks.pop_front();
    }
    assert(block != nullptr && "memPtr != NULL");
    void* payload = block + 8;
    Header* header = headerOf(payload);
    MutexStackLock lock(header->mutex);
    header->refCount = 1;
    return payload;
}

void* FixedSizeBufferPool::retainBuffer(void* payload) const {
    if (payload == nullptr) return nullptr;
    Header* header = headerOf(payload);
    MutexStackLock lock(header->mutex);
    if (header->refCount == 0) return nullptr;
    header->refCount += 1;
    return payload;
}

void FixedSizeBufferPool::releaseBuffer(void* payload) {
    if (payload == nullptr) return;
    Header* header = headerOf(payload);
    bool nowFree = false;
    {
        MutexStackLock lock(header->mutex);
        // Only the release that takes the count from 1 to 0 returns the block.
        nowFree = header->refCount == 1;
        header->refCount -= 1;
    }
    if (nowFree) {
        MutexStackLock lock(m_mutex);
        m_freeBlocks.push_back(static_cast<char*>(payload) - 8);
    }
}

void FixedSizeBufferPool::clearBufferQueue() {
    MutexStackLock lock(m_mutex);
    for (char* block : m_freeBlocks) {
        delete headerOf(block + 8);
        free(block);
    }
    m_freeBlocks.clear();
}
