#include "media/transport/downlink/video/VideoReceiver.h"
#include "media/transport/downlink/video/SerialSeq.h"

#include <algorithm>
#include <cstdio>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/sync/IAudioStreamHandler.h"

using protocol::media::PStreamData2;

namespace {
constexpr uint16_t kReceived = 0x001;
constexpr uint16_t kProxyHolds = 0x020;
constexpr uint16_t kProxyKnown = 0x040;
constexpr uint16_t kResendAsked = 0x100;

}  // namespace

namespace {
std::string seqStaticsLabel(IVideoReceiverHost* host, const char* what) {
    char text[128];
    std::snprintf(text, sizeof text, "%u %u %s", host->appId(), static_cast<uint32_t>(host->streamId() >> 32), what);
    return text;
}
}  // namespace

VideoReceiver::VideoReceiver(IVideoReceiverHost* host)
    : m_host(host),
      m_checker(static_cast<uint32_t>(host->streamId() >> 32), host->appId()),
      m_helper(this, host->appId(), static_cast<uint32_t>(host->streamId() >> 32)),
      m_resender(this),
      m_fastResender(this),
      m_estimator([this](uint32_t frameId) { return m_host->getEstimateCaptureStamp(frameId); },
                  [this] { return m_host->getDecodeDelta(); }),
      m_decodeRequire({[this] { return videoConfig().isOpenDecodeForceResendForMobile(); },
                       [this](uint32_t now) { return decodeRequireSeq(now); },
                       [this] { return m_host->getLastDecodedFrameMaxPacketSeq(); },
                       [this](uint32_t from, uint32_t to, uint32_t last, uint32_t now) {
                           uint32_t n = m_helper.updateFirstRtoByDecodeRequire(from, to, last, now);
                           m_host->downlinkStats().addDecodeRequireResend(m_host->streamId(), n);
                           return n;
                       }}),
      m_fastAccessSeqStatics(1000, "[videoRecv]", seqStaticsLabel(host, "video fast access packet").c_str()),
      m_normalSeqStatics(12000, "[videoRecv]", seqStaticsLabel(host, "video packet").c_str()) {}

uint32_t VideoReceiver::decodeRequireSeq(uint32_t now) {
    uint32_t frameId = m_host->getDecodeRequireFrameId(m_host->getDownlinkRTO(), now);
    if (frameId == 0) return 0;
    uint32_t last = m_host->getFrameLastPacketSeq(frameId);
    return last != 0 ? last : m_host->getLowerBoundPacketSeq(frameId);
}

VideoReceiver::~VideoReceiver() {
    if (!m_retired) m_normalSeqStatics.end(m_host->tick());
}

void VideoReceiver::fillSpares() {
    m_helper.fillSpares();
    m_seqInfo.fillSpares();
    m_resender.fillSpares();
    m_fastResender.fillSpares();
    m_trace.fillSpares();
    m_estimator.fillSpares();
    m_loss.fillSpares();
}

void VideoReceiver::retire() {
    m_normalSeqStatics.end(m_host->tick());
    m_retired = true;
}

uint32_t VideoReceiver::getResendFloor() { return resendFloor(m_host->getLastDecodedFrameMaxPacketSeq()); }

uint32_t VideoReceiver::resendFloor(uint32_t decoded) { return std::max(decoded, m_host->getLastEraseEndSeq()); }

uint32_t VideoReceiver::getSaveAliveTime() {
    return std::min(m_host->getMaxAliveTime(), m_host->getJitterSaveAliveTime());
}

