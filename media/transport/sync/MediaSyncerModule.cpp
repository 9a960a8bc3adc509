#include "media/transport/sync/MediaSyncerModule.h"

#include <algorithm>
#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "media/transport/sync/SyncSupport.h"

using namespace syncsupport;

namespace {
constexpr const char* kTag = "[mMediaSync]";
// a is at or after b on the wrapping tick.
bool atOrAfter(uint32_t a, uint32_t b) { return a - b < 0x7FFFFFFFu; }
}  // namespace

// ---------------------------------------------------------------- audio side

void AudioSyncerModule::readAudioSyncState(uint32_t now, MediaSyncData& data, bool log) {
    getAudioSpeakerList(m_parent, data.publishers);
    if (data.publishers.empty()) return;
    data.maxPlayDelay = 0;
    data.maxTotalDelay = 0;
    VideoConfig* config = videoConfig();
    uint32_t hw = config != nullptr ? config->getAudioHardwareDelay() : 0;
    for (uint32_t uid : data.publishers) {
        AudioStatics stats(uid);
        if (!stats) continue;
        MediaDelayState& s = data.audioStates[uid];
        s.totalRtt = stats->getMultiAudioTransRtt();
        s.playDelay = stats->getMultiAudioPlayDelay();
        s.totalDelay = stats->getMultiAudioTotalDelay();
        if (s.playDelay != 0) s.playDelay += hw;
        if (s.totalDelay != 0) s.totalDelay += hw;
        data.noteRoomMaxima(uid, s);
        if (AudioHandlerRef h = getAudioStreamHandler(m_parent, uid)) {
            h->getJitterBufferInfo(s.info, now);
            s.overJitter = h->getOverFlowBuffer(now);
            data.avMinOverJitter = std::min(data.avMinOverJitter, s.overJitter);
            h->setCutBufferStatus(false);
            if (s.info.cutBufferStatus != 0) data.bCut = true;
            // The over-play of the buffer alone: what the engine already holds
            // getReadyPlayTime gives.
            uint32_t target = 0;
            s.readyPlayTime = h->getReadyPlayTime() + h->getReadyPlayInJitterBuffer(now, 0, target);
        } else {
            s.overJitter = 0;
        }
        if (log)
            Logger::m_instance.logger(2,
                                      "%s read audio sync state.(%u decodeDelta %u totalRtt:%u playDelay:%u "
                                      "totalDelay:%u overJitter:%d avMinOverJitter:%d readyPlayTime:%u)",
                                      kTag, uid, s.info.decodeDelta, s.totalRtt, s.playDelay, s.totalDelay,
                                      s.overJitter, data.avMinOverJitter, s.readyPlayTime);
    }
}

void AudioSyncerModule::onSyncAudio(MediaSyncData& data) {
    if (data.bCut) return;
    for (auto& [uid, s] : data.audioStates)
        if (s.info.decodeDelta != 0) syncupAudioSpeaker(uid, data, s);
    for (auto& [uid, m] : data.mediaStates)
        if (m.audio.info.decodeDelta != 0) syncupAudioSpeaker(uid, data, m.audio);
}

