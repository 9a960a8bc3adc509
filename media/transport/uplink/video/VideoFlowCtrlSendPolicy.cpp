#include "media/transport/uplink/video/VideoFlowCtrlSendPolicy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/ActiveResendHelper.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpFlowQueue.h"

namespace {
const char* const kFlowTag = "[upFlowCtrl]";
constexpr uint32_t kMinPayload = 932;
}  // namespace

VideoFlowCtrlSendPolicy::VideoFlowCtrlSendPolicy(VideoSender* sender)
    : VideoSendPolicy(sender), m_queue(std::make_unique<VideoUpFlowQueue>(sender)) {
    m_policyType = 4;
}

VideoFlowCtrlSendPolicy::~VideoFlowCtrlSendPolicy() = default;

SendFlowMonitor* VideoFlowCtrlSendPolicy::monitor() {
    return m_sender != nullptr ? m_sender->sendFlowMonitor() : nullptr;
}

uint32_t VideoFlowCtrlSendPolicy::getSendFlowLimit(uint32_t now, uint32_t payload) {
    uint32_t elapsed = std::fabs(m_lastSendStamp) < 1e-8 ? 10 : now - static_cast<uint32_t>(m_lastSendStamp);
    uint32_t bitRate = m_sender != nullptr ? m_sender->getHostBitRate() : 0;
    SendFlowMonitor* m = monitor();
    uint32_t bw = m != nullptr ? m->forceGetBandWidth(bitRate) : static_cast<uint32_t>(1.15 * bitRate / 8);
    uint32_t base = static_cast<uint32_t>(elapsed / 1000.0 * bw) + m_carry;
    if (!m_limitReached) base = static_cast<uint32_t>(base + 0.5 * payload);
    uint32_t cap = std::max(static_cast<uint32_t>(0.05 * bw), payload + 2);
    return std::min(base, cap);
}

namespace {

bool flowCtrlDebug() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    return cfg != nullptr && cfg->isOpenFlowCtrlLog();
}

}  // namespace

void VideoFlowCtrlSendPolicy::logDebugSend(const char* what, uint32_t seq, uint32_t size, bool resend, uint32_t limit,
                                           bool withQueue, uint32_t now, bool expIntervalSend) {
    SendFlowMonitor* m = monitor();
    const uint32_t bw = m != nullptr ? m->getBandWidth() : 0, last = m != nullptr ? m->getLastSendFlow() : 0;
    const auto sent = static_cast<uint32_t>(m_lastSendStamp);
    if (withQueue)
        Logger::m_instance.logger(
            2,
            "%s [debug] %s seq %u size %u resend %u bandWidth %u lastSendFlow %u sendFlowLimit %u "
            "curQueSize %u now %u lastSendStamp %u bExpIntervalSend %u",
            kFlowTag, what, seq, size, resend ? 1u : 0u, bw, last, limit, m_queue->getQueueSize(), now, sent,
            expIntervalSend ? 1u : 0u);
    else
        Logger::m_instance.logger(
            2,
            "%s [debug] %s seq %u size %u resend %u bandWidth %u lastSendFlow %u sendFlowLimit %u "
            "now %u lastSendStamp %u bExpIntervalSend %u",
            kFlowTag, what, seq, size, resend ? 1u : 0u, bw, last, limit, now, sent, expIntervalSend ? 1u : 0u);
}

bool VideoFlowCtrlSendPolicy::canSendOneFrameInExpInterval() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    SendFlowMonitor* m = monitor();
    return cfg != nullptr && cfg->isUsingRadicalUpload() && m != nullptr && m->isUnknowUpperBandWidth();
}

VideoFlowCtrlSendPolicy::CallLimits VideoFlowCtrlSendPolicy::callLimits() {
    CallLimits c;
    c.expIntervalSend = canSendOneFrameInExpInterval();
    c.maxPackets = c.expIntervalSend ? 30 : 10;
    return c;
}

