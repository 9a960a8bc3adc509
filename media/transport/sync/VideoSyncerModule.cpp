#include "media/transport/sync/VideoSyncerModule.h"

#include <algorithm>
#include <map>

#include "media/transport/common/log/Logger.h"
#include "media/transport/sync/SyncSupport.h"

using namespace syncsupport;

namespace {
constexpr const char* kTag = "[mMediaSync]";
constexpr const char* kAvTag = "[avSync]";
uint32_t uidOf(uint64_t streamId) { return static_cast<uint32_t>(streamId >> 32); }
// Decode deltas are offsets between the sender's capture clock and our tick,
// so any u32 value is possible: a pair may straddle the wrap and is ordered
// by its difference, not by its plain values.
bool above(uint32_t a, uint32_t b) { return static_cast<uint32_t>(a - b) - 1u < 0x7FFFFFFEu; }
}  // namespace

void VideoSyncerModule::readVideoSyncState(uint32_t now, MediaSyncData& data, bool log) {
    std::map<uint64_t, VideoHandlerRef> handlers;
    getStreamHandlers(m_parent, handlers);
    readVideoStates(now, data, log, handlers);
}

void VideoSyncerModule::readVideoStates(uint32_t now, MediaSyncData& data, bool log,
                                        const std::map<uint64_t, VideoHandlerRef>& handlers) {
    IVideoDownlinkStats* stats = videoStatics();
    for (auto& [streamId, h] : handlers) {
        uint32_t uid = h->getSpeakerUid();
        data.publishers.insert(uid);
        if (stats == nullptr || !stats->hasDLStatics(streamId)) continue;
        MediaDelayState v;
        v.totalRtt = stats->getMultiVideoTransDelay(streamId);
        v.playDelay = stats->getMultiVideoPlayDelay(streamId);
        v.totalDelay = stats->getMultiVideoTotalDelay(streamId);
        v.streamId = streamId;
        data.noteRoomMaxima(uid, v);
        v.overJitter = h->getOverFlowBuffer(now);
        data.avMinOverJitter = std::min(data.avMinOverJitter, v.overJitter);
        h->getJitterBufferInfo(v.info, now);
        h->setCutBufferStatus(false);
        if (v.info.cutBufferStatus != 0) data.bCut = true;
        if (log)
            Logger::m_instance.logger(2,
                                      "%s read video sync state.(%u decodeDelta %u totalRtt:%u playDelay:%u "
                                      "totalDelay:%u overJitter:%d avMinOverJitter:%d streamId %llu)",
                                      kTag, uid, v.info.decodeDelta, v.totalRtt, v.playDelay, v.totalDelay,
                                      v.overJitter, data.avMinOverJitter, static_cast<unsigned long long>(streamId));
        // A publisher's audio moves with its first video stream in id order.
        auto audio = data.audioStates.find(uid);
        if (audio != data.audioStates.end()) {
            MediaSyncState& m = data.mediaStates[uid];
            m.audio = audio->second;
            data.audioStates.erase(audio);
            m.videos.push_back(v);
            notePublisherMaxima(m, m.maxVideoPlayDelay, m.maxVideoTotalDelay, v);
            continue;
        }
        VideoSyncState& s = data.videoStates[uid];
        s.videos.push_back(v);
        notePublisherMaxima(s, s.maxPlayDelay, s.maxTotalDelay, v);
    }
}

void VideoSyncerModule::readVideoPublishers(std::set<uint32_t>& out) {
    std::map<uint64_t, VideoHandlerRef> handlers;
    getStreamHandlers(m_parent, handlers);
    for (auto& entry : handlers) out.insert(uidOf(entry.first));
}

void VideoSyncerModule::onSyncAudioVideo(MediaSyncData& data, bool multi, uint32_t now) {
    if (multi) onSyncMultiVideoes(data, now);
    onSyncAudioVideos(data, multi, now);
}

