#pragma once

#include <cstdint>
#include <list>
#include <utility>

// The share of the video packets of about the last five seconds that the
// server acknowledged, as opposed to packets given up unacknowledged or
// deleted by flow control. One status slot per packet (the first status is
// final); the window grows over the run of packets with a status from its
// start, and its start moves once a second to where it was five seconds
// earlier. Runs under the sender's lock.
class PublishRateCalctor {
public:
    static constexpr uint32_t kSlots = 8192;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    virtual ~PublishRateCalctor() = default;
    void onPacketAck(uint32_t seq, uint32_t now) { (void)now, updateStatus(seq, 1); }
    void onPacketUnack(uint32_t seq, uint32_t now) { (void)now, updateStatus(seq, 2); }
    void onPacketDelete(uint32_t first, uint32_t last, uint32_t now);
    void onTimeout(uint32_t now);
    uint32_t getPublishRate() const;
    void resetPublishRateCalctor();

private:
    static uint32_t slotOf(uint32_t seq) { return (seq >> 1) & (kSlots - 1); }
    static bool isNewer(uint32_t a, uint32_t b) { return a != b && a - b <= 0x7FFFFFFEu; }
    void updateStatus(uint32_t seq, uint8_t s);
    void count(uint8_t s);
    void extendRun();

    uint8_t m_status[kSlots] = {};
    uint32_t m_maxSeq = kNone;
    uint32_t m_minSeq = kNone;
    uint32_t m_contiguousSeq = kNone;
    uint32_t m_unackCount = 0;
    uint32_t m_deleteCount = 0;
    uint32_t m_tickMinSeq = kNone;
    std::list<std::pair<uint32_t, uint32_t>> m_windowMarks;  // (tick, seq), oldest first
};
