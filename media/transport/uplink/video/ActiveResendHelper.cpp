#include "media/transport/uplink/video/ActiveResendHelper.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/ActiveUploadResend.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/SendFlowMonitor.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSendPolicy.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadStaticsHooks.h"

using video_uplink::appId;
using video_uplink::isAfter;

namespace {
const char* const kTag = "[VULRS]";
double firstFactor() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr ? c->getFirstUplinkRtoPara() : 4.0;
}
double nextFactor() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr ? c->getNextUplinkRtoPara() : 4.0;
}
bool optResend() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr && c->isOpenOptResend();
}
}  // namespace

ActiveResendHelper::ActiveResendHelper(VideoSender* sender) : m_sender(sender) {}

ActiveResendHelper::~ActiveResendHelper() { reset(); }

void ActiveResendHelper::reset() {
    m_latestAckedSendStamp = 0;
    m_last50msStamp = 0;
    m_counter20s.clear();
    m_counter1s.clear();
    for (ResendItem* item : m_schedule) resenditem::give(item);
    m_schedule.clear();
}

void ActiveResendHelper::insert(Schedule& schedule, ResendItem* item) {
    // Equal deadline and sequence make one key: the copy not kept goes back
    // to the pool instead of being lost.
    if (!schedule.insert(item).second) resenditem::give(item);
}

void ActiveResendHelper::insert(Schedule& schedule, Schedule::node_type&& node) {
    ResendItem* item = node.value();
    // A node not taken stays in the result and is freed with it.
    if (!schedule.insert(std::move(node)).inserted) resenditem::give(item);
}

void ActiveResendHelper::addActiveResendInfo(uint32_t seq, uint32_t firstSendStamp, uint8_t times, uint32_t now) {
    if (checkResendItemTimeout(seq, firstSendStamp, times, now)) return;
    ResendItem* item = resenditem::take();
    item->aliveStamp = firstSendStamp;
    item->rtoBase = now;
    item->seq = seq;
    item->resendCount = times;
    item->rto = times == 0 ? m_firstRto : m_nextRto;
    item->rtoAdjusted = 0;
    insert(m_schedule, item);
    if (m_schedule.size() > kMaxItems) {
        ResendItem* first = *m_schedule.begin();
        m_schedule.erase(m_schedule.begin());
        uint32_t firstSeq = first->seq;
        resenditem::give(first);
        video_stats::addPublishRmFailure(m_sender);
        video_stats::onDeletePacket(m_sender, firstSeq, firstSeq, 0, now);
    }
}

void ActiveResendHelper::updateMonitorInfo(uint32_t now) {
    if (m_last50msStamp == 0) {
        m_last50msStamp = now;
    } else if (now - m_last50msStamp >= 50) {
        m_counter1s.calculate();
        m_last50msStamp = now;
    }
}

void ActiveResendHelper::doActiveResend(uint32_t now) {
    updateMonitorInfo(now);
    checkUplinkResend(now);
}

void ActiveResendHelper::updateResendItemForNext(ResendItem* item, uint32_t now, uint8_t times) {
    item->rtoBase = now;
    item->rto = m_nextRto;
    item->resendCount = times;
    item->rtoAdjusted = 0;
}

void ActiveResendHelper::checkUplinkResend(uint32_t now) {
    // Under send flow control the flow-control policy arms the next check when
    // it really sends the resend from its queue.
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    bool flowControl = cfg != nullptr && cfg->isEnableSendFlowControl();
    // The re-armed checks go back only after the pass: one due again at
    // once (an RTO of 0) must wait for the next pass, not loop this one.
    // Each keeps its node, so a check moved costs no allocation; the first
    // of equal deadline and sequence stays, as it would in a set. The list's
    // storage is lent for the pass and kept for the next.
    std::vector<Schedule::node_type> rearmed;
    rearmed.swap(m_rearmed);
    while (!m_schedule.empty()) {
        ResendItem* item = *m_schedule.begin();
        if (isAfter(item->deadline(), now)) break;
        Schedule::node_type node = m_schedule.extract(m_schedule.begin());
        uint8_t t = item->resendCount;
        uint8_t next = static_cast<uint8_t>(t + 1);
        bool rearm = false;
        if (canSendUplinkResend(t, item->seq)) {
            if (m_sender->doActiveUplinkResend(item->seq, t, now)) {
                m_counter20s.add();
                m_counter1s.add();
                rearm = !checkResendItemTimeout(item->seq, item->aliveStamp, next, now) && !flowControl;
            }
        } else {
            rearm = !checkResendItemTimeout(item->seq, item->aliveStamp, next, now);
        }
        if (rearm) {
            updateResendItemForNext(item, now, next);
            rearmed.push_back(std::move(node));
        } else {
            resenditem::give(item);
        }
    }
    for (Schedule::node_type& node : rearmed) insert(m_schedule, std::move(node));
    rearmed.clear();
    m_rearmed.swap(rearmed);
}

