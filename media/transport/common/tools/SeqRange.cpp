#include "media/transport/common/tools/SeqRange.h"

#include "media/transport/common/type/StrStream.h"

bool SeqRange::add(uint32_t seq) {
    if (m_ended) return false;
    ++m_received;
    if (m_first == 0) {
        m_first = m_last = seq;
    } else {
        if (seq < m_first) m_first = seq;
        if (seq > m_last) m_last = seq;
    }
    return true;
}

void SeqRange::reset() {
    m_first = m_last = m_received = 0;
    m_ended = false;
}

void SeqRange::end() {
    reset();
    m_ended = true;
}

void SeqRange::toStr(StrStream& text) const {
    text << "range [" << m_first << ", " << m_last << "] "
         << "total " << (m_last - m_first) << " " << m_received;
}
