#include "media/transport/downlink/video/VideoRecvModule.h"

#include "media/transport/extend/handle/VideoGlobalStatics.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/video/PooledRecord.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/extend/handle/StatModule.h"

using protocol::media::PStreamData2;
using protocol::media::PStreamData3;

VideoRecvModule::VideoRecvModule(IVideoRecvModuleParent* parent)
    : m_parent(parent),
      m_fastAccess(
          [this](uint32_t uri, const mediaSox::Marshallable& m, bool udp) { m_parent->sendMsg2AvpOn(uri, m, udp); },
          [this] { return m_parent->ownUid(); }, [this] { return m_parent->appId(); }) {}

namespace {
// A pooled record of a pushed fast-access packet, full or compact form.
template <class Msg>
PStreamData3* fastAccessRecord(const Msg& msg) {
    PStreamData3* rec = pooledTake<PStreamData3>();
    rec->uid = msg.uid;
    rec->streamId = msg.streamId;
    rec->seqNum = msg.seqNum;
    rec->frameType = msg.frameType;
    rec->frameId = msg.frameId;
    rec->flags = msg.bitFlag;
    rec->frameNum = msg.frameNum;
    rec->stampc = msg.stampc;
    rec->data = msg.data;
    rec->extByte = msg.extByte;
    rec->extWord = msg.extWord;
    rec->extShort = msg.extShort;
    rec->svcInfo = msg.svcInfo;
    rec->recv = msg.recv;
    rec->recv.padding = 1;  // fast access
    return rec;
}
}  // namespace

void VideoRecvModule::onLiveVideoFastAccess(const protocol::media::PLiveVideoFastAccess& msg, bool tcp) {
    onRecvPacket3(fastAccessRecord(msg), tcp);
    m_fastAccess.onVideoFastAccess(&msg, tcp);
}

void VideoRecvModule::onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown& msg, bool tcp) {
    if (!m_parent->parseStreamIndexMappingInfo(msg.streamIndex, msg.appid, msg.uid, msg.streamId)) {
        ++m_invalid;
        reportInvalidVideo(msg.uid, msg.seqNum, msg.recv.peerIp, msg.recv.peerPort, kInvalidStreamIndex);
        return;
    }
    PStreamData3* rec = pooledTake<PStreamData3>();
    rec->uid = msg.uid;
    rec->streamId = msg.streamId;
    rec->seqNum = msg.seqNum;
    rec->frameType = msg.frameType;
    rec->frameId = msg.frameId;
    rec->flags = msg.flags;
    rec->frameNum = msg.frameNum;
    rec->stampc = msg.stampc;
    rec->data.swap(msg.data);
    rec->extByte = msg.extByte;
    rec->extWord = msg.extWord;
    rec->extShort = msg.extShort;
    rec->svcInfo = msg.svcInfo;
    rec->sendTimestamp = msg.sendTimestamp;
    rec->recv = msg.recv;
    rec->recvStreamIndex = msg.streamIndex;
    rec->streamIndex = msg.streamIndex;
    onRecvPacket3(rec, tcp);
}

void VideoRecvModule::onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess& msg, bool tcp) {
    if (!m_parent->parseStreamIndexMappingInfo(msg.streamIndex, msg.appid, msg.uid, msg.streamId)) {
        ++m_invalid;
        reportInvalidVideo(msg.uid, msg.seqNum, msg.recv.peerIp, msg.recv.peerPort, kInvalidStreamIndex);
        return;
    }
    PStreamData3* rec = fastAccessRecord(msg);
    rec->recvStreamIndex = msg.streamIndex;
    rec->streamIndex = msg.streamIndex;
    onRecvPacket3(rec, tcp);
    m_fastAccess.onVideoFastAccess(&msg, tcp);
}

VideoRecvModule::~VideoRecvModule() { deleteAllVideoPacketHandler(); }

