#include "media/transport/uplink/video/VideoSender.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/tools/ActiveUploadResend.h"
#include "media/transport/common/tools/DistributionLogger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/ActiveResendHelper.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/PublisherLossNotifier.h"
#include "media/transport/uplink/video/VideoIFrameWaiter.h"
#include "media/transport/uplink/video/ReduceDelayRSFEC.h"
#include "media/transport/uplink/video/SelfDevelopFecSwitcher.h"
#include "media/transport/uplink/video/VideoDropFrameHelper.h"
#include "media/transport/uplink/video/VideoFixedTimeSendPolicy.h"
#include "media/transport/uplink/video/VideoFlowCtrlSendPolicy.h"
#include "media/transport/uplink/video/VideoUpFlowQueue.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"
#include "media/transport/uplink/video/VideoPublishStatusStatics.h"
#include "media/transport/uplink/video/VideoUploadSmoother.h"
#include "media/transport/uplink/video/VideoUploadStaticsHooks.h"
#include "media/transport/uplink/video/media_opt_util.h"

using protocol::media::PLiveVideoSimpStreamDataUp;
using protocol::media::PLiveVideoStreamDataUp;
using video_uplink::appId;
using video_uplink::isAfter;
using video_uplink::isAtOrBefore;

using video_uplink::linkQuality;

namespace {
const char* const kUploadTag = "[videoUpload]";

template <class Msg>
void fillWire(Msg& m, const VideoUpPacket& p, uint64_t streamId) {
    m.streamId = streamId;
    m.appid = appId();
    m.uid = p.uid;
    m.seqNum = p.seqNum;
    m.frameType = p.frameType;
    m.frameId = p.frameId;
    m.flags = p.flags;
    m.frameNum = p.frameNum;
    m.stampc = p.stampc;
    m.data.assign(p.data);
    m.extByte = p.extByte;
    m.extWord = p.extWord;
    m.extShort = p.extShort;
    m.svcInfo = p.svcInfo;
}
}  // namespace

VideoSender::VideoSender(VideoSendHost* host)
    : m_host(host),
      m_resendHelper(std::make_unique<ActiveResendHelper>(this)),
      m_distLogger(std::make_unique<DistributionLogger>(1000, 6)),
      m_fecSender(std::make_unique<VideoRSFECSender>(this)),
      m_dropFrameHelper(std::make_unique<VideoDropFrameHelper>()),
      m_lossRateCalctor(std::make_unique<VideoUpLossRateCalctor>(this)),
      m_publishRate(std::make_unique<PublishRateCalctor>()) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    m_uploadResend =
        std::make_unique<ActiveUploadResend>(cfg != nullptr ? cfg->getOptResendRtoHistoryNum() : 100, 1200);
    m_lastNormalSendTime = uplink::tickCount();
}

VideoSender::~VideoSender() {
    reset();
    m_uploadResend.reset();
    m_publishRate.reset();
    m_lossRateCalctor.reset();
    m_dropFrameHelper.reset();
    m_fecSender.reset();
    m_distLogger.reset();
    m_resendHelper.reset();
    m_policy.reset();
}

uint32_t VideoSender::getHostBitRate() { return m_host != nullptr ? m_host->getBitRate() : 0; }
uint32_t VideoSender::getHostFrameRate() { return m_host != nullptr ? m_host->getFrameRate() : 0; }
bool VideoSender::isSvcStream() { return m_host != nullptr && m_host->isSvcStream(); }
PublishStreamInfo* VideoSender::publishStreamInfo() {
    return m_host != nullptr ? m_host->getPublishStreamInfo() : nullptr;
}
SendFlowMonitor* VideoSender::sendFlowMonitor() {
    IPublishModuleParent* p = m_host != nullptr ? m_host->parent() : nullptr;
    return p != nullptr ? p->getSendFlowMonitor() : nullptr;
}

VideoUploadStatics* VideoSender::uploadStatics() { return m_host != nullptr ? m_host->getUploadStatics() : nullptr; }
VideoPublishStatusStatics* VideoSender::statusStatics() {
    return m_host != nullptr ? m_host->getPublishStatusStatics() : nullptr;
}

size_t VideoSender::queuedPacketCount() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_policy ? m_policy->uploadListSize() + m_policy->resendListSize() : 0;
}

size_t VideoSender::resendMapSize() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_resendMap.size();
}