void AudioSyncerModule::syncupAudioSpeaker(uint32_t uid, const MediaSyncData& data, MediaDelayState& s) {
    s.syncAdd = 0;
    uint32_t gap;
    uint32_t sum = s.totalRtt + s.playDelay;
    if (s.totalDelay != 0 || (s.totalRtt != 0 && s.playDelay != 0 && sum != 0)) {
        uint32_t total = s.totalDelay != 0 ? s.totalDelay : sum;
        uint32_t limit = data.maxTotalDelay - static_cast<uint32_t>(data.targetDecrease);
        if (limit <= total) {
            Logger::m_instance.logger(3, "%s no need to sync total delay since max. (%u %u >= %u %u %u)", kTag, uid,
                                      total, data.maxTotalDelayUid, data.maxTotalDelay, limit);
            return;
        }
        gap = limit - total;
    } else {
        if (s.playDelay == 0) {
            Logger::m_instance.logger(2, "%s %u no delay data", kTag, uid);
            return;
        }
        if (uid == data.maxPlayDelayUid || uid == data.maxTotalDelayUid) return;
        uint32_t limit = data.maxPlayDelay - static_cast<uint32_t>(data.targetDecrease);
        if (limit <= s.playDelay) {
            Logger::m_instance.logger(3, "%s no need to sync play delay since max. (%u %u >= %u %u %u)", kTag, uid,
                                      s.playDelay, data.maxPlayDelayUid, data.maxPlayDelay, limit);
            return;
        }
        gap = limit - s.playDelay;
    }
    if (gap < 101 || gap > 20000) {
        Logger::m_instance.logger(3, "%s no need to sync play delay not in range [%u %u]. (%u %u)", kTag, 100, 20000,
                                  uid, gap);
        s.syncAdd = 0;
        return;
    }
    s.syncAdd = gap;
    smoothAudioSync(uid, s);
}

uint32_t AudioSyncerModule::smoothAudioSync(uint32_t uid, MediaDelayState& s) {
    uint32_t gap = s.syncAdd;
    if (gap == 0) return 0;
    uint32_t r = s.readyPlayTime;
    uint32_t add;
    if (r < 150)
        add = (gap > 999 || r == 0) ? std::min<uint32_t>(static_cast<uint32_t>(gap * 0.8), 1000) : 0;
    else
        add = std::min(r, gap) / 4;
    s.syncAdd = add;
    Logger::m_instance.logger(2,
                              "%s multi audio sync add. (%u totalRtt:%u playDelay:%u totalDelay:%u "
                              "readyPlayDelay:%u) + %u",
                              kTag, uid, s.totalRtt, s.playDelay, s.totalDelay, r, add);
    s.info.decodeDelta += add;
    return add;
}

void AudioSyncerModule::onActionAudioSync(MediaSyncData& data, bool multi, uint32_t now) {
    onActionAudioVideos(data, now);
    if (multi) onActionAudios(data, now);
}

void AudioSyncerModule::onActionAudioVideos(MediaSyncData& data, uint32_t now) {
    for (auto& [uid, m] : data.mediaStates) actionSyncupAudio(m.audio, uid, now, false);
}

void AudioSyncerModule::onActionAudios(MediaSyncData& data, uint32_t now) {
    for (auto& [uid, s] : data.audioStates) actionSyncupAudio(s, uid, now, true);
}

void AudioSyncerModule::actionSyncupAudio(MediaDelayState& s, uint32_t uid, uint32_t now, bool pure) {
    AudioHandlerRef h = getAudioStreamHandler(m_parent, uid);
    if (h == nullptr) return;
    JitterBufferInfo cur;
    h->getJitterBufferInfo(cur, now);
    if (cur.decodeDelta == 0 || cur.inFastAccess != 0) return;
    uint32_t target = s.info.decodeDelta;
    int32_t diff = static_cast<int32_t>(cur.decodeDelta - target);
    if (diff != 0) {
        h->changeDecodeDelta(target, s.firstSync);
        uint32_t stamp = h->getFristNormalCaptureStamp();
        if (stamp != 0xFFFFFFFFu && diff < 0 && s.firstSync)
            h->resetAudioRenderDelta(stamp);
        else if (diff > 0)
            h->setAudioAccelerate(now, true, true, diff);
    }
    h->setPartnerJitterBuffer(s.partnerInfo);
    Logger::m_instance.logger(2, "%s %u %s audio sync state (%u->%u = %d externalJitter:%d).", kTag, uid,
                              pure ? "pure" : "multi", cur.decodeDelta, target, -diff, h->getExternalJitter());
}