std::shared_ptr<VideoPacketHandler> VideoRecvModule::createVideoPacketHandler(uint64_t streamId, uint32_t appId) {
    std::unique_lock<std::shared_mutex> g(m_handlersLock);
    auto& slot = m_handlers[streamId];
    if (!slot) slot = KeptVideoPacketHandlers::make(m_parent, appId, streamId);
    return slot;
}

std::shared_ptr<VideoPacketHandler> VideoRecvModule::getVideoPacketHandler(uint64_t streamId) {
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    auto it = m_handlers.find(streamId);
    return it == m_handlers.end() ? nullptr : it->second;
}

// The last of the speaker's streams, as the video module picks the speaker's
// stream manager: a view by uid then pairs one stream's manager with the
// same stream's packets even when the speaker publishes two streams.
std::shared_ptr<VideoPacketHandler> VideoRecvModule::getVideoPacketHandlerByUid(uint32_t uid) {
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    std::shared_ptr<VideoPacketHandler> last;
    for (auto& [id, h] : m_handlers)
        if (static_cast<uint32_t>(id >> 32) == uid) last = h;
    return last;
}

// A handler let go may be made as new to be kept, which takes its own
// locks: that happens once it has left the map, outside the map's lock.
void VideoRecvModule::deleteVideoPacketHandler(uint64_t streamId) {
    std::shared_ptr<VideoPacketHandler> leaving;
    std::unique_lock<std::shared_mutex> g(m_handlersLock);
    auto it = m_handlers.find(streamId);
    if (it == m_handlers.end()) return;
    leaving = std::move(it->second);
    m_handlers.erase(it);
    g.unlock();
}

void VideoRecvModule::deleteAllVideoPacketHandler() {
    std::map<uint64_t, std::shared_ptr<VideoPacketHandler>> leaving;
    std::unique_lock<std::shared_mutex> g(m_handlersLock);
    leaving.swap(m_handlers);
    g.unlock();
}

uint8_t VideoRecvModule::getPkgStepByBitRate(uint32_t bitRate) {
    if (bitRate > 2008000) return 16;
    return static_cast<uint8_t>((bitRate + 199999) / 200000);
}

void VideoRecvModule::sendAVPDlBweNotify(bool enable) {
    protocol::media::PLiveNotifyAVPDlBweStatus n;
    n.appid = m_parent->appId();
    n.uid = m_parent->ownUid();
    n.timestamp = m_parent->tick();
    n.enableDownLinkBwe = enable ? 1 : 0;
    m_parent->sendMsg2Avp(mediaUri::PLiveNotifyAVPDlBweStatus, n);
    m_lastBweNotifyStamp = n.timestamp;
}

void VideoRecvModule::onLiveNotifyAVPDlBweStatusRes(const protocol::media::PLiveNotifyAVPDlBweStatusRes& res) {
    m_dlBweEnabled = (res.status & 1u) != 0;
    Logger::m_instance.logger(2, "%s onLiveNotifyAVPDlBweStatusRes enableDownLinkBwe %u", "[subscribe]",
                              m_dlBweEnabled ? 1u : 0u);
}