void VideoSender::reset() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_policy) m_policy->reset();
    for (auto& [seq, p] : m_resendMap) video_uplink::givePacket(p);
    m_resendMap.clear();
    m_fecSender->reset();
    m_resendHelper->reset();
    m_dropFrameHelper->reset();
    m_lossRateCalctor->resetVideoUpLossRateCalctor();
    m_uploadResend->resetResendInfo();
    m_distLogger->reset();
    resetResendTimes();
    m_evictions = 0;
    m_lastNormalSeq = 0;
    m_curFrameLastSeq = 0;
}

uint32_t VideoSender::policyTypeFromConfig() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    return cfg != nullptr ? cfg->getVideoSendPolicyType() : 3;
}

std::unique_ptr<VideoSendPolicy> VideoSender::makePolicy(uint32_t type) {
    if (type == 4) return std::make_unique<VideoFlowCtrlSendPolicy>(this);
    return std::make_unique<VideoFixedTimeSendPolicy>(this);
}

VideoUpFlowQueue* VideoSender::getVideoUpFlowQueue() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto* flow = dynamic_cast<VideoFlowCtrlSendPolicy*>(m_policy.get());
    return flow != nullptr ? flow->upFlowQueue() : nullptr;
}

uint32_t VideoSender::svcOnlySendTZeroThreshold() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    VideoUpFlowQueue* q = getVideoUpFlowQueue();
    return q != nullptr ? q->getSvcOnlySendTZeroThreshold() : 0;
}

void VideoSender::createVideoSendPolicy() {
    uint32_t type = policyTypeFromConfig();
    Logger::m_instance.logger(2, "%s create send policy type %u", kUploadTag, type);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_policy = makePolicy(type);
}

void VideoSender::onVideoSendPolicyChanged() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    VideoPacketList upload, resend;
    uint32_t oldType = 0;
    if (m_policy) {
        m_policy->getUploadAndResendList(upload, resend);
        oldType = m_policy->getVideoSendPolicyType();
    }
    uint32_t newType = policyTypeFromConfig();
    Logger::m_instance.logger(2, "%s %u sendPolcyType changed from %u to %u uploadSize %u resendListSize %u",
                              kUploadTag, appId(), oldType, newType, static_cast<uint32_t>(upload.size()),
                              static_cast<uint32_t>(resend.size()));
    std::unique_ptr<VideoSendPolicy> next = makePolicy(newType);
    next->addPacktToSendPolicy(upload, resend);
    m_policy = std::move(next);  // the old one frees only its list nodes
    onCodeRateChanged(true);
}

void VideoSender::resetResendTimes() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t limit = getRawSendNum() * 20;
    Logger::m_instance.logger(2, "%s %u update active resend info, video resend times limit %u", "[VULRS]", appId(),
                              limit);
    m_resendHelper->resetResendInfo(limit);
}

void VideoSender::onCodeRateChanged(bool raiseOnly) {
    resetResendTimes();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_policy) m_policy->onCodeRateChanged(raiseOnly);
}

void VideoSender::setLastSendPacketStamp(double stamp) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_policy) m_policy->setLastSendPacketStamp(stamp);
}

void VideoSender::updateVideoSendInterval() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_policy) m_policy->updateVideoSendInterval();
}

void VideoSender::updateUplinkRSFECParam() { m_fecSender->updateUplinkRSFECParam(); }

void VideoSender::onSetResendOptStatus(bool open) {
    Logger::m_instance.logger(2, "%s set open resend opt to %u", kUploadTag, open ? 1u : 0u);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_uploadResend->resetResendInfo();
}

void VideoSender::setRtoSampleSize(uint32_t n) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_uploadResend->setRtoSampleSize(n);
}

void VideoSender::pushVideoToSendQueue(VideoPacketList& packets, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!m_policy) {
        for (VideoUpPacket* p : packets) video_uplink::givePacket(p);
        packets.clear();
        return;
    }
    m_policy->addPacketToUploadList(packets, now);
}

void VideoSender::onTaskRun(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_resendHelper->doActiveResend(now);
    if (m_policy) m_policy->doSendVideoPacket(now);
}

void VideoSender::checkUplinkResend(uint32_t now) { m_resendHelper->doActiveResend(now); }