void AudioSyncerModule::readAudioPublishers(std::set<uint32_t>& out) { getAudioSpeakerList(m_parent, out); }

void AudioSyncerModule::getAudioMinCutOver(int32_t& minCutOver) {
    std::set<uint32_t> speakers;
    getAudioSpeakerList(m_parent, speakers);
    for (uint32_t uid : speakers) {
        AudioHandlerRef h = getAudioStreamHandler(m_parent, uid);
        if (h == nullptr) return;
        minCutOver = std::min(minCutOver, static_cast<int32_t>(h->getRundantBufferTime()));
    }
}

void AudioSyncerModule::onCutAudios(uint32_t minCutOver, uint32_t now) {
    std::set<uint32_t> speakers;
    getAudioSpeakerList(m_parent, speakers);
    for (uint32_t uid : speakers) {
        AudioHandlerRef h = getAudioStreamHandler(m_parent, uid);
        if (h == nullptr) return;
        if (h->getSyncVideoStreamId() != 0) continue;
        h->cutdownJitterBufferTime(minCutOver, now);
        h->setCutBufferStatus(true);
        if (AudioStatics stats(uid); stats) stats->resetMultiSyncDelay();
    }
}

// ---------------------------------------------------------------- the module

MediaSyncerModule::MediaSyncerModule(IPlayModuleParent* parent)
    : m_parent(parent),
      m_audioSyncer(std::make_unique<AudioSyncerModule>(this)),
      m_videoSyncer(std::make_unique<VideoSyncerModule>(this)),
      m_lowLatencyManager(std::make_unique<LowLatencySyncManager>(this)) {}

IAudioDownlink* MediaSyncerModule::audioPlayModudle() { return m_parent != nullptr ? m_parent->audioPlay() : nullptr; }

IVideoDownlink* MediaSyncerModule::videoPlayModudle() { return m_parent != nullptr ? m_parent->videoPlay() : nullptr; }

MediaSyncerModule::~MediaSyncerModule() {
    m_lowLatencyManager.reset();
    m_videoSyncer.reset();
    m_audioSyncer.reset();
    m_syncData.clear();
}

void MediaSyncerModule::onTimeout(uint32_t count, uint32_t now) {
    // Low-latency mode runs its own scheme.
    if (isEnableLowLatency()) {
        m_lowLatencyManager->onTimeout(count, now);
        return;
    }
    onMultiMediaSync(now);
}

void MediaSyncerModule::resetMediaSyncer() {
    m_lastMultiSyncStamp = 0;
    m_cutDownStamp = 0;
    m_syncData.clear();
    m_lowLatencyManager->reset();
}

bool MediaSyncerModule::isMultiSyncTime(uint32_t now) {
    if (m_lastMultiSyncStamp == 0) {
        m_lastMultiSyncStamp = now;
        return false;
    }
    if (!atOrAfter(now, m_lastMultiSyncStamp + kCycle)) return false;
    m_lastMultiSyncStamp = now;
    return true;
}

void MediaSyncerModule::onMultiMediaSync(uint32_t now) {
    if (m_lastMultiSyncStamp == 0) {
        m_lastMultiSyncStamp = now;
        onReadAudioVideoState(now, false);
        return;
    }
    if (!atOrAfter(now, m_lastMultiSyncStamp + kCycle)) {
        onReadAudioVideoState(now, false);
        return;
    }
    m_lastMultiSyncStamp = now;
    onCutAudioVideos(now);
    onReadAudioVideoState(now, true);
    onSyncAudioVideo(now);
    onCheckOverNetJitter();
    onActionAudioVideoSync(now);
}

void MediaSyncerModule::onSyncAudioVideo(uint32_t now) {
    AudioProxyConfig* config = audioProxyConfig();
    bool multi = config != nullptr && config->isConfigEnableMultiSync();
    if (multi) m_audioSyncer->onSyncAudio(m_syncData);
    m_videoSyncer->onSyncAudioVideo(m_syncData, multi, now);
}

