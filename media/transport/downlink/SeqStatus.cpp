#include "media/transport/downlink/SeqStatus.h"

#include <algorithm>
#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/DownlinkSupport.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
using downlink::isNewer;
}  // namespace

SeqStatus::SeqStatus() { std::memset(m_table, 0, sizeof(m_table)); }

void SeqStatus::onRecvPacket(const AudioPacket* packet, uint32_t checkSeq, uint32_t now) {
    Lock lock(m_mutex);
    m_lastRecvStamp = now;
    uint32_t seq = packet->seqNum;
    addStatus(seq, (checkSeq != 0 && seq <= checkSeq) ? (kReceipt | kLate) : kReceipt);
}

uint16_t SeqStatus::onRecvVideoPacket(uint32_t seq, uint32_t flags, bool isResend, uint32_t checkSeq, uint32_t now) {
    Lock lock(m_mutex);
    m_lastRecvStamp = now;
    uint16_t bits = (checkSeq != 0 && seq <= checkSeq) ? (kReceipt | kLate) : kReceipt;
    if (flags & 0x8000u) bits |= kUplinkResend;
    if (flags & 0x2000u) bits |= kServerResend;
    if (isResend) bits |= kResendAnswer;
    addStatus(seq, bits);
    return statusLocked(seq);
}

void SeqStatus::onRecvFlvPacket(uint32_t seq, uint32_t now) {
    Lock lock(m_mutex);
    m_lastRecvStamp = now;
    addStatus(seq, kReceipt);
}

void SeqStatus::clearRange(uint32_t from, uint32_t to) {
    // Entries from the one of `from` through the one of `to`, wrapping.
    size_t a = slot(from), b = slot(to);
    if (a <= b) {
        std::memset(m_table + a, 0, (b - a + 1) * sizeof(uint16_t));
    } else {
        std::memset(m_table + a, 0, (8192 - a) * sizeof(uint16_t));
        std::memset(m_table, 0, (b + 1) * sizeof(uint16_t));
    }
}

void SeqStatus::addStatus(uint32_t seq, uint16_t bits) {
    if (m_maxSeq == kNone) m_maxSeq = seq;
    if (seq == m_maxSeq || isNewer(m_maxSeq, seq)) {
        if (isNewer(m_maxSeq - kWindow, seq)) return;
    } else if (static_cast<uint32_t>(seq - m_maxSeq) > kWindow) {
        std::memset(m_table, 0, sizeof(m_table));
        m_maxSeq = m_minSeq = kNone;
        m_lastRecvStamp = 0;
        m_maxSeq = seq;
    } else {
        uint32_t low = seq - kWindow;
        if (m_minSeq != kNone && isNewer(low, m_minSeq)) {
            // The ring entries from the old lowest through seq's are those
            // that leave the window.
            clearRange(m_minSeq, seq);
            m_minSeq = low;
        }
        m_maxSeq = seq;
    }
    m_table[slot(seq)] |= bits;
    if (m_minSeq == kNone || isNewer(m_minSeq, seq)) m_minSeq = seq;
}

bool SeqStatus::inWindow(uint32_t seq) const {
    // The newest or at most kWindow behind it: one subtraction, as every
    // video packet asks this for the 40 packets its report names.
    return m_maxSeq != kNone && m_maxSeq - seq <= kWindow;
}

bool SeqStatus::addProperty(uint32_t seq, uint16_t bits) {
    Lock lock(m_mutex);
    return addPropertyLocked(seq, bits);
}

