#include "media/transport/sync/LowLatencySync.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/sync/SyncSupport.h"

using namespace syncsupport;

namespace {
constexpr const char* kTag = "[lowlatencysync]";
// By sync level - 1.
constexpr uint32_t kLossThreshold[3] = {50, 10, 1};
constexpr uint32_t kMaxJitterThreshold[3] = {600, 1200, 2500};
constexpr uint32_t kJitterDeltaPercent[3] = {10, 60, 100};
constexpr uint32_t kNetJitterPercent[3] = {60, 90, 100};

bool seqAfter(uint32_t a, uint32_t b) { return a != b && a - b < 0x7FFFFFFFu; }
}  // namespace

// ---------------------------------------------------------------- syncer

void LowLatencySyncer::impose(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio) {
    video->updateSyncTargetJitter(now, m_syncTargetJitter);
    audio->updateAudioSyncTargetJitter(now, m_syncTargetJitter);
}

uint32_t LowLatencySyncer::level() const {
    AudioProxyConfig* config = audioProxyConfig();
    return config != nullptr ? config->getLowLatencySyncLevel() : 0;
}

void LowLatencySyncer::recvVideoPacket(uint32_t, uint32_t seq, bool resent) {
    if (m_lastSeq != 0 && (seqAfter(seq, m_lastSeq + 1000) || seqAfter(m_lastSeq, seq + 1000))) {
        m_lastSeq = seq;
        m_recvCount = 0;
        m_firstSeq = 0;
        return;
    }
    if (m_firstSeq == 0) m_firstSeq = seq;
    if (m_lastSeq == 0 || seqAfter(seq, m_lastSeq)) m_lastSeq = seq;
    if (!resent) ++m_recvCount;
}

void LowLatencySyncer::innerCalcDownlinkLossRate() {
    if (m_firstSeq == 0 || m_recvCount < 10) return;
    uint32_t expected = (m_lastSeq - m_firstSeq) / 2;
    if (expected == 0) return;
    uint32_t recv = std::min(m_recvCount, expected);
    uint32_t rate = static_cast<uint32_t>(static_cast<uint64_t>(expected - recv) * 100 / expected);
    m_lossSum += rate;
    ++m_lossCount;
    m_maxLoss = std::max(m_maxLoss, rate);
    uint32_t avg = averageLossRate();
    if (m_lossCount >= 4) {
        m_lossSum = avg;
        m_lossCount = 1;
        m_maxLoss = avg;
    }
    Logger::m_instance.logger(2, "%s calc downlink video pkt loss rate %u%%, maxLossRate %u%%, recv %u/%u", kTag, rate,
                              m_maxLoss, recv, expected);
    m_firstSeq = m_lastSeq;
    m_recvCount = 0;
}

void LowLatencySyncer::onTimeout(uint32_t count, uint32_t now) {
    if (!isEnableLowLatency()) return;
    IMediaSyncerModuleParent* p = m_manager->parent();
    VideoHandlerRef video = getStreamHandler(p, m_streamId);
    if (video == nullptr) return;
    AudioHandlerRef audio = getAudioStreamHandler(p, static_cast<uint32_t>(m_streamId >> 32));
    if (audio == nullptr) return;
    uint32_t lv = level();
    if (lv >= 1 && lv <= 3) {
        if (count % 4 == 0) innerCalcDownlinkLossRate();
        if (averageLossRate() >= 5)
            updateByLossRate(now, video.get(), audio.get(), lv);
        else
            updateByNetJitter(now, video.get(), audio.get(), lv);
        return;
    }
    if (lv == 0 && m_syncTargetJitter != 0) {
        m_syncTargetJitter = 0;
        video->updateSyncTargetJitter(now, 0);
        audio->updateAudioSyncTargetJitter(now, 0);
    }
}

void LowLatencySyncer::checkUpdateSyncTargetJitterByNetJitter(uint32_t now, IVideoStreamHandler* video,
                                                              IAudioStreamHandler* audio) {
    const uint32_t lv = level();
    if (lv >= 1 && lv <= 3) updateByNetJitter(now, video, audio, lv);
}

