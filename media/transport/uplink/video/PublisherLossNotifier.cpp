#include "media/transport/uplink/video/PublisherLossNotifier.h"

#include <algorithm>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUplinkSupport.h"

using video_uplink::isAfter;

void PublisherLossNotifier::push(std::deque<uint32_t>& d, uint32_t v) {
    d.push_back(v);
    if (d.size() > kHistory) d.pop_front();
}

void PublisherLossNotifier::resetPublisherLossNotifier() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_lastBroadcast = m_lastNotify = 0;
    m_broadcastTrouble = m_notifiedTrouble = false;
    m_dropSinceNotify = m_dropSinceRead = 0;
    m_lastFrameStamp = m_framesThisSecond = m_maxGapThisSecond = 0;
    m_bitRates.clear();
}

void PublisherLossNotifier::onUploadFrame(uint32_t captureStamp) {
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_framesThisSecond;
    if (m_lastFrameStamp != 0) m_maxGapThisSecond = std::max(m_maxGapThisSecond, captureStamp - m_lastFrameStamp);
    m_lastFrameStamp = captureStamp;
}

void PublisherLossNotifier::addDropFrameCnt() {
    ++m_dropSinceNotify;
    ++m_dropSinceRead;
}

void PublisherLossNotifier::updateCurEncodeBitRate(uint32_t bps) {
    std::lock_guard<std::mutex> g(m_mutex);
    push(m_bitRates, bps);
}

uint32_t PublisherLossNotifier::rgetDropFrameCnt5s() { return m_dropSinceRead.exchange(0); }

uint32_t PublisherLossNotifier::getMaxCaptureGap(uint32_t now) {
    std::lock_guard<std::mutex> g(m_mutex);
    uint32_t m = now - m_lastFrameStamp;
    for (uint32_t v : m_gaps) m = std::max(m, v);
    return m;
}

uint32_t PublisherLossNotifier::getMinFrameRate() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_frameCounts.empty()) return 0;
    return *std::min_element(m_frameCounts.begin(), m_frameCounts.end());
}

uint32_t PublisherLossNotifier::publishRate() {
    VideoSender* s = m_owner != nullptr ? m_owner->getVideoSender() : nullptr;
    if (s == nullptr) return 100;
    std::lock_guard<std::recursive_mutex> g(s->mutex());
    return s->getPublishRateCalctor()->getPublishRate();
}

void PublisherLossNotifier::onTimeout(uint32_t now) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        push(m_gaps, m_maxGapThisSecond);
        push(m_frameCounts, m_framesThisSecond);
        m_maxGapThisSecond = 0;
        m_framesThisSecond = 0;
    }
    checkSendBroadcastMsg(now);
    checkNotifyPublisherLoss(now);
}

void PublisherLossNotifier::checkSendBroadcastMsg(uint32_t now) {
    if (m_lastBroadcast == 0 || isAfter(m_lastBroadcast, now)) {
        m_lastBroadcast = now;
        m_broadcastTrouble = false;
        return;
    }
    uint32_t elapsed = now - m_lastBroadcast;
    if (m_broadcastTrouble && elapsed < 5000) return;
    bool trouble = m_dropSinceRead != 0 || publishRate() < 80;
    if (elapsed < 5000 && !trouble) return;
    m_lastBroadcast = now;
    m_broadcastTrouble = trouble;
    if (m_owner != nullptr) m_owner->sendBroadcastMsg(now);
}

void PublisherLossNotifier::checkNotifyPublisherLoss(uint32_t now) {
    if (m_lastNotify == 0 || isAfter(m_lastNotify, now)) {
        m_lastNotify = now;
        m_notifiedTrouble = false;
        return;
    }
    uint32_t elapsed = now - m_lastNotify;
    if (elapsed < 5000 && m_notifiedTrouble) return;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t min = cfg != nullptr ? cfg->getMobilePublishMinBitRate() : 300000;
    uint32_t cur = m_owner != nullptr ? m_owner->getBitRate() : 0;
    uint32_t under = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (uint32_t v : m_bitRates) under += v <= min ? 1 : 0;
    }
    uint32_t rate = publishRate();
    bool trouble = (under <= 2 && rate != 0) ? false : (m_dropSinceNotify != 0 || rate < 80);
    if (elapsed < 5000 && !trouble) return;
    if (trouble)
        Logger::m_instance.logger(2,
                                  "%s %u checkPublisherLossNotify minBitRate %u curBitRate %u underLowRateTime %u"
                                  "dropFrameCnt %u rate %u result %u",
                                  "[videoUpload]", video_uplink::appId(), min / 1000, cur / 1000, under,
                                  m_dropSinceNotify.load(), rate, 1u);
    BridgeModule* b = BridgeModule::instance();
    UserInfo* u = UserInfo::instance();
    if (NotifyEvent* n = b != nullptr ? b->notify() : nullptr)
        n->notifrIvoduQuality(3, u != nullptr ? u->getUid() : 0, 0, trouble ? 1 : 0);
    m_lastNotify = now;
    m_notifiedTrouble = trouble;
    m_dropSinceNotify = 0;
}
