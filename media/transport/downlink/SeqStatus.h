#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

class AudioPacket;

// What is known about each of the latest 8192 packets of one stream, as
// status bits in a ring indexed by (seq >> 1) & 0x1FFF (sequence numbers
// advance by 2 per packet).
class SeqStatus final {
public:
    static constexpr uint16_t kReceived = 0x001;
    static constexpr uint16_t kUplinkResend = 0x002;
    static constexpr uint16_t kResendAnswer = 0x004;
    static constexpr uint16_t kServerResend = 0x008;
    static constexpr uint16_t kLate = 0x010;
    static constexpr uint16_t kSeen20 = 0x020;
    static constexpr uint16_t kSeen40 = 0x040;
    static constexpr uint16_t kResendFailed = 0x080;
    static constexpr uint16_t kResendAsked = 0x100;
    static constexpr uint16_t kExamined = 0x200;
    static constexpr uint16_t kReceipt = 0x161;
    static constexpr uint32_t kWindow = 16382;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Not a base class: without a virtual table its members are plain reads
    // even in the checked builds, where each packet reads dozens of them.
    SeqStatus();

    void onRecvPacket(const AudioPacket* packet, uint32_t checkSeq, uint32_t nowMs);
    // A video packet: its flags word and its resend-answer mark add bits.
    // The packet's status afterwards, as getStatus reads it.
    uint16_t onRecvVideoPacket(uint32_t seq, uint32_t flags, bool isResend, uint32_t checkSeq, uint32_t nowMs);
    void onRecvFlvPacket(uint32_t seq, uint32_t nowMs);
    bool addProperty(uint32_t seq, uint16_t bits);
    // The proxy's report on the `count` (at most 64) packets before
    // `newest`, `stride` apart (the k-th is newest - k * stride): each gets
    // `heldBits` where bit k-1 of `held` is set and `otherBits` elsewhere,
    // in that order as addProperty gives them; bit k-1 of the result is
    // set where the held bits were new. One call for a packet's whole
    // report, as every video packet carries one.
    uint64_t addReportedProperties(uint32_t newest, uint32_t stride, uint32_t count, uint64_t held, uint16_t heldBits,
                                   uint16_t otherBits);
    bool hasProperty(uint32_t seq, uint16_t bits) const;
    // hasProperty and, where it is false, addProperty, in one look-up: true
    // where the bits were added (a resend asked for once per packet).
    bool addPropertyIfAbsent(uint32_t seq, uint16_t bits);
    uint16_t getStatus(uint32_t seq) const;
    // Whether a packet's number fits the stream: within `gapLimit` ahead of
    // the highest or inside the window behind it (anything after 10 s of
    // silence). A number outside is refused unless it is the
    // kReanchorPackets-th in a row outside that agree with one another
    // (each within `gapLimit` of the one before): the stream itself moved,
    // and the window follows it. A lone stray never moves the window.
    bool isSeqValid(uint32_t seq, uint32_t nowMs, uint32_t gapLimit);
    static constexpr uint32_t kReanchorPackets = 8;
    uint32_t getMinSeq() const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_minSeq;
    }
    uint32_t getMaxSeq() const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_maxSeq;
    }
    // When a packet was last taken in; 0 when none since the window began.
    uint32_t getLastRecvStamp() const {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        return m_lastRecvStamp;
    }
    void reset();
    // reset(), and the stray run's last number too: as made.
    void restart();

private:
    void addStatus(uint32_t seq, uint16_t bits);
    bool addPropertyLocked(uint32_t seq, uint16_t bits);
    uint16_t statusLocked(uint32_t seq) const;
    bool inWindow(uint32_t seq) const;
    static size_t slot(uint32_t seq) { return (seq >> 1) & 0x1FFF; }
    void clearRange(uint32_t from, uint32_t to);

    mutable std::recursive_mutex m_mutex;
    uint16_t m_table[8192];
    uint32_t m_maxSeq = kNone;
    uint32_t m_minSeq = kNone;
    uint32_t m_lastRecvStamp = 0;
    // Packets in a row outside the plausible range, and the newest of them.
    uint32_t m_strayRun = 0;
    uint32_t m_strayLast = 0;
};

// A logging counter: the range and number of sequence numbers received on
// one stream per period.
class SeqStatics {
public:
    SeqStatics(uint32_t periodMs, const char* tag1, const char* tag2);
    virtual ~SeqStatics() = default;
    void add(uint32_t seq, uint32_t nowMs);
    void end(uint32_t nowMs);
    void reset(uint32_t nowMs);
    uint32_t count() const { return m_count; }

private:
    void logAndRestart(uint32_t nowMs, const char* suffix);
    uint32_t m_periodStart = 0;
    uint32_t m_period;
    uint32_t m_count = 0;
    uint32_t m_minSeq = 0;
    uint32_t m_maxSeq = 0;
    std::string m_tag1;
    std::string m_tag2;
};

// Speaker uid -> the audio stream id he is received on.
class AudioStreamIds {
public:
    virtual ~AudioStreamIds() = default;
    void addAudioStreamId(uint32_t uid, uint64_t streamId);
    void delAudioStreamId(uint32_t uid);
    uint64_t getAudioStreamId(uint32_t uid) const;

private:
    mutable std::shared_mutex m_lock;
    std::map<uint32_t, uint64_t> m_ids;
};