void VideoFlowCtrlSendPolicy::updateLastSendVideoPacket(const VideoUpPacket& packet) {
    if (!m_lastSent) m_lastSent = std::make_unique<VideoUpPacket>();
    *m_lastSent = packet;
}

bool VideoFlowCtrlSendPolicy::isDue(const VideoUpPacket& p, bool resend, const CallLimits& c, uint32_t now) const {
    return c.expIntervalSend && !resend && p.plannedSendStamp != 0 && p.plannedSendStamp != now &&
           now - p.plannedSendStamp < 0x7FFFFFFFu;
}

bool VideoFlowCtrlSendPolicy::fits(const VideoUpPacket& p, uint32_t limit, uint32_t now) {
    uint32_t size = p.payloadSize();
    if (size > limit) return false;
    SendFlowMonitor* m = monitor();
    return m == nullptr || m->canSendVideoPacket(size, now);
}

void VideoFlowCtrlSendPolicy::sendOne(VideoUpPacket* p, bool resend, uint32_t& limit, uint32_t now) {
    const uint32_t size = p->payloadSize();  // the send may let p go
    if (resend) {
        uint32_t seq = p->seqNum, first = p->firstSendStamp;
        uint8_t times = static_cast<uint8_t>(p->resendTimes + 1);
        m_sender->sendUplinkResend(p, now);
        if (ActiveResendHelper* h = m_sender->getActiveResendHelper()) h->addActiveResendInfo(seq, first, times, now);
        ++m_resendCount;
        m_resendBytes += size;
    } else {
        // Copied before the send: the resend map owns the packet from then on
        // and may let it go at once.
        updateLastSendVideoPacket(*p);
        m_sender->sendStreamData(p, now);
        if (m_lastSent->firstSendStamp == 0) m_lastSent->firstSendStamp = now;
        ++m_normalCount;
        m_normalBytes += size;
    }
    // A due packet of radical upload may go past the limit: it stops at 0.
    limit = size > limit ? 0 : limit - size;
    if (SendFlowMonitor* m = monitor()) m->addSendFlow(size, now, false);
}

bool VideoFlowCtrlSendPolicy::trySendPacket(VideoUpPacket* p, bool resend, const CallLimits& c, uint32_t& limit,
                                            uint32_t now) {
    if (!isDue(*p, resend, c, now) && !fits(*p, limit, now)) return false;
    sendOne(p, resend, limit, now);
    return true;
}

void VideoFlowCtrlSendPolicy::sendFromQueue(uint32_t& limit, uint32_t now) {
    const CallLimits c = callLimits();
    for (uint32_t n = 0; n < c.maxPackets;) {
        VideoUpPacket* p = m_queue->getFirstStreamData(now, false);
        if (p == nullptr) return;
        bool resend = p->firstSendStamp != 0;
        if (!isDue(*p, resend, c, now) && !fits(*p, limit, now)) return;
        p = m_queue->getFirstStreamData(now, true);
        if (p == nullptr) return;
        if (flowCtrlDebug())
            logDebugSend("sendStream from flowQueue", p->seqNum, p->payloadSize(), resend, limit, true, now,
                         c.expIntervalSend);
        sendOne(p, resend, limit, now);
        ++n;
    }
}

void VideoFlowCtrlSendPolicy::sendFec(uint32_t& limit, bool chatting, uint32_t now) {
    VideoRSFECSender* fec = m_sender->getVideoRSFECSender();
    if (fec == nullptr) return;
    bool can = m_queue->canSendFecPacket(chatting);
    fec->setEnableFecByFlowCtrl(can);
    if (!can) return;
    for (int i = 0; i < 10; ++i) {
        uint32_t before = limit;
        if (!fec->sendRSFECByFlowCtrl(now, limit)) return;
        ++m_fecCount;
        m_fecBytes += before - limit;
    }
}

