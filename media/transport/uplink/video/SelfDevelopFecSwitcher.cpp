#include "media/transport/uplink/video/SelfDevelopFecSwitcher.h"

#include <algorithm>
#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadStaticsHooks.h"

using video_uplink::linkQuality;

namespace {
const char* const kTag = "[VULFEC]";

bool udpReady() {
    LinkModule* l = LinkModule::instance();
    return l != nullptr && l->isAvpLinkReady(1);
}
uint32_t pingRtt() {
    LinkModule* l = LinkModule::instance();
    AvpLinkStaticsGeneral* s = l != nullptr ? l->avpLinkStaticsGeneral() : nullptr;
    return s != nullptr ? s->getLatestPingRtt(uplink::tickCount()) : 0;
}
}  // namespace

void SelfDevelopFecSwitcher::checkFecSwitch() {
    if (!udpReady()) {
        m_running = false;
        return;
    }
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    bool useScore = cfg != nullptr && cfg->isUsingLinkScoreFecSwitch();
    uint32_t bad = cfg != nullptr ? cfg->getUplinkRSFecBadScore() : 1000;
    uint32_t thr = cfg != nullptr ? cfg->getUplinkRSFecDelayThreshold() : 600;
    VideoLinkQuality* q = linkQuality();
    if (m_running) {
        if (useScore) {
            if (q == nullptr || !q->isLinkScoreTooBad(6, bad)) {
                m_running = false;
                Logger::m_instance.logger(2, "%s close fec by link score", kTag);
            }
            return;
        }
        uint32_t cur = m_sender->getUplinkResendJitter();
        uint32_t inv = video_stats::getInvalidAckIntervalTimes(m_sender, 1200);
        uint32_t rtt = pingRtt();
        if ((cur <= thr && inv == 0) || rtt <= 40) {
            m_running = false;
            Logger::m_instance.logger(
                2, "%s close fec by ack delay, curDelay %u, delayThreshold %u, invalidTimes %u rtt %u", kTag, cur, thr,
                inv, rtt);
        }
        return;
    }
    if (useScore) {
        if (q != nullptr && q->isLinkScoreTooBad(1, bad)) {
            m_running = true;
            Logger::m_instance.logger(2, "%s open fec by link score", kTag);
        }
        return;
    }
    uint32_t cur = m_sender->getUplinkResendJitter();
    uint32_t invThr = cfg != nullptr ? cfg->getUplinkRSFecInvalidDelayTimes() : 3;
    uint32_t inv = video_stats::getInvalidAckIntervalTimes(m_sender, 200);
    uint32_t rtt = pingRtt();
    if ((cur > thr || inv >= invThr) && rtt >= 60) {
        m_running = true;
        Logger::m_instance.logger(2,
                                  "%s open fec by ack delay, curDelay %u, delayThreshold %u, invalidTimes %u, "
                                  "invalidTimesThreshold %u rtt %u",
                                  kTag, cur, thr, inv, invThr, rtt);
    }
}

uint32_t SelfDevelopFecSwitcher::getFecPacketNum(uint32_t n) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg == nullptr || cfg->getRSFECType() != 2 || !udpReady() || !m_running) return 0;
    VideoLinkQuality* q = linkQuality();
    double p = q != nullptr ? q->getUplinkLossRate(200) : 0.0;
    double share = std::min(0.5, 1.5 * p);
    double m = std::ceil(n / (1.0 - share) - n);
    uint32_t mi = m > 0 ? static_cast<uint32_t>(m) : 0;
    return std::min(mi, n);
}
