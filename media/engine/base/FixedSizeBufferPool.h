#pragma once

#include <cstdint>
#include <deque>

#include "media/engine/base/MediaMutex.h"

// A fixed number of equal-sized, reference-counted buffers, allocated once.
// Each block is an 8-byte pointer to its header followed by the payload the
// users see; a block in the free queue has a count of 0.
class FixedSizeBufferPool {
public:
    FixedSizeBufferPool(int32_t count, int32_t size);
    virtual ~FixedSizeBufferPool();
    FixedSizeBufferPool(const FixedSizeBufferPool&) = delete;
    FixedSizeBufferPool& operator=(const FixedSizeBufferPool&) = delete;

    void* getBuffer();
    void* retainBuffer(void* payload) const;
    void releaseBuffer(void* payload);
    void clearBufferQueue();

    int32_t blockCount() const { return m_blockCount; }

private:
    struct Header {
        MediaMutex mutex;
        int32_t refCount = 0;
    };
    static Header* headerOf(void* payload);

    MediaMutex m_mutex;
    std::deque<char*> m_freeBlocks;
    int32_t m_blockCount = 0;
};