template <class List>
void VideoFlowCtrlSendPolicy::doSendPackets(List& list, bool resend, uint32_t& limit, bool chatting, uint32_t now) {
    if (list.empty()) return;
    const CallLimits c = callLimits();
    // Queued packets keep their place ahead of anything from the lists.
    bool queueing = m_queue->getQueueSize() > 0;
    uint32_t handled = 0;
    while (!list.empty() && handled < c.maxPackets) {
        VideoUpPacket* p = list.front();
        list.pop_front();
        if (m_queue->isOnlySendSvcTidZero() && (p->svcInfo & 3u) != 0) {
            if (p->firstSendStamp == 0) video_uplink::givePacket(p);
            continue;
        }
        ++handled;
        const bool debug = flowCtrlDebug();
        const uint32_t seq = p->seqNum, size = p->payloadSize(), before = limit;  // the send may let p go
        if (!queueing && trySendPacket(p, resend, c, limit, now)) {
            if (debug) logDebugSend("sendStream", seq, size, resend, before, false, now, c.expIntervalSend);
            continue;
        }
        queueing = true;
        if (debug) {
            SendFlowMonitor* m = monitor();
            Logger::m_instance.logger(2,
                                      "%s [debug] addQueue seq %u packetSize %u resend %u times %u bandWidth %u "
                                      "lastSendFlow %u sendFlowLimit %u now %u bExpIntervalSend %u",
                                      kFlowTag, seq, size, resend ? 1u : 0u, static_cast<uint32_t>(p->resendTimes),
                                      m != nullptr ? m->getBandWidth() : 0, m != nullptr ? m->getLastSendFlow() : 0,
                                      limit, now, c.expIntervalSend ? 1u : 0u);
        }
        m_queue->addStreamData(p, chatting, now);
    }
}

VideoUpPacket* VideoFlowCtrlSendPolicy::getPaddingPacket(uint32_t index) {
    if (VideoUpPacket* p = m_sender->getResendPacketByIndex(index)) return p;
    return m_lastSent && !m_lastSent->data.empty() ? m_lastSent.get() : nullptr;
}

void VideoFlowCtrlSendPolicy::doSendPaddingPacket(uint32_t& limit, uint32_t now) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg == nullptr || !cfg->isEnableSendPaddingPacket()) return;
    if (m_queue->getQueueSize() > 0 || !m_uploadList.empty()) return;
    SendFlowMonitor* m = monitor();
    for (uint32_t i = 0; i < 20; ++i) {
        VideoUpPacket* p = getPaddingPacket(i);
        if (p == nullptr) return;
        uint32_t size = p->payloadSize();
        if (size > limit) return;
        if (m != nullptr && (!m->canSendVideoPacket(size, now) || !m->canSendPaddingPacket(size, now))) return;
        if (cfg->isOpenFlowCtrlLog())
            Logger::m_instance.logger(2,
                                      "%s [debug] send padding packet, seq %u size %u resend %u bandWidth %u "
                                      "lastSendFlow %u sendFlowLimit %u curQueSize %u now %u lastSendStamp %u",
                                      kFlowTag, p->seqNum, size, p->firstSendStamp != 0 ? 1u : 0u,
                                      m != nullptr ? m->getBandWidth() : 0, m != nullptr ? m->getLastSendFlow() : 0,
                                      limit, m_queue->getQueueSize(), now, static_cast<uint32_t>(m_lastSendStamp));
        m_sender->sendPaddingPacket(p, now, p->firstSendStamp != 0);
        ++m_paddingCount;
        m_paddingBytes += size;
        limit -= size;
        if (m != nullptr) m->addSendFlow(size, now, false);
    }
}