void VideoSender::sendStreamData(VideoUpPacket* p, uint32_t now) {
    m_lastNormalSeq = p->seqNum;
    m_curFrameLastSeq = p->frameLastSeq();
    m_lastNormalSendTime = now;
    p->normalSendStamp = now;
    if (VideoUploadStatics* u = uploadStatics()) {
        u->updateSendStatistic(*p, now);
        u->addVideoSendDelay(now - p->stampc);
        u->addUnackInfo(p->frameId, p->seqNum, now);
    }
    p->stampc = now;
    tracePacketSend(p->seqNum, now);
    sendVideoPacket(p, now, false);
    uint32_t seq = p->seqNum;
    uint8_t last = p->lastPacketOfFrame;
    uint32_t frameStamp = p->frameStamp;
    addPacketToResendMap(p, now);  // may evict (and free) the packet at once
    m_fecSender->getReduceDelayRSFEC()->addEstimateResendInterval(getUplinkResendInterval());
    m_lossRateCalctor->onSendPacket(seq, now);
    if (last != 0) {
        if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) {
            gs->addFrameSendDelay(now - frameStamp);
            gs->addSendFrameCnt();
        }
    }
}

uint32_t VideoSender::fillAndSend(VideoUpPacket* p) {
    PublishStreamInfo* info = publishStreamInfo();
    LinkModule* link = LinkModule::instance();
    // Without the stream information there is no stream id to send under.
    if (info == nullptr || link == nullptr) return 0;
    uint64_t streamId = info->getLiveStream().getStreamId();
    uint32_t bytes = 0;
    if (p->streamIndex != 0) {
        PLiveVideoSimpStreamDataUp* m = uplink_pools::take<PLiveVideoSimpStreamDataUp>();
        fillWire(*m, *p, streamId);
        m->streamIndex = p->streamIndex;
        bytes = link->sendMsg2Avp(mediaUri::PLiveVideoSimpStreamDataUp, *m, false);
        uplink_pools::give(m);
    } else {
        PLiveVideoStreamDataUp* m = uplink_pools::take<PLiveVideoStreamDataUp>();
        fillWire(*m, *p, streamId);
        bytes = link->sendMsg2Avp(mediaUri::PLiveVideoStreamDataUp, *m, false);
        uplink_pools::give(m);
    }
    return bytes;
}

bool VideoSender::sendVideoPacket(VideoUpPacket* p, uint32_t now, bool isResend) {
    uint32_t bytes = fillAndSend(p);
    if (BandWidthManager* b = m_host != nullptr ? m_host->getBandWidthManager() : nullptr)
        b->onSendVideoPacket(now, p->seqNum, bytes, isResend);
    if (VideoPublishStatusStatics* st = statusStatics()) st->onSendPacket(p->seqNum, bytes, isResend, now);
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) {
        gs->addPushToSendDelay(now - p->pushToSendStamp);
        gs->addResendAndNormalFlow(bytes, isResend);
    }
    return true;
}

void VideoSender::sendUplinkResend(VideoUpPacket* p, uint32_t now) {
    uint32_t gap = now - p->stampc;
    p->flags |= video_flags::kResent;
    p->stampc = now;
    sendVideoPacket(p, now, true);
    if (VideoUploadStatics* u = uploadStatics()) u->addUplinkResendStatics(*p, gap);
}

void VideoSender::sendPaddingPacket(VideoUpPacket* p, uint32_t now, bool isResend) {
    if (isResend) p->flags |= video_flags::kResent;
    p->stampc = now;
    p->flags |= video_flags::kPadding;
    uint32_t bytes = fillAndSend(p);
    if (BandWidthManager* b = m_host != nullptr ? m_host->getBandWidthManager() : nullptr)
        b->onSendPaddingPacket(now, p->seqNum, bytes, isResend);
    if (VideoUploadStatics* u = uploadStatics()) u->addSendPaddingPacket();
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->addPaddingSend(bytes);
    p->flags &= static_cast<uint16_t>(~video_flags::kPadding);
}

bool VideoSender::doActiveUplinkResend(uint32_t seq, uint8_t times, uint32_t now) {
    return m_policy && m_policy->addPacketToResendList(seq, times, now);
}

