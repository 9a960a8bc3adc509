#pragma once

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/type/StrStream.h"

// A text builder taken from the shared pool for one scope and given back at
// its end; before the pool exists (tests, start-up) a private one is used.
class PooledStrStream {
public:
    PooledStrStream() {
        if (auto* pool = MemPacketPool<StrStream>::m_pInstance) {
            m_stream = pool->getPacket();
        } else {
            m_stream = new StrStream();
        }
    }
    ~PooledStrStream() {
        if (auto* pool = MemPacketPool<StrStream>::m_pInstance) {
            pool->pushPacket(m_stream);
        } else {
            delete m_stream;
        }
    }
    PooledStrStream(const PooledStrStream&) = delete;
    PooledStrStream& operator=(const PooledStrStream&) = delete;

    StrStream& operator*() { return *m_stream; }
    StrStream* operator->() { return m_stream; }

private:
    StrStream* m_stream;
};