void VideoFlowCtrlSendPolicy::doSendVideoPacket(uint32_t now) {
    MediaChatState* chat = MediaChatState::instance();
    const bool chatting = chat != nullptr && chat->isVideoChatting();
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    const uint32_t payload = std::max(kMinPayload, cfg != nullptr ? cfg->getVideoPayloadSize() : kMinPayload);
    uint32_t limit = getSendFlowLimit(now, payload);
    m_lastLimit = limit;
    sendFromQueue(limit, now);
    sendFec(limit, chatting, now);
    doSendPackets(m_resendList, true, limit, chatting, now);
    doSendPackets(m_uploadList, false, limit, chatting, now);
    doSendPaddingPacket(limit, now);
    updateReachFlowLimitStatus(limit, payload);
    m_carry = limit % payload;
    m_lastSendStamp = now;
}

void VideoFlowCtrlSendPolicy::resetLogInfo() {
    m_normalCount = m_normalBytes = m_resendCount = m_resendBytes = 0;
    m_fecCount = m_fecBytes = m_paddingCount = m_paddingBytes = 0;
}

void VideoFlowCtrlSendPolicy::logSummary(uint32_t now) {
    auto kbps = [](uint32_t bytes) { return static_cast<uint32_t>(bytes * 8u) / 10000u; };
    AppIdInfo* app = AppIdInfo::instance();
    LogText text;
    StrStream& s = *text;
    s << "sendCount " << m_normalCount + m_resendCount + m_fecCount + m_paddingCount << " (" << m_normalCount << " "
      << m_resendCount << " " << m_fecCount << " " << m_paddingCount << ") ";
    s << "sendFlow " << kbps(m_normalBytes + m_resendBytes + m_fecBytes + m_paddingBytes) << " (" << kbps(m_normalBytes)
      << " " << kbps(m_resendBytes) << " " << kbps(m_fecBytes) << " " << kbps(m_paddingBytes) << ") kbps ";
    s << "now " << now << " ";
    s << "flowQueueInfo (";
    m_queue->cycleLogInfo(s);
    s << ") ";
    s << "monitorInfo (";
    // The monitor's summary also empties its per-second record of the period.
    if (SendFlowMonitor* m = monitor()) m->cycleLogInfo(s);
    s << ")";
    Logger::m_instance.logger(2, "%s %u VideoSendPolicy policyType %u %s", kFlowTag,
                              app != nullptr ? app->getAppId() : 0, m_policyType, s.str());
}

void VideoFlowCtrlSendPolicy::onTimeout(uint32_t tick, uint32_t now) {
    if (tick % 10 == 0) {
        logSummary(now);
        resetLogInfo();
    }
    if (m_queue->isSvcStream()) m_queue->checkSwitchSvcState(now);
}

void VideoFlowCtrlSendPolicy::reset() {
    m_carry = 0;
    m_limitReached = false;
    resetLogInfo();
    m_queue->reset();
    m_lastSent.reset();
    VideoSendPolicy::reset();
}

void VideoFlowCtrlSendPolicy::removePacketFromResendList(uint32_t seq) {
    VideoSendPolicy::removePacketFromResendList(seq);
    m_queue->removeStreamData(seq);
}

void VideoFlowCtrlSendPolicy::updateIFrameSeq(uint32_t frameIndex) { m_queue->updateIFrameSeq(frameIndex); }

void VideoFlowCtrlSendPolicy::getUploadAndResendList(VideoPacketList& upload, VideoPacketList& resend) {
    VideoSendPolicy::getUploadAndResendList(upload, resend);
    std::vector<VideoUpPacket*> u, r;
    m_queue->getUploadAndResendList(u, r);
    upload.insert(upload.end(), u.begin(), u.end());
    resend.insert(resend.end(), r.begin(), r.end());
}

bool VideoFlowCtrlSendPolicy::canIncreaseBitrate() {
    MediaChatState* chat = MediaChatState::instance();
    bool chatting = chat != nullptr && (chat->isVideoChatting() || chat->isAudioChatting());
    return m_queue->canIncreaseBitrate(chatting);
}