uint64_t SeqStatus::addReportedProperties(uint32_t newest, uint32_t stride, uint32_t count, uint64_t held,
                                          uint16_t heldBits, uint16_t otherBits) {
    Lock lock(m_mutex);
    if (m_maxSeq == kNone) return 0;
    // The table and the bounds in locals for the loops: each member read
    // through `this` is a checked access in the checked builds, 40 a packet.
    uint16_t* const table = m_table;
    const uint32_t maxSeq = m_maxSeq;
    uint32_t minSeq = m_minSeq;
    uint64_t fresh = 0;
    const uint32_t n = std::min(count, 64u);
    const uint32_t first = newest - stride;
    // The usual report: an even stride (distinct entries) and every named
    // packet inside the window. Then each entry takes its bits in one pass
    // without a branch (the held bit picks the bits and masks the fresh
    // answer), and the lowest number moves once: as one at a time, it moves
    // to the last named packet when any named one lies below it, and one
    // does exactly when the first or the last does (they span < 16384).
    if (n != 0 && stride != 0 && (stride & 1u) == 0 && uint64_t{maxSeq - first} + uint64_t{n - 1} * stride <= kWindow) {
        uint32_t seq = first;
        for (uint32_t k = 0; k < n; ++k, seq -= stride) {
            const uint32_t isHeld = static_cast<uint32_t>(held >> k) & 1u;
            const auto pick = static_cast<uint16_t>(0u - isHeld);
            uint16_t& e = table[slot(seq)];
            // 1 when some held bit is missing: 0 stays 0, 1..0xFFFF carry.
            const uint32_t missing = (static_cast<uint32_t>(static_cast<uint16_t>(~e & heldBits)) + 0xFFFFu) >> 16;
            fresh |= uint64_t{missing & isHeld} << k;
            e |= static_cast<uint16_t>((heldBits & pick) | (otherBits & ~pick));
        }
        const uint32_t last = first - (n - 1) * stride;
        if (minSeq == kNone || isNewer(minSeq, first) || isNewer(minSeq, last)) m_minSeq = last;
        return fresh;
    }
    uint32_t seq = newest;
    for (uint32_t k = 1; k <= n; ++k) {
        seq -= stride;
        if (maxSeq - seq > kWindow) continue;
        const uint64_t bit = uint64_t{1} << (k - 1);
        const bool isHeld = (held & bit) != 0;
        const uint16_t bits = isHeld ? heldBits : otherBits;
        uint16_t& e = table[slot(seq)];
        if (isHeld && (e & bits) != bits) fresh |= bit;
        e |= bits;
        if (minSeq == kNone || isNewer(minSeq, seq)) minSeq = seq;
    }
    m_minSeq = minSeq;
    return fresh;
}

bool SeqStatus::addPropertyLocked(uint32_t seq, uint16_t bits) {
    if (!inWindow(seq)) return false;
    uint16_t& e = m_table[slot(seq)];
    bool fresh = (e & bits) != bits;
    e |= bits;
    if (m_minSeq == kNone || isNewer(m_minSeq, seq)) m_minSeq = seq;
    return fresh;
}

uint16_t SeqStatus::statusLocked(uint32_t seq) const {
    if (m_maxSeq == kNone || m_minSeq == kNone) return 0;
    if (isNewer(seq, m_maxSeq) || isNewer(m_minSeq, seq)) return 0;
    return m_table[slot(seq)];
}

uint16_t SeqStatus::getStatus(uint32_t seq) const {
    Lock lock(m_mutex);
    return statusLocked(seq);
}

bool SeqStatus::addPropertyIfAbsent(uint32_t seq, uint16_t bits) {
    Lock lock(m_mutex);
    if ((statusLocked(seq) & bits) == bits) return false;
    addPropertyLocked(seq, bits);
    return true;
}

bool SeqStatus::hasProperty(uint32_t seq, uint16_t bits) const { return (getStatus(seq) & bits) == bits; }

