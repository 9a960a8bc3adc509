#include "media/transport/statistics/VideoLinkLossStaticsImp.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/VideoStatSupport.h"

using namespace protocol::media;
using namespace video_stat;

namespace {
constexpr const char* kTag = "[linkStatics]";

// A stamp that is absent (0) or at least gap ms old.
bool gapPassed(uint32_t stamp, uint32_t now, uint32_t gap) { return stamp == 0 || now - stamp >= gap; }

// More than 1 % of the packets arrived.
bool enoughArrived(uint32_t sent, uint32_t recv) {
    return static_cast<uint64_t>(recv) * 100u > static_cast<uint64_t>(sent);
}
}  // namespace

uint32_t VideoLinkLossStaticsImp::permille(uint32_t part, uint32_t whole) {
    return whole == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(part) * 1000u / whole);
}

void VideoLinkLossStaticsImp::sendNotifyStreamPkg(uint32_t secondCount) {
    if (secondCount % 20 != 0 || !udpReady()) return;
    LinkBaseStatics* udp = udpStatics();
    sendReceiverULStatics(udp != nullptr ? udp->getSent() + 1 : 1);
}

void VideoLinkLossStaticsImp::sendReceiverULStatics(uint32_t sent) {
    PLiveLinkStatLinkReq m;
    m.uid = myUid();
    m.appid = myAppId();
    m.count = sent;
    sendToAvp(mediaUri::PLiveLinkStatLinkReq, m);
    Logger::m_instance.logger(2, "%s %u send live uplink sent %u", kTag, m.appid, sent);
}

void VideoLinkLossStaticsImp::notifyUplinkSentPerSecond() {
    LinkBaseStatics* udp = udpStatics();
    PLiveLinkStatULSendCnt m;
    m.uid = myUid();
    m.appId = myAppId();
    m.sent = (udp != nullptr ? udp->getSent() : 0) + 1;
    sendToAvp(mediaUri::PLiveLinkStatULSendCnt, m);
}

void VideoLinkLossStaticsImp::startDownlinkStatics() {
    PLiveLinkStatDLAvpSendCntReq m;
    m.uid = myUid();
    m.appId = myAppId();
    sendToAvp(mediaUri::PLiveLinkStatDLAvpSendCntReq, m);
}

void VideoLinkLossStaticsImp::checkCyclePacketLoss(uint32_t nowMs) {
    if (!udpReady()) return;
    LinkBaseStatics* udp = udpStatics();
    if (udp == nullptr) return;
    const uint32_t cycleRecv = udp->getCycleRecv();
    const uint32_t cycleSent = udp->getCycleSent();
    const uint32_t sentThisSecond = udp->getSentPerSecond();
    const uint32_t fecType = rsFecType();
    if (videoUploading()) {
        if (fecType != 0) {
            if (sentThisSecond > 0) {
                notifyUplinkSentPerSecond();
                udp->resetSentPerSecond();
            }
            uint32_t s = 0;
            uint32_t r = 0;
            if (m_quality != nullptr) m_quality->getUplinkLossInfo(kUplinkNoticePackets, s, r);
            if (s >= kUplinkNoticePackets && gapPassed(m_lastUpNoticeStamp.load(), nowMs, kNoticeGapMs)) {
                m_lastUpNoticeStamp = nowMs;
                notifyUplinkStatics(s, r);
            }
        } else if (cycleSent >= kUplinkNoticePackets && gapPassed(m_lastUpNoticeStamp.load(), nowMs, kNoticeGapMs)) {
            m_lastUpNoticeStamp = nowMs;
            notifyUplinkSent(cycleSent);
            udp->resetCycleSent();
        }
    }
    PlayModule* play = playModule();
    if (cycleRecv >= kDownlinkRequestPackets && play != nullptr && play->hasSubscribed() &&
        gapPassed(m_lastDownRequestStamp.load(), nowMs, kNoticeGapMs)) {
        m_lastDownRequestStamp = nowMs;
        startDownlinkStatics();
    }
}