void VideoRecvModule::sendDataDownAck(const PStreamData3& packet, VideoPacketHandler& handler, uint32_t bitRate) {
    const VideoProxyConfig& cfg = m_parent->videoConfig();
    if (!cfg.isEnableDownLinkBWE()) {
        if (m_dlBweEnabled) sendAVPDlBweNotify(false);
        return;
    }
    if (packet.sendTimestamp == 0) return;
    // One acknowledgement record reused for every packet: its key keeps its
    // buffer and its carried requests their nodes.
    protocol::media::PLiveVideoStreamDataDownAck& ack = m_ack;
    DownlinkResender* resender = handler.getVideoReceiver().getDownlinkResender();
    resender->recycleCarried(ack.seqs);
    m_parent->getStreamOrGroupKey(handler.getStreamId(), ack.streamKeyOrGroupKey);
    ack.stampc = 0;
    ack.streamId = handler.getStreamId();
    ack.uid = m_parent->ownUid();
    ack.appid = handler.appId();
    ack.seq = packet.seqNum;
    ack.sendTimestamp = packet.sendTimestamp;
    ack.pkgStep = getPkgStepByBitRate(bitRate);
    handler.getVideoReceiver().getDataDownRecvStatus(packet.seqNum, ack.pkgStep, ack.recvStatus);
    uint32_t now = m_parent->tick();
    if (cfg.isEnableVideoAckIncidNack()) {
        handler.getVideoReceiver().checkIncidentResendReq(now);
        resender->getIncidentNakResendInfo(ack, now);
    }
    uint32_t sent = 0;
    if (packet.streamIndex != 0) {
        protocol::media::PLiveVideoSimpStreamDataDownAck& simp = m_simpAck;
        simp.streamIndex = packet.streamIndex;
        simp.seq = ack.seq;
        simp.sendTimestamp = ack.sendTimestamp;
        simp.pkgStep = ack.pkgStep;
        simp.recvStatus = ack.recvStatus;
        simp.stampc = ack.stampc;
        simp.seqs.swap(ack.seqs);
        sent = m_parent->sendMsg2Avp(mediaUri::PLiveVideoSimpStreamDataDownAck, simp);
        simp.seqs.swap(ack.seqs);
    } else {
        sent = m_parent->sendMsg2Avp(mediaUri::PLiveVideoStreamDataDownAck, ack);
    }
    m_parent->onSendVideoStreamDownAck(sent, now);
    // Until the proxy confirms, each acknowledgement repeats the notice;
    // afterwards the one-second tick repeats it every 30 s.
    if (!m_dlBweEnabled) sendAVPDlBweNotify(true);
}

void VideoRecvModule::onRecvPacket3(PStreamData3* packet, bool tcp) {
    if (packet == nullptr) return;
    // Video still coming over TCP while the UDP link is up: one line every
    // 128 packets.
    if (tcp && packet->seqNum % 256 == 0 && m_parent->isAvpLinkReady(true))
        Logger::m_instance.logger(2, "%s %u %u recv %s video packet %u via tcp", "[videoRecv]", m_parent->appId(),
                                  packet->uid, packet->recv.padding != 0 ? "fastAccess" : "normal", packet->seqNum);
    // The first-video measurement hears every packet, held ones included.
    if (FirstVideoStatics* first = FirstVideoStatics::instance()) {
        if (packet->recv.padding != 0) first->setRecvFastAccessPacket();
        first->onRecvFirstPacket(packet->recv.localRecvTick != 0 ? packet->recv.localRecvTick : m_parent->tick());
    }
    std::shared_ptr<VideoPacketHandler> handler = getVideoPacketHandler(packet->streamId);
    IVideoRecvModuleParent::StreamIntake intake;
    if (handler) intake = m_parent->streamIntake(packet->streamId);
    if (!handler || !intake.managed) {
        // The first packets of a stream, its key frame among them, may come
        // before either of its handlers exists. The holder owns the record
        // from here on; it must not also go back to the pool below.
        packet->recv.linkKind1 = tcp ? 1 : 0;  // the channel its answers measure
        m_pending.onRecvPacket(packet);
        return;
    }
    if (!intake.subscribed) {
        ++m_invalid;
        reportInvalidVideo(packet->uid, packet->seqNum, packet->recv.peerIp, packet->recv.peerPort,
                           kInvalidNotSubscribed);
        PendingPacketHolder::release(packet);
        return;
    }
    sendDataDownAck(*packet, *handler, intake.bitRate);
    innerRecvPacket3(*packet, packet->recv.localRecvTick != 0 ? packet->recv.localRecvTick : m_parent->tick(), *handler,
                     tcp);
    PendingPacketHolder::release(packet);
}