void VideoReceiver::recvVideo(PStreamData2* packet, bool duplicate, uint32_t now) {
    uint32_t seq = packet->packetSeq;
    m_recvSeqs.add(seq);
    // A pulled packet comes back like any other: its place in the pulled
    // range makes it fast-access data, and none is once fast access is
    // no longer available.
    packet->isFastAccess =
        (packet->isFastAccess || m_fast.isInFastAccessSeqRange(seq)) && m_fast.isFastAccessAvailable();
    // Any packet, a duplicate too, shows the stream still delivers: a period
    // without a frame is then put down to frames, not to packets.
    m_host->downlinkStats().setRecvPacketStatus(m_host->streamId(), true);
    // How far playout got, read once for the packet: each read looks the
    // stream's play handler up.
    const uint32_t decoded = m_host->getLastDecodedFrameMaxPacketSeq();
    // A new packet's marks come back with its receipt: no second look-up.
    const bool asked = duplicate ? m_host->hasProperty(seq, kResendAsked)
                                 : (m_host->onRecvVideoPacket(seq, packet->flags, packet->isResend, decoded, now) &
                                    kResendAsked) == kResendAsked;
    if (asked) removeDownlinkResendInfo(seq);
    // Bit 15 of the flags marks a packet the proxy sent again on its own.
    notifyLastPlaySeq(seq, decoded, duplicate || packet->isFastAccess,
                      packet->isResend || (packet->flags & 0x8000) != 0, now);
    // The first time-out from the spread of recent packet delays; its
    // average feeds the resend jitter.
    uint32_t rto = std::min(m_firstRto.calculateFirstRto(packet, now), videoConfig().getFirstDownlinkRtoLimit());
    if (!packet->isFastAccess) addRecvJitter(rto);
    if (packet->isFastAccess) noteBurstPacket(seq);
    checkUnResendPackets(packet, decoded, rto, now);
    checkFirstRecvSeq(seq, now);
    m_fast.onRecvPacket(seq);
    m_estimator.recvVideo(seq, packet->frameIndex);
    addSeqStatics(seq, duplicate, packet->isFastAccess, now);
    checkPacketRecvStatusInLive(packet, now);
}

void VideoReceiver::addRecvJitter(uint32_t jitter) {
    if (jitter < 1 || jitter > 4999) return;
    m_recvJitterAverage.add(jitter);
    m_host->downlinkStats().addRecvJitter(m_host->streamId(), jitter);
}

void VideoReceiver::removeDownlinkResendInfo(uint32_t seq) {
    m_helper.removeResendReqInfo(seq);
    m_resender.onRecvVideo(seq);
    m_fastResender.onRecvVideo(seq);
}

uint32_t VideoReceiver::calculatePendingInterval(uint32_t seq, uint32_t decodedFloor, uint32_t now) {
    // Past the decoded floor the wait is measured again from the loss.
    if (decodedFloor != 0 && seq >= decodedFloor) return m_trace.regetResendPendingInterval(seq, now);
    return m_trace.getResendPendingInterval(seq, now);
}

void VideoReceiver::notifyLastPlaySeq(uint32_t seq, uint32_t d, bool noWait, bool resent, uint32_t now) {
    // A copy or a fast-access packet waited for nothing; how far playout
    // got is noted with every packet all the same, so that the packets
    // played during fast access are forgotten in time too.
    if (!noWait)
        if (uint32_t waited = calculatePendingInterval(seq, d, now); waited != VideoResendTrace::kAbsent)
            m_host->downlinkStats().recvVideo(waited, resent);
    if (d != 0) m_loss.onPlayFrame(d, now);
}

void VideoReceiver::checkFirstRecvSeq(uint32_t seq, uint32_t now) {
    if (m_checker.getFirstRecvSeq() != seq) return;
    if (uint32_t e = burstEndSeq(); e != 0) checkPreviousUnResendSeq(e + 2, seq, now);
}

void VideoReceiver::addSeqStatics(uint32_t seq, bool skip, bool fastAccess, uint32_t now) {
    if (skip) return;
    (fastAccess ? m_fastAccessSeqStatics : m_normalSeqStatics).add(seq, now);
}

uint32_t VideoReceiver::getFirstRecvFrameId(uint32_t b, uint32_t e) {
    if (e - (b + 1) > 1000) return e;
    for (uint32_t f = b + 1; f != e; ++f)
        if (m_host->getFrameLastPacketSeq(f) != 0) return f;
    return e;
}

void VideoReceiver::noteBurstPacket(uint32_t seq) {
    if (m_fast.isFastAccFinish()) return;
    if (!m_burstSeen || serialAfter(seq, m_burstLastSeq)) m_burstLastSeq = seq;
    m_burstSeen = true;
}