void VideoLinkLossStaticsImp::notifyUplinkSent(uint32_t cycleSent) {
    LinkBaseStatics* udp = udpStatics();
    PublishModule* pub = publishModule();
    PLiveLinkStatULSpeakerSendCnt m;
    m.uid = myUid();
    m.appId = myAppId();
    m.sent = (udp != nullptr ? udp->getSent() : 0) + 1;
    if (pub != nullptr) {
        m.uplinkTransferInterval = pub->getUplinkTransportJitter();
        m.streamId = pub->getVideoStreamId();
        m.streamKey = pub->getVideoStreamKey();
    }
    sendToAvp(mediaUri::PLiveLinkStatULSpeakerSendCnt, m);
    Logger::m_instance.logger(2, "%s notify live uplink : sent %u, cycle send count %u, uplinkTransferInterval %u",
                              kTag, m.sent, cycleSent, m.uplinkTransferInterval);
}

void VideoLinkLossStaticsImp::notifyUplinkStatics(uint32_t sent, uint32_t recv) {
    PublishModule* pub = publishModule();
    PLiveLinkStatULSpeakerSendCntRes m;
    m.uid = myUid();
    m.appid = myAppId();
    m.cycleSent = sent;
    m.cycleRecv = recv;
    if (pub != nullptr) {
        m.uplinkJitter = pub->getUplinkTransportJitter();
        m.streamId = pub->getVideoStreamId();
        m.streamKey = pub->getVideoStreamKey();
    }
    sendToAvp(mediaUri::PLiveLinkStatULSpeakerSendCntRes, m);
    Logger::m_instance.logger(2, "%s notify live uplink : cyclcSent %u, cyclcRecv %u", kTag, sent, recv);
}

void VideoLinkLossStaticsImp::sendDownlinkLossRet(uint32_t sent, uint32_t recv) {
    PLiveLinkStatLinkDLInfoRes m;
    m.uid = myUid();
    m.appId = myAppId();
    m.sent = sent;
    m.recv = recv;
    m.stamp = usingP2p() ? 0 : tickNow();
    sendToAvp(mediaUri::PLiveLinkStatLinkDLInfoRes, m);
}

void VideoLinkLossStaticsImp::applyOwnUplink(uint32_t sent, uint32_t recv) {
    uint32_t lossRate = 0;
    uint32_t rtt = 0;
    if (PublishModule* pub = publishModule()) {
        pub->updateUplinkLossRate(sent, recv);
        lossRate = pub->getUpLinkLossRate();
        rtt = pub->getUpLinkRtt();
    }
    if (NotifyEvent* n = notifier()) n->notifrIvoduLinkQuality(1, 1, myAppId(), myUid(), rtt, lossRate);
}

void VideoLinkLossStaticsImp::onLiveRecvUpLinkStatics(PLiveLinkStatLinkULInfoRes& m) {
    if (m.recv > m.sent) m.recv = m.sent;
    if (!enoughArrived(m.sent, m.recv)) return;
    updateUplinkLossStat(m.sent, m.recv);
    Logger::m_instance.logger(2, "%s %u recv my live uplink statics, %u-%u rate %u", kTag, myAppId(), m.sent, m.recv,
                              permille(m.recv, m.sent));
    if (videoUploading()) applyOwnUplink(m.sent, m.recv);
    if (PlayModule* play = playModule()) play->onUplinkLossInfo(m.sent, m.recv, tickNow());
}

void VideoLinkLossStaticsImp::onLiveRecvUplinkLossStatics3(PLiveLinkStatULSpeakerSendCntRes& m) {
    if (m.cycleRecv > m.cycleSent) m.cycleRecv = m.cycleSent;
    if (!enoughArrived(m.cycleSent, m.cycleRecv)) return;
    Logger::m_instance.logger(2, "%s %u recv live uplink statics, %u %u-%u rate %u", kTag, myAppId(), m.uid,
                              m.cycleSent, m.cycleRecv, permille(m.cycleRecv, m.cycleSent));
    if (m.uid == myUid()) applyOwnUplink(m.cycleSent, m.cycleRecv);
    if (PlayModule* play = playModule())
        play->onRecvSpeakerUplinkStatics(m.streamId, m.cycleSent, m.cycleRecv, m.uplinkJitter);
}