void VideoRecvModule::movePendingPackets(uint64_t streamId) {
    std::deque<PStreamData3*> held;
    if (!m_pending.getPacketsByStreamId(streamId, held)) return;
    Logger::m_instance.logger(2, "%s %u movePendingPackets streamId:%u-%u size %u", "[subscribe]", m_parent->appId(),
                              static_cast<uint32_t>(streamId >> 32), static_cast<uint32_t>(streamId),
                              static_cast<uint32_t>(held.size()));
    // Held packets are taken in as they arrived; they were never
    // acknowledged and are not now: their send stamps are long past.
    std::shared_ptr<VideoPacketHandler> handler = getVideoPacketHandler(streamId);
    for (PStreamData3* p : held) {
        if (handler)
            innerRecvPacket3(*p, p->recv.localRecvTick != 0 ? p->recv.localRecvTick : m_parent->tick(), *handler,
                             p->recv.linkKind1 != 0);
        PendingPacketHolder::release(p);
    }
}

void VideoRecvModule::updatePacketSeqGap(uint32_t packetsPerSecond) {
    uint32_t configured = m_parent->videoConfig().getMaxSeqGapSize();
    uint32_t calculated = 4 * packetsPerSecond;
    uint32_t limit = configured != 0xFFFFFFFFu ? configured : std::max(400u, calculated);
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    for (auto& [id, h] : m_handlers) h->setSeqGapLimit(limit);
    Logger::m_instance.logger(2, "%s %u reset packet seq gap limit calc %u, config %d, maxSize %u", "[videoRecv]",
                              m_parent->appId(), calculated, static_cast<int32_t>(configured), limit);
}

bool VideoRecvModule::checkDownlinkResendPacket(PStreamData3& packet, VideoPacketHandler& handler, uint32_t now,
                                                bool tcp) {
    if (!handler.getSeqStatus().hasProperty(packet.seqNum, SeqStatus::kResendAsked)) return false;
    uint32_t rtt = handler.checkPacketStamp(packet.seqNum, packet.stampc, now);
    if (rtt == DownlinkSeqInfo::kNoMatch) return false;
    packet.stampc = 0;  // the request's stamp, not the sender's
    onRttSample(rtt, now, tcp);
    return true;
}

void VideoRecvModule::checkFastAccessPacket(const PStreamData3& packet, VideoPacketHandler& handler, bool resent,
                                            uint32_t now, bool tcp) {
    // A pushed packet that answers one of our pulls (matched by sequence
    // number alone: the burst carries no request stamp).
    if (packet.recv.padding == 0 || resent) return;
    uint32_t rtt = handler.checkFastAccessStamp(packet.seqNum, now);
    if (rtt != DownlinkSeqInfo::kNoMatch) onRttSample(rtt, now, tcp);
}

uint32_t VideoRecvModule::checkDuplicatePacket(SeqStatus& status, uint32_t seq) {
    uint16_t st = status.getStatus(seq);
    if ((st & SeqStatus::kReceived) == 0) return 0;
    if (st & SeqStatus::kExamined) return 2;
    status.addProperty(seq, SeqStatus::kExamined);
    return 1;
}

void VideoRecvModule::innerRecvPacket3(PStreamData3& packet, uint32_t now, VideoPacketHandler& handler, bool tcp) {
    bool resent = checkDownlinkResendPacket(packet, handler, now, tcp);
    checkFastAccessPacket(packet, handler, resent, now, tcp);
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance())
        g->checkServerResendStatics((packet.flags & protocol::media::kVideoFlagProxyResent) != 0, resent);
    convertAndAddPacket(packet, now, handler, resent);
    // Fast access ends once the play side has what it waited for; the
    // packet just taken in may have been it.
    if (VideoConfig* vc = downlink::videoConfig()) vc->checkFastAccessStatus();
}

