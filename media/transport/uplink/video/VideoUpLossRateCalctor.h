#pragma once

#include <cstdint>
#include <mutex>

class VideoSender;

// The uplink loss rate of the published video from the sender's own view:
// of the packets sent long enough ago for their acknowledgement to have
// arrived (twice the RTO, at most 8 s) and at most 3 s older than that, the
// share still unacknowledged, in hundredths of a percent. A fixed ring of
// 4096 slots, one per recent packet.
class VideoUpLossRateCalctor {
public:
    static constexpr uint32_t kSlots = 4096;
    enum State : uint32_t { kPrepared = 0, kSent = 1, kAcked = 2, kDeleted = 3 };

    explicit VideoUpLossRateCalctor(VideoSender* sender) : m_sender(sender) {}
    virtual ~VideoUpLossRateCalctor() = default;

    void resetVideoUpLossRateCalctor();
    void onPacketBeforeSend(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp);
    void onSendPacket(uint32_t seq, uint32_t now);
    void onRecvAck(uint32_t seq, uint32_t now);
    void onDelPacketsByFlowCtrl(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp);
    bool isSeqInvalid(uint32_t seq) const;
    void onTimeout(uint32_t tick, uint32_t now);
    void calcUpLossRate(uint32_t now);
    // Takes the RTO as given instead of asking the sender (the sender's own
    // form reads it before locking, so no lock is held across the two).
    void calcUpLossRateWithRto(uint32_t rto, uint32_t now);
    uint32_t getUpLossRate() const { return m_lossRate; }
    // Of the sequences the proxy could account for in the time ending lagMs
    // ago, the share flow control deleted, in hundredths of a percent. A
    // proxy counts the deleted ones as lost, since it never sees them, and
    // notices each when a packet above it arrives: a deleted sequence is
    // counted with the first send that steps over it (or at its deletion,
    // when that send was earlier), not when it was deleted, which after a
    // backlog can be seconds before. The lag lines this up with when the
    // proxy saw the gaps. The proxy's window is about a second, longer where
    // little arrived; a burst of gaps at its edge would read as link loss
    // where the two windows differ, so the largest share over windows from
    // 1 s to 2 s is taken (what is taken out too much, the client's own loss
    // figure still shows).
    uint32_t getFlowCtrlDeletedRate(uint32_t now, uint32_t lagMs);

private:
    struct Slot {
        uint32_t stamp = 0;
        uint32_t state = 0;
    };
    static uint32_t slotOf(uint32_t seq) { return (seq >> 1) & (kSlots - 1); }
    void markRange(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp, uint32_t state);
    // First sends and deletions per 50 ms, the last 3.2 s.
    static constexpr uint32_t kBucketMs = 50;
    static constexpr uint32_t kBuckets = 64;
    static constexpr uint32_t kShortestWindowMs = 1000;
    static constexpr uint32_t kLongestWindowMs = 2000;
    struct FlowBucket {
        uint32_t tag = 0;  // stamp / kBucketMs of the counts
        uint32_t sent = 0;
        uint32_t deleted = 0;
    };
    FlowBucket& flowAt(uint32_t stamp);

    VideoSender* m_sender;
    mutable std::recursive_mutex m_mutex;
    Slot m_ring[kSlots];
    uint32_t m_lossRate = 0;
    uint32_t m_maxSendSeq = 0;
    uint32_t m_maxPreparedSeq = 0;
    FlowBucket m_flow[kBuckets];
};
