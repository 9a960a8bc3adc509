#include "media/transport/downlink/video/PacketSeqChecker.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"

namespace {
constexpr const char* kTag = "[videoRecv]";
// Upper ends (in sequence units) of the gap bins and the largest number of
// missing packets each stands for.
constexpr uint32_t kBinTop[PacketSeqChecker::kGapBins - 1] = {3, 5, 7, 11, 15, 21, 27, 37, 47, 61, 81, 121, 181, 301};
constexpr int kBinLabel[PacketSeqChecker::kGapBins] = {1, 2, 3, 5, 7, 10, 13, 18, 23, 30, 40, 60, 90, 150, -1};

int gapBin(uint32_t g) {
    for (int i = 0; i < PacketSeqChecker::kGapBins - 1; ++i)
        if (g <= kBinTop[i]) return i;
    return PacketSeqChecker::kGapBins - 1;
}
}  // namespace

bool PacketSeqChecker::checkCurrentSeq(uint32_t seq, uint32_t lowerBound, uint32_t now) {
    // Only this (the packet path) writes the range, so its own reads need no
    // ordering; the stores make each new value visible whole to the readers.
    constexpr auto kRelaxed = std::memory_order_relaxed;
    const uint32_t maxSeq = m_maxSeq.load(kRelaxed), minSeq = m_minSeq.load(kRelaxed);
    if (maxSeq == 0) {
        m_maxSeq.store(seq, kRelaxed);
        m_minSeq.store(seq, kRelaxed);
        m_firstSeq = seq;
        Logger::m_instance.logger(2, "%s %u %u init min max seq %u", kTag, m_appId, m_id, seq);
        return false;
    }
    if (m_lastRejected != 0) {
        uint32_t d = m_lastRejected - seq;
        if (d >= 1 && d <= 0x7FFFFFFEu) return false;
    }
    uint32_t belowMin = minSeq - seq;
    if (belowMin <= 0x7FFFFFFEu) {
        if (belowMin > m_gapLimit) {
            if (m_tooSmallCount % 100 == 0)
                Logger::m_instance.logger(2,
                                          "%s %u %u cur video seq too smaller than minRecvSeq curSeq %u minRecv %u "
                                          "maxRecv %u gap %u times %u",
                                          kTag, m_appId, m_id, seq, minSeq, maxSeq, m_gapLimit, m_tooSmallCount);
            ++m_tooSmallCount;
            m_lastRejected = seq;
            return false;
        }
        Logger::m_instance.logger(2, "%s %u %u update video minSeq %u %u", kTag, m_appId, m_id, minSeq, seq);
        m_minSeq.store(seq, kRelaxed);
        return true;
    }
    if (lowerBound != 0 && lowerBound - seq < 0x7FFFFFFFu) return false;
    if (maxSeq - seq < 0x7FFFFFFFu) return true;
    uint32_t jump = seq - maxSeq;
    uint32_t oldMax = maxSeq;
    m_maxSeq.store(seq, kRelaxed);
    const uint32_t g = jump - 2;
    ++m_gaps[gapBin(g)];
    if (VideoGlobalStatics* stats = VideoGlobalStatics::instance()) stats->setVideoSeqGap(g / 2);
    if (jump > m_gapLimit) {
        Logger::m_instance.logger(2, "%s %u %u cur video seq too larger than maxRecvSeq lastMax %u curSeq %u gap %u",
                                  kTag, m_appId, m_id, oldMax, seq, m_gapLimit);
        // Re-anchored on the new number: what came before it is the old
        // range and is no longer judged for gaps.
        m_lastRejected = seq;
        m_minSeq.store(seq, kRelaxed);
        m_invalidStamp.store(now, kRelaxed);
        return false;
    }
    return true;
}

bool PacketSeqChecker::isSeqLargeEnough(uint32_t seq, uint32_t bound) const {
    if (const uint32_t minSeq = m_minSeq.load(std::memory_order_relaxed); minSeq != kNone) {
        uint32_t d = minSeq - seq;
        if (d >= 1 && d <= 0x7FFFFFFEu) return false;
    }
    return bound == 0 || bound - seq > 0x7FFFFFFEu;
}

bool PacketSeqChecker::isSeqOutofStatus(uint32_t seq) const {
    const uint32_t maxSeq = m_maxSeq.load(std::memory_order_relaxed);
    const uint32_t step = m_stepSize.load(std::memory_order_relaxed);
    if (maxSeq == 0 || step == 0) return false;
    uint32_t t = maxSeq - 64 * step;
    uint32_t d = t - seq;
    return d >= 1 && d <= 0x7FFFFFFEu;
}

bool PacketSeqChecker::isSeqInvalidRecently(uint32_t now) const {
    const uint32_t stamp = m_invalidStamp.load(std::memory_order_relaxed);
    if (stamp == 0) return false;
    uint32_t ahead = stamp - now;
    if (ahead >= 1 && ahead <= 0x7FFFFFFEu) return true;
    return now - stamp < 20000;
}

void PacketSeqChecker::toStr(StrStream& out) {
    out << "maxGapLimit " << m_gapLimit << " seqGapDist";
    for (int i = 0; i < kGapBins; ++i) {
        out << " " << kBinLabel[i] << ":" << m_gaps[i];
        m_gaps[i] = 0;
    }
}

void PacketSeqChecker::reset() {
    m_maxSeq = 0;
    m_minSeq = kNone;
    m_firstSeq = kNone;
    m_lastRejected = 0;
    m_invalidStamp = 0;
    m_stepSize = 0;
    m_tooSmallCount = 0;
    for (uint32_t& g : m_gaps) g = 0;
}

void PacketSeqChecker::restart() {
    reset();
    m_gapLimit = kMadeGapLimit;
}