void VideoRecvModule::convertAndAddPacket(PStreamData3& packet, uint32_t now, VideoPacketHandler& handler,
                                          bool resent) {
    SeqStatus& status = handler.getSeqStatus();
    if (!checkVideoPacketSeq(status, packet.seqNum, handler.getVideoReceiver().getPacketSeqChecker().getSeqGapLimit(),
                             now)) {
        reportInvalidVideo(packet.uid, packet.seqNum, packet.recv.peerIp, packet.recv.peerPort, kInvalidSeq);
        return;
    }
    if (!handler.acceptFrameId(packet.frameId)) {
        ++m_invalid;
        return;
    }
    PStreamData2* rec = pooledTake<PStreamData2>();
    rec->uid = packet.uid;
    rec->extId = static_cast<uint32_t>(packet.reservedId);
    rec->extId64 = packet.reservedId;
    rec->streamId = packet.streamId;
    rec->packetSeq = packet.seqNum;
    rec->frameType = packet.frameType;
    rec->frameIndex = packet.frameId;
    rec->flags = packet.flags;
    rec->packetCount = packet.frameNum;
    rec->captureStamp = packet.stampc;
    rec->payload.swap(packet.data);
    rec->extFlag = packet.extByte;
    rec->extValue1 = packet.extWord;
    rec->extValue2 = packet.auxWord1;
    rec->extValue3 = packet.auxWord2;
    rec->extValue4 = packet.extShort;
    rec->temporalLayer = packet.svcInfo;
    rec->recvStamp = now;
    rec->isResend = resent;
    rec->isFastAccess = packet.recv.padding != 0;
    rec->streamSource = packet.streamSource;
    rec->peerIp = packet.recv.peerIp;
    rec->peerPort = packet.recv.peerPort;
    checkAddVideoPacket(handler, *rec, now);
    packet.data.swap(rec->payload);
    pooledGive(rec);
}

P2PStatics* VideoRecvModule::p2pStatics() {
    StatModule* m = StatModule::instance();
    VideoStatics* v = m != nullptr ? m->video() : nullptr;
    return v != nullptr ? v->getP2PStatics() : nullptr;
}

void VideoRecvModule::reportInvalidVideo(uint32_t from, uint32_t seq, uint32_t ip, uint16_t port, uint32_t type) {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->handleInvalidVideoPacket(from, seq, ip, port, type);
}

bool VideoRecvModule::checkVideoPacketSeq(SeqStatus& status, uint32_t seq, uint32_t gapLimit, uint32_t now) {
    if (status.isSeqValid(seq, now, gapLimit)) return true;
    ++m_invalid;
    return false;
}

bool VideoRecvModule::checkAddVideoPacket(VideoPacketHandler& handler, PStreamData2& rec, uint32_t now) {
    if (uint32_t dup = checkDuplicatePacket(handler.getSeqStatus(), rec.packetSeq); dup != 0) {
        rec.isReceived = true;
        ++m_duplicates;
        VideoGlobalStatics* g = VideoGlobalStatics::instance();
        P2PStatics* p2p = p2pStatics();
        // The first copy of a packet, and any copy that answers a request,
        // is a duplicate; the first copy of a packet that was not asked for
        // still tells how late the packets come. A further copy that was
        // not asked for is no resend answer either: it is refused.
        if (dup == 1 || rec.isResend) {
            if (g != nullptr) g->addDuplicatedVideo();
            if (p2p != nullptr) p2p->addDuplicatedVideoPacketNum();
        } else {
            reportInvalidVideo(rec.uid, rec.packetSeq, rec.peerIp, rec.peerPort, kInvalidCopy);
            if (p2p != nullptr) p2p->addInvalidVideoPacketNum();
        }
        if (!rec.isResend && dup == 1) handler.updateRecvJitter(&rec, now);
        // A copy goes on to the handler all the same: the receiver counts
        // it, no frame is built from it.
        addVideoPacket(handler, rec, now, false);
        return false;
    }
    if (!rec.isResend) {
        if (uint32_t d = calcVideoSyncDelay(rec.streamId, rec.captureStamp, rec.packetSeq, now); d != kNoDelay)
            addRecvPacketDelay(rec.streamId, rec.packetSeq, d - kSyncDelayBase);
    }
    addVideoPacket(handler, rec, now, true);
    return true;
}

