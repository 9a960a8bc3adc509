#pragma once

#include <optional>

#include "media/transport/common/log/Logger.h"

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

// The text of one transport log line: a pooled builder while a logger takes
// the lines, and a builder of no capacity, which keeps nothing, while the
// log is silent. A line nobody writes is then neither formatted nor given a
// buffer (2 KiB from the pool or the heap); code that also keeps counts or
// state while it writes the text keeps them alike either way.
class LogText {
public:
    LogText() {
        if (Logger::m_instance.loggerCallback() != nullptr) m_pooled.emplace();
    }
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    StrStream& operator*() { return m_pooled ? **m_pooled : m_silent; }
    StrStream* operator->() { return &**this; }

private:
    std::optional<PooledStrStream> m_pooled;
    StrStream m_silent{0};
};