uint32_t VideoReceiver::burstEndSeq() {
    // A pull knows its range from the subscribe answer; a pushed burst
    // names no end, so its newest packet received stands for it.
    if (uint32_t e = m_fast.getFastAccessEndSeq(); e != 0) return e;
    return m_burstSeen ? m_burstLastSeq : 0;
}

void VideoReceiver::checkUnResendPackets(const PStreamData2* packet, uint32_t decoded, uint32_t firstRto,
                                         uint32_t now) {
    // Outside the login-and-subscribe mode the burst's packets are not
    // judged against the live stream: its holes are the burst's to find.
    if (packet->isFastAccess && !m_host->isLoginAndSubscribeMode()) return;
    uint32_t seq = packet->packetSeq;
    uint32_t floor = resendFloor(decoded);
    m_checker.setPacketStepSize(packet->flags & 0xFF);
    uint32_t h = m_checker.getMaxPushSeq();
    bool ok = m_checker.checkCurrentSeq(seq, floor, now);
    // A new maximum the checker takes lies within its gap limit of h.
    if (h == 0 || !ok || h - seq < 0x7FFFFFFFu || seq - h <= 2) return;
    checkUnresendPacketStatus(packet, h, floor, firstRto, now);
}

void VideoReceiver::checkUnresendPacketStatus(const PStreamData2* packet, uint32_t highest, uint32_t floor,
                                              uint32_t firstRto, uint32_t now) {
    uint32_t seq = packet->packetSeq;
    // Read once for the whole gap, which may be hundreds of packets long:
    // the first time-out's limit, the mode and the pulled range (as
    // tryAddResendSeq reads them for each packet).
    const bool limit = videoConfig().isLimitFirstDownlinkRto();
    const bool pulls = !m_host->isLoginAndSubscribeMode();
    const FastAccessHandler::SeqRange pulled = m_fast.fastAccessSeqRange();
    for (uint32_t s = highest + 2; s != seq && serialAfter(seq, s); s += 2) {
        if (floor != 0 && !serialAfter(s, floor)) continue;
        if (pulls && pulled.contains(s)) continue;
        addResendReq(s, limit ? cutFirstRto(firstRto, s, seq) : firstRto, false, now);
    }
}

uint32_t VideoReceiver::cutFirstRto(uint32_t rto, uint32_t from, uint32_t to) {
    uint32_t cut = 3 * (to - from);
    return cut >= rto ? 0 : rto - cut;
}

uint32_t VideoReceiver::limitFirstDownlinkRto(uint32_t rto, uint32_t from, uint32_t to) {
    if (!videoConfig().isLimitFirstDownlinkRto()) return rto;
    return cutFirstRto(rto, from, to);
}

bool VideoReceiver::addResendReq(uint32_t seq, uint32_t rto, bool fast, uint32_t now) {
    if (!m_host->addPropertyIfAbsent(seq, kResendAsked)) return false;
    m_helper.addResendReqInfo(seq, rto, m_checker.getMaxPushSeq(), now, fast, now);
    m_trace.onAddResendInfo(seq, rto, now);
    return true;
}

void VideoReceiver::checkPreviousUnResendSeq(uint32_t first, uint32_t last, uint32_t now) {
    uint32_t uid = static_cast<uint32_t>(m_host->streamId() >> 32);
    if (first - last <= 0x7FFFFFFEu) {
        Logger::m_instance.logger(2, "%s %u %u failed to check previous unresend seq firstSeq, first %u last %u",
                                  "[videoFastAccess]", m_host->appId(), uid, first, last);
        return;
    }
    uint32_t gap = last - first;
    if (gap >= 81) {
        Logger::m_instance.logger(
            2, "%s %u %u failed to check previous unresend seq, gap is large first %u last %u, gap %u",
            "[videoFastAccess]", m_host->appId(), uid, first, last, gap / 2);
        m_checker.setInvalidStamp(now);
        return;
    }
    // They lie below the live stream's first packet: the resenders would
    // drop them as outdated unless told they are fast-access data.
    setJoinHole(first, last);
    uint32_t base = std::min(videoConfig().getFirstDownlinkRtoLimit(), 200u);
    uint32_t count = 0;
    PooledStrStream list;
    for (uint32_t s = first; s != last && serialAfter(last, s); s += 2) {
        if (m_host->hasProperty(s, kReceived)) continue;
        if (count < 10) *list << s << ", ";
        ++count;
        addResendReq(s, limitFirstDownlinkRto(base, s, last), true, now);
    }
    Logger::m_instance.logger(2, "%s %u %u check previous unresend seq, first %u last %u gap %u resendNum %u seq %s",
                              "[videoFastAccess]", m_host->appId(), uid, first, last, gap, count, list->str());
}