bool ActiveResendHelper::canSendUplinkResend(uint8_t times, uint32_t seq) {
    uint32_t n = m_refusedCount % 10240;
    SendFlowMonitor* monitor = m_sender->sendFlowMonitor();
    // The monitor's budget decides only once it knows a bandwidth: it refuses
    // every resend without one, and while no estimate comes (its mode gives
    // none, or none has come yet) no loss would ever be repaired. The plain
    // limits below hold until then.
    if (optResend() && monitor != nullptr && monitor->getBandWidth() != 0) {
        VideoUpPacket* p = m_sender->getResendPacketBySeq(seq);
        uint32_t size = p != nullptr ? p->payloadSize() : 0;
        if (p == nullptr) {
            VideoProxyConfig* c = uplink::videoProxyConfig();
            size = c != nullptr ? c->getVideoPayloadSize() : 932;
        }
        return monitor->canRadicalResend(size, uplink::tickCount());
    }
    uint32_t total = m_counter20s.windowSum() + m_counter20s.openCount();
    if (total >= m_resendLimit) {
        if (n == 0)
            Logger::m_instance.logger(2, "%s %u reach uplink resend total limit %u %u", kTag, appId(), m_resendLimit,
                                      total);
        ++m_refusedCount;
        video_stats::onNoResendThisTime(m_sender, seq, 0);
        return false;
    }
    if (times < 2) return true;
    uint32_t second = m_counter1s.windowSum() + m_counter1s.openCount();
    if (m_resendLimit / 20 > second) return true;
    ++m_refusedCount;
    if (n == 0)
        Logger::m_instance.logger(2, "%s %u reach uplink resend 1 sec limit %u %u", kTag, appId(), m_resendLimit / 20,
                                  second);
    video_stats::onNoResendThisTime(m_sender, seq, 1);
    return false;
}

bool ActiveResendHelper::checkResendItemTimeout(uint32_t seq, uint32_t firstSendStamp, uint8_t times, uint32_t now) {
    uint32_t age = now - firstSendStamp;
    if (age == 0 || isAfter(firstSendStamp, now) || age <= m_maxAliveTime || times < 5) return false;
    video_stats::addPublishTmFailure(m_sender);
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->addDropResend();
    if (seq % 10240 == 0)
        Logger::m_instance.logger(2, "%s %u video reach active resend limit, seq %u, times %u, %u %u %u", kTag, appId(),
                                  seq, times, m_maxAliveTime, firstSendStamp, now);
    if (VideoSendPolicy* policy = m_sender->getVideoSendPolicy()) policy->removePacketFromResendList(seq);
    m_sender->delResendPacketBySeq(seq);
    video_stats::onDeletePacket(m_sender, seq, seq, 1, now);
    return true;
}

uint32_t ActiveResendHelper::clampVariance(double factor) const {
    uint32_t v = m_rttVar;
    uint32_t x = static_cast<uint32_t>(factor * v);
    return std::min(std::max(x, v + 60), v + 600);
}

uint32_t ActiveResendHelper::calculateRttVariance(double factor) const { return clampVariance(factor); }

uint32_t ActiveResendHelper::calculateUplinkRTO(double factor) const {
    return m_srtt == 0 ? kStartRto : m_srtt + calculateRttVariance(factor);
}

