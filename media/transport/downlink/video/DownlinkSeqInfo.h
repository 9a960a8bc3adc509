#pragma once

#include <cstdint>
#include <map>

#include "media/transport/downlink/video/NodeStash.h"
#include <mutex>

// When each resend request and each fast-access pull of one stream was
// sent, so that an answering packet can be matched and the round trip
// measured. Only an exact (sequence, request stamp) pair counts: a resend
// that carries any other stamp gives no sample.
class DownlinkSeqInfo {
public:
    static constexpr size_t kMaxEntries = 2200;
    static constexpr uint32_t kNoMatch = 0xFFFFFFFFu;

    void markSendResendReqStamp(uint32_t seq, uint32_t stamp);
    // now - stamp for a recorded pair (used up once per request), else kNoMatch.
    uint32_t checkPacketStamp(uint32_t seq, uint32_t stamp, uint32_t now);
    void markFastAccessStamp(uint32_t seq, uint32_t stamp);
    uint32_t checkFastAccessStamp(uint32_t seq, uint32_t now);
    // Forgets request stamps of every sequence number up to seq.
    void deleteTimeoutInfo(uint32_t seq);
    void clearFastAccessInfo();
    void reset();
    // Every spare-entry stash made full (NodeStash::fill).
    void fillSpares();

    size_t requestKeys();
    size_t fastAccessEntries();

private:
    static uint64_t key(uint32_t seq, uint32_t stamp) { return (uint64_t{seq} << 32) | stamp; }

    std::recursive_mutex m_reqLock;
    std::map<uint64_t, uint32_t> m_resendReqStamps;
    NodeStash<std::map<uint64_t, uint32_t>> m_reqStash{256};  // nodes of answered requests
    std::recursive_mutex m_fastLock;
    std::map<uint32_t, uint32_t> m_fastAccessStamps;
};
