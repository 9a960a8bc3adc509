#include "media/transport/uplink/video/BandWidthEstimator.h"

#include <algorithm>
#include <cstdlib>

#include "media/transport/common/log/Logger.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/FullPathBandWidthEstimator.h"
#include "media/transport/uplink/video/ReduceDelayRSFEC.h"
#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUplinkSupport.h"

using video_uplink::appId;

namespace {
const char* const kTag = "[videoBitRate]";
uint32_t estimateMode() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr ? c->getBandWidthEstimateMode() : 0;
}
}  // namespace

uint32_t BandWidthEstimator::clamp(uint32_t v) const {
    if (v < m_minBitRate) return std::min(m_minBitRate, m_maxBitRate);
    if (v > m_maxBitRate) return m_maxBitRate;
    return v;
}

uint32_t BandWidthEstimator::curBitRate() const { return m_owner != nullptr ? m_owner->getBitRate() : 0; }

void BandWidthEstimator::setBitRateRange(uint32_t min, uint32_t max, uint32_t& cur) {
    if (min > max) {
        Logger::m_instance.logger(2, "%s %u error bitRate range min %u, max %u", kTag, appId(), min, max);
        min = max;
    }
    cur = std::min(std::max(cur, min), max);
    m_minBitRate = min;
    m_maxBitRate = max;
    Logger::m_instance.logger(2, "%s %u set bitRate range cur %u, min %u, max %u", kTag, appId(), cur, min, max);
}

void BandWidthEstimator::onPublishStatusChange() {
    Logger::m_instance.logger(2, "%s %u on publish status change", kTag, appId());
    m_bandWidthHistory.clear();
}

void BandWidthEstimator::onTimeout(uint32_t count, uint32_t now) {
    (void)count;
    if (m_owner == nullptr || !m_owner->isPublishingVideo() || estimateMode() == 0) return;
    while (!m_bandWidthHistory.empty() && video_uplink::isAfter(now, m_bandWidthHistory.front().second + 10000))
        m_bandWidthHistory.pop_front();
    uint32_t m = 0;
    for (const auto& [bw, stamp] : m_bandWidthHistory) m = std::max(m, bw);
    m_recentMaxBandWidth = m;
}

void BandWidthEstimator::updateBandWidth(uint32_t bps, uint32_t now) {
    if (bps == 0 || estimateMode() != 1) return;
    m_bandWidthHistory.emplace_back(bps, now);
    if (m_bandWidthHistory.size() > kMaxHistory) m_bandWidthHistory.pop_front();
    m_bandWidth = bps;
}

bool BandWidthEstimator::fourSecondCycle(uint32_t now) {
    if (m_switchStamp == 0) {
        m_switchStamp = now;
        return false;
    }
    if (now - m_switchStamp < 4000 || video_uplink::isAfter(m_switchStamp, now)) return false;
    m_switchStamp = now;
    return true;
}

float BandWidthEstimator::getResendAndFecRation(uint32_t bandWidth) {
    FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr;
    float ratio = f != nullptr ? f->getResendAndFECFlowRatio(3) : 0.0f;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    MediaChatState* chat = MediaChatState::instance();
    bool chatting = chat != nullptr && chat->isVideoChatting();
    uint32_t lowest = cfg != nullptr ? cfg->getLowestBandWidthThreshold(chatting) : 300;
    if (cfg != nullptr && cfg->getRSFECType() == 4 && bandWidth > lowest * 1000) return ratio;
    return std::min(ratio, 0.5f);
}

void BandWidthEstimator::checkBitRate(uint32_t now) {
    if (!fourSecondCycle(now)) return;
    uint32_t mode = estimateMode();
    if (mode == 1) {
        if (m_bandWidth != 0) {
            uint32_t cur = curBitRate();
            FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr;
            uint32_t sent = std::max(f != nullptr ? f->getBitRateByTimes(10) : cur, cur);
            if (m_bandWidth > sent && !m_unAck)
                tryIncreaseBitRate(cur, sent);
            else
                tryDecreaseBitRate(cur, sent);
        }
    } else if (mode == 2 || mode == 3) {
        webRTCEstimateCheckBitRate();
    }
    m_unAck = false;
}

void BandWidthEstimator::tryIncreaseBitRate(uint32_t cur, uint32_t sent) {
    if (m_bandWidth - sent < 10000) return;
    FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr;
    float ratio = f != nullptr ? f->getResendAndFECFlowRatio(10) : 0.0f;
    uint32_t step =
        uint64_t{m_bandWidth - sent} * 100 / m_bandWidth <= 9 ? cur + 10000 : static_cast<uint32_t>(cur * 1.1);
    uint32_t cap = static_cast<uint32_t>(m_bandWidth * 0.95 / (1 + ratio));
    uint32_t next = clamp(std::min(step, cap));
    if (next < cur) return;
    if (m_owner != nullptr) m_owner->switchCodeRate(next);
    if (next != cur)
        Logger::m_instance.logger(2,
                                  "%s %u increase bitRate to newBitRate %u kbps, totalBitRate %u kbps, maxResendRatio "
                                  "%.4f, bandWidth %u kbps",
                                  kTag, appId(), next / 1000, sent / 1000, ratio, m_bandWidth / 1000);
}