bool VideoReceiver::tryAddResendSeq(uint32_t seq, uint32_t rto, uint32_t now) {
    // Packets of the fast-access range are the pull's to ask for.
    if (!m_host->isLoginAndSubscribeMode() && m_fast.isInFastAccessSeqRange(seq)) return false;
    return addResendReq(seq, rto, false, now);
}

void VideoReceiver::onSubscribeStreamRes(uint64_t streamId, uint32_t beginSeq, uint32_t endSeq, uint32_t now) {
    if (uint32_t decoded = m_host->getLastDecodedFrameMaxPacketSeq(); decoded != 0) {
        Logger::m_instance.logger(
            2,
            "%s %u %u failed to enter fast access status, first frame has decoded, lastMaxDecodedPacket %u, fastAccess %u %u",
            "[videoFastAccess]", m_host->appId(), lossSpeakerUid(), decoded, beginSeq, endSeq);
        return;
    }
    if (!m_fast.setFastAccInfo(streamId, beginSeq, endSeq)) return;
    if (uint32_t f = m_checker.getFirstRecvSeq(); f != 0xFFFFFFFFu) checkPreviousUnResendSeq(endSeq + 2, f, now);
}

void VideoReceiver::onFastAccessFinish() {
    setJoinHole(0, 0);
    // The pull's request stamps go before the pull itself ends: no answer
    // of the ended pull is timed against them.
    m_seqInfo.clearFastAccessInfo();
    m_fast.finish();
    m_fastResender.reset();
    m_fastAccessSeqStatics.end(m_host->tick());
}

void VideoReceiver::checkPacketRecvStatusInLive(const PStreamData2* packet, uint32_t now) {
    uint32_t seq = packet->packetSeq;
    uint32_t stride = 2u * (packet->flags & 0xFF);
    // The extension byte tells of the 8 packets before this one, the
    // extension word of the 32 before those: each is known to the proxy,
    // and held by it where its bit is set. The status takes the whole
    // report at once; what a newly held packet sets off touches no status.
    const uint64_t held = packet->extFlag | uint64_t{packet->extValue1} << 8;
    uint64_t fresh = m_host->addReportedProperties(seq, stride, 40, held, kProxyHolds | kProxyKnown, kProxyKnown);
    if (fresh == 0) return;
    // The mode and the pulled range once for the report's newly held
    // packets, visited from the newest down.
    const bool pulls = !m_host->isLoginAndSubscribeMode();
    const FastAccessHandler::SeqRange pulled = m_fast.fastAccessSeqRange();
    for (; fresh != 0; fresh &= fresh - 1) {
        const uint32_t at = seq - (static_cast<uint32_t>(__builtin_ctzll(fresh)) + 1) * stride;
        // A packet of the pull range is the pull's to fetch, even one that
        // was missed (and parked) before the subscription answer named the
        // range.
        if (!pulls || !pulled.contains(at)) onServerRecvSeq(at, now);
    }
}

void VideoReceiver::onServerRecvSeq(uint32_t seq, uint32_t now) {
    uint32_t c = m_resender.onServerRecvSeq(seq, now);
    if (c == 0) return;
    uint32_t rto = std::min(m_host->getDownlinkRTO(), videoConfig().getNextDownlinkRtoLimit());
    m_helper.updateNextRto(seq, rto, c, now);
    m_trace.onServerRecvSeq(seq, now);
}

