#pragma once

#include <cstdint>
#include <mutex>

#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/common/tools/SeqRange.h"

class StrStream;

// Per-cycle counts of incoming and outgoing packets, written as one text
// report once the configured number of cycles has passed.
class DistributionLogger {
public:
    DistributionLogger(uint32_t cycleMs, uint32_t cycles);
    virtual ~DistributionLogger() = default;

    void addIn(StrStream& text, uint32_t seq, uint32_t now);
    void addOut(StrStream& text, uint32_t seq, uint32_t now);
    void checkCycle(StrStream& text, uint32_t now);
    void toStr(StrStream& text, uint32_t now);
    void reset(uint32_t now);
    void reset();
    void end(StrStream& text, uint32_t now);

private:
    void add(StrStream& text, uint32_t seq, uint32_t now, bool in);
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
