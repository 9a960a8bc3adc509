#include "media/transport/statistics/AudioLossRecords.h"

#include <algorithm>

uint32_t audioSeqGap(uint32_t& last, uint32_t seq) {
    if (last == 0) {
        last = seq;
        return 0;
    }
    if (last - seq < 0x7FFFFFFFu) return 0;  // not newer
    const uint32_t d = seq - last;
    last = seq;
    if (d > 200 || d < 2) return 0;
    return d / 2 - 1;
}

void AudioContLossStatics::addContLossInfo(uint32_t seq, uint32_t lossCount, uint32_t now) {
    if (lossCount == 0) return;
    if (lossCount == 1)
        ++m_singleLossCount;
    else
        ++m_multiLossCount;
    m_lossInfos.push_back({seq, now, lossCount});
    updateContLossInfos(now);
    m_lastUpdateTime = now;
}

void AudioContLossStatics::updateContLossInfos(uint32_t now) {
    if (m_lastUpdateTime == 0) return;
    if (isBefore(now, m_lastUpdateTime, 500)) return;
    m_lastUpdateTime = now;
    while (!m_lossInfos.empty()) {
        const AudioContLossInfo& e = m_lossInfos.front();
        if (isBefore(now, e.time, m_timeWindow)) break;
        int32_t& count = e.lossCount == 1 ? m_singleLossCount : m_multiLossCount;
        count = std::max(0, count - 1);
        m_lossInfos.pop_front();
    }
}

uint32_t AudioContLossStatics::getContLoss1PacketPermillage(uint32_t now) {
    updateContLossInfos(now);
    if (m_lossInfos.size() < 2 || m_singleLossCount == 0) return 0;
    const uint32_t packets = (m_lossInfos.back().seq - m_lossInfos.front().seq) / 2;
    if (packets == 0) return 0;
    return static_cast<uint32_t>(static_cast<double>(m_singleLossCount) / packets * 1000.0);
}

void AudioContLossStatics::getAudioContLossStatus(uint32_t now, uint32_t& permille, uint32_t& multiLoss) {
    permille = getContLoss1PacketPermillage(now);
    multiLoss = static_cast<uint32_t>(m_multiLossCount);
}

void AudioRecvDelayStatics::onRecvPacket(uint32_t seq, int32_t delay, uint32_t now) {
    calcLossAudioRecvDelay(seq, delay, now);
    addToAudioRcQueue(seq, delay);
}

void AudioRecvDelayStatics::addToAudioRcQueue(uint32_t seq, int32_t delay) {
    m_recentPackets.emplace_back(seq, delay);
    if (m_recentPackets.size() > 250) m_recentPackets.pop_front();
}

void AudioRecvDelayStatics::calcLossAudioRecvDelay(uint32_t seq, int32_t delay, uint32_t now) {
    if (m_recentPackets.empty()) return;
    const uint32_t newest = m_recentPackets.back().first;
    const uint32_t oldest = m_recentPackets.front().first;
    if (seq == newest + 2) return;
    // 201 or more before the oldest or after the newest: a jump, not a
    // late packet (the distance taken on the wrapping sequence ring).
    constexpr uint32_t kFar = 0x80000000u - 202;
    if ((oldest - seq - 201 < kFar && seq != oldest) || (seq - 201 - newest < kFar && seq != newest)) return;
    const std::pair<uint32_t, int32_t>* reference = nullptr;
    for (auto it = m_recentPackets.rbegin(); it != m_recentPackets.rend(); ++it) {
        if (it->first == seq) return;  // a duplicate
        if (it->first < seq) {
            reference = &*it;
            break;
        }
    }
    if (reference == nullptr) return;
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(delay) - static_cast<uint32_t>(reference->second));
    if (static_cast<uint32_t>(d) > 10000) return;
    m_pendingMaxDelay = std::max(m_pendingMaxDelay, d);
    if (m_lastSampleTime != 0 && isBefore(now, m_lastSampleTime, 1000)) return;
    m_lastSampleTime = now;
    if (m_pendingMaxDelay != 0) {
        m_delayWindow.addSample(m_pendingMaxDelay / 10 * 10, now);
        m_pendingMaxDelay = 0;
    }
}

uint32_t AudioRecvDelayStatics::getMaxRecvDelay(uint32_t now) {
    return static_cast<uint32_t>(m_delayWindow.getMax(0, now, -1));
}