void VideoReceiver::updateResendStatics(uint32_t seq, uint32_t, uint32_t now) {
    if (!m_host->isAvpLinkReady(true) && !m_host->isAvpLinkReady(false)) {
        onResendLimit(seq, now);
        return;
    }
    m_host->addResendCount();
    bool first = false;
    uint32_t waited = m_trace.onSendResend(seq, now, first);
    if (waited != VideoResendTrace::kAbsent && waited >= 11) m_host->downlinkStats().addDownlinkRTO(waited, first);
    m_host->downlinkStats().addVideoDownResent(m_host->streamId());
    m_seqInfo.markSendResendReqStamp(seq, now);
}

void VideoReceiver::onExceedResendAliveTime(uint32_t seq) {
    m_resender.onRecvVideo(seq);
    m_fastResender.onRecvVideo(seq);
    m_trace.addExceedResendAliveNum();
}

void VideoReceiver::checkResendReq(uint32_t now) {
    // Read once for the three: nothing the passes do moves the decoded or
    // erased floor, and each read asks the stream's playout.
    const uint32_t floor = getResendFloor();
    m_helper.checkDownlinkResend(now, floor);
    m_resender.onCheckResend(now, floor);
    m_fastResender.onCheckResend(now, floor);
}

void VideoReceiver::onTaskRun(uint32_t now) {
    m_fast.onTick(now);
    m_decodeRequire.checkDecodeRequirePacket(now);
    checkResendReq(now);
}

void VideoReceiver::onTimeout(uint32_t, uint32_t now, uint32_t lastCheckSeq) {
    m_loss.onTimeout(now);
    if (lastCheckSeq == 0) lastCheckSeq = m_loss.getLastCheckSeq();
    dropUpTo(lastCheckSeq);
    updateResendJitter(now);
}

void VideoReceiver::deleteTimeoutInfo() { dropUpTo(m_loss.getLastCheckSeq()); }

void VideoReceiver::dropUpTo(uint32_t lastCheckSeq) {
    if (lastCheckSeq == 0) return;
    m_seqInfo.deleteTimeoutInfo(lastCheckSeq);
    m_trace.deleteResendTrace(lastCheckSeq);
    m_estimator.deleteTimeoutInfo(lastCheckSeq);
    cleanRecvSeq(lastCheckSeq);
}

void VideoReceiver::updateRttInfo(uint32_t speakerRtt, uint32_t ownRtt) {
    m_loss.updateRttInfo(speakerRtt, ownRtt);
    m_host->updateSpeakerRtt(speakerRtt);
    if (!videoConfig().isUsingPublisherResendJitter()) updateResendJitter(m_host->tick());
}

void VideoReceiver::onRecvPublisherMetaData() {
    if (videoConfig().isUsingPublisherResendJitter()) updateResendJitter(m_host->tick());
}

void VideoReceiver::onRecvSpeakerUplinkStatics(uint32_t sent, uint32_t recv, uint32_t rtt) {
    Logger::m_instance.logger(2, "%s %u %u recv speaker statics sent %u recv %u rtt %u", "[videoRSJitter]",
                              m_host->appId(), lossSpeakerUid(), sent, recv, rtt);
    if (rtt > 600000) return;
    m_loss.updateSpeakerLossInfo(sent, recv);
    m_host->updateSpeakerLossInfo(sent, recv);
    if (!videoConfig().isUsingPublisherResendJitter()) updateResendJitter(m_host->tick());
}

void VideoReceiver::onRecvViewerDownlinkStatics(uint32_t sent, uint32_t recv) {
    m_loss.updateViewerDownlinkLossInfo(sent, recv);
    updateResendJitter(m_host->tick());
}

void VideoReceiver::onRecvViewerUplinkStatics(uint32_t sent, uint32_t recv) {
    m_loss.updateViewerUplinkLossInfo(std::max(sent, recv), recv);
    updateResendJitter(m_host->tick());
}