void VideoSender::addPacketToResendMap(VideoUpPacket* p, uint32_t now) {
    if (p == nullptr) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    p->firstSendStamp = now;
    // A sequence comes back only after the 32-bit wrap; its entry then
    // points to the newer packet.
    m_resendMap[p->seqNum] = p;
    uint32_t seq = p->seqNum;
    if (m_resendMap.size() > kMaxResendMap) {
        auto first = m_resendMap.begin();
        uint32_t evicted = first->first;
        VideoUpPacket* old = first->second;
        ++m_evictions;
        if (m_policy) m_policy->removePacketFromResendList(evicted);
        if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->rmVideoFrameSeqnum(old->frameId);
        video_uplink::givePacket(old);
        m_resendMap.erase(first);
        if (evicted == seq) return;
    }
    m_resendHelper->addActiveResendInfo(seq, now, 0, now);
}

void VideoSender::pushPacketToResendQueue(VideoUpPacket* p, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    addPacketToResendMap(p, now);
}

VideoUpPacket* VideoSender::getResendPacketBySeq(uint32_t seq) {
    auto it = m_resendMap.find(seq);
    return it != m_resendMap.end() ? it->second : nullptr;
}

void VideoSender::delResendPacketBySeq(uint32_t seq) {
    auto it = m_resendMap.find(seq);
    if (it == m_resendMap.end()) return;
    video_uplink::givePacket(it->second);
    m_resendMap.erase(it);
}

VideoUpPacket* VideoSender::getResendPacketByIndex(uint32_t i) {
    if (m_resendMap.empty()) return nullptr;
    if (i >= m_resendMap.size()) return m_resendMap.rbegin()->second;
    auto it = m_resendMap.begin();
    std::advance(it, i);
    return it->second;
}

bool VideoSender::isUnackPacket(uint32_t seq) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_resendMap.count(seq) != 0;
}

void VideoSender::onLiveRecvVideoAck(uint32_t seq, uint8_t recvStats, uint64_t extentRecvStatus, uint8_t pkgStep,
                                     uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    tracePacketAck(seq, now);
    if (VideoUploadStatics* u = uploadStatics()) u->onRecvAck(seq, now);
    ackOne(seq, now);
    uint32_t s = 2u * pkgStep;
    for (uint32_t k = 0; k < 8; ++k)
        if ((recvStats >> k) & 1u) ackOne(seq - s * (k + 1), now);
    for (uint32_t j = 0; j < 64; ++j)
        if ((extentRecvStatus >> j) & 1u) ackOne(seq - s * (9 + j), now);
}

void VideoSender::ackOne(uint32_t q, uint32_t now) {
    if (m_policy) m_policy->removePacketFromResendList(q);
    m_lossRateCalctor->onRecvAck(q, now);
    m_publishRate->onPacketAck(q, now);
    if (VideoPublishStatusStatics* st = statusStatics()) st->onRecvAck(q, now);
    deletePacketBySeq(q, now);
}

void VideoSender::deletePacketBySeq(uint32_t q, uint32_t now) {
    auto it = m_resendMap.find(q);
    if (it == m_resendMap.end()) return;
    VideoUpPacket* p = it->second;
    VideoUploadStatics* u = uploadStatics();
    if (u != nullptr) {
        u->addUplinkFlow(p->payloadSize());
        u->removeFromUnAckSet(p->seqNum, p->frameId);
        u->calcAckDelay(*p, now);
        // The frame's publish delay counts once, when its last stored
        // packet is acknowledged.
        bool complete = true;
        for (uint32_t i = 0; p->frameNum != 0 && i < p->frameNum && complete; ++i) {
            uint32_t s = p->frameFirstSeq + 2 * i;
            if (s != q && m_resendMap.count(s) != 0) complete = false;
        }
        if (complete) u->addTotalPublishDelay(now - p->frameDts);
    }
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance())
        gs->rmVideoFrameSeqnum(q, p->frameId, p->frameStamp, now);
    video_uplink::givePacket(p);
    m_resendMap.erase(it);
}

void VideoSender::onAckRtt(uint32_t sendStamp, uint32_t rtt) {
    if (VideoUploadStatics* u = uploadStatics()) u->addAckRtt(rtt);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_uploadResend->onRecvAckRtt(rtt);
    m_resendHelper->recvAck(sendStamp, rtt);
}

void VideoSender::onTimeout(uint32_t tick, uint32_t now) {
    if (tick % 20 == 0) resetResendTimes();
    checkPrintLog(now);
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t fecType = cfg != nullptr ? cfg->getRSFECType() : 0;
    if (fecType == 2) checkSelfDevelopFecSwitch();
    if (fecType == 4) checkReduceDelayRSFEC();
    uint32_t rto = getUplinkRTO();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_lossRateCalctor->calcUpLossRateWithRto(rto, now);
    m_publishRate->onTimeout(now);
    m_resendHelper->onTimeout();
    if (m_policy) m_policy->onTimeout(tick, now);
    clearUnackedPacketMap(now);
}