void BandWidthEstimator::tryDecreaseBitRate(uint32_t cur, uint32_t sent) {
    if (m_bandWidth >= sent || sent - m_bandWidth < 10000) return;
    FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr;
    float ratio = f != nullptr ? f->getResendAndFECFlowRatio(10) : 0.0f;
    uint32_t next = clamp(static_cast<uint32_t>(m_bandWidth / (1 + ratio)));
    if (next > cur) return;
    if (m_owner != nullptr) m_owner->switchCodeRate(next);
    if (next != cur)
        Logger::m_instance.logger(2,
                                  "%s %u decrease bitRate to newBitRate %u kbps, totalBitRate %u kbps, maxResendRatio "
                                  "%.4f, bandWidth %u kbps",
                                  kTag, appId(), next / 1000, sent / 1000, ratio, m_bandWidth / 1000);
}

void BandWidthEstimator::webRTCEstimateCheckBitRate() {
    if (m_bandWidth == 0) return;
    uint32_t cur = curBitRate();
    uint32_t bw = m_bandWidth;
    if (bw <= m_maxBitRate) {
        FECStatistics* f = m_owner != nullptr ? m_owner->getFecStatistics() : nullptr;
        float ratio = f != nullptr ? f->getResendAndFECFlowRatio(10) : 0.0f;
        uint32_t share = static_cast<uint32_t>(ratio * bw);
        bw = share >= bw ? bw / 2 : bw - share;
    }
    uint32_t next = clamp(bw);
    if (next != cur) Logger::m_instance.logger(2, "%s %u change bitRate to %ukbs", kTag, appId(), next / 1000);
    if (m_owner != nullptr) m_owner->switchCodeRate(next);
}

void BandWidthEstimator::allocateAvailableBandWidth(uint32_t now) {
    if (!fourSecondCycle(now) || m_bandWidth == 0) return;
    float ratio = getResendAndFecRation(m_bandWidth);
    uint32_t avail = static_cast<uint32_t>((1 - ratio) * m_bandWidth);
    m_upMaxBitRate = avail;
    uint32_t next = clamp(avail);
    if (next != curBitRate())
        Logger::m_instance.logger(
            2, "%s %u switch bitRate to newBitRate %u kbps, bandWidth %u kbps, resendAndFecRation %.4f", kTag, appId(),
            next / 1000, m_bandWidth / 1000, ratio);
    if (m_owner != nullptr) m_owner->switchCodeRate(next);
}

uint32_t BandWidthEstimator::getNextTargetBitRate(uint32_t now) {
    if (m_switchStamp == 0) {
        m_switchStamp = now;
        return 0;
    }
    uint32_t elapsed = now - m_switchStamp;
    if (elapsed < 1000 || m_bandWidth == 0) return 0;
    float ratio = getResendAndFecRation(m_bandWidth);
    uint32_t avail = static_cast<uint32_t>((1 - ratio) * m_bandWidth);
    m_upMaxBitRate = avail;
    uint32_t t = clamp(avail);
    VideoSender* sender = m_owner != nullptr ? m_owner->getVideoSender() : nullptr;
    BandWidthManager* bwm = m_owner != nullptr ? m_owner->getBandWidthManager() : nullptr;
    if (bwm != nullptr && m_owner != nullptr)
        t = std::min(t, bwm->getFullPathBandWidthEstimator()->getVideoDLEncodeBitrate(m_owner->getStreamId(),
                                                                                      m_minBitRate, m_maxBitRate, now));
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->getRSFECType() == 4 && sender != nullptr) {
        float r = sender->getResendToNormalFlowRatio();
        float f = sender->getVideoRSFECSender()->getReduceDelayRSFEC()->getFECToNormalFlowRatio();
        t = std::min(t, clamp(static_cast<uint32_t>(m_bandWidth / (f + (r + 1)))));
    }
    uint32_t cur = curBitRate();
    if (elapsed <= 5000) {
        uint32_t diff = t > cur ? t - cur : cur - t;
        if (diff <= 49999 && (cur == 0 || static_cast<uint32_t>(uint64_t{diff} * 100 / cur) < 10)) return 0;
    }
    VideoSendPolicy* policy = sender != nullptr ? sender->getVideoSendPolicy() : nullptr;
    bool canIncrease = policy == nullptr || policy->canIncreaseBitrate();
    if (t != cur)
        Logger::m_instance.logger(2,
                                  "%s %u checkCycleOnFlowCtrl switch bitRate %u to %u kbps, bandWidth %u kbps, "
                                  "resendAndFecRation %.4f bCanIncrease %u now %u lastSwitchStamp %u",
                                  kTag, appId(), cur / 1000, t / 1000, m_bandWidth / 1000, ratio, canIncrease ? 1u : 0u,
                                  now, m_switchStamp);
    m_switchStamp = now;
    return t <= cur || canIncrease ? t : 0;
}

void BandWidthEstimator::allocAvailBandWidthOnFlowCtrl(uint32_t now) {
    uint32_t t = getNextTargetBitRate(now);
    if (t == 0) return;
    bool enough = m_upMaxBitRate == 0 || m_upMaxBitRate > t * 1.2;
    if (enough != m_bandWidthEnough) {
        Logger::m_instance.logger(2, "%s videoUpload Bw enough:%d -> %d, upMaxBitRate:%u curBitRate:%u * 1.2", kTag,
                                  m_bandWidthEnough ? 1 : 0, enough ? 1 : 0, m_upMaxBitRate, t);
        m_bandWidthEnough = enough;
    }
    if (m_owner != nullptr) m_owner->switchCodeRate(t);
}