void ActiveResendHelper::calculateSmoothRtt(uint32_t rtt) {
    if (m_srtt == 0) {
        m_srtt = rtt;
        m_rttVar = rtt / 2;
        return;
    }
    uint32_t d = rtt > m_srtt ? rtt - m_srtt : m_srtt - rtt;
    MediaChatState* chat = MediaChatState::instance();
    if (chat != nullptr && chat->isVideoChatting() && optResend()) {
        m_srtt = (rtt + 4 * m_srtt) / 5;
        m_rttVar = (d + 4 * m_rttVar) / 5;
    } else {
        m_srtt = (7 * m_srtt + rtt) / 8;
        m_rttVar = (7 * m_rttVar + d) / 8;
    }
}

uint32_t ActiveResendHelper::calculateMaxAliveTime() {
    uint32_t k = 4;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->isCalcResendTimesForUpload()) {
        VideoLinkQuality* q = video_uplink::linkQuality();
        if (q != nullptr) k = std::max(k, q->getResendTimes(20 * m_sender->getRawSendNum()));
    }
    uint32_t t = std::max(3000u, k * m_nextRto);
    return m_maxAliveTime != 0 ? (t + 7 * m_maxAliveTime) / 8 : t;
}

void ActiveResendHelper::recvAck(uint32_t sendStamp, uint32_t rtt) {
    if (rtt == 0xFFFFFFFFu) return;
    double f = firstFactor(), g = nextFactor();
    calculateSmoothRtt(rtt);
    if (m_srtt == 0) {
        m_firstRto = m_nextRto = kStartRto;
    } else {
        m_firstRto = m_srtt + clampVariance(f);
        m_nextRto = m_srtt + clampVariance(g);
    }
    m_maxAliveTime = calculateMaxAliveTime();
    video_stats::setMaxAliveTime(m_sender, m_maxAliveTime);
    if (optResend()) {
        if (ActiveUploadResend* a = m_sender->getActiveUploadResend()) {
            a->onRecvRto(m_firstRto, m_nextRto);
            uint32_t r = a->calcFirstRto(m_rttVar, m_srtt, f, 0xFFFFFFFFu);
            if (r != 0xFFFFFFFFu && r < m_firstRto) m_firstRto = r;
            r = a->calcNextRto(m_rttVar, m_srtt, g, 0xFFFFFFFFu);
            if (r != 0xFFFFFFFFu && r < m_nextRto) m_nextRto = r;
        }
    }
    if (m_latestAckedSendStamp == 0 || isAfter(sendStamp, m_latestAckedSendStamp)) {
        m_latestAckedSendStamp = sendStamp;
        updateTimeoutByLatestRtt(sendStamp + rtt);
    }
}

void ActiveResendHelper::updateTimeoutByLatestRtt(uint32_t now) {
    uint32_t fv = clampVariance(firstFactor());
    uint32_t nv = clampVariance(nextFactor());
    Schedule redone{&m_nodes};
    while (!m_schedule.empty()) {
        Schedule::node_type node = m_schedule.extract(m_schedule.begin());
        ResendItem* item = node.value();
        if (!isAfter(m_latestAckedSendStamp, item->rtoBase)) {
            item->rto = item->resendCount == 0 ? m_firstRto : m_nextRto;
            item->rtoAdjusted = 0;
        } else if (item->rtoAdjusted != 0) {
            item->rtoAdjusted = 0;
        } else {
            uint32_t target = now + (item->resendCount == 0 ? fv : nv);
            if (isAfter(item->deadline(), target)) {
                item->rto = target - item->rtoBase;
                item->rtoAdjusted = 1;
            } else {
                item->rtoAdjusted = 0;
            }
        }
        insert(redone, std::move(node));
    }
    m_schedule.swap(redone);
}

void ActiveResendHelper::onTimeout() { m_counter20s.calculate(); }

bool ActiveResendHelper::sendUplinkResend(uint32_t seq, uint8_t times, uint32_t now) {
    if (!m_sender->doActiveUplinkResend(seq, times, now)) return false;
    m_counter20s.add();
    m_counter1s.add();
    return true;
}
