#pragma once

#include <cstdint>

class StrStream;

// Lowest and highest sequence number seen in a period and how many arrived.
class SeqRange {
public:
    virtual ~SeqRange() = default;

    bool add(uint32_t seq);
    void reset();
    void end();
    bool isEnd() const { return m_ended; }
    uint32_t getSeqRecv() const { return m_received; }
    uint32_t getSeqDiff() const { return m_last - m_first; }
    uint32_t first() const { return m_first; }
    uint32_t last() const { return m_last; }
    void toStr(StrStream& text) const;

private:
    uint32_t m_first = 0;  // 0 = not set
    uint32_t m_last = 0;
    uint32_t m_received = 0;
    bool m_ended = false;
};
