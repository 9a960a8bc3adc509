#include "media/transport/uplink/video/VideoPublishStatusStatics.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"

using video_uplink::isAfter;

namespace {
const char* const kTag = "[videoUnack]";
}

VideoPublishStatusStatics::~VideoPublishStatusStatics() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_readyUnack.clear();
}

const char* VideoPublishStatusStatics::codeName(uint32_t code) {
    switch (code) {
        case 1:
            return "PUBLISH_DECODER_NOT_OUTPUT";
        case 2:
            return "PUBLISH_DECODER_NOT_OUTPUT_IFRAME";
        case 3:
            return "PUBLISH_NO_SEND_VIDEO_PACKET";
        case 4:
            return "PUBLISH_NO_PERMIT_PUBLISH";
        case 5:
            return "PUBLISH_NO_RECV_ANY_PACKET";
        case 6:
            return "PUBLISH_NO_RECV_ACK_RECENTLY";
        case 7:
            return "PUBLISH_HAS_PACKET_NERVER_SENT";
        case 8:
            return "PUBLISH_PREPARE_TO_SEND_TOO_LONG";
        case 9:
            return "PUBLISH_RTT_UNSTABLE";
        case 10:
            return "PUBLISH_HUGE_RTT";
        case 11:
            return "PUBLISH_DATA_LINK_CLOSED_RECENTLY";
        case 12:
            return "PUBLISH_UPLOAD_HUGE_LOSS_RATE";
        case 13:
            return "PUBLISH_DOWNLOAD_HUG_LOSS_RATE";
        case 14:
            return "PUBLISH_RECV_ACK_TOO_LATE";
        case 15:
            return "PUBLISH_NO_UPLINK_RESEND";
        case 16:
            return "PUBLISH_FULL_UPLINK_RESEND_TWENTY_SEC";
        case 17:
            return "PUBLISH_FULL_UPLINK_RESEND_PER_SEC";
        case 18:
            return "PUBLISH_NOFEC_RESEND_NOT_ENOUGH";
        case 19:
            return "PUBLISH_FEC_RESEND_NOT_ENOUGH";
        case 20:
            return "PUBLISH_FEC_NOT_ENOUGH";
        case 21:
            return "PUBLISH_FULL_MAX_ALIVE";
        case 22:
            return "PUBLISH_FULL_FEC_RESEND_PACKET";
        case 23:
            return "PUBLISH_DECODER_NOT_OUTPUT_INBACKGROUND";
        case 255:
            return "PUBLISH_UNKNOW_UNACK_REASON";
        default:
            return "video publish status";
    }
}

VideoPublishStatusStatics::PublishPacketContext& VideoPublishStatusStatics::hold(uint32_t i) {
    if (!isHeld(i)) {
        new (&slot(i).ctx) PublishPacketContext{};
        m_held[i / 64] |= uint64_t{1} << (i % 64);
    }
    return slot(i).ctx;
}

VideoPublishStatusStatics::PublishPacketContext* VideoPublishStatusStatics::find(uint32_t seq) {
    uint32_t i = slotOf(seq);
    // An empty slot holds sequence 0, so packet 0 finds it and fills it.
    if (!isHeld(i) && seq != 0) return nullptr;
    PublishPacketContext& c = hold(i);
    return c.seq == seq ? &c : nullptr;
}

uint32_t VideoPublishStatusStatics::statusCode() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_status;
}

void VideoPublishStatusStatics::setSnapshot(const Snapshot& s) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_snap = s;
}

void VideoPublishStatusStatics::onStartPublish(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_readyUnack.clear();
    std::fill(std::begin(m_held), std::end(m_held), uint64_t{0});
    m_status = 0;
    m_neverSent = false;
    m_snap = Snapshot{};
    m_maxAlive = 0;
    m_startTime = now;
    m_latestSend = now;
}

void VideoPublishStatusStatics::onVideoPacketIn(uint32_t seq, uint32_t stamp, uint32_t now) {
    (void)now;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_status != 0) return;
    PublishPacketContext& c = hold(slotOf(seq));
    if (c.seq != 0 && c.seq != seq) m_readyUnack.erase(c.seq);
    c = PublishPacketContext{};
    c.seq = seq;
    c.encode = stamp;
}

void VideoPublishStatusStatics::onSendPacket(uint32_t seq, uint32_t bytes, bool isResend, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_latestSend = now;
    PublishPacketContext* c = find(seq);
    if (c == nullptr) return;
    if (isResend) {
        ++c->resendtimes;
        c->resendfw += bytes * 8;
    } else {
        c->firstsend = now;
        c->normalfw += bytes * 8;
    }
    c->send = now;
}

void VideoPublishStatusStatics::onSendRSFECPacket(uint32_t firstSeq, uint32_t count, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t seq = firstSeq + 2 * i;
        if (PublishPacketContext* c = find(seq)) c->fecfw += bytes * 8;
    }
}