void VideoSyncerModule::onSyncMultiVideoes(MediaSyncData& data, uint32_t now) {
    if (data.bCut) return;
    int32_t minOver = data.avMinOverJitter;
    for (auto& [uid, m] : data.mediaStates) {
        bool isMaxUid = uid == data.maxPlayDelayUid || uid == data.maxTotalDelayUid;
        for (MediaDelayState& v : m.videos) {
            bool isMaxStream = v.streamId == m.maxPlayStreamId || v.streamId == m.maxTotalStreamId;
            syncupMultiVideo(v, minOver, data, isMaxUid, isMaxStream, false, now);
        }
    }
    for (auto& [uid, s] : data.videoStates) {
        bool isMaxUid = uid == data.maxPlayDelayUid || uid == data.maxTotalDelayUid;
        for (MediaDelayState& v : s.videos) {
            bool isMaxStream = v.streamId == s.maxPlayStreamId || v.streamId == s.maxTotalStreamId;
            syncupMultiVideo(v, minOver, data, isMaxUid, isMaxStream, isMaxUid && isMaxStream, now);
        }
    }
}

void VideoSyncerModule::syncupMultiVideo(MediaDelayState& v, int32_t minOver, const MediaSyncData& data, bool isMaxUid,
                                         bool isMaxStream, bool pureMax, uint32_t now) {
    if (!v.hasDelayData()) {
        Logger::m_instance.logger(2, "%s %llu no delay data", kTag, static_cast<unsigned long long>(v.streamId));
        return;
    }
    VideoHandlerRef h = getStreamHandler(m_parent, v.streamId);
    if (h == nullptr) return;
    JitterBufferInfo cur;
    h->getJitterBufferInfo(cur, now);
    if (cur.decodeDelta == 0 || cur.inFastAccess != 0) return;
    if (pureMax) decPureVideoOverJitter(v.streamId, h.get(), minOver, now, cur);
    if (!(isMaxUid && isMaxStream)) smoothVideoSync(v, data.maxPlayDelay, data.maxTotalDelay, data.targetDecrease, cur);
    v.info = cur;
    v.partnerInfo = cur;
}

uint32_t VideoSyncerModule::decPureVideoOverJitter(uint64_t streamId, IVideoStreamHandler* h, int32_t minOver,
                                                   uint32_t now, JitterBufferInfo& cur) {
    int32_t threshold = getAVSyncOverMinJitter();
    if (threshold >= minOver) return 0;
    int32_t over = h->getOverFlowBuffer(now);
    if (over <= 0) return 0;
    int32_t m = std::min(over, minOver) - threshold;
    if (m <= 0) return 0;
    uint32_t dec = static_cast<uint32_t>(std::min(m, 300));
    Logger::m_instance.logger(2, "%s %u decrease pure video decodeDelta, minOverJitter %d vDecode: %u, decrease %u",
                              kAvTag, uidOf(streamId), minOver, cur.decodeDelta, dec);
    cur.decodeDelta -= dec;
    return dec;
}

void VideoSyncerModule::tryDecrBothDecodeDelta(uint32_t, IAudioStreamHandler* audio, IVideoStreamHandler* video,
                                               int32_t minOver, uint32_t now, JitterBufferInfo& a,
                                               JitterBufferInfo& w) {
    uint32_t decA = 0, decV = 0;
    tryDecreaseBothJitter(audio, video, minOver, now, decA, decV);
    a.decodeDelta -= decA;
    w.decodeDelta -= decV;
}

void VideoSyncerModule::smoothVideoSync(MediaDelayState& v, uint32_t maxPlayDelay, uint32_t maxTotalDelay,
                                        int32_t targetDecrease, JitterBufferInfo& info) {
    v.syncAdd = 0;
    uint32_t gap;
    uint32_t total = v.effectiveTotalDelay();
    if (total != 0) {
        uint32_t limit = maxTotalDelay - static_cast<uint32_t>(targetDecrease);
        if (limit <= total) return;
        gap = limit - total;
    } else {
        uint32_t limit = maxPlayDelay - static_cast<uint32_t>(targetDecrease);
        if (limit <= v.playDelay) return;
        gap = limit - v.playDelay;
    }
    uint32_t uid = uidOf(v.streamId);
    if (gap < 100 || gap > 20000) {
        Logger::m_instance.logger(3, "%s no need to sync pure video %u stream %llu syncadd %u not in range [%u %u].",
                                  kTag, uid, static_cast<unsigned long long>(v.streamId), gap, 100, 20000);
        return;
    }
    v.syncAdd = std::min(gap, kMaxJitterAdd);
    Logger::m_instance.logger(2, "%s sync pure video %u stream %llu decodedelta %u syncadd %u", kTag, uid,
                              static_cast<unsigned long long>(v.streamId), info.decodeDelta, v.syncAdd);
    info.decodeDelta += v.syncAdd;
    if (IVideoDownlinkStats* stats = videoStatics()) stats->addVideoJitterChangeTimes(v.streamId);
}

