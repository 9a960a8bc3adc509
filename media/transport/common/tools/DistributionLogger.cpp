#include "media/transport/common/tools/DistributionLogger.h"

#include "media/transport/common/type/StrStream.h"

DistributionLogger::DistributionLogger(uint32_t cycleMs, uint32_t cycles)
    : m_cycleMs(cycleMs), m_inCounter(cycles > 0 ? cycles - 1 : 0), m_outCounter(cycles > 0 ? cycles - 1 : 0) {}

bool DistributionLogger::add(StrStream& text, uint32_t seq, uint32_t now, bool in) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SeqRange& range = in ? m_inRange : m_outRange;
    if (!range.add(seq)) {
        text << (in ? "in " : "out ") << seq << " invalid";
        return true;
    }
    if (m_startTime == 0) m_startTime = now;
    if (m_cycleStart == 0) m_cycleStart = now;
    bool& first = in ? m_firstIn : m_firstOut;
    const bool wroteFirst = first;
    if (first) {
        text << (in ? "first in " : "first out ") << seq;
        first = false;
    }
    (in ? m_inCounter : m_outCounter).add();
    const bool wroteReport = checkCycle(text, now);
    return wroteFirst || wroteReport;
}

bool DistributionLogger::addIn(StrStream& text, uint32_t seq, uint32_t now) { return add(text, seq, now, true); }
bool DistributionLogger::addOut(StrStream& text, uint32_t seq, uint32_t now) { return add(text, seq, now, false); }

bool DistributionLogger::checkCycle(StrStream& text, uint32_t now) {
    // Also called on its own, from a timer on another thread than the adds.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (now != m_cycleStart && m_cycleStart - now <= 0x7ffffffe) return false;  // before the cycle
    const uint32_t sinceCycle = now - m_cycleStart;
    if (sinceCycle < m_cycleMs) return false;
    m_cycleStart = sinceCycle < 3 * m_cycleMs ? m_cycleStart + m_cycleMs : now;
    if (now - m_startTime < m_cycleMs * (m_inCounter.windowLength() + 1)) {
        m_inCounter.calculate();
        m_outCounter.calculate();
        return false;
    }
    toStr(text, now);
    reset(now);
    return true;
}

void DistributionLogger::toStr(StrStream& text, uint32_t now) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    text << "in past " << (now - m_startTime) << " ms "
         << "in: ";
    m_inRange.toStr(text);
    text << ", ";
    m_inCounter.toStr(text, 0xffffffffu);
    text << " out: ";
    m_outRange.toStr(text);
    text << ", ";
    m_outCounter.toStr(text, 0xffffffffu);
}

void DistributionLogger::resetCounters() {
    m_inRange.reset();
    m_outRange.reset();
    m_inCounter.clear();
    m_outCounter.clear();
}

void DistributionLogger::reset(uint32_t now) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_startTime = m_cycleStart = now;
    resetCounters();
}

void DistributionLogger::reset() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_startTime = m_cycleStart = 0;
    m_firstIn = m_firstOut = true;
    resetCounters();
}

bool DistributionLogger::end(StrStream& text, uint32_t now) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_inRange.isEnd()) return false;
    if (m_startTime == 0) m_startTime = now;
    toStr(text, now);
    text << " END";
    reset(now);
    m_inRange.end();
    m_outRange.end();
    return true;
}