void VideoPublishStatusStatics::onNoResendThisTime(uint32_t seq, uint32_t reason) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (PublishPacketContext* c = find(seq)) c->noResend = reason;
}

void VideoPublishStatusStatics::onDeletePacket(uint32_t firstSeq, uint32_t lastSeq, uint32_t reason, uint32_t now) {
    if (reason > 2 || firstSeq > lastSeq) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (uint32_t seq = firstSeq; seq <= lastSeq; seq += 2) {
        if (PublishPacketContext* c = find(seq)) {
            c->del = now;
            c->rtt = m_snap.rtt;
            c->rttvar = m_snap.rttvar;
            c->uploss = m_snap.uploss;
            c->dnloss = m_snap.dnloss;
            c->unack = c->send + m_snap.rto;
            if (reason == kDelMaxAlive) c->noResend = kNoResendMaxAlive;
            m_readyUnack.insert(seq);
            if (c->send == 0) m_neverSent = true;
        }
        // Past the top even sequence the step wraps to 0, which is never
        // beyond the range's end: the range ends here.
        if (seq > 0xFFFFFFFDu) break;
    }
}

void VideoPublishStatusStatics::onRecvAck(uint32_t seq, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    PublishPacketContext* c = find(seq);
    if (c == nullptr) return;
    m_ackFlow += c->normalfw;
    if (c->unack != 0 && isAfter(now, c->unack) && m_status == 0) decide(14, c);
    m_readyUnack.erase(seq);
    release(slotOf(seq));
}

void VideoPublishStatusStatics::refreshSnapshot() {
    VideoSender* s = m_owner != nullptr ? m_owner->getVideoSender() : nullptr;
    uint32_t rto = s != nullptr ? s->getUplinkRTO() : 0;
    VideoUploadStatics* u = m_owner != nullptr ? m_owner->getUploadStatics() : nullptr;
    VideoLinkQuality* q = video_uplink::linkQuality();
    auto loss = [](uint32_t sent, uint32_t recv) {
        return isAfter(sent, recv) ? static_cast<uint32_t>(uint64_t{sent - recv} * 100 / sent) : 0u;
    };
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_snap.rto = rto;
    m_snap.rtt = u != nullptr ? u->getMaxAckRtt() : 0;
    m_snap.rttvar = u != nullptr ? u->getAckRttVar() : 0;
    m_snap.uploss = q != nullptr ? loss(q->getUplinkSent(), q->getUplinkRecv()) : 0;
    m_snap.dnloss = q != nullptr ? loss(q->getDownlinkSent(), q->getDownlinkRecv()) : 0;
}

void VideoPublishStatusStatics::onTimeOut(uint32_t count, uint32_t now) {
    (void)count;
    refreshSnapshot();
    analyzeVideoPublishStatus(now);
}

void VideoPublishStatusStatics::log(const char* name, uint32_t code, const PublishPacketContext* c) {
    char trace[512] = "";
    if (c != nullptr)
        std::snprintf(trace, sizeof trace,
                      "[seq=%u, encode=%u, firstsend=%u, send=%u, del=%u, unack=%u, resendtimes=%u, normalfw=%u, "
                      "resendfw=%u, fecfw=%u, rtt=%u, rttvar=%u, uploss=%u, dnloss=%u]",
                      c->seq, c->encode, c->firstsend, c->send, c->del, c->unack, c->resendtimes, c->normalfw,
                      c->resendfw, c->fecfw, c->rtt, c->rttvar, c->uploss, c->dnloss);
    Logger::m_instance.logger(
        2, "%s %s(%u) rtt=%u, rttvar=%u, uploss=%u, dnloss=%u, rto=%u, maxalive=%u, readyunacksize=%u %s", kTag, name,
        code, m_snap.rtt, m_snap.rttvar, m_snap.uploss, m_snap.dnloss, m_snap.rto, m_maxAlive.load(),
        static_cast<uint32_t>(m_readyUnack.size()), trace);
}

void VideoPublishStatusStatics::traceLog(const char* name, const PublishPacketContext& ctx) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    log(name, m_status, &ctx);
}

void VideoPublishStatusStatics::decide(uint32_t code, const PublishPacketContext* c) {
    m_status = code;
    log(codeName(code), code, c);
}

void VideoPublishStatusStatics::analyzeVideoPublishStatus(uint32_t now) {
    uint32_t start = m_startTime;
    if (m_owner == nullptr || !m_owner->isPublishingVideo() || start == 0 || !isAfter(now, start + 10000)) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    log("video publish status", m_status, nullptr);
    if (m_status != 0) return;
    analyzeStatus(now);
    if (!m_readyUnack.empty()) {
        uint32_t seq = *m_readyUnack.begin();
        const PublishPacketContext* c = find(seq);
        if (c != nullptr && (c->unack == 0 || !isAfter(c->unack, now))) {
            analyzeUnAck(*c);
            return;
        }
    }
    m_status = 0;
}