void VideoSyncerModule::onSyncAudioVideos(MediaSyncData& data, bool multi, uint32_t now) {
    int32_t minOver = multi ? data.avMinOverJitter : 0x7FFFFFFF;
    bool several = data.publishers.size() > 1;
    for (auto& [uid, m] : data.mediaStates) {
        AudioHandlerRef audio = getAudioStreamHandler(m_parent, uid);
        if (audio == nullptr) continue;
        if (m.audio.info.decodeDelta == 0 || m.audio.info.inFastAccess != 0) continue;
        if (m.videos.empty()) {
            Logger::m_instance.logger(4, "%s meet exception no video sync %u.", kTag, uid);
            continue;
        }
        bool isMaxUid = uid == data.maxPlayDelayUid || uid == data.maxTotalDelayUid;
        bool kept = false;
        JitterBufferInfo best;
        bool bestFirst = false;
        for (MediaDelayState& v : m.videos) {
            VideoHandlerRef video = getStreamHandler(m_parent, v.streamId);
            if (video == nullptr || v.info.decodeDelta == 0 || v.info.inFastAccess != 0) continue;
            JitterBufferInfo a = m.audio.info;
            JitterBufferInfo w = v.info;
            v.firstSync = tryFirstSync(video.get(), audio.get(), a, w, now, several);
            bool isMaxStream = v.streamId == m.maxPlayStreamId || v.streamId == m.maxTotalStreamId;
            if (!multi || (isMaxUid && isMaxStream))
                tryDecrBothDecodeDelta(uid, audio.get(), video.get(), minOver, now, a, w);
            // Without total delays no stream holds the room's largest one.
            uint32_t total = v.effectiveTotalDelay();
            innerSyncAVJitter(v.streamId, a, w, several && total != 0 && total == data.maxTotalDelay);
            if (!kept || above(a.decodeDelta, best.decodeDelta)) {
                kept = true;
                best = a;
                bestFirst = v.firstSync;
            }
            v.info = w;
            v.partnerInfo = a;
            if (m.audio.partnerInfo.decodeDelta == 0 || above(w.decodeDelta, m.audio.partnerInfo.decodeDelta))
                m.audio.partnerInfo = w;
        }
        if (kept) {
            m.audio.info = best;
            m.audio.firstSync = bestFirst;
        }
        if (m.audio.partnerInfo.decodeDelta != 0)
            m.audio.partnerInfo.decodeDelta += m.audio.syncAdd;
        else
            m.audio.partnerInfo = m.audio.info;
    }
}

bool VideoSyncerModule::tryFirstSync(IVideoStreamHandler* video, IAudioStreamHandler* audio, JitterBufferInfo& a,
                                     JitterBufferInfo& w, uint32_t now, bool several) {
    if (a.avSync != 0 && w.avSync != 0) return false;
    if (video->isFastPlayHightQualityMode())
        firstSyncOnHightQualityMode(video, a, w, now);
    else
        firstSyncOnCommonMode(a, w, video, audio, now, several);
    audio->setAVSync(true);
    video->setAVSync(true);
    return true;
}

void VideoSyncerModule::firstSyncOnHightQualityMode(IVideoStreamHandler* video, JitterBufferInfo& a,
                                                    JitterBufferInfo& w, uint32_t now) {
    uint32_t appId = getAppId(), uid = video->getSpeakerUid();
    if (above(a.decodeDelta, w.decodeDelta)) {
        Logger::m_instance.logger(2,
                                  "%s %u %u firstSyncOnHightQualityMode reset video decode delta same as audio from "
                                  "%u to %u, channge %u",
                                  kAvTag, appId, uid, w.decodeDelta, a.decodeDelta, a.decodeDelta - w.decodeDelta);
        w.decodeDelta = a.decodeDelta;
    } else if (above(w.decodeDelta, a.decodeDelta)) {
        Logger::m_instance.logger(2,
                                  "%s %u %u firstSyncOnHightQualityMode reset audio decode delta same as video from "
                                  "%u to %u, channge %u",
                                  kAvTag, appId, uid, a.decodeDelta, w.decodeDelta, w.decodeDelta - a.decodeDelta);
        a.decodeDelta = w.decodeDelta;
    } else {
        return;
    }
    video->setVideoSenceSyncIgnoreBadQualityStamp(now);
    video->setRenderSenceSyncIgnoreBadQualityStamp(now);
}

