#include "media/transport/statistics/VideoLinkQualityImp.h"

#include "media/transport/common/tools/StreamRater.h"
#include "media/transport/common/tools/VideoCalculate.h"

namespace {
constexpr uint32_t kMaxRttSample = 600000;
}  // namespace

void VideoLinkQualityImp::updateRtt(uint32_t rtt) {
    if (rtt > kMaxRttSample) return;
    Lock l(m_lock);
    m_rtt = m_rtt == 0 ? rtt : (rtt + 7u * m_rtt) >> 3;
}

// Appends the cycle, then drops the oldest ones more than 10 s older than
// it. A front cycle later than the new one (the clock went back) stops the
// eviction.
void VideoLinkQualityImp::addLossInfo(std::deque<CycleLossRate>& window, uint32_t& sentTotal, uint32_t& lostTotal,
                                      const CycleLossRate& cycle) {
    window.push_back(cycle);
    sentTotal += cycle.sent();
    lostTotal += cycle.lost();
    const uint32_t t1 = cycle.cycleTime();
    while (!window.empty()) {
        const uint32_t t0 = window.front().cycleTime();
        if (t1 - t0 <= kCycleWindowMs) break;
        if (t0 != t1 && t0 - t1 < 0x7FFFFFFFu) break;
        sentTotal -= window.front().sent();
        lostTotal -= window.front().lost();
        window.pop_front();
    }
}

void VideoLinkQualityImp::updateUplinkLossInfo(uint32_t sent, uint32_t lost, uint32_t time) {
    Lock l(m_lock);
    addLossInfo(m_uplinkCycles, m_uplinkSent, m_uplinkLost, CycleLossRate(sent, lost, time));
}

void VideoLinkQualityImp::updateDownlinkLossInfo(uint32_t sent, uint32_t lost, uint32_t time) {
    Lock l(m_lock);
    addLossInfo(m_downlinkCycles, m_downlinkSent, m_downlinkLost, CycleLossRate(sent, lost, time));
}

void VideoLinkQualityImp::addUplinkLossInfo(uint32_t sent, uint32_t received, uint32_t rtt) {
    Lock l(m_lock);
    pushUplinkLossInfoToQueue(sent, received);
    calcLinkScore(sent, rtt);
}

void VideoLinkQualityImp::pushUplinkLossInfoToQueue(uint32_t sent, uint32_t received) {
    Lock l(m_lock);
    m_receiveCounts.emplace_back(sent, received);
    if (m_receiveCounts.size() > kMaxReceiveCounts) m_receiveCounts.pop_front();
}

void VideoLinkQualityImp::pushScore(uint32_t score) {
    m_linkScores.push_back(score);
    if (m_linkScores.size() > kMaxLinkScores) m_linkScores.pop_front();
}

void VideoLinkQualityImp::pushLinkScoreToQueue(uint32_t a, uint32_t sent, uint32_t received) {
    Lock l(m_lock);
    pushScore(StreamRater::calcScore(a, sent, received));
}

// About one score per 200 confirmed uplink packets. Without an RTT or a
// read-back the packets stay pending, so the next sample tries again.
void VideoLinkQualityImp::calcLinkScore(uint32_t sent, uint32_t rtt) {
    m_pendingSent += sent;
    if (m_pendingSent < kScorePackets) return;
    uint32_t s = 0;
    uint32_t r = 0;
    getUplinkLossInfo(kScorePackets, s, r);
    if (rtt == 0 || s == 0) return;
    pushScore(StreamRater::calcScore(rtt + 10000u, s, r));
    m_pendingSent = 0;
}

uint32_t VideoLinkQualityImp::getRtt() {
    Lock l(m_lock);
    return m_rtt;
}

uint32_t VideoLinkQualityImp::getDownlinkSent() {
    Lock l(m_lock);
    return m_downlinkSent;
}

uint32_t VideoLinkQualityImp::getUplinkSent() {
    Lock l(m_lock);
    return m_uplinkSent;
}

uint32_t VideoLinkQualityImp::getDownlinkRecv() {
    Lock l(m_lock);
    return m_downlinkSent - m_downlinkLost;
}

