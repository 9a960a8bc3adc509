#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "media/transport/common/protocol/VideoStreamMsgs.h"

// Packets of streams that have no handler yet, kept per stream in arrival
// order until the stream is added (handed over) or they grow old (2 s).
// The holder owns what it holds: records go back to their pool when
// dropped.
class PendingPacketHolder {
public:
    static constexpr size_t kMaxPerStream = 2500;
    static constexpr uint32_t kMaxAgeMs = 2000;

    explicit PendingPacketHolder(uint32_t appId = 0) : m_appId(appId) {}
    ~PendingPacketHolder() { reset(); }
    PendingPacketHolder(const PendingPacketHolder&) = delete;
    PendingPacketHolder& operator=(const PendingPacketHolder&) = delete;

    // Takes ownership of the record.
    void onRecvPacket(protocol::media::PStreamData3* packet);
    void onTimeout(uint32_t count, uint32_t now);
    // Hands over (and forgets) the stream's records in arrival order.
    bool getPacketsByStreamId(uint64_t streamId, std::deque<protocol::media::PStreamData3*>& out);
    void reset();
    size_t size();
    size_t streams();
    size_t heldBytes();

    static void release(protocol::media::PStreamData3* packet);

private:
    struct Pending {
        uint64_t streamId = 0;
        std::deque<protocol::media::PStreamData3*> queue;
        // Moves them without making a queue (a moved-from deque gets a
        // new map): the held streams are kept in order by swaps.
        friend void swap(Pending& a, Pending& b) noexcept {
            std::swap(a.streamId, b.streamId);
            a.queue.swap(b.queue);
        }
    };
    using Iter = std::vector<Pending>::iterator;

    uint32_t m_appId;
    std::recursive_mutex m_lock;
    void drop(protocol::media::PStreamData3* packet);
    Iter find(uint64_t streamId);
    Iter add(uint64_t streamId);
    void forget(Iter it);
    Iter live() { return m_packets.begin() + static_cast<std::ptrdiff_t>(m_live); }
    // The held streams in id order, then the queues of streams that went,
    // empty, kept with their room: streams come and go by the packet (each
    // new one made a node and a queue's map and first block).
    std::vector<Pending> m_packets;
    size_t m_live = 0;
    size_t m_heldBytes = 0;
};
