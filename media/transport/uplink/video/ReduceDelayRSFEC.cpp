#include "media/transport/uplink/video/ReduceDelayRSFEC.h"

#include <algorithm>
#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUplinkSupport.h"

namespace {
const char* const kTag = "[reduceDelayRSFEC]";
}

uint32_t ReduceDelayRSFEC::getSendToAckDelayThreshold() const {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    MediaChatState* chat = MediaChatState::instance();
    bool chatting = chat != nullptr && chat->isVideoChatting();
    if (cfg != nullptr) return cfg->getSendToAckDelayThreshold(chatting);
    return chatting ? 400 : 1000;
}

void ReduceDelayRSFEC::setOpen(uint8_t v) {
    Logger::m_instance.logger(2, "%s update reduce delay rsfec from %u to %u", kTag, m_open.load(), v);
    m_open = v;
}

void ReduceDelayRSFEC::updateOpenRSFECStatus(bool open) {
    uint8_t v = open ? 1 : 0;
    if (m_open != v) setOpen(v);
}

void ReduceDelayRSFEC::addSendToAckDelay(uint32_t delay) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_ackDelays.add(delay, 0);
}

void ReduceDelayRSFEC::tryOpenReduceDelayRSFEC(uint32_t delay) {
    if (delay > getSendToAckDelayThreshold() && m_open != 1) setOpen(1);
}

void ReduceDelayRSFEC::recvSendToAckDelay(uint32_t delay) {
    addSendToAckDelay(delay);
    tryOpenReduceDelayRSFEC(delay);
    tryCloseReduceDelayRSFEC();
}

void ReduceDelayRSFEC::tryCloseReduceDelayRSFEC() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    double v = std::max(static_cast<double>(m_resendIntervals.getMax(0)), 1.3 * m_ackDelays.getMax(0));
    uint32_t vi = static_cast<uint32_t>(v);
    if (getSendToAckDelayThreshold() >= vi && m_open != 0) setOpen(0);
}

void ReduceDelayRSFEC::addEstimateResendInterval(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_resendIntervals.add(ms, 0);
}

void ReduceDelayRSFEC::calcRSFECGroup() {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    LinkModule* l = LinkModule::instance();
    if (cfg == nullptr || cfg->getRSFECType() != 4 || l == nullptr || !l->isAvpLinkReady(1)) return;
    VideoLinkQuality* q = video_uplink::linkQuality();
    double p = q != nullptr ? q->getUplinkLossRate(200) : 0.0;
    calcRSFECGroupWith(p, m_sender != nullptr ? m_sender->getRawSendNum() : 0);
}

void ReduceDelayRSFEC::calcRSFECGroupWith(double p, uint32_t rawSendNum) {
    uint32_t r = std::fabs(p) < 1e-8 ? 0 : static_cast<uint32_t>(std::ceil((1.0 - p) / p));
    uint32_t thr = getSendToAckDelayThreshold();
    uint32_t cap = static_cast<uint32_t>(thr / 1000.0 * rawSendNum);
    uint32_t group = std::min(std::max(r, 5u), cap);
    uint32_t fec = std::fabs(p - 1.0) < 1e-8 ? 0 : static_cast<uint32_t>(group * p / (1.0 - p));
    m_groupSize = group;
    m_fecNum = std::min(fec, group);
}

void ReduceDelayRSFEC::addVideoPacket(uint32_t seq, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_packetIdToEncodedStamp.try_emplace(seq, now);
    if (m_packetIdToEncodedStamp.size() > kMaxStamps) m_packetIdToEncodedStamp.erase(m_packetIdToEncodedStamp.begin());
}

uint32_t ReduceDelayRSFEC::getDecodedInterval() {
    uint32_t resend = m_sender != nullptr ? m_sender->getUplinkResendInterval() : 0;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return std::max(resend, m_ackDelays.getMax(0));
}

bool ReduceDelayRSFEC::checkEncodeRSFEC(uint32_t& fecCount) {
    if (m_open == 0) return true;
    uint32_t interval = getDecodedInterval();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_packetIdToEncodedStamp.empty()) return false;
    uint32_t s0 = m_packetIdToEncodedStamp.begin()->first;
    uint32_t t0 = m_packetIdToEncodedStamp.begin()->second;
    uint32_t smax = s0;
    for (const auto& [seq, t] : m_packetIdToEncodedStamp) {
        smax = std::max(smax, seq);
        uint32_t d = t - t0;
        if (d > interval && t != t0 && d < 0x7FFFFFFFu) {
            fecCount = 0;
            return true;
        }
        if (smax - s0 >= 2 * m_groupSize) {
            fecCount = m_fecNum;
            return true;
        }
    }
    return false;
}

void ReduceDelayRSFEC::clearPacketIdToEncodedStamp() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_packetIdToEncodedStamp.clear();
}

size_t ReduceDelayRSFEC::stampCount() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_packetIdToEncodedStamp.size();
}

float ReduceDelayRSFEC::getFECToNormalFlowRatio() const {
    uint32_t group = m_groupSize;
    return group == 0 ? 0.0f : static_cast<float>(m_fecNum) / static_cast<float>(group);
}

void ReduceDelayRSFEC::resetReduceDelayRSFEC() {
    m_open = 0;
    m_groupSize = 0;
    m_fecNum = 0;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_ackDelays.reset();
    m_resendIntervals.reset();
    m_packetIdToEncodedStamp.clear();
}