bool SeqStatus::isSeqValid(uint32_t seq, uint32_t now, uint32_t gapLimit) {
    Lock lock(m_mutex);
    uint32_t max = m_maxSeq, last = m_lastRecvStamp;
    uint32_t idle = now - last;
    bool plausible = max == kNone || last == 0 || (idle >= 10001 && idle <= 0x7FFFFFFEu);
    if (!plausible) plausible = isNewer(seq, max) ? seq - max <= gapLimit : static_cast<uint32_t>(max - seq) < 16383;
    if (plausible) {
        m_strayRun = 0;
        return true;
    }
    uint32_t fromLast = isNewer(seq, m_strayLast) ? seq - m_strayLast : m_strayLast - seq;
    if (m_strayRun != 0 && fromLast <= gapLimit) {
        ++m_strayRun;
        if (isNewer(seq, m_strayLast)) m_strayLast = seq;
    } else {
        m_strayRun = 1;
        m_strayLast = seq;
    }
    if (m_strayRun < kReanchorPackets) return false;
    m_strayRun = 0;
    Logger::m_instance.logger(2, "%s stream moved from seq %u to %u, status window follows", "[videoRecv]", max, seq);
    // Far ahead, the receipt itself moves the window; behind it, the window
    // starts anew from this packet.
    if (!isNewer(seq, max)) {
        std::memset(m_table, 0, sizeof(m_table));
        m_maxSeq = m_minSeq = kNone;
        m_lastRecvStamp = 0;
    }
    return true;
}

void SeqStatus::reset() {
    Lock lock(m_mutex);
    std::memset(m_table, 0, sizeof(m_table));
    m_maxSeq = m_minSeq = kNone;
    m_lastRecvStamp = 0;
    m_strayRun = 0;
}

void SeqStatus::restart() {
    reset();
    Lock lock(m_mutex);
    m_strayLast = 0;
}

// ---------------------------------------------------------------- SeqStatics

namespace {
// The first 100 bytes of a tag, made in place: a copy of the whole tag cut
// down afterwards was a second string made for every receiver's counters.
std::string tagOf(const char* tag) {
    if (tag == nullptr) return {};
    return std::string(tag, strnlen(tag, 100));
}
}  // namespace

SeqStatics::SeqStatics(uint32_t periodMs, const char* tag1, const char* tag2)
    : m_period(periodMs), m_tag1(tagOf(tag1)), m_tag2(tagOf(tag2)) {}

void SeqStatics::add(uint32_t seq, uint32_t now) {
    if (m_periodStart == 0) {
        Logger::m_instance.logger(10, "%s %s recv first seq %u", m_tag1.c_str(), m_tag2.c_str(), seq);
        m_periodStart = now;
    }
    if (m_maxSeq == 0) {
        m_count = 1;
        m_minSeq = m_maxSeq = seq;
        return;
    }
    if (isNewer(m_minSeq, seq)) m_minSeq = seq;
    if (isNewer(seq, m_maxSeq)) m_maxSeq = seq;
    ++m_count;
    uint32_t elapsed = now - m_periodStart;
    if (now != m_periodStart && elapsed <= 0x7FFFFFFEu && elapsed > m_period) logAndRestart(now, "");
}

void SeqStatics::logAndRestart(uint32_t now, const char* suffix) {
    Logger::m_instance.logger(10, "%s %s in past %u ms, seq [%u, %u] num %u, total %u%s", m_tag1.c_str(),
                              m_tag2.c_str(), now - m_periodStart, m_minSeq, m_maxSeq, m_maxSeq - m_minSeq, m_count,
                              suffix);
    m_count = m_minSeq = m_maxSeq = 0;
    m_periodStart = now;
}

void SeqStatics::end(uint32_t now) { logAndRestart(now, " END"); }

void SeqStatics::reset(uint32_t now) {
    m_count = m_minSeq = m_maxSeq = 0;
    m_periodStart = now;
}

// ---------------------------------------------------------------- AudioStreamIds

void AudioStreamIds::addAudioStreamId(uint32_t uid, uint64_t streamId) {
    std::unique_lock lock(m_lock);
    m_ids[uid] = streamId;
}

void AudioStreamIds::delAudioStreamId(uint32_t uid) {
    std::unique_lock lock(m_lock);
    m_ids.erase(uid);
}

uint64_t AudioStreamIds::getAudioStreamId(uint32_t uid) const {
    std::shared_lock lock(m_lock);
    auto it = m_ids.find(uid);
    return it != m_ids.end() ? it->second : 0;
}