void VideoSender::clearUnackedPacketMap(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!m_resendMap.empty() && m_resendMap.begin()->first != 0)
        m_unackedMap.clearHluSendPacketNumberIndexMap(m_resendMap.begin()->first);
    m_unackedMap.checkTimeoutHluUnackedPacketDeq(now, 10000);
}

void VideoSender::addSendPacket(uint64_t& packetNumber, uint32_t seq, uint32_t now, HluBwe::SendPacketType type,
                                uint32_t size, uint32_t fecIndex, bool isFirstSend) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_unackedMap.addSendPacket(packetNumber, seq, now, type, size, fecIndex, isFirstSend);
}

void VideoSender::updateAckedAndLossPacketInfo(HluBwe::HluPacketList& acked, HluBwe::HluPacketList& lost, uint32_t seq,
                                               uint32_t sendStamp, HluBwe::SendPacketType type, uint8_t statusFlags,
                                               uint64_t statusMask, uint8_t statusStep, uint32_t indexToMatch,
                                               uint32_t base, uint32_t& ackedCount, uint32_t& lostCount) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    bool matched = false;
    uint64_t largestAcked = 0;
    m_unackedMap.updateAckedPacketInfo(acked, matched, largestAcked, seq, sendStamp, type, true, statusFlags,
                                       statusMask, statusStep, indexToMatch, base, ackedCount);
    m_unackedMap.clearDequePacket();
    BandWidthManager* bwm = m_host != nullptr ? m_host->getBandWidthManager() : nullptr;
    if (bwm == nullptr) return;
    if (matched && !m_unackedMap.empty()) {
        const int64_t ackedSendTimeUs = bwm->ackedSendTimeUs();
        const int64_t limit = 5 * bwm->lossDetectDelayUs();
        uint64_t pn = m_unackedMap.leastUnacked();
        for (uint32_t n = 0; pn < largestAcked && n < 2999; ++pn, ++n) {
            HluBwe::HluTransmissionInfo* info = m_unackedMap.getHluTransmissionInfo(pn);
            if (info == nullptr || !info->inFlight) continue;
            if (ackedSendTimeUs - static_cast<int64_t>(info->sendStamp) * 1000 <= limit) continue;
            m_unackedMap.markPacketInfoLossed(pn);
            if (info->type == HluBwe::kVideoNormal) ++lostCount;
            lost.emplace_back(pn, static_cast<uint16_t>(info->size));
        }
    }
    bwm->clearAckedSendTime();
}

// Both come on the transport thread while the media task may be adding
// packets, so they take the sender lock like the other map calls.
void VideoSender::onRecvStreamDataAckByRecover(uint32_t seq, uint32_t sendStamp) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_unackedMap.onRecvStreamDataAckByRecover(seq, sendStamp);
}

void VideoSender::resetUnackedPacketMap() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_unackedMap.reset();
}

uint32_t VideoSender::getEndPacketSeqOnFlowCtrl(uint32_t frameSeq, uint32_t lastSeq, int32_t frameType, bool waitNextI,
                                                uint8_t keepRange) {
    if (keepRange != 0 || frameType == 2) return lastSeq;
    if (waitNextI) return std::max(lastSeq, m_dropFrameHelper->getMaxPacketSeq());
    uint32_t n = m_dropFrameHelper->getNextIFrameFirstPacketSeq(frameSeq);
    return n > 2 ? n - 2 : lastSeq;
}

