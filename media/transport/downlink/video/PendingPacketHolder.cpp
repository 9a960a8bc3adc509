#include "media/transport/downlink/video/PendingPacketHolder.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/downlink/video/PooledRecord.h"

using protocol::media::PStreamData3;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
constexpr const char* kTag = "[videoRecv]";

// A pending packet that goes without being taken in counts as invalid video.
void reportDropped(const PStreamData3& p) {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance())
        g->handleInvalidVideoPacket(p.uid, p.seqNum, p.recv.peerIp, p.recv.peerPort, 4);
}
}  // namespace

void PendingPacketHolder::release(PStreamData3* packet) { pooledGive(packet); }

void PendingPacketHolder::drop(PStreamData3* packet) {
    m_heldBytes -= packet->data.size();
    reportDropped(*packet);
    release(packet);
}

void PendingPacketHolder::onRecvPacket(PStreamData3* packet) {
    if (packet == nullptr) return;
    Guard g(m_lock);
    auto it = m_packets.find(packet->streamId);
    if ((it == m_packets.end() && m_packets.size() >= kMaxStreams) ||
        m_heldBytes + packet->data.size() > kMaxHeldBytes) {
        if (m_refused++ % 1000 == 0)
            Logger::m_instance.logger(
                2, "%s %u pending video refused for streamId %llu, %u so far, %zu streams %zu bytes held", kTag,
                m_appId, static_cast<unsigned long long>(packet->streamId), m_refused, m_packets.size(), m_heldBytes);
        reportDropped(*packet);
        release(packet);
        return;
    }
    auto& queue = it != m_packets.end() ? it->second : m_packets[packet->streamId];
    queue.push_back(packet);
    m_heldBytes += packet->data.size();
    if (queue.size() <= kMaxPerStream) return;
    PStreamData3* first = queue.front();
    queue.pop_front();
    if (first->seqNum % 10240 == 0)
        Logger::m_instance.logger(
            2, "%s %u pending video is too much, remove first packetSeq %u recvStamp %u streamId %llu", kTag, m_appId,
            first->seqNum, first->recv.localRecvTick, static_cast<unsigned long long>(first->streamId));
    drop(first);
}

void PendingPacketHolder::onTimeout(uint32_t, uint32_t now) {
    Guard g(m_lock);
    for (auto it = m_packets.begin(); it != m_packets.end();) {
        auto& queue = it->second;
        uint32_t removed = 0;
        while (!queue.empty() && now - queue.front()->recv.localRecvTick >= kMaxAgeMs) {
            drop(queue.front());
            queue.pop_front();
            ++removed;
        }
        if (removed != 0)
            Logger::m_instance.logger(2, "%s %u remove %u packet from nodeque streamId %llu now %u", kTag, m_appId,
                                      removed, static_cast<unsigned long long>(it->first), now);
        if (queue.empty()) {
            Logger::m_instance.logger(2, "%s %u remove nodeque on timeout streamId %llu now %u", kTag, m_appId,
                                      static_cast<unsigned long long>(it->first), now);
            it = m_packets.erase(it);
        } else {
            ++it;
        }
    }
}

bool PendingPacketHolder::getPacketsByStreamId(uint64_t streamId, std::deque<PStreamData3*>& out) {
    Guard g(m_lock);
    auto it = m_packets.find(streamId);
    if (it == m_packets.end()) return false;
    out = std::move(it->second);
    m_packets.erase(it);
    for (PStreamData3* p : out) m_heldBytes -= p->data.size();
    Logger::m_instance.logger(2, "%s %u fetch pending video to normal, pending size %u streamId %llu", kTag, m_appId,
                              static_cast<uint32_t>(out.size()), static_cast<unsigned long long>(streamId));
    return true;
}

void PendingPacketHolder::reset() {
    Guard g(m_lock);
    Logger::m_instance.logger(2, "%s %u reset pending video", kTag, m_appId);
    for (auto& [streamId, queue] : m_packets) {
        Logger::m_instance.logger(2, "%s %u clear pending videos, streamId %llu pakcetCount %u", kTag, m_appId,
                                  static_cast<unsigned long long>(streamId), static_cast<uint32_t>(queue.size()));
        for (PStreamData3* p : queue) {
            reportDropped(*p);
            release(p);
        }
    }
    m_packets.clear();
    m_heldBytes = 0;
}

size_t PendingPacketHolder::streams() {
    Guard g(m_lock);
    return m_packets.size();
}

size_t PendingPacketHolder::heldBytes() {
    Guard g(m_lock);
    return m_heldBytes;
}

size_t PendingPacketHolder::size() {
    Guard g(m_lock);
    size_t n = 0;
    for (auto& [id, q] : m_packets) n += q.size();
    return n;
}
