#include "media/transport/uplink/video/PublishRateCalctor.h"

#include <algorithm>
#include <cstring>

#include "media/transport/common/log/Logger.h"

void PublishRateCalctor::resetPublishRateCalctor() {
    Logger::m_instance.logger(2, "%s resetPublishRateCalctor", "[videoUpload]");
    std::memset(m_status, 0, sizeof(m_status));
    m_maxSeq = m_minSeq = m_contiguousSeq = m_tickMinSeq = kNone;
    m_unackCount = m_deleteCount = 0;
    m_windowMarks.clear();
}

void PublishRateCalctor::count(uint8_t s) {
    if (s == 2) ++m_unackCount;
    if (s == 3) ++m_deleteCount;
}

void PublishRateCalctor::extendRun() {
    for (uint32_t n = m_contiguousSeq + 2, visited = 0; n <= m_maxSeq && visited < kSlots; n += 2, ++visited) {
        uint8_t s = m_status[slotOf(n)];
        if (s == 0) break;
        m_contiguousSeq = n;
        count(s);
    }
}

void PublishRateCalctor::updateStatus(uint32_t seq, uint8_t s) {
    uint8_t& slot = m_status[slotOf(seq)];
    if (slot != 0) return;
    slot = s;
    if (m_minSeq == kNone || isNewer(m_minSeq, seq)) m_minSeq = seq;
    if (m_tickMinSeq == kNone || isNewer(m_tickMinSeq, seq)) m_tickMinSeq = seq;
    if (m_maxSeq == kNone || isNewer(seq, m_maxSeq)) m_maxSeq = seq;
    if (seq == m_minSeq) {
        m_contiguousSeq = seq;
        m_unackCount = s == 2 ? 1 : 0;
        m_deleteCount = s == 3 ? 1 : 0;
    } else if (seq == m_contiguousSeq + 2) {
        m_contiguousSeq = seq;
        count(s);
    } else {
        return;
    }
    extendRun();
}

void PublishRateCalctor::onPacketDelete(uint32_t first, uint32_t last, uint32_t now) {
    (void)now;
    for (uint32_t seq = first, visited = 0; seq <= last && visited < kSlots; seq += 2, ++visited) {
        updateStatus(seq, 3);
        if (seq > 0xFFFFFFFDu) break;
    }
}

void PublishRateCalctor::onTimeout(uint32_t now) {
    if (m_tickMinSeq != kNone) {
        uint32_t seq = m_windowMarks.empty() ? m_tickMinSeq : std::max(m_tickMinSeq, m_windowMarks.back().second);
        m_windowMarks.emplace_back(now, seq);
        m_tickMinSeq = kNone;
    }
    if (m_windowMarks.empty() || now - m_windowMarks.front().first < 5000) return;
    uint32_t s = m_windowMarks.front().second;
    m_windowMarks.pop_front();
    if (m_minSeq >= s) return;
    uint32_t unack = 0, del = 0;
    for (uint32_t q = m_minSeq; q < s; q += 2) {
        uint8_t st = m_status[slotOf(q)];
        if (st == 2) ++unack;
        if (st == 3) ++del;
        if (q > 0xFFFFFFFDu) break;  // the next number would go round to 0
    }
    m_unackCount = m_unackCount > unack ? m_unackCount - unack : 0;
    m_deleteCount = m_deleteCount > del ? m_deleteCount - del : 0;
    // The slots from the old start up to the one before the new start,
    // going round the end of the table.
    for (uint32_t i = slotOf(m_minSeq), last = slotOf(s - 2);; i = (i + 1) & (kSlots - 1)) {
        m_status[i] = 0;
        if (i == last) break;
    }
    m_minSeq = s;
    if (s >= m_contiguousSeq) {
        m_contiguousSeq = s;
        m_unackCount = 0;
        m_deleteCount = 0;
        count(m_status[slotOf(s)]);
        extendRun();
    }
}

uint32_t PublishRateCalctor::getPublishRate() const {
    uint32_t range = (m_contiguousSeq - m_minSeq) >> 1;
    uint32_t bad = m_unackCount + m_deleteCount;
    if (bad - 1 > range) return 100;
    return (range + 1 - bad) * 100 / (range + 1);
}