void MediaSyncerModule::onActionAudioVideoSync(uint32_t now) {
    AudioProxyConfig* config = audioProxyConfig();
    bool multi = config != nullptr && config->isConfigEnableMultiSync();
    m_audioSyncer->onActionAudioSync(m_syncData, multi, now);
    m_videoSyncer->onActionVideoSync(m_syncData, multi, now);
    showMediaSyncState(multi);
}

void MediaSyncerModule::showMediaSyncState(bool multi) const {
    const MediaSyncData& d = m_syncData;
    Logger::m_instance.logger(2,
                              "%s multi media sync state.(switch %hhu bCut %hhu avMinOverJitter %d maxPlayDelay %u:%u "
                              "maxTotalDelay %u:%u)",
                              kTag, static_cast<unsigned char>(multi), static_cast<unsigned char>(d.bCut),
                              d.avMinOverJitter, d.maxPlayDelayUid, d.maxPlayDelay, d.maxTotalDelayUid,
                              d.maxTotalDelay);
    // A space flag means nothing to an unsigned conversion: the widths alone
    // give the aligned columns.
    auto maxp = [&](uint32_t uid) { return uid == d.maxPlayDelayUid ? " (maxp)" : ""; };
    auto maxt = [&](uint32_t uid) { return uid == d.maxTotalDelayUid ? "(maxt)" : ""; };
    for (const auto& [uid, a] : d.audioStates) {
        if (a.info.decodeDelta == 0) continue;
        Logger::m_instance.logger(2,
                                  "%s %u multi media sync result. (audio totalRtt:%4u + playDelay:%4u = %4u "
                                  "totalDelay:%4u readyPlayTime:%4u,%u) (over %d) + (add %u)%s%s",
                                  kTag, uid, a.totalRtt, a.playDelay, a.totalRtt + a.playDelay, a.totalDelay,
                                  a.readyPlayTime, a.info.decodeDelta - a.syncAdd, a.overJitter, a.syncAdd, maxp(uid),
                                  maxt(uid));
    }
    for (const auto& [uid, m] : d.mediaStates) {
        const MediaDelayState& a = m.audio;
        if (a.info.decodeDelta == 0) continue;
        for (const MediaDelayState& v : m.videos)
            Logger::m_instance.logger(
                2,
                "%s %u multi media sync result. (audio totalRtt:%4u + playDelay:%4u = %4u totalDelay:%4u "
                "readyPlayTime:%4u) (video totalRtt:%4u + playDelay:%4u = %4u totalDelay:%4u) (%u,%u streamId "
                "%llu) (over %d,%d) + (add %u,%u)%s%s",
                kTag, uid, a.totalRtt, a.playDelay, a.totalRtt + a.playDelay, a.totalDelay, a.readyPlayTime, v.totalRtt,
                v.playDelay, v.totalRtt + v.playDelay, v.totalDelay, a.info.decodeDelta - a.syncAdd,
                v.info.decodeDelta - v.syncAdd, static_cast<unsigned long long>(v.streamId), a.overJitter, v.overJitter,
                a.syncAdd, v.syncAdd, maxp(uid), maxt(uid));
    }
    for (const auto& [uid, vs] : d.videoStates)
        for (const MediaDelayState& v : vs.videos)
            Logger::m_instance.logger(2,
                                      "%s %u multi media sync result. (video totalRtt:%u + palyDelay:%u = %u "
                                      "totalDelay:%u decodeDelta:%u streamId %llu) (over %d) + (add %u)%s%s",
                                      kTag, uid, v.totalRtt, v.playDelay, v.totalRtt + v.playDelay, v.totalDelay,
                                      v.info.decodeDelta, static_cast<unsigned long long>(v.streamId), v.overJitter,
                                      v.syncAdd, maxp(uid), maxt(uid));
}