uint32_t VideoLinkQualityImp::getUplinkRecv() {
    Lock l(m_lock);
    return m_uplinkSent - m_uplinkLost;
}

void VideoLinkQualityImp::getDownLinkLossInfo(uint32_t& sent, uint32_t& lost) {
    Lock l(m_lock);
    sent = m_downlinkSent;
    lost = m_downlinkLost;
}

// Above 30 % over at least 80 packets; the products are taken wide.
bool VideoLinkQualityImp::isHighDownlinkLossRate() {
    Lock l(m_lock);
    return m_downlinkSent >= kMinSentForResend &&
           static_cast<uint64_t>(m_downlinkLost) * 1000u > static_cast<uint64_t>(m_downlinkSent) * 300u;
}

uint32_t VideoLinkQualityImp::uplinkRounds(uint32_t packets, uint32_t& counter) {
    if (m_uplinkSent < kMinSentForResend) return 0;
    return VideoCalculate::calculateResendTimes(packets, m_uplinkSent, m_uplinkLost, counter);
}

uint32_t VideoLinkQualityImp::getResendTimes(uint32_t packets) {
    Lock l(m_lock);
    uint32_t counter = 0;
    uint32_t down = 0;
    if (m_downlinkSent >= kMinSentForResend)
        down = VideoCalculate::calculateResendTimes(packets, m_downlinkSent, m_downlinkLost, counter);
    return down + uplinkRounds(packets, counter);
}

uint32_t VideoLinkQualityImp::getUplinkResendTimes(uint32_t packets) {
    Lock l(m_lock);
    uint32_t counter = 0;
    return uplinkRounds(packets, counter);
}

uint32_t VideoLinkQualityImp::getResendPacketCnt(uint32_t packets) {
    Lock l(m_lock);
    uint32_t counter = 0;
    uplinkRounds(packets, counter);
    return counter;
}

// The newest receive counts that together cover at least minSent packets;
// both 0 when the whole queue covers fewer.
void VideoLinkQualityImp::getUplinkLossInfo(uint32_t minSent, uint32_t& sent, uint32_t& received) {
    sent = 0;
    received = 0;
    {
        Lock l(m_lock);
        for (auto it = m_receiveCounts.rbegin(); it != m_receiveCounts.rend(); ++it) {
            if (sent >= minSent) break;
            sent += it->first;
            received += it->second;
        }
    }
    if (sent < minSent) {
        sent = 0;
        received = 0;
    } else if (received > sent) {
        received = sent;
    }
}

double VideoLinkQualityImp::getUplinkLossRate(uint32_t minSent) {
    uint32_t s = 0;
    uint32_t r = 0;
    getUplinkLossInfo(minSent, s, r);
    if (s == 0) return 0.0;
    return static_cast<double>(s - r) / static_cast<double>(s);
}

bool VideoLinkQualityImp::isLinkScoreTooBad(uint32_t count, uint32_t threshold) {
    Lock l(m_lock);
    if (m_linkScores.empty() || count == 0) return false;
    uint32_t looked = 0;
    for (auto it = m_linkScores.rbegin(); it != m_linkScores.rend() && looked < count; ++it, ++looked)
        if (*it >= threshold) return true;
    return false;
}

void VideoLinkQualityImp::reset() {
    Lock l(m_lock);
    m_uplinkCycles.clear();
    m_downlinkCycles.clear();
    m_receiveCounts.clear();
    m_linkScores.clear();
    m_downlinkSent = m_downlinkLost = m_uplinkSent = m_uplinkLost = 0;
    m_rtt = 0;
    m_pendingSent = 0;
}

size_t VideoLinkQualityImp::receiveCountSize() {
    Lock l(m_lock);
    return m_receiveCounts.size();
}

size_t VideoLinkQualityImp::linkScoreSize() {
    Lock l(m_lock);
    return m_linkScores.size();
}

uint32_t VideoLinkQualityImp::pendingSent() {
    Lock l(m_lock);
    return m_pendingSent;
}
