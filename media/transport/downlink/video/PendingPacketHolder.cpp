#include "media/transport/downlink/video/PendingPacketHolder.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/config/AppConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/downlink/video/PooledRecord.h"

using protocol::media::PStreamData3;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
constexpr const char* kTag = "[videoRecv]";

// Packets of streams without a handler are kept only while streams are
// subscribed automatically: otherwise no handler is on its way for them.
bool autoSubscribe() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr && c->app() != nullptr && c->app()->isAutoSubcribeStream();
}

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

PendingPacketHolder::Iter PendingPacketHolder::find(uint64_t streamId) {
    Iter end = live();
    Iter it = std::lower_bound(m_packets.begin(), end, streamId,
                               [](const Pending& p, uint64_t id) { return p.streamId < id; });
    return it != end && it->streamId == streamId ? it : end;
}

PendingPacketHolder::Iter PendingPacketHolder::add(uint64_t streamId) {
    if (m_live == m_packets.size()) m_packets.emplace_back();
    Iter at = std::lower_bound(m_packets.begin(), live(), streamId,
                               [](const Pending& p, uint64_t id) { return p.streamId < id; });
    // The first kept queue moves to its place; the queues swap their room.
    std::rotate(at, live(), live() + 1);
    ++m_live;
    at->streamId = streamId;
    return at;
}

void PendingPacketHolder::forget(Iter it) {
    it->queue.clear();
    std::rotate(it, it + 1, live());
    --m_live;
}

void PendingPacketHolder::onRecvPacket(PStreamData3* packet) {
    if (packet == nullptr) return;
    if (!autoSubscribe()) {
        release(packet);
        return;
    }
    Guard g(m_lock);
    Iter it = find(packet->streamId);
    auto& queue = (it != live() ? it : add(packet->streamId))->queue;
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
    if (!autoSubscribe()) return;
    Guard g(m_lock);
    for (Iter it = m_packets.begin(); it != live();) {
        auto& queue = it->queue;
        uint32_t removed = 0;
        while (!queue.empty() && now - queue.front()->recv.localRecvTick >= kMaxAgeMs) {
            drop(queue.front());
            queue.pop_front();
            ++removed;
        }
        if (removed != 0)
            Logger::m_instance.logger(2, "%s %u remove %u packet from nodeque streamId %llu now %u", kTag, m_appId,
                                      removed, static_cast<unsigned long long>(it->streamId), now);
        if (queue.empty()) {
            Logger::m_instance.logger(2, "%s %u remove nodeque on timeout streamId %llu now %u", kTag, m_appId,
                                      static_cast<unsigned long long>(it->streamId), now);
            forget(it);
        } else {
            ++it;
        }
    }
}

bool PendingPacketHolder::getPacketsByStreamId(uint64_t streamId, std::deque<PStreamData3*>& out) {
    Guard g(m_lock);
    Iter it = find(streamId);
    if (it == live()) return false;
    // The caller's queue takes the stream's packets and leaves its room
    // for the next stream.
    out.clear();
    out.swap(it->queue);
    forget(it);
    for (PStreamData3* p : out) m_heldBytes -= p->data.size();
    Logger::m_instance.logger(2, "%s %u fetch pending video to normal, pending size %u streamId %llu", kTag, m_appId,
                              static_cast<uint32_t>(out.size()), static_cast<unsigned long long>(streamId));
    return true;
}

void PendingPacketHolder::reset() {
    Guard g(m_lock);
    Logger::m_instance.logger(2, "%s %u reset pending video", kTag, m_appId);
    for (Iter it = m_packets.begin(); it != live(); ++it) {
        Logger::m_instance.logger(2, "%s %u clear pending videos, streamId %llu pakcetCount %u", kTag, m_appId,
                                  static_cast<unsigned long long>(it->streamId),
                                  static_cast<uint32_t>(it->queue.size()));
        for (PStreamData3* p : it->queue) {
            reportDropped(*p);
            release(p);
        }
        it->queue.clear();
    }
    m_live = 0;
    m_heldBytes = 0;
}

size_t PendingPacketHolder::streams() {
    Guard g(m_lock);
    return m_live;
}

size_t PendingPacketHolder::heldBytes() {
    Guard g(m_lock);
    return m_heldBytes;
}

size_t PendingPacketHolder::size() {
    Guard g(m_lock);
    size_t n = 0;
    for (Iter it = m_packets.begin(); it != live(); ++it) n += it->queue.size();
    return n;
}