void MediaSyncerModule::onReadAudioVideoState(uint32_t now, bool log) {
    m_syncData.clear();
    m_audioSyncer->readAudioSyncState(now, m_syncData, log);
    m_videoSyncer->readVideoSyncState(now, m_syncData, log);
    VideoProxyConfig* config = videoProxyConfig();
    if (config == nullptr || !config->isDisableMultiAvSyncTargetDecrease()) tryCalcTargetDecrease();
}

void MediaSyncerModule::tryCalcTargetDecrease() {
    int32_t threshold = getAVSyncOverMinJitter();
    m_syncData.targetDecrease = m_syncData.avMinOverJitter > threshold ? m_syncData.avMinOverJitter - threshold : 0;
}

void MediaSyncerModule::onCutAudioVideos(uint32_t now) {
    VideoProxyConfig* config = videoProxyConfig();
    if (config == nullptr || !config->isEnableAvSyncCutdown() || m_videoSyncer->hasStreamNotInFastHighQualityMode())
        return;
    std::set<uint32_t> publishers;
    m_audioSyncer->readAudioPublishers(publishers);
    m_videoSyncer->readVideoPublishers(publishers);
    if (publishers.size() >= 2 && config->isDisableMultiAvSyncCutdown()) return;
    int32_t minCutOver = 0x7FFFFFFF;
    m_audioSyncer->getAudioMinCutOver(minCutOver);
    m_videoSyncer->getVideoMinCutOver(minCutOver, now);
    if (minCutOver == 0x7FFFFFFF || minCutOver < getAVSyncOverMinJitter()) {
        m_cutDownStamp = 0;
        return;
    }
    if (m_cutDownStamp == 0) {
        m_cutDownStamp = now;
        return;
    }
    if (!atOrAfter(now, m_cutDownStamp + config->getAVSyncCutDownInterv())) return;
    Logger::m_instance.logger(2, "%s onCutAudioVideos minCutOver %d", kTag, minCutOver);
    if (!m_videoSyncer->onCutAudioVideos(static_cast<uint32_t>(minCutOver), now)) return;
    m_audioSyncer->onCutAudios(static_cast<uint32_t>(minCutOver), now);
    m_cutDownStamp = 0;
}

void MediaSyncerModule::onCheckOverNetJitter() {
    AudioProxyConfig* config = audioProxyConfig();
    if (config == nullptr || !config->isAccelerateMode()) return;
    int32_t threshold = getAVSyncOverMinJitter(), accMin = config->getAccMinOverJitter(),
            step = config->getAccDecreseOverJitterStep();
    int32_t minOver = m_syncData.avMinOverJitter;
    Logger::m_instance.logger(2,
                              "%s onCheckOverNetJitter avMinOverJitter %d, kAccMinOverJitter %d, kAccDecreaseStep %d, "
                              "syncDecreaseThreshold %d",
                              kTag, minOver, accMin, step, threshold);
    if (accMin == -1 || step == -1 || minOver < accMin || static_cast<int64_t>(minOver) - accMin < step ||
        minOver > threshold)
        return;
    uint32_t dec = static_cast<uint32_t>(step);
    auto lower = [dec](MediaDelayState& s, bool video) {
        if (s.info.decodeDelta == 0 || (video && s.info.inFastAccess != 0)) return;
        s.info.decodeDelta -= dec;
    };
    for (auto& [uid, s] : m_syncData.audioStates) lower(s, false);
    for (auto& [uid, v] : m_syncData.videoStates)
        for (MediaDelayState& s : v.videos) lower(s, true);
    for (auto& [uid, m] : m_syncData.mediaStates) {
        if (m.videos.empty()) {
            Logger::m_instance.logger(4, "%s meet exception no video sync %u.", kTag, uid);
            continue;
        }
        lower(m.audio, false);
        for (MediaDelayState& s : m.videos) lower(s, true);
    }
}
