#pragma once

#include <cstdint>
#include <mutex>

// Which of the latest packets of one stream arrived, for the receive-status
// bits of data acknowledgements: a ring of one bit per packet over the last
// 8192 packets behind the highest sequence number seen. Bounded and
// allocation-free, and correct across the 32-bit wrap; a sequence number
// older than the window, or at or below the cleaned floor, reads as absent.
class RecvSeqWindow {
public:
    static constexpr uint32_t kPackets = 8192;  // sequence numbers step by 2

    void add(uint32_t seq);
    bool contains(uint32_t seq) const;
    // Forgets every sequence number up to seq.
    void clean(uint32_t seq);
    // Bit i set when seq - 2 x step x (i + 1) arrived.
    uint64_t statusBits(uint32_t seq, uint8_t step) const;
    void reset();

private:
    static uint32_t slot(uint32_t seq) { return (seq >> 1) & (kPackets - 1); }
    bool inWindow(uint32_t seq) const;
    bool containsLocked(uint32_t seq) const;
    void setBit(uint32_t seq);

    mutable std::mutex m_lock;
    uint64_t m_bits[kPackets / 64] = {};
    bool m_any = false;
    uint32_t m_max = 0;
    bool m_cleaned = false;
    uint32_t m_cleanFloor = 0;
};