void VideoSender::onDeleFrameByFlowCtrl(uint32_t frameSeq, int32_t frameType, uint32_t first, uint32_t last,
                                        uint32_t curMaxISeq, bool waitNextI, uint32_t now, uint8_t keepRange) {
    if (waitNextI) {
        VideoIFrameWaiter* w = m_host != nullptr ? m_host->getIFrameWaiter() : nullptr;
        if (w != nullptr) w->setWaitIFrame(kWaitFlowCtrlDrop, now);
    }
    last = getEndPacketSeqOnFlowCtrl(frameSeq, last, frameType, waitNextI, keepRange);
    Logger::m_instance.logger(
        2, "%s %u onDeleFrameByFlowCtrl frameSeq %u frameType %u bWaitNexstI %u curMaxISeq %u deltePackets[%u %u]",
        "[upFlowCtrl]", appId(), frameSeq, static_cast<uint32_t>(frameType), waitNextI ? 1u : 0u, curMaxISeq, first,
        last);
    if (last < first) return;
    deletePacketByFlowCtrl(first, last);
    m_lossRateCalctor->onDelPacketsByFlowCtrl(first, last, now);
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        m_publishRate->onPacketDelete(first, last, now);
    }
    video_stats::onDeletePacket(this, first, last, 2, now);
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->onFlowQueueDropFrame(frameType == 1);
    if (PublisherLossNotifier* n = m_host != nullptr ? m_host->getPublisherLossNotifier() : nullptr)
        n->addDropFrameCnt();
    if (waitNextI) {
        if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->onFlowQueueWaitIFrame();
    }
}

void VideoSender::deletePacketByFlowCtrl(uint32_t firstSeq, uint32_t lastSeq) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_policy) m_policy->deletePacketsByFlowCtrl(firstSeq, lastSeq);
    deleteResendPackets(firstSeq, lastSeq);
    m_fecSender->deleteRSFECPacketByFlowCtrl(firstSeq, lastSeq);
}

void VideoSender::deleteResendPackets(uint32_t firstSeq, uint32_t lastSeq) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    VideoGlobalStatics* gs = VideoGlobalStatics::instance();
    // A resend waiting in the up-flow queue goes with its packet: the range
    // may reach over frames other than the one the queue deleted.
    VideoUpFlowQueue* queue = getVideoUpFlowQueue();
    for (auto it = m_resendMap.lower_bound(firstSeq); it != m_resendMap.end() && isAtOrBefore(it->first, lastSeq);) {
        if (queue != nullptr) queue->removeStreamData(it->first);
        if (gs != nullptr) gs->rmVideoFrameSeqnum(it->second->frameId);
        video_uplink::givePacket(it->second);
        it = m_resendMap.erase(it);
    }
}

void VideoSender::checkSelfDevelopFecSwitch() { m_fecSender->getSelfDevelopFecSwitcher()->checkFecSwitch(); }
void VideoSender::checkReduceDelayRSFEC() { m_fecSender->getReduceDelayRSFEC()->calcRSFECGroup(); }
void VideoSender::calcEstimateResendInterval() {
    m_fecSender->getReduceDelayRSFEC()->addEstimateResendInterval(getUplinkResendInterval());
}
void VideoSender::setWebRTCProtectionParam(const FecProtectionParams& delta, const FecProtectionParams& key) {
    m_fecSender->setWebRTCProtectionParam(delta, key);
}

uint32_t VideoSender::getRawSendNum() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return VideoUploadSmoother::rawSendNum(this);
}

uint32_t VideoSender::getRawSendNumInFirstRto() {
    return static_cast<uint32_t>(uint64_t{getRawSendNum()} * getFirstUplinkRto() / 1000);
}

uint32_t VideoSender::getFirstUplinkRto() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_resendHelper->getFirstUplinkRto();
}
uint32_t VideoSender::getUplinkRTO() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_resendHelper->getUplinkRto();
}
uint32_t VideoSender::getSmoothRtt() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_resendHelper->getSmoothRtt();
}
uint32_t VideoSender::getSmoothRttVar() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_resendHelper->getSmoothRttVar();
}

uint32_t VideoSender::getUplinkTransportJitter() {
    VideoLinkQuality* q = linkQuality();
    uint32_t times = q != nullptr ? q->getResendTimes(getRawSendNum() * 20) : 0;
    return getUplinkRTO() * std::max(1u, times);
}

uint32_t VideoSender::getUplinkResendJitter() {
    VideoLinkQuality* q = linkQuality();
    uint32_t times = q != nullptr ? q->getUplinkResendTimes(getRawSendNum() * 20) : 0;
    return getUplinkRTO() * std::max(1u, times);
}

uint32_t VideoSender::getUplinkResendInterval() {
    VideoLinkQuality* q = linkQuality();
    uint32_t c = q != nullptr ? q->getUplinkResendTimes(getRawSendNum() * 20) : 0;
    if (c == 0) c = 1;
    return getFirstUplinkRto() + getUplinkRTO() * (c - 1);
}

