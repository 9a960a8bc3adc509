#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "media/transport/downlink/video/DownlinkResender.h"

// The resend queue of the fast-access phase: instead of one request per
// packet, merged requests naming up to ten packets each (configurable), at
// most 11 per check every 10 ms. A packet is queued at most once.
class FastAccessResender {
public:
    static constexpr uint32_t kDefaultMerge = 10;

    explicit FastAccessResender(IDownlinkResendOwner* owner) : m_owner(owner), m_queue(owner) {}

    bool pushToResendQueue(uint32_t seq, uint32_t times);
    void onRecvVideo(uint32_t seq) { m_queue.onRecvVideo(seq); }
    void clearOutdateResendInfo(uint32_t unused = 0) { m_queue.clearOutdateResendInfo(unused); }
    bool isTimeToCheckResend(uint32_t now) { return m_queue.isTimeToCheckResend(now); }
    void onCheckResend(uint32_t now);
    // The same with the floor as the caller read it for the pass.
    void onCheckResend(uint32_t now, uint32_t floor);
    void sendDownlinkResend(uint32_t now);
    // One merged request: collect, send when not empty, count it.
    void sendMergeResendRequest(uint32_t now);
    void getResendSeqs(std::set<uint32_t>& out, uint32_t now);
    // Moves the set's contents into the message, leaving it empty.
    void sendFastAccessMergeResendRequest(std::set<uint32_t>& seqs, uint32_t now);
    void reset() { m_queue.reset(); }
    void restart() { m_queue.restart(); }
    void fillSpares() { m_queue.fillSpares(); }
    size_t queueSize() { return m_queue.queueSize(); }

private:
    IDownlinkResendOwner* m_owner;
    std::recursive_mutex m_lock;
    DownlinkResender m_queue;  // only its queue is used
};
