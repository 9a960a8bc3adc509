#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"

#include <algorithm>
#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpPacket.h"

using video_uplink::isAfter;

void VideoUpLossRateCalctor::resetVideoUpLossRateCalctor() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    std::memset(static_cast<void*>(m_ring), 0, sizeof(m_ring));
    m_lossRate = 0;
    m_maxSendSeq = 0;
    m_maxPreparedSeq = 0;
}

void VideoUpLossRateCalctor::markRange(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp, uint32_t state) {
    m_maxPreparedSeq = std::max(m_maxPreparedSeq, lastSeq);
    // A range longer than the ring only rewrites slots; one turn is enough.
    uint32_t visited = 0;
    for (uint32_t s = firstSeq; s <= lastSeq && visited < kSlots; s += 2, ++visited) {
        m_ring[slotOf(s)] = {stamp, state};
        if (s > 0xFFFFFFFDu) break;  // the next step would wrap past lastSeq
    }
}

void VideoUpLossRateCalctor::onPacketBeforeSend(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    markRange(firstSeq, lastSeq, stamp, kPrepared);
}

void VideoUpLossRateCalctor::onDelPacketsByFlowCtrl(uint32_t firstSeq, uint32_t lastSeq, uint32_t stamp) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    markRange(firstSeq, lastSeq, stamp, kDeleted);
}

bool VideoUpLossRateCalctor::isSeqInvalid(uint32_t seq) const {
    uint32_t h = m_maxPreparedSeq;
    return h != 0 && seq < h && h - seq > 8191;
}

void VideoUpLossRateCalctor::onSendPacket(uint32_t seq, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (isSeqInvalid(seq)) return;
    m_ring[slotOf(seq)] = {now, kSent};
    m_maxSendSeq = std::max(m_maxSendSeq, seq);
}

void VideoUpLossRateCalctor::onRecvAck(uint32_t seq, uint32_t now) {
    (void)now;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (isSeqInvalid(seq)) return;
    Slot& s = m_ring[slotOf(seq)];
    if (s.stamp != 0) s.state = kAcked;
}

void VideoUpLossRateCalctor::onTimeout(uint32_t tick, uint32_t now) {
    (void)tick;
    calcUpLossRate(now);
}

void VideoUpLossRateCalctor::calcUpLossRate(uint32_t now) {
    uint32_t rto = m_sender != nullptr ? m_sender->getUplinkRTO() : 0;
    calcUpLossRateWithRto(rto, now);
}

void VideoUpLossRateCalctor::calcUpLossRateWithRto(uint32_t rto, uint32_t now) {
    uint32_t r = std::min(rto, 4000u);
    uint32_t wait = rto == 0 ? 200 : 2 * r;
    uint32_t timeout = wait + 3000;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t total = 0, unacked = 0, visited = 0;
    for (uint32_t s = m_maxSendSeq; s != 0 && visited < kSlots; s -= 2, ++visited) {
        const Slot& slot = m_ring[slotOf(s)];
        if (slot.stamp == 0) break;
        if (slot.state == kDeleted) continue;
        if (isAfter(slot.stamp + wait, now)) continue;
        if (isAfter(now, slot.stamp + timeout)) break;
        ++total;
        if (slot.state == kSent) ++unacked;
    }
    m_lossRate = total != 0 ? static_cast<uint32_t>(uint64_t{unacked} * 10000u / total) : 0;
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    if (cfg != nullptr && cfg->isOpenFlowCtrlLog())
        Logger::m_instance.logger(2,
                                  "%s [debug] total %u unack %u lossRate %u%% rto %u waitInteval %u timeoutInterval %u "
                                  "maxSendSeq %u maxEncodeSeq %u now %u",
                                  "[upFlowCtrl]", total, unacked, m_lossRate / 100, r, wait, timeout, m_maxSendSeq,
                                  m_maxPreparedSeq, now);
}