void VideoSyncerModule::firstSyncOnCommonMode(JitterBufferInfo& a, JitterBufferInfo& w, IVideoStreamHandler* video,
                                              IAudioStreamHandler* audio, uint32_t now, bool several) {
    uint32_t appId = getAppId(), uid = video->getSpeakerUid();
    if (above(a.decodeDelta, w.decodeDelta)) {
        uint32_t d = a.decodeDelta - w.decodeDelta;
        if (d < 500) {
            Logger::m_instance.logger(2, "%s %u %u firstSyncOnCommonMode audioBigger increase vDecode %u from %u to %u",
                                      kAvTag, appId, uid, d, w.decodeDelta, a.decodeDelta);
            w.decodeDelta = a.decodeDelta;
        } else {
            Logger::m_instance.logger(2,
                                      "%s %u %u firstSyncOnCommonMode audioBigger, decrease aDecode from %u to %u "
                                      "cutBufferSize %u",
                                      kAvTag, appId, uid, a.decodeDelta, w.decodeDelta, d);
            a.decodeDelta = w.decodeDelta;
            audio->cutdownJitterBuffer(w.decodeDelta, now);
        }
    } else if (above(w.decodeDelta, a.decodeDelta)) {
        if (!several) checkRejudgeVideoDelta(a, w, video, now);
        if (above(a.decodeDelta, w.decodeDelta)) {
            uint32_t d = a.decodeDelta - w.decodeDelta;
            Logger::m_instance.logger(2,
                                      "%s %u %u firstSyncOnCommonMode aDecode bigger after rejudge, increase vDecode "
                                      "%u from %u to %u",
                                      kAvTag, appId, uid, d, w.decodeDelta, a.decodeDelta);
            w.decodeDelta = a.decodeDelta;
        } else if (a.decodeDelta != w.decodeDelta) {
            Logger::m_instance.logger(2,
                                      "%s %u %u firstSyncOnCommonMode reset audio decode delta same as video from %u "
                                      "to %u delta:%d",
                                      kAvTag, appId, uid, a.decodeDelta, w.decodeDelta,
                                      static_cast<int32_t>(w.decodeDelta - a.decodeDelta));
            a.decodeDelta = w.decodeDelta;
        }
    } else {
        return;
    }
    video->setVideoSenceSyncIgnoreBadQualityStamp(now);
    video->setRenderSenceSyncIgnoreBadQualityStamp(now);
}

void VideoSyncerModule::checkRejudgeVideoDelta(JitterBufferInfo& a, JitterBufferInfo& w, IVideoStreamHandler* video,
                                               uint32_t now) {
    uint32_t appId = getAppId(), uid = video->getSpeakerUid();
    if (above(w.decodeDelta, a.decodeDelta + 300)) {
        Logger::m_instance.logger(2, "%s %u %u checkRejudgeVideoDelta try to rejudge video decode delta", kAvTag, appId,
                                  uid);
        video->rejudgeDecodeDelta();
        video->getJitterBufferInfo(w, now);
    } else if (w.decodeDeltaOverMaxJitter >= 101) {
        uint32_t dec = static_cast<uint32_t>(w.decodeDeltaOverMaxJitter);
        Logger::m_instance.logger(
            2, "%s %u %u checkRejudgeVideoDelta videoBuffer too much, vDecode decrease from %u to %u", kAvTag, appId,
            uid, w.decodeDelta, w.decodeDelta - dec);
        w.decodeDelta -= dec;
    }
}

