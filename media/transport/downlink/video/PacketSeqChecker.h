#pragma once

#include <atomic>
#include <cstdint>

class StrStream;

// Judges each arriving sequence number of one stream against the range
// seen so far: in range, a new maximum (the numbers skipped before it are
// then asked for), or out of range (far below the minimum, or a jump beyond
// the gap limit, on which the checker re-anchors, going back when the next
// packet shows the jump was a stray). Keeps a histogram of the gaps before
// new maxima.
class PacketSeqChecker {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kGapBins = 15;

    explicit PacketSeqChecker(uint32_t id, uint32_t appId = 0) : m_id(id), m_appId(appId) {}

    bool checkCurrentSeq(uint32_t seq, uint32_t lowerBound, uint32_t now);
    bool isSeqLargeEnough(uint32_t seq, uint32_t bound) const;
    bool isSeqOutofStatus(uint32_t seq) const;
    bool isSeqInvalidRecently(uint32_t now) const;
    void setInvalidStamp(uint32_t now) { m_invalidStamp.store(now, std::memory_order_relaxed); }
    void setSeqGapLimit(uint32_t limit) { m_gapLimit = limit; }
    void setPacketStepSize(uint32_t step) { m_stepSize.store(step, std::memory_order_relaxed); }
    uint32_t getMaxPushSeq() const { return m_maxSeq.load(std::memory_order_relaxed); }
    uint32_t getFirstRecvSeq() const { return m_firstSeq; }
    // The lowest number taken (kNone before the first).
    uint32_t getMinSeq() const { return m_minSeq.load(std::memory_order_relaxed); }
    uint32_t getSeqGapLimit() const { return m_gapLimit; }
    uint32_t gapCount(int bin) const { return m_gaps[bin]; }
    void toStr(StrStream& out);
    void reset();
    // reset(), and the gap limit as made.
    void restart();

private:
    uint32_t m_id;
    uint32_t m_appId;
    // Written by the packet path on the transport thread; the resenders (on
    // the media task thread) and the loss analysis read these single words
    // without a lock, so each is read whole.
    std::atomic<uint32_t> m_maxSeq{0};
    std::atomic<uint32_t> m_minSeq{kNone};
    uint32_t m_firstSeq = kNone;
    uint32_t m_lastRejected = 0;
    std::atomic<uint32_t> m_invalidStamp{0};
    static constexpr uint32_t kMadeGapLimit = 400;
    uint32_t m_gapLimit = kMadeGapLimit;
    std::atomic<uint32_t> m_stepSize{0};
    uint32_t m_tooSmallCount = 0;
    uint32_t m_gaps[kGapBins] = {};
};
