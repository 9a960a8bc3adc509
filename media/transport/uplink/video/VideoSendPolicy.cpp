#include "media/transport/uplink/video/VideoSendPolicy.h"

#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadSmoother.h"

using video_uplink::appId;
using video_uplink::isAfter;
using video_uplink::isAtOrBefore;

namespace {
bool simplifiedProtocol() {
    ConfigModule* c = ConfigModule::instance();
    GlobalConfig* g = c != nullptr ? c->global() : nullptr;
    GlobalProxyConfig* p = g != nullptr ? g->proxy() : nullptr;
    return p != nullptr && p->getClientVideoSimpProtocolOpt();
}
}  // namespace

VideoSendPolicy::VideoSendPolicy(VideoSender* sender)
    : m_sender(sender), m_smoother(std::make_unique<VideoUploadSmoother>(sender)) {}

// The packets are not ours to free: a policy being replaced hands them on.
VideoSendPolicy::~VideoSendPolicy() = default;

void VideoSendPolicy::updateVideoSendInterval() { m_smoother->updateVideoSendInterval(); }

void VideoSendPolicy::reset() {
    for (VideoUpPacket* p : m_uploadList) video_uplink::givePacket(p);
    m_uploadList.clear();
    m_resendList.clear();
    m_dropCounter = 0;
    m_lastSendStamp = 0;
    m_pacingCarry = 0;
}

void VideoSendPolicy::onCodeRateChanged(bool raiseOnly) { m_smoother->onCodeRateChanged(raiseOnly); }

void VideoSendPolicy::onTimeout(uint32_t tick, uint32_t now) {
    (void)now;
    showSendPolicyInfo(tick);
}

void VideoSendPolicy::showSendPolicyInfo(uint32_t tick) {
    if (tick % 6 != 0) return;
    double interval = 0, count = 0;
    m_smoother->getVideoSendPara(interval, count);
    Logger::m_instance.logger(
        2,
        "%s %u VideoSender policy %u upListSize %u reListSize %u delQueCnt %u sendInterval %u sendNumConcurrently %u",
        "[videoUpload]", appId(), m_policyType, static_cast<uint32_t>(m_uploadList.size()),
        static_cast<uint32_t>(m_resendList.size()), m_dropCounter, static_cast<uint32_t>(interval),
        static_cast<uint32_t>(count));
    m_dropCounter = 0;
}

void VideoSendPolicy::removePacketFromResendList(uint32_t seq) { m_resendList.removeSeq(seq); }

void VideoSendPolicy::getUploadAndResendList(VideoPacketList& upload, VideoPacketList& resend) {
    upload.assign(m_uploadList.begin(), m_uploadList.end());
    m_resendList.copyTo(resend);
}

void VideoSendPolicy::addPacketToUploadList(VideoPacketList& packets, uint32_t now) {
    bool simplified = simplifiedProtocol();
    VideoGlobalStatics* g = VideoGlobalStatics::instance();
    while (!packets.empty()) {
        VideoUpPacket* p = packets.front();
        p->pushToSendStamp = now;
        PublishStreamInfo* info = m_sender->publishStreamInfo();
        if (info == nullptr) break;
        packets.pop_front();
        p->streamIndex = simplified ? info->getLiveStream().getStreamIndex() : 0;
        m_sender->getVideoRSFECSender()->checkEncodeRSFEC(p, now, true);
        if (g != nullptr) g->addVideoFrameSeqnum(p->seqNum, p->frameId);
        m_uploadList.push_back(p);
        if (g != nullptr) g->addInFlowCtrNormalFlow(p->payloadSize());
    }
    // Not queued, so never to be sent: back to the pool rather than lost.
    for (VideoUpPacket* p : packets) video_uplink::givePacket(p);
    packets.clear();
    while (m_uploadList.size() > kMaxUploadList) {
        VideoUpPacket* p = m_uploadList.front();
        m_uploadList.pop_front();
        if (g != nullptr) {
            g->addDropSend();
            g->rmVideoFrameSeqnum(p->frameId);
        }
        ++m_dropCounter;
        video_uplink::givePacket(p);
    }
}

void VideoSendPolicy::addPacktToSendPolicy(VideoPacketList& upload, VideoPacketList& resend) {
    m_uploadList.insert(m_uploadList.end(), upload.begin(), upload.end());
    m_resendList.append(resend.begin(), resend.end());
}

bool VideoSendPolicy::addPacketToResendList(uint32_t seq, uint8_t times, uint32_t now) {
    VideoUpPacket* p = m_sender->getResendPacketBySeq(seq);
    if (p == nullptr) return false;
    p->resendTimes = times;
    p->pushToSendStamp = now;
    m_resendList.push_back(p);
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->addInFlowCtrResendFlow(p->payloadSize());
    return true;
}

bool VideoSendPolicy::sendActiveResend(uint32_t now) {
    if (m_resendList.empty()) return false;
    VideoUpPacket* p = m_resendList.front();
    m_resendList.pop_front();
    m_sender->sendUplinkResend(p, now);
    return true;
}

bool VideoSendPolicy::sendPendingVideoPacket(uint32_t now) {
    VideoUpPacket* p = fetchPendingVideoPacket();
    if (p == nullptr) return false;
    m_sender->sendStreamData(p, now);
    return true;
}

VideoUpPacket* VideoSendPolicy::fetchPendingVideoPacket() {
    if (m_uploadList.empty()) return nullptr;
    VideoUpPacket* p = m_uploadList.front();
    m_uploadList.pop_front();
    return p;
}

void VideoSendPolicy::deletePacketsByFlowCtrl(uint32_t first, uint32_t last) {
    deleteNormalPackets(first, last);
    deleteResendpackets(first, last);
}

void VideoSendPolicy::deleteNormalPackets(uint32_t first, uint32_t last) {
    for (auto it = m_uploadList.begin(); it != m_uploadList.end();) {
        VideoUpPacket* p = *it;
        if (isAfter(p->seqNum, last)) break;
        if (isAfter(first, p->seqNum)) {
            ++it;
            continue;
        }
        video_uplink::givePacket(p);
        it = m_uploadList.erase(it);
    }
}

void VideoSendPolicy::deleteResendpackets(uint32_t first, uint32_t last) {
    m_resendList.removeIf([first, last](uint32_t seq) { return isAtOrBefore(first, seq) && isAtOrBefore(seq, last); });
}

void VideoSendPolicy::checkSendInterval(uint32_t now) { m_smoother->checkSendInterval(getRemainSize(), now); }

uint32_t VideoSendPolicy::getRemainSize() {
    return m_sender->getVideoRSFECSender()->getRSFECQueueSize() + static_cast<uint32_t>(m_uploadList.size()) +
           static_cast<uint32_t>(m_resendList.size());
}