void VideoSyncerModule::tryDecreaseBothJitter(IAudioStreamHandler* audio, IVideoStreamHandler* video, int32_t minOver,
                                              uint32_t now, uint32_t& decA, uint32_t& decV) {
    int32_t threshold = getAVSyncOverMinJitter();
    if (audio == nullptr || video == nullptr || minOver <= threshold) return;
    JitterBufferInfo a, w;
    audio->getJitterBufferInfo(a, now);
    video->getJitterBufferInfo(w, now);
    int32_t aOver = audio->getOverFlowBuffer(now);
    int32_t vOver = video->getOverFlowBuffer(now);
    if (aOver <= 0 || vOver <= 0) return;
    int32_t m = std::min({aOver, vOver, minOver}) - threshold;
    if (m <= 0) return;
    uint32_t dec = static_cast<uint32_t>(std::min(m, 300));
    decA = decV = dec;
    if (above(a.decodeDelta, w.decodeDelta)) {
        uint32_t diff = a.decodeDelta - w.decodeDelta;
        decV = diff <= dec ? dec - diff : 0;
    } else if (above(w.decodeDelta, a.decodeDelta)) {
        uint32_t diff = w.decodeDelta - a.decodeDelta;
        decA = diff <= dec ? dec - diff : 0;
    }
    Logger::m_instance.logger(2,
                              "%s %u decrease both decode delta minOverJitter %d aDecode: %u vDecode: %u, audio to "
                              "decrease %u, video to decrease %u",
                              kAvTag, video->getSpeakerUid(), minOver, a.decodeDelta, w.decodeDelta, decA, decV);
}

void VideoSyncerModule::innerSyncAVJitter(uint64_t streamId, JitterBufferInfo& a, JitterBufferInfo& w,
                                          bool protectMax) {
    uint32_t appId = getAppId(), uid = uidOf(streamId);
    if (a.decodeDelta == w.decodeDelta) {
        Logger::m_instance.logger(2, "%s %u %u innerSyncAVJitter aDecode: %u vDecode: %u, same, do nothing", kAvTag,
                                  appId, uid, a.decodeDelta, w.decodeDelta);
        return;
    }
    if (above(w.decodeDelta, a.decodeDelta)) {
        uint32_t d = w.decodeDelta - a.decodeDelta;
        if (d >= 100 && d <= 20000) {
            uint32_t inc = std::min(d, 300u);
            a.decodeDelta += inc;
            a.bufferPlayTime += static_cast<int32_t>(inc);
            Logger::m_instance.logger(
                2, "%s %u %u innerSyncAVJitter aDecode: %u vDecode: %u videoBigger,increase audio: %u", kAvTag, appId,
                uid, a.decodeDelta - inc, w.decodeDelta, inc);
            return;
        }
        Logger::m_instance.logger(2,
                                  "%s %u %u innerSyncAVJitter aDecode: %u vDecode: %u change:%u not in range [%u %u], "
                                  "do nothing",
                                  kAvTag, appId, uid, a.decodeDelta, w.decodeDelta, d, 100, 20000);
        return;
    }
    uint32_t d = a.decodeDelta - w.decodeDelta;
    if (d < 101 || d > 20000) {
        Logger::m_instance.logger(2,
                                  "%s %u %u innerSyncAVJitter aDecode: %u vDecode: %u change:%u not in range [%u %u], "
                                  "do nothing",
                                  kAvTag, appId, uid, a.decodeDelta, w.decodeDelta, d, 100, 20000);
        return;
    }
    if (protectMax) {
        Logger::m_instance.logger(2,
                                  "%s %u %u innerSyncAVJitter aDecode: %u vDecode: %u audioBigger(%u %u), max total "
                                  "delay streamId, do nothing",
                                  kAvTag, appId, uid, a.decodeDelta, w.decodeDelta, d, 800);
        return;
    }
    uint32_t inc = std::min(d, kMaxJitterAdd);
    w.decodeDelta += inc;
    if (IVideoDownlinkStats* stats = videoStatics()) stats->addVideoJitterChangeTimes(streamId);
    Logger::m_instance.logger(2, "%s %u %u innerSyncAVJitter aDecode: %u vDecode: %u audioBigger,increase video: %u",
                              kAvTag, appId, uid, a.decodeDelta, w.decodeDelta - inc, inc);
}

void VideoSyncerModule::onActionVideoSync(MediaSyncData& data, bool multi, uint32_t now) {
    onActionAudioVideos(data, now);
    if (multi) onActionVideos(data, now);
}

void VideoSyncerModule::onActionAudioVideos(MediaSyncData& data, uint32_t now) {
    for (auto& [uid, m] : data.mediaStates)
        for (MediaDelayState& v : m.videos) actionSyncupVideo(v, uid, now, false);
}

