#pragma once

#include <cstdint>
#include <mutex>

#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/common/tools/SeqRange.h"

class StrStream;

// Per-cycle counts of incoming and outgoing packets, written as one text
// report once the configured number of cycles has passed. The calls that
// may write answer whether they wrote: a caller whose log is silent passes
// a text of no capacity, which keeps nothing, and still learns that a line
// was due.
class DistributionLogger {
public:
    DistributionLogger(uint32_t cycleMs, uint32_t cycles);
    virtual ~DistributionLogger() = default;

    bool addIn(StrStream& text, uint32_t seq, uint32_t now);
    bool addOut(StrStream& text, uint32_t seq, uint32_t now);
    bool checkCycle(StrStream& text, uint32_t now);
    void toStr(StrStream& text, uint32_t now);
    void reset(uint32_t now);
    void reset();
    bool end(StrStream& text, uint32_t now);

private:
    bool add(StrStream& text, uint32_t seq, uint32_t now, bool in);
    void resetCounters();

    std::recursive_mutex m_mutex;
    uint32_t m_startTime = 0;
    uint32_t m_cycleStart = 0;
    uint32_t m_cycleMs;
    bool m_firstIn = true;
    bool m_firstOut = true;
    SeqRange m_inRange;
    SeqRange m_outRange;
    CycleCounter m_inCounter;
    CycleCounter m_outCounter;
};