void VideoLinkLossStaticsImp::onLiveRecvDownlinkSent3(PLiveLinkStatDLAvpSendCntRes& m) {
    LinkBaseStatics* udp = udpStatics();
    if (udp == nullptr) return;
    uint32_t sent = 0;
    uint32_t recv = 0;
    udp->onCycle(m.sendCount, sent, recv);
    onRecvViewerDownlinkStatics(sent, recv);
}

void VideoLinkLossStaticsImp::onLiveRecvDLSent4(PLiveLinkStatLinkReq& m) {
    if (!udpReady()) return;
    LinkBaseStatics* udp = udpStatics();
    if (udp == nullptr) return;
    const uint32_t recv = udp->getRecv();
    const uint32_t last = udp->getLastServerSendCnt();
    const uint32_t sent = m.count > last ? m.count - last : recv;
    updateDownlinkLossStat(sent, recv);
    sendDownlinkLossRet(sent, recv);
    udp->setLastServerSendCnt(m.count);
    udp->resetRecv();
    onRecvViewerDownlinkStatics(sent, recv);
}

void VideoLinkLossStaticsImp::onRecvViewerDownlinkStatics(uint32_t sent, uint32_t recv) {
    Logger::m_instance.logger(2, "%s %u recv my downlink statics, %u-%u rate %u", kTag, myAppId(), sent, recv,
                              permille(recv, sent));
    if (recv > sent) recv = sent;
    if (!enoughArrived(sent, recv)) return;
    const uint32_t now = tickNow();
    const uint32_t last = m_lastDownSampleStamp.load();
    if (sent <= kSmallSample && last != 0 && now - last < kSmallSampleGapMs) return;
    m_lastDownSampleStamp = now;
    if (PlayModule* play = playModule()) play->onDownlinkLossInfo(sent, recv, now);
    // Wide: (sent - recv) * 10000 overflows 32 bits above 429496 lost.
    const uint32_t rate = static_cast<uint32_t>(static_cast<uint64_t>(sent - recv) * 10000u / sent);
    m_rateSum += rate;
    m_rateCount += 1;
    uint32_t max = m_rateMax.load();
    while (rate > max && !m_rateMax.compare_exchange_weak(max, rate)) {}
    uint32_t min = m_rateMin.load();
    while (rate < min && !m_rateMin.compare_exchange_weak(min, rate)) {}
    m_latestDownLossRate = m_rateMax.load();
    if (m_checker != nullptr) m_checker->checkPacketLossRate(rate);
    if (NotifyEvent* n = notifier()) n->notifrIvoduLinkQuality(1, 0, myAppId(), myUid(), 0, rate);
}

bool VideoLinkLossStaticsImp::checkUpdateStamp(uint32_t n, uint32_t lastStamp, uint32_t now) {
    return n > kSmallSample || now - lastStamp > 3000 || lastStamp == 0;
}

void VideoLinkLossStaticsImp::updateUplinkLossStat(uint32_t sent, uint32_t recv) {
    m_upSent = sent;
    m_upRecv = recv;
    m_upLoss = recv > sent ? 0 : sent - recv;
}

void VideoLinkLossStaticsImp::updateDownlinkLossStat(uint32_t sent, uint32_t recv) {
    m_downSent = sent;
    m_downRecv = recv;
    m_downLoss = recv > sent ? 0 : sent - recv;
}

uint32_t VideoLinkLossStaticsImp::getLossRate() const {
    const uint32_t n = m_rateCount.load();
    return n == 0 ? 0 : static_cast<uint32_t>(m_rateSum.load() / n);
}

void VideoLinkLossStaticsImp::reset() {
    m_lastDownSampleStamp = 0;
    m_lastDownRequestStamp = 0;
    m_lastUpNoticeStamp = 0;
    m_upSent = m_upLoss = m_downSent = m_downLoss = m_upRecv = m_downRecv = 0;
    m_latestDownLossRate = 0;
    resetLossRate();
}

void VideoLinkLossStaticsImp::resetLossRate() {
    m_rateSum = 0;
    m_rateCount = 0;
    m_rateMax = 0;
    m_rateMin = 0xFFFFFFFFu;
}
