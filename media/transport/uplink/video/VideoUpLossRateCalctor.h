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

private:
    struct Slot {
        uint32_t stamp = 0;
        uint32_t state = 0;
    };
    static uint32_t slotOf(uint32_t seq) { return (seq >> 1) & (kSlots - 1); }
    void markRange(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp, uint32_t state);

    VideoSender* m_sender;
    mutable std::recursive_mutex m_mutex;
    Slot m_ring[kSlots];
    uint32_t m_lossRate = 0;
    uint32_t m_maxSendSeq = 0;
    uint32_t m_maxPreparedSeq = 0;
};