void VideoRecvModule::addVideoPacket(VideoPacketHandler& handler, PStreamData2& rec, uint32_t now, bool checkedNew) {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->setLastRecvVideoStamp(now);
    if (!rec.isResend) m_parent->updateStreamSource(rec.streamId, rec.streamSource);
    handler.onRecvPacket3(rec, now, checkedNew);
}

uint32_t VideoRecvModule::calcVideoSyncDelay(uint64_t streamId, uint32_t stamp, uint32_t, uint32_t now) {
    TimeSyncImp* sync = TimeSyncImp::instance();
    if (sync == nullptr) return kNoDelay;
    uint32_t d = sync->calculateDelay(static_cast<uint32_t>(streamId >> 32), stamp, now);
    return d == kNoDelay ? kNoDelay : d + kSyncDelayBase;
}

void VideoRecvModule::addRecvPacketDelay(uint64_t streamId, uint32_t seq, uint32_t delay) {
    m_parent->statRecvPacketDelay(streamId, seq, delay);
}

void VideoRecvModule::resetRecvInfo() {
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    for (auto& [id, h] : m_handlers) h->getNormalSeqRange().reset();
}

void VideoRecvModule::reset() {
    m_pending.reset();
    m_fastAccess.resetVideoFastAccessHandler();
    m_dlBweEnabled = false;
    m_lastBweNotifyStamp = 0;
    m_rttSamples = 0;
    m_lastRtt = 0;
    m_duplicates = 0;
    m_invalid = 0;
}

void VideoRecvModule::onRttSample(uint32_t rtt, uint32_t now, bool tcp) {
    ++m_rttSamples;
    m_lastRtt = rtt;
    m_parent->onDownlinkRttSample(rtt, now, tcp);
}

void VideoRecvModule::onUplinkLossInfo(uint32_t sent, uint32_t received) {
    sent = std::max(sent, received);
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    for (auto& [id, h] : m_handlers) h->getVideoReceiver().onRecvViewerUplinkStatics(sent, received);
}

void VideoRecvModule::onDownlinkLossInfo(uint32_t sent, uint32_t received) {
    sent = std::max(sent, received);
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    for (auto& [id, h] : m_handlers) h->getVideoReceiver().onRecvViewerDownlinkStatics(sent, received);
}

void VideoRecvModule::onVideoPacketHandlerTimeout(uint32_t count, uint32_t now) {
    // Handlers run outside the lock, each kept alive by its own reference.
    {
        std::shared_lock<std::shared_mutex> g(m_handlersLock);
        for (auto& [id, h] : m_handlers) m_tickHandlers.push_back(h);
    }
    for (auto& h : m_tickHandlers) h->onTimeout(count, now);
    m_tickHandlers.clear();
}

void VideoRecvModule::onTimeout(uint32_t count, uint32_t now) {
    onVideoPacketHandlerTimeout(count, now);
    m_pending.onTimeout(count, now);
    // The proxy hears our part in its estimation again every 30 s, whatever
    // it is; a last notice stamped after now (the tick went back) waits.
    const uint32_t since = now - m_lastBweNotifyStamp;
    if (since > kBweRepeatMs && since <= 0x7FFFFFFEu) sendAVPDlBweNotify(m_dlBweEnabled);
}

void VideoRecvModule::onTaskRun(uint32_t now) {
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    for (auto& [id, h] : m_handlers) h->onTaskRun(now);
}

void VideoRecvModule::updateNewRTO(uint32_t a, uint32_t b) {
    std::shared_lock<std::shared_mutex> g(m_handlersLock);
    for (auto& [id, h] : m_handlers) h->updateNewRTO(a, b);
}