bool VideoPublishStatusStatics::analyzeStatus(uint32_t now) {
    VideoUploadStatics* u = m_owner->getUploadStatics();
    uint32_t encoded = u != nullptr ? u->getEncodedStamp() : 0;
    uint32_t base = isAfter(encoded, m_startTime) ? encoded : m_startTime.load();
    LinkModule* link = LinkModule::instance();
    if (isAfter(now, base + 20000)) {
        VideoGlobalStatics* gs = VideoGlobalStatics::instance();
        uint32_t bg = gs != nullptr ? gs->getInBackGroundStamp() : 0;
        UserInfo* user = UserInfo::instance();
        if (bg != 0 && user != nullptr && user->isInBackGround() && isAfter(now, bg + 20000))
            decide(23, nullptr);
        else
            decide(1, nullptr);
        return true;
    }
    if (m_owner->isExpectFirstIFrame()) {
        decide(2, nullptr);
        return true;
    }
    if (isAfter(now, m_latestSend + 20000)) {
        decide(3, nullptr);
        return true;
    }
    uint8_t auth = m_owner->getPublishAuthResult();
    if (auth != 0 && auth != 255) {
        decide(4, nullptr);
        return true;
    }
    LinkBaseStatics* udp = link != nullptr ? link->avpLinkStaticsOf(1) : nullptr;
    LinkBaseStatics* tcp = link != nullptr ? link->avpLinkStaticsOf(0) : nullptr;
    bool udpReady = link != nullptr && link->isAvpLinkReady(1);
    if ((udpReady && udp != nullptr && udp->isLinkNoData(20000, now)) ||
        (tcp != nullptr && tcp->isLinkNoData(20000, now))) {
        decide(5, nullptr);
        return true;
    }
    if (u != nullptr && !u->isRecvAckRecently(20000, uplink::localTickCount())) {
        decide(6, nullptr);
        return true;
    }
    if (m_neverSent) {
        decide(7, nullptr);
        return true;
    }
    uint32_t wait = std::max(2000u, m_maxAlive.load() / 2);
    // An empty slot has no sequence, so only held slots can match.
    return forEachHeld([&](uint32_t i) {
        const PublishPacketContext& c = slot(i).ctx;
        if (c.seq == 0 || c.encode == 0 || !isAfter(c.firstsend, c.encode + wait)) return false;
        decide(8, &c);
        return true;
    });
}

void VideoPublishStatusStatics::analyzeUnAck(const PublishPacketContext& c) {
    if (m_status != 0) return;
    auto gt = [](uint32_t a, uint32_t b) { return isAfter(a, b); };
    LinkModule* link = LinkModule::instance();
    bool udpReady = link != nullptr && link->isAvpLinkReady(1);
    LinkBaseStatics* st = link != nullptr ? link->avpLinkStaticsOf(udpReady ? 1 : 0) : nullptr;
    uint32_t total = c.normalfw + c.resendfw + c.fecfw;
    uint32_t code = 255;
    if (gt(std::max(c.rttvar, m_snap.rttvar), 1500))
        code = 9;
    else if (gt(std::max(c.rtt, m_snap.rtt), 600))
        code = 10;
    else if (st != nullptr && st->getLossTimes() != 0)
        code = 11;
    else if (gt(std::max(c.uploss, m_snap.uploss), 30))
        code = 12;
    else if (gt(std::max(c.dnloss, m_snap.dnloss), 90))
        code = 13;
    else if (total != 0 && gt(static_cast<uint32_t>(uint64_t{c.resendfw + c.fecfw} * 100 / total), 50))
        code = 22;
    else if (c.resendtimes == 0)
        code = 15;
    else if (c.noResend == kNoResend1s)
        code = 17;
    else if (c.noResend == kNoResend20s)
        code = 16;
    else if (c.fecfw != 0 && c.resendtimes < 3)
        code = 19;
    else if (c.fecfw != 0)
        code = 20;
    else if (c.resendtimes < 6)
        code = 18;
    else if (c.noResend == kNoResendMaxAlive)
        code = 21;
    decide(code, &c);
}

void VideoPublishStatusStatics::resetVideoPublishStatusStaticsCycle(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // An empty slot was never deleted, so only held slots can be reset.
    forEachHeld([&](uint32_t i) {
        const PublishPacketContext& c = slot(i).ctx;
        if (c.del != 0 && isAfter(now, c.del)) {
            m_readyUnack.erase(c.seq);
            release(i);
        }
        return false;
    });
    m_status = 0;
    m_neverSent = false;
}
