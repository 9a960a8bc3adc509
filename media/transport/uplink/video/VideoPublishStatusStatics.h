#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class VideoSendHost;

// Follows every video packet of the uplink in a fixed table of 8192 slots
// from its preparation until it is acknowledged or deleted, and once a
// second decides one publish status code that explains trouble: a silent
// encoder, no permission, links that receive nothing, no acknowledgements,
// packets waiting too long, or one unacknowledged packet's round trip, loss,
// resends or parity. A diagnostic for the log, held until the next
// 20-second period; it also measures the acknowledged normal bits.
class VideoPublishStatusStatics {
public:
    static constexpr uint32_t kSlots = 8192;
    enum DeletePacketReason : uint32_t { kDelScheduleFull = 0, kDelMaxAlive = 1, kDelFlowCtrl = 2 };
    enum NoResendReason : uint32_t { kNoResend20s = 0, kNoResend1s = 1, kNoResendMaxAlive = 2, kNoResendNone = 255 };

    struct PublishPacketContext {
        uint32_t seq = 0, encode = 0, firstsend = 0, send = 0, resendtimes = 0, noResend = kNoResendNone, del = 0,
                 unack = 0, rtt = 0, rttvar = 0, uploss = 0, dnloss = 0, normalfw = 0, resendfw = 0, fecfw = 0;
    };

    explicit VideoPublishStatusStatics(VideoSendHost* owner) : m_owner(owner) {}
    ~VideoPublishStatusStatics();

    void onStartPublish(uint32_t now);
    void onStopPublish() { m_startTime = 0; }
    void onVideoPacketIn(uint32_t seq, uint32_t stamp, uint32_t now);
    void onSendPacket(uint32_t seq, uint32_t bytes, bool isResend, uint32_t now);
    void onSendRSFECPacket(uint32_t firstSeq, uint32_t count, uint32_t bytes);
    void onNoResendThisTime(uint32_t seq, uint32_t reason);
    void onDeletePacket(uint32_t firstSeq, uint32_t lastSeq, uint32_t reason, uint32_t now);
    void onRecvAck(uint32_t seq, uint32_t now);
    void onTimeOut(uint32_t count, uint32_t now);
    uint32_t getDurationAckFlow() { return m_ackFlow.exchange(0); }
    void resetVideoPublishStatusStaticsCycle(uint32_t now);
    void setMaxAliveTime(uint32_t ms) { m_maxAlive = ms; }

    uint32_t statusCode();
    static const char* codeName(uint32_t code);
    // The snapshot values the analysis compares, settable for tests.
    struct Snapshot {
        uint32_t rtt = 0, rttvar = 0, uploss = 0, dnloss = 0, rto = 0;
    };
    void setSnapshot(const Snapshot& s);
    void analyzeVideoPublishStatus(uint32_t now);
    // The decision line for a given name and packet.
    void traceLog(const char* name, const PublishPacketContext& ctx);

private:
    static uint32_t slotOf(uint32_t seq) { return (seq >> 1) & (kSlots - 1); }
    // The table is large (about half a megabyte) and a publication fills
    // few of its slots, so it is neither zeroed when made nor when a
    // publication starts: a bit a slot says it holds a context, and a slot
    // without its bit reads as the empty context. The once-a-second walks
    // visit the held slots only, in slot order as before. The table lives
    // inside the object, so no packet event has to find memory for it.
    bool isHeld(uint32_t i) const { return (m_held[i / 64] >> (i % 64)) & 1u; }
    // The slot's context, made empty first when it held none.
    PublishPacketContext& hold(uint32_t i);
    // The slot becomes empty again.
    void release(uint32_t i) { m_held[i / 64] &= ~(uint64_t{1} << (i % 64)); }
    // The context of the packet seq when its slot holds that packet.
    PublishPacketContext* find(uint32_t seq);
    template <typename F>
    bool forEachHeld(F&& f) {
        for (uint32_t w = 0; w < kSlots / 64; ++w)
            for (uint64_t bits = m_held[w]; bits != 0; bits &= bits - 1)
                if (f(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)))) return true;
        return false;
    }
    bool analyzeStatus(uint32_t now);
    void analyzeUnAck(const PublishPacketContext& ctx);
    void decide(uint32_t code, const PublishPacketContext* ctx);
    void log(const char* name, uint32_t code, const PublishPacketContext* ctx);
    void refreshSnapshot();

    VideoSendHost* m_owner;
    std::recursive_mutex m_mutex;
    uint32_t m_status = 0;
    std::set<uint32_t> m_readyUnack;
    // Raw slots: a member of this union is not constructed with the table.
    union Slot {
        Slot() {}
        PublishPacketContext ctx;
    };
    Slot m_slots[kSlots];
    Slot& slot(uint32_t i) { return m_slots[i]; }
    uint64_t m_held[kSlots / 64] = {};
    std::atomic<uint32_t> m_startTime{0};
    uint32_t m_latestSend = 0;
    bool m_neverSent = false;
    Snapshot m_snap;
    std::atomic<uint32_t> m_maxAlive{0};
    std::atomic<uint32_t> m_ackFlow{0};
};