float VideoSender::getResendToNormalFlowRatio() {
    uint32_t ref = getRawSendNum() * 20;
    VideoLinkQuality* q = linkQuality();
    uint32_t resent = q != nullptr ? q->getResendPacketCnt(ref) : 0;
    return ref != 0 ? static_cast<float>(static_cast<double>(resent) / ref) : 0.0f;
}

// Called when the distribution had a line due; its text is empty while the
// log is silent, and the eviction count starts again either way.
void VideoSender::printTraceLog(StrStream& text, uint32_t now) {
    if (!text.empty())
        Logger::m_instance.logger(2, "%s %u VideoSender delReQueCnt %u (in->ack out->send) %s now %u", kUploadTag,
                                  appId(), m_evictions, text.str(), now);
    m_evictions = 0;
}

void VideoSender::tracePacketSend(uint32_t seq, uint32_t now) {
    LogText text;
    if (m_distLogger->addOut(*text, seq, now)) printTraceLog(*text, now);
}

void VideoSender::tracePacketAck(uint32_t seq, uint32_t now) {
    LogText text;
    if (m_distLogger->addIn(*text, seq, now)) printTraceLog(*text, now);
}

void VideoSender::checkPrintLog(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    LogText text;
    if (m_distLogger->checkCycle(*text, now)) printTraceLog(*text, now);
}

// Statistics of the send path.
namespace video_stats {
void addPublishRmFailure(VideoSender* s) {
    if (VideoUploadStatics* u = s->uploadStatics()) u->addPublishRmFailure();
}
void addPublishTmFailure(VideoSender* s) {
    if (VideoUploadStatics* u = s->uploadStatics()) u->addPublishTmFailure();
}
void onDeletePacket(VideoSender* s, uint32_t first, uint32_t last, uint32_t reason, uint32_t now) {
    if (VideoPublishStatusStatics* st = s->statusStatics()) st->onDeletePacket(first, last, reason, now);
}
void onNoResendThisTime(VideoSender* s, uint32_t seq, uint32_t kind) {
    if (VideoPublishStatusStatics* st = s->statusStatics()) st->onNoResendThisTime(seq, kind);
}
void setMaxAliveTime(VideoSender* s, uint32_t ms) {
    if (VideoPublishStatusStatics* st = s->statusStatics()) st->setMaxAliveTime(ms);
}
void addProducedRSFEC(VideoSender* s, uint32_t count) {
    if (VideoUploadStatics* u = s->uploadStatics()) u->addProducedRSFEC(count);
}
void addSendRSFEC(VideoSender* s) {
    if (VideoUploadStatics* u = s->uploadStatics()) u->addSendRSFEC();
}
void addNotSendRSFECForHasRecv(VideoSender* s) {
    if (VideoUploadStatics* u = s->uploadStatics()) u->addNotSendRSFECForHasRecv();
}
void addNotSendRSFECForFlowCtrl(VideoSender* s) {
    if (VideoUploadStatics* u = s->uploadStatics()) u->addNotSendRSFECForFlowCtrl();
}
void onSendRSFECPacket(VideoSender* s, uint32_t bytes, uint32_t stampc, uint32_t firstSeq, uint8_t curBlkId,
                       uint8_t oriBlkCnt) {
    VideoSendHost* h = s->host();
    if (BandWidthManager* b = h != nullptr ? h->getBandWidthManager() : nullptr)
        b->onSendRSFECPacket(bytes, stampc, firstSeq, curBlkId);
    if (VideoPublishStatusStatics* st = s->statusStatics()) st->onSendRSFECPacket(firstSeq, oriBlkCnt, bytes);
}
uint32_t getInvalidAckIntervalTimes(VideoSender* s, uint32_t n) {
    VideoSendHost* h = s->host();
    FECStatistics* f = h != nullptr ? h->getFecStatistics() : nullptr;
    return f != nullptr ? f->getInvalidAckIntervalTimes(n) : 0;
}
void reportFrameToLossProtection(VideoSender* s, bool key, uint32_t bytes, uint32_t packets, uint32_t now) {
    VideoSendHost* h = s->host();
    VCMLossProtectionLogic* logic = h != nullptr ? h->getVCMLossProtectionLogic() : nullptr;
    if (logic == nullptr) return;
    if (key) {
        logic->UpdateKeyFrameSize(static_cast<float>(bytes));
        logic->UpdatePacketsPerFrameKey(static_cast<float>(packets), now);
    } else {
        logic->UpdatePacketsPerFrame(static_cast<float>(packets), now);
    }
}
}  // namespace video_stats