void LowLatencySyncer::updateByNetJitter(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio,
                                         uint32_t lv) {
    const uint32_t i = lv - 1;
    uint32_t net = video->getMaxNetTargetJitter(now);
    uint32_t cur = m_syncTargetJitter;
    uint32_t target = 0, decrease = 0;
    if (cur < net) {
        target = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(net) * kNetJitterPercent[i] / 100, kMaxJitterThreshold[i]));
        if (target > cur) m_syncTargetJitter = cur + (target - cur) / 8;
    } else {
        decrease = (cur - net) / 16;
        m_syncTargetJitter = decrease == 0 ? net : cur - decrease;
    }
    impose(now, video, audio);
    Logger::m_instance.logger(2,
                              "%s %u lowLatencyLevel %u, maxTargetJitterThreshold %u, netJitterPercent %u, lossRate "
                              "%u%%, decreaseJitter %u, netTargetJitter %u, syncTargetJitter %u, m_syncTargetJitter "
                              "%u, now %u",
                              kTag, static_cast<uint32_t>(m_streamId >> 32), i + 1, kMaxJitterThreshold[i],
                              kNetJitterPercent[i], averageLossRate(), decrease, net, target, m_syncTargetJitter, now);
}

void LowLatencySyncer::checkUpdateSyncTargetJitterByLossRate(uint32_t now, IVideoStreamHandler* video,
                                                             IAudioStreamHandler* audio) {
    const uint32_t lv = level();
    if (lv >= 1 && lv <= 3) updateByLossRate(now, video, audio, lv);
}

void LowLatencySyncer::updateByLossRate(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio,
                                        uint32_t lv) {
    IMediaSyncerModuleParent* p = m_manager->parent();
    const uint32_t i = lv - 1;
    uint32_t loss = averageLossRate();
    uint32_t rto = getDownlinkRTO();
    uint32_t packets = 20 * getVideoPacketNum(p);
    uint32_t times = VideoCalculate::calculateResendTimesWithLossRate(packets, loss, kLossThreshold[i]);
    uint32_t jitter =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(rto) * times, kMaxJitterThreshold[i]));
    uint32_t net = video->getMaxNetTargetJitter(now);
    if (net > jitter)
        jitter = static_cast<uint32_t>(std::min<uint64_t>(
            jitter + static_cast<uint64_t>(net - jitter) * kJitterDeltaPercent[i] / 100, kMaxJitterThreshold[i]));
    m_syncTargetJitter = static_cast<uint32_t>((jitter + 3ull * m_syncTargetJitter) / 4);
    impose(now, video, audio);
    Logger::m_instance.logger(2,
                              "%s %u lowLatencyLevel %u, maxTargetJitterThreshold %u, LossThreshold %u in 1000, "
                              "jitterDeltaPercent %u, downlinkRto %u, videoPacketNum %u, downlinkLossRate %u%%, "
                              "resendTimes %u, syncTargetJitter %u, netTargetJitter %u, m_syncTargetJitter %u, now %u",
                              kTag, static_cast<uint32_t>(m_streamId >> 32), i + 1, kMaxJitterThreshold[i],
                              kLossThreshold[i], kJitterDeltaPercent[i], rto, packets, loss, times, jitter, net,
                              m_syncTargetJitter, now);
}

void LowLatencySyncer::reset() {
    m_syncTargetJitter = m_recvCount = m_firstSeq = m_lastSeq = 0;
    m_lossSum = 0;
    m_lossCount = m_maxLoss = 0;
}

// ---------------------------------------------------------------- manager

void LowLatencySyncManager::onTimeout(uint32_t count, uint32_t now) {
    for (auto& [id, syncer] : m_syncers) syncer->onTimeout(count, now);
}

void LowLatencySyncManager::onVideoStreamChange(const std::set<uint64_t>& ids, bool added) {
    for (uint64_t id : ids) {
        if (added)
            createSyncer(id);
        else
            removeSyncer(id);
    }
}

void LowLatencySyncManager::createSyncer(uint64_t streamId) {
    if (m_syncers.count(streamId) != 0) return;
    m_syncers[streamId] = std::make_unique<LowLatencySyncer>(this, streamId);
}

void LowLatencySyncManager::onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent) {
    if (LowLatencySyncer* s = getSyncer(streamId)) s->recvVideoPacket(now, seq, resent);
}

LowLatencySyncer* LowLatencySyncManager::getSyncer(uint64_t streamId) {
    auto it = m_syncers.find(streamId);
    return it == m_syncers.end() ? nullptr : it->second.get();
}