void VideoReceiver::getPacketSeqInfo(uint32_t& p, uint32_t& q, uint32_t b, uint32_t e) {
    const char* tag = "[videoLoss]";
    uint32_t app = m_host->appId(), uid = lossSpeakerUid();
    p = m_host->getFrameLastPacketSeq(b - 1);
    q = m_host->getFrameFirstPacketSeq(e);
    if (p == 0) {
        Logger::m_instance.logger(2, "%s %u %u failed to get packet seq for beginFrame %u, endFrame %u", tag, app, uid,
                                  b - 1, e);
    } else if (q == 0) {
        Logger::m_instance.logger(2, "%s %u %u failed to get packet seq for endFrame %u, beginFrame %u %u", tag, app,
                                  uid, e, b - 1, p);
    } else {
        p += 2;
        q -= 2;
        if (q >= p && q - p < 2001) return;
        Logger::m_instance.logger(
            2,
            "%s %u %u failed to get loss packet, too many packets loss, beginFrame %u endFrame %u beginPacket %u endPacket %u",
            tag, app, uid, b, e - 1, p, q);
    }
    p = q = PlayLossContext::kNoSeq;
}

void VideoReceiver::onFrameLoss(uint32_t b, uint32_t e, uint32_t now) {
    e = getFirstRecvFrameId(b, e);
    PlayLossContext c;
    if (e != b && e - b <= 0x7FFFFFFEu) getPacketSeqInfo(c.firstSeq, c.lastSeq, b, e);
    Logger::m_instance.logger(2, "%s %u %u find loss reason, frame %u %u, packet %d %d, now %u", "[videoLoss]",
                              m_host->appId(), lossSpeakerUid(), b, e - 1, static_cast<int32_t>(c.firstSeq),
                              static_cast<int32_t>(c.lastSeq), now);
    c.detectTime = now;
    c.packetNum = m_host->getPacketNum(b);
    c.assembled = m_host->hasAssembleFrames(b, e - 1);
    c.udpClosedRecently = m_host->isUdpCloseRecently(now);
    c.seqInvalidRecently = m_checker.isSeqInvalidRecently(now);
    m_loss.onPacketLoss(c);
}

void VideoReceiver::updateResendJitter(uint32_t now) {
    if (m_lastResendJitterStamp != 0 && serialAfter(m_lastResendJitterStamp + 1000, now)) return;
    m_lastResendJitterStamp = now;
    uint32_t times = m_host->getResendTimes(20 * m_host->getVideoPacketNum());
    uint32_t rto = m_host->getDownlinkRTO();
    uint32_t up = videoConfig().isUsingPublisherResendJitter()
                      ? m_host->getPublisherResendJitter()
                      : m_loss.getUplinkTransportJitter(20 * m_host->getVideoPacketNum());
    uint64_t expected = uint64_t{m_recvJitterAverage.getAverage(0)} + uint64_t{times} * rto + up;
    uint64_t jitter = std::max<uint64_t>(std::max(m_loss.getSpeakerRtt(), rto), expected);
    m_lastResendJitter = static_cast<uint32_t>(std::min<uint64_t>(kMaxResendJitter, jitter));
    if (std::shared_ptr<IAudioStreamHandler> audio = m_host->getSyncAudioRecvHandler())
        audio->updateResendJitter(m_lastResendJitter);
    m_host->updateResendJitter(m_lastResendJitter);
    m_helper.updateResendTimes(times);
    m_host->setMinAliveTime(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{times} * rto, 0xFFFFFFFFu)));
}

void VideoReceiver::reset() {
    m_recvSeqs.reset();
    m_checker.reset();
    m_helper.reset();
    m_seqInfo.reset();
    m_resender.reset();
    m_fastResender.reset();
    m_trace.reset();
    m_estimator.reset();
    m_decodeRequire.reset();
    m_firstRto.reset();
    m_recvJitterAverage.reset();
    m_loss.reset();
    m_fast.reset();
    m_lastResendJitterStamp = 0;
    m_burstSeen = false;
    m_burstLastSeq = 0;
    setJoinHole(0, 0);
    m_fastAccessSeqStatics.reset(0);
    m_normalSeqStatics.reset(0);
}

void VideoReceiver::restart() {
    reset();
    m_checker.restart();
    m_helper.restart();
    m_resender.restart();
    m_fastResender.restart();
    m_fast.restart();
    m_lastResendJitter = 0;
    m_resendRefused = 0;
}
