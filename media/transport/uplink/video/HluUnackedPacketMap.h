#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "media/transport/uplink/video/HluBweTypes.h"

namespace HluBwe {

struct HluSendPacketNumberIndexRecord {
    SendPacketType type = kVideoNormal;
    uint64_t packetNumber = 0;
    uint32_t fecIndex = 0;
    bool recovered = false;
};

// The transmissions of one sequence number at one send stamp, in sending order.
using HluSendPacketNumberIndex = std::vector<HluSendPacketNumberIndexRecord>;

struct HluSendPacketNumberIndexTx {
    std::map<uint32_t, HluSendPacketNumberIndex> stamps;
    // An acknowledgement or a loss was recorded since the last first send.
    bool seqSettled = false;
};

struct HluTransmissionInfo {
    uint64_t packetNumber = 0;
    uint32_t seq = 0;
    uint32_t sendStamp = 0;
    SendPacketType type = kVideoNormal;
    uint32_t size = 0;
    uint32_t fecIndex = 0;
    bool acked = false;
    bool lost = false;
    bool inFlight = false;
};

// The sent-packet map of the BBR mode: numbers every video, padding and FEC
// packet sent, keeps one transmission record per number, indexes the numbers
// by (sequence number, send stamp), keeps the bytes in flight and turns the
// proxy's acknowledgements (the packet itself and its receive-status bits)
// into the list of newly acknowledged packets. No lock of its own: the video
// sender's lock guards it.
class HluUnackedPacketMap {
public:
    static constexpr size_t kTrimThreshold = 3000;

    void addSendPacket(uint64_t& packetNumber, uint32_t seq, uint32_t sendStamp, SendPacketType type, uint32_t size,
                       uint32_t fecIndex, bool isFirstSend);
    void updateAckedPacketInfo(HluPacketList& acked, bool& matched, uint64_t& packetNumber, uint32_t seq,
                               uint32_t sendStamp, SendPacketType type, bool hasStatusFlags, uint8_t statusFlags,
                               uint64_t statusMask, uint8_t statusStep, uint32_t indexToMatch, uint32_t fecBase,
                               uint32_t& ackedCount);
    void markPacketInfoLossed(uint64_t packetNumber);
    // The record of a number in [leastUnacked, largestSent], else nothing.
    HluTransmissionInfo* getHluTransmissionInfo(uint64_t packetNumber);
    void onRecvStreamDataAckByRecover(uint32_t seq, uint32_t sendStamp);
    void clearDequePacket();
    void clearHluSendPacketNumberIndexMap(uint32_t seq);
    void checkTimeoutHluUnackedPacketDeq(uint32_t now, uint32_t timeoutMs);
    void removeFromInFlight(HluTransmissionInfo& info);
    void reset();

    uint64_t leastUnacked() const { return m_leastUnacked; }
    uint64_t largestSent() const { return m_largestSent; }
    uint64_t bytesInFlight() const { return m_bytesInFlight; }
    size_t transmissionCount() const { return m_transmissions.size(); }
    bool empty() const { return m_transmissions.empty(); }
    const HluSendPacketNumberIndexTx* seqEntry(uint32_t seq) const;
    size_t seqIndexSize() const { return m_seqIndex.size(); }
    // Times the numbering had drifted from the records, all maps together.
    static uint32_t numberingErrorCount() { return s_numberingErrors.load(); }

private:
    // Lets a test put the numbering out of step with the records.
    friend struct HluUnackedPacketMapTestAccess;
    void ackBySeq(HluPacketList& acked, uint32_t q, uint32_t& ackedCount);
    void fecAckBySeq(HluPacketList& acked, uint32_t q, uint32_t index);
    bool inRange(uint64_t pn) const { return pn >= m_leastUnacked && pn <= m_largestSent; }
    void popFront();

    uint64_t m_leastUnacked = 1;
    uint64_t m_largestSent = 0;
    std::map<uint32_t, HluSendPacketNumberIndexTx> m_seqIndex;
    std::deque<HluTransmissionInfo> m_transmissions;
    uint64_t m_bytesInFlight = 0;
    uint64_t m_lastAssignedNumber = 0;
    static std::atomic<uint32_t> s_numberingErrors;
};

}  // namespace HluBwe