void VideoSyncerModule::onActionVideos(MediaSyncData& data, uint32_t now) {
    for (auto& [uid, s] : data.videoStates)
        for (MediaDelayState& v : s.videos) actionSyncupVideo(v, uid, now, true);
}

uint32_t VideoSyncerModule::tryGetCutFrameId(uint64_t streamId, uint32_t ms) {
    VideoHandlerRef h = getStreamHandler(m_parent, streamId);
    return h == nullptr ? 0 : h->getCutdownVideoJitterFrameId(ms);
}

void VideoSyncerModule::actionSyncupVideo(MediaDelayState& v, uint32_t uid, uint32_t now, bool pure) {
    VideoHandlerRef h = getStreamHandler(m_parent, v.streamId);
    if (h == nullptr) return;
    JitterBufferInfo cur;
    h->getJitterBufferInfo(cur, now);
    if (cur.decodeDelta == 0 || cur.inFastAccess != 0) return;
    uint32_t target = v.info.decodeDelta;
    if (target != cur.decodeDelta) {
        h->changeDecodeDelta(target, v.firstSync);
        uint32_t stamp = h->getFristNormalCaptureStamp();
        if (v.firstSync && above(target, cur.decodeDelta)) h->resetVideoRenderDelta(stamp);
    }
    h->setPartnerJitterBuffer(v.partnerInfo);
    Logger::m_instance.logger(2, "%s %u %s video sync state (%u->%u = %d externalJitter:%d).", kTag, uid,
                              pure ? "pure" : "multi", cur.decodeDelta, target,
                              static_cast<int32_t>(target - cur.decodeDelta), h->getExternalJitter());
}

// ---------------------------------------------------------------- cut-down

bool VideoSyncerModule::hasStreamNotInFastHighQualityMode() {
    std::map<uint64_t, VideoHandlerRef> handlers;
    getStreamHandlers(m_parent, handlers);
    if (handlers.empty()) return true;
    for (auto& entry : handlers)
        if (!entry.second->isFastPlayHightQualityMode()) return true;
    return false;
}

void VideoSyncerModule::getVideoMinCutOver(int32_t& minCutOver, uint32_t now) {
    std::map<uint64_t, VideoHandlerRef> handlers;
    getStreamHandlers(m_parent, handlers);
    for (auto& entry : handlers) {
        int32_t v = entry.second->getOverFlowBuffer(now) + static_cast<int32_t>(entry.second->getReadyPlayTime());
        if (minCutOver == 0x7FFFFFFF || v < minCutOver) minCutOver = v;
    }
}

bool VideoSyncerModule::onCutAudioVideos(uint32_t minCutOver, uint32_t now) {
    std::map<uint64_t, VideoHandlerRef> handlers;
    getStreamHandlers(m_parent, handlers);
    if (handlers.empty()) return true;
    std::map<uint64_t, uint32_t> frames;
    for (auto& entry : handlers) {
        uint64_t id = entry.first;
        uint32_t frameId = tryGetCutFrameId(id, minCutOver);
        if (frameId == 0) return false;
        frames[id] = frameId;
    }
    for (auto& [id, frameId] : frames)
        if (!tryCutdownBothBuffer(id, now, frameId)) return false;
    return true;
}

bool VideoSyncerModule::tryCutdownBothBuffer(uint64_t streamId, uint32_t now, uint32_t frameId) {
    VideoHandlerRef video = getStreamHandler(m_parent, streamId);
    if (video == nullptr) return false;
    uint32_t t = video->tryCutdownVideoJitterBuffer(frameId);
    uint32_t stamp = video->getFristNormalCaptureStamp();
    video->setCutBufferStatus(true);
    video->resetVideoRenderDelta(stamp);
    if (AudioHandlerRef audio = getSyncAudioStreamHandler(m_parent, streamId)) {
        audio->cutdownJitterBuffer(t, now);
        audio->setCutBufferStatus(true);
    }
    resetMultiSyncDelay(streamId);
    return true;
}

void VideoSyncerModule::resetMultiSyncDelay(uint64_t streamId) {
    if (AudioStatics audio(uidOf(streamId)); audio) audio->resetMultiSyncDelay();
    IVideoDownlinkStats* video = videoStatics();
    if (video != nullptr && video->hasDLStatics(streamId)) video->resetMultiSyncDelay(streamId);
}
