#include "media/transport/downlink/AudioPullRecvHandle.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr const char* kPullTag = "[audioPullPlay]";
constexpr const char* kAccTag = "[accelerate]";
using downlink::isNewer;

bool isIgnored(uint32_t uid) {
    AudioDisableUserList* l = AudioDisableUserList::instance();
    return l != nullptr && l->isIgnoreSpeakerVoice(uid);
}
}  // namespace

AudioPullRecvHandle::AudioPullRecvHandle(AudioPullPlayer* player, uint32_t uid, bool hasVideo)
    : m_player(player), m_uid(uid), m_hasVideo(hasVideo) {
    m_jitter = std::make_unique<AudioJitterBufferPull>(this, uid, downlink::audioMinJitterBuffer(), 0, hasVideo);
    AudioProxyConfig* p = downlink::audioProxyConfig();
    m_accelerateMode = p != nullptr && p->isAccelerateMode();
}

AudioPullRecvHandle::~AudioPullRecvHandle() {
    if (m_retired) return;
    reset(true);
    m_jitter.reset();
    for (uint32_t i = m_readIndex; i < m_outputCount; ++i) downlink::releaseFrame(m_output[i]);
    Logger::m_instance.logger(2, "%s %u end of destructor of AudioPullRecvHandle.", kPullTag, m_uid);
}

void AudioPullRecvHandle::retire() {
    reset(true);
    m_jitter->retire();
    for (uint32_t i = m_readIndex; i < m_outputCount; ++i) downlink::releaseFrame(m_output[i]);
    Logger::m_instance.logger(2, "%s %u end of destructor of AudioPullRecvHandle.", kPullTag, m_uid);
    {
        Lock lock(m_extraMutex);
        m_extraInfo.clear();
    }
    m_retired = true;
}

// Every member as the constructor leaves it, in their order.
void AudioPullRecvHandle::restart(AudioPullPlayer* player, uint32_t uid, bool hasVideo) {
    {
        Lock lock(m_frameMutex);
        m_player = player;
        for (auto& [id, f] : m_rawFrames) downlink::releaseFrame(f);
        m_rawFrames.clear();
        m_undiscarded = 0;
        m_uid = uid;
        m_frameDuration = 20;
        m_lastReportTime = 0;
        m_maxPlayFrameId = 0;
        m_numbering.restart();
        m_maxPlayPacketId = 0;
        m_maxPlaySsrc = 0;
        m_maxPlayChanged = false;
        m_maxPlayPending = FrameBufferInfo{};
        m_emptyStart = 0;
        m_recvFrames = m_playedFrames = m_criticalPlayed = m_criticalFailed = 0;
        m_netLoss = m_activeDiscards = m_inactiveDiscards = 0;
        m_playBufferMs = m_playBufferTime = 0;
        m_renderDelta = 0;
        m_syncStreamId = 0;
        m_syncAppId = 0;
        m_hasVideo = hasVideo;
        m_accelerating = false;
        m_accelerateMode = false;
        m_accelerateStart = m_lastLowlateAccCheck = m_lastExtJitterUpdate = m_lastDurationQuery = 0;
        m_lastRenderTime = m_renderResetStamp = 0;
        m_vadOpen = false;
        m_firstPullLatePending = true;
        m_fastStampsSent = false;
        m_vadChangeStamp = m_vadLastId = 0;
        m_vadLastSsrc = 0;
        m_vadSeen = false;
        m_lossLastId = m_lastIntervalDiscardId = m_discardInterval = 0;
        m_lossLookups = 0;
        m_intervalDiscarded = false;
        m_lastPullTime = m_firstNormalFrameId = 0;
        m_lateOutInterval = 0;
        m_accelerateTask = 0;
        m_lastEngineTotal = m_accelerateDone = 0;
        std::fill(std::begin(m_pullHistogram), std::end(m_pullHistogram), 0u);
        m_longPullGaps.clear();
        std::fill(std::begin(m_output), std::end(m_output), AVframe{});
        m_outputCount = m_readIndex = 0;
        m_discardedIds.clear();
    }
    {
        Lock lock(m_extraMutex);
        m_extraInfo.clear();
    }
    m_lastPullStamp = 0;
    m_retired = false;
    // The constructor's body.
    m_jitter->restart(this, uid, downlink::audioMinJitterBuffer(), 0, hasVideo);
    AudioProxyConfig* p = downlink::audioProxyConfig();
    m_accelerateMode = p != nullptr && p->isAccelerateMode();
}

size_t AudioPullRecvHandle::rawFrameCount() {
    Lock lock(m_frameMutex);
    return m_rawFrames.size();
}

int32_t AudioPullRecvHandle::undiscardedCount() {
    Lock lock(m_frameMutex);
    return m_undiscarded;
}

size_t AudioPullRecvHandle::extraInfoCount() {
    Lock lock(m_extraMutex);
    return m_extraInfo.size();
}

bool AudioPullRecvHandle::isAccelerating() {
    Lock lock(m_frameMutex);
    return m_accelerating;
}

// ---------------------------------------------------------------- intake

void AudioPullRecvHandle::onRecvFrames(AVframe& frame) {
    const uint32_t now = downlink::now();
    switch (m_numbering.check(frame.frameId, frame.captureStamp)) {
        case NumberingRestartCheck::Verdict::InLine:
            break;
        case NumberingRestartCheck::Verdict::Stray:
            downlink::releaseFrame(frame);
            return;
        case NumberingRestartCheck::Verdict::Restart:
            // Before anything played there are no marks to start over from:
            // the frames of both numberings play in the order they came.
            if (m_maxPlayFrameId.load() == 0) break;
            Logger::m_instance.logger(2, "%s %u speaker's frame numbering started anew at %u, playing starts over",
                                      kPullTag, m_uid, frame.frameId);
            reset(true);
            m_numbering.check(frame.frameId, frame.captureStamp);
            break;
    }
    if (frame.frameUnits != 0) m_frameDuration = frame.frameUnits;
    m_jitter->addRecvJitter(frame.captureStamp, frame.recvStamp, frame.frameId, frame.packetId, frame.isFastAccess != 0,
                            frame.jitterAsIs != 0);
    const bool active = frame.flag1 != 0;
    if (m_maxPlayFrameId != 0 && isNewer(m_maxPlayFrameId, frame.frameId)) {
        if (downlink::SpeakerStatics s{m_uid}) s->addAudioLatePlayCnt(active);
        downlink::releaseFrame(frame);  // late: its turn has passed
        return;
    }
    if (downlink::SpeakerStatics s{m_uid}) s->addRawFramesRecvCount(active);
    m_jitter->addFrameToJitterBuffer(frame);
    if (m_jitter->isNeedUpdateParterInfo()) {
        m_jitter->setNeedUpdateParterInfoStatus(false);
        if (IAudioPlayModuleParent* p = m_player->parent())
            p->updatePartnerJitterBufferInfo(m_syncAppId, m_syncStreamId, now);
        Logger::m_instance.logger(2, "%s %u %u force updatePartnerJitterBufferInfo", "[audioJitter]",
                                  m_syncAppId.load(), m_uid);
    }
    addRawFrameList(frame, now);
}

void AudioPullRecvHandle::addRawFrameList(AVframe& frame, uint32_t now) {
    size_t limit = downlink::isLowLatency() ? 1000 : 3000;
    if (rawFrameCount() > limit) m_jitter->cutdownJitterBufferTime(500, now);
    {
        Lock lock(m_frameMutex);
        auto [it, inserted] = m_rawFrames.emplace(frame.frameId, frame);
        if (!inserted) {
            downlink::releaseFrame(frame);
            return;
        }
        frame.data = nullptr;  // the map owns the buffer now
        ++m_recvFrames;
        ++m_undiscarded;
    }
    if (downlink::isLowLatency()) {
        checkAccelerateLowlateMode(now);
        checkLowlateDiscard(now);
    } else {
        checkNormalDiscard(now);
    }
}

void AudioPullRecvHandle::checkSetFastAccessStampInfo(uint32_t first, uint32_t last) {
    if (m_fastStampsSent) return;
    m_fastStampsSent = true;
    Logger::m_instance.logger(2,
                              "%s %u checkSetFastAccessStampInfo firstFastStamp %u lastFastStamp %u actualInterval %u",
                              "[audioRecv]", m_uid, first, last, last - first);
    m_jitter->setFastAccessStampInfo(first, last);
}

void AudioPullRecvHandle::setAudioExtraInfoWithStamp(uint32_t stamp, const std::string& info) {
    if (stamp < m_lastPullStamp) {
        Logger::m_instance.logger(2, "%s setAudioExtraInfoWithStamp, timeStamp[%u] smaller than lastPullTimeStamp[%u].",
                                  kPullTag, stamp, m_lastPullStamp.load());
        return;
    }
    Lock lock(m_extraMutex);
    if (!m_extraInfo.emplace(stamp, info).second)
        Logger::m_instance.logger(
            2, "%s setAudioExtraInfoWithStamp, insert audio extra info failed, timeStamp[%u] extraInfo[%s]", kPullTag,
            stamp, info.c_str());
    // Entries whose audio never plays would pile up without end: past the
    // bound the oldest goes.
    if (m_extraInfo.size() > kMaxExtraInfo) m_extraInfo.erase(m_extraInfo.begin());
    size_t n = m_extraInfo.size();
    if (n >= 500 && n % 50 == 0)
        Logger::m_instance.logger(2, "%s setAudioExtraInfoWithStamp, audioExtraInfo map size[%u] uid[%u]!!!", kPullTag,
                                  static_cast<uint32_t>(n), m_uid);
}

void AudioPullRecvHandle::postExtraInfo(uint32_t stamp) {
    Lock lock(m_extraMutex);
    NotifyEvent* n = downlink::notifier();
    while (!m_extraInfo.empty() && m_extraInfo.begin()->first <= stamp) {
        if (n != nullptr) n->notifyAudioExtraInfo(m_uid, m_extraInfo.begin()->second);
        m_extraInfo.erase(m_extraInfo.begin());
    }
}

// ---------------------------------------------------------------- render side

void AudioPullRecvHandle::readOneAudioFrame(bool forcePull, uint32_t playDelayMs, bool& acceleratePlay,
                                            double accelerateMs, AVframe& frame) {
    const uint32_t now = downlink::now();
    {
        Lock lock(m_frameMutex);
        if (m_lastPullTime != 0) {
            uint32_t interval = now - m_lastPullTime;
            const size_t slot = interval <= 9 ? interval : 9 + static_cast<size_t>(interval / 10);
            if (slot < kHistogramBuckets)
                ++m_pullHistogram[slot];
            else
                ++m_longPullGaps[interval / 10 * 10 + 10];
        }
        m_lastPullTime = now;
    }
    checkStopAccelerate(now, acceleratePlay, accelerateMs);
    if (m_readIndex >= m_outputCount) {
        m_readIndex = m_outputCount = 0;
        innerReadAudioFrame(now, forcePull, playDelayMs);
        if (m_outputCount == 0) return;
    }
    if (frame.data == nullptr || frame.dataSize == 0) {
        Logger::m_instance.logger(3, "%s rawFrame need previous allocated buffer.(spk %u)", kPullTag, m_uid);
        return;
    }
    AVframe& slot = m_output[m_readIndex++];
    const uint32_t capacity = frame.dataSize;
    if (slot.dataSize > capacity) {
        Logger::m_instance.logger(3, "%s rawFrame buffer size is too small %u < %u.(spk %u)", kPullTag, capacity,
                                  slot.dataSize, m_uid);
    } else {
        uint8_t* buffer = frame.data;
        if (slot.dataSize != 0 && slot.data != nullptr) std::memcpy(buffer, slot.data, slot.dataSize);
        // The header, field by field; the caller's buffer stays its own.
        frame.flag1 = slot.flag1;
        frame.isFastAccess = slot.isFastAccess;
        frame.jitterAsIs = slot.jitterAsIs;
        frame.discardFlag = slot.discardFlag;
        frame.ssrc = slot.ssrc;
        frame.mediaKind = 1;
        frame.codecType = slot.codecType;
        frame.packetId = slot.packetId;
        frame.frameId = slot.frameId;
        frame.captureStamp = slot.captureStamp;
        frame.recvStamp = slot.recvStamp;
        frame.frameUnits = slot.frameUnits;
        frame.playStamp = slot.playStamp;
        frame.dataSize = slot.dataSize;
        frame.streamId = slot.streamId;
        frame.data = buffer;
    }
    downlink::releaseFrame(slot);
    m_lastPullStamp = slot.captureStamp;
    postExtraInfo(slot.captureStamp);
}

void AudioPullRecvHandle::innerReadAudioFrame(uint32_t now, bool forcePull, uint32_t playDelayMs) {
    showAudioPlayState(now);
    const downlink::SpeakerStatics stats{m_uid};
    if (stats) stats->updateMaxPlayerBuffer(playDelayMs);
    // consumed: undiscarded frames taken, handed out or skipped; handed:
    // those of them that went into the list, the audio the engine now holds.
    uint32_t consumed = 0, handed = 0;
    FrameBufferInfo info;
    while (m_jitter->getPlayFrame(info, now)) {
        recordAudioVadState(info.frameId, info.captureStamp, info.ssrc);
        const uint32_t before = consumed;
        uint32_t moved = 0;
        if (readRawFrames(now, info, false, consumed, moved)) {
            m_jitter->updateLastPendingFrame(now, info);
            handed += consumed - before;
        }
        // A skipped speaker's frames leave without filling the list: every
        // frame that is due goes now, not one per pull.
        if (m_outputCount > 0 || moved == 0) break;
    }
    if (consumed == 0 && forcePull && m_outputCount <= kOutputSlots - 1) {
        uint32_t moved = 0;
        if (!(m_jitter->getCriticalPlayFrame(info, now) && readRawFrames(now, info, true, consumed, moved))) {
            ++m_criticalFailed;
        } else {
            m_jitter->updateLastPendingFrame(now, info);
            handed += consumed;
        }
    }
    uint32_t remaining = 0;
    if (m_playBufferTime != 0 && !isNewer(m_playBufferTime, now)) {
        uint32_t elapsed = now - m_playBufferTime;
        if (m_playBufferMs > elapsed) remaining = m_playBufferMs - elapsed;
    }
    m_playBufferMs = handed * m_frameDuration + remaining;
    m_playBufferTime = now;
    if (stats) {
        if (m_outputCount == 0) stats->addPlayEmptyCount();
        if (!forcePull) {
            uint32_t undiscarded = 0;
            for (uint32_t i = 0; i < m_outputCount; ++i) undiscarded += m_output[i].discardFlag == 0 ? 1 : 0;
            if (consumed == 0)
                stats->addPlayerFetchTime(10);
            else if (undiscarded != 0)
                stats->addPlayerFetchTime(undiscarded * m_frameDuration);
        }
    }
    if (consumed == 0) {
        if (forcePull && m_emptyStart == 0) m_emptyStart = now;
    } else {
        m_emptyStart = 0;
    }
}

bool AudioPullRecvHandle::readRawFrames(uint32_t now, const FrameBufferInfo& info, bool critical, uint32_t& consumed,
                                        uint32_t& moved) {
    bool appended = moveRawFrames(now, info, critical, consumed, moved);
    if (m_maxPlayChanged) {
        m_maxPlayChanged = false;
        m_jitter->updateMaxPlayFrameInfo(m_maxPlayFrameId, m_maxPlaySsrc);
        // Also for frames consumed without being handed out (the speaker
        // ignored, audio muted): the buffer follows what was played.
        m_jitter->updateLastPendingFrame(now, m_maxPlayPending);
    }
    return appended;
}

bool AudioPullRecvHandle::moveRawFrames(uint32_t now, const FrameBufferInfo& info, bool critical, uint32_t& consumed,
                                        uint32_t& moved) {
    const bool skip = isIgnored(m_uid) || downlink::isAudioMute();
    bool appended = false;
    Lock lock(m_frameMutex);
    while (!m_rawFrames.empty() && m_rawFrames.begin()->first <= info.frameId) {
        AVframe& f = m_rawFrames.begin()->second;
        if (m_firstNormalFrameId == 0 && f.isFastAccess == 0) {
            m_firstNormalFrameId = f.frameId;
            Logger::m_instance.logger(2, "%s %u first normal frame %u decoded.", kPullTag, m_uid, f.frameId);
            // The audio link's fast-access state ends with it.
            if (LinkModule* links = LinkModule::instance()) links->onFirstNormalFrameDecoded();
        }
        if (skip) {
            if (f.discardFlag != 0) m_discardedIds.erase(f.frameId);
        } else if (critical && f.discardFlag != 0) {
            f.discardFlag = 0;
            m_discardedIds.erase(f.frameId);
            ++m_undiscarded;
        }
        f.playStamp = info.playTime;
        if (info.playTime != 0) {
            // How late the first frame due was pulled.
            if (m_firstPullLatePending && !isNewer(info.playTime, now))
                if (FirstAudioStatics* first = FirstAudioStatics::instance())
                    first->setFirstPullLateTime(now - info.playTime);
            m_firstPullLatePending = false;
        }
        if (!skip && m_outputCount >= kOutputSlots) break;
        const bool undiscarded = f.discardFlag == 0;
        if (undiscarded) ++consumed;
        onPlayNewAudioFrame(now, critical, f, skip);
        if (skip) {
            downlink::releaseFrame(f);
        } else {
            m_output[m_outputCount++] = f;
            f.data = nullptr;
            appended = true;
        }
        if (undiscarded && m_undiscarded > 0) --m_undiscarded;
        m_rawFrames.erase(m_rawFrames.begin());
        ++moved;
    }
    return appended;
}

void AudioPullRecvHandle::onPlayNewAudioFrame(uint32_t now, bool critical, AVframe& f, bool skip) {
    if (FirstAudioStatics* first = FirstAudioStatics::instance()) first->setFirstMediaPlayTime(now);
    // The session counts every frame whose turn came, heard or not: the
    // speaking check asks whether the speaker's audio got through to here.
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioPlayCount(m_uid, 1);
    if (isNewer(f.packetId, m_maxPlayPacketId.load()) || m_maxPlayPacketId.load() == 0) m_maxPlayPacketId = f.packetId;
    if (m_maxPlayFrameId == 0 || isNewer(f.frameId, m_maxPlayFrameId)) {
        m_maxPlayFrameId = f.frameId;
        m_maxPlaySsrc = f.ssrc;
        // The buffer hears of it once the frame lock is released: the lock
        // order is buffer first, frame second.
        m_maxPlayChanged = true;
        m_maxPlayPending = FrameBufferInfo{};
        m_maxPlayPending.frameId = f.frameId;
        m_maxPlayPending.ssrc = f.ssrc;
        m_maxPlayPending.captureStamp = f.captureStamp;
        m_maxPlayPending.recvStamp = f.recvStamp;
        m_maxPlayPending.playTime = f.playStamp;
        m_maxPlayPending.flag1 = f.flag1;
        m_maxPlayPending.codecType = f.codecType;
        m_maxPlayPending.frameUnits = f.frameUnits;
    }
    if (!(m_renderResetStamp != 0 && isNewer(m_renderResetStamp, f.captureStamp) &&
          m_renderResetStamp - f.captureStamp <= 60000)) {
        m_renderResetStamp = 0;
        // What the engine still holds of the audio handed out before: the
        // part of it played since the last refill is heard already.
        const uint32_t held = getPlayBufferTime();
        m_renderDelta = now + held - f.captureStamp;
        m_lastRenderTime = now;
        // While accelerating a synchronised speaker, the video partner's
        // external jitter follows, at most every 100 ms.
        if (m_accelerateMode && m_accelerating && !downlink::isLowLatency() && m_syncAppId.load() != 0 &&
            m_syncStreamId.load() != 0 &&
            (m_lastExtJitterUpdate == 0 || m_lastExtJitterUpdate == now ||
             !isNewer(m_lastExtJitterUpdate + 100, now))) {
            m_lastExtJitterUpdate = now;
            if (IAudioPlayModuleParent* p = m_player != nullptr ? m_player->parent() : nullptr)
                p->accelerateUpdataExtJitter(now, m_syncAppId, m_syncStreamId);
        }
        // Capture-to-play and hold times of frames really played (not a
        // fast-access one, nor one skipped or discarded in place of a play).
        if (f.isFastAccess == 0 && !skip && f.discardFlag == 0)
            if (downlink::SpeakerStatics s{m_uid}) s->onAudioPlay(f.captureStamp, f.recvStamp, now + held);
    }
    if (skip) {
        if (f.isFastAccess == 0) m_lossLastId = f.frameId;
        if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioDiscardCount(1);
        if (downlink::SpeakerStatics s{m_uid}) {
            s->addAudioDiscardCount(1);
            s->addAudioDecodeMissAsMute(1);
        }
        return;
    }
    if (f.isFastAccess == 0) statAudioFrameDiscardLoss(f.frameId);
    if (f.discardFlag != 0) {
        addDiscardStatics(f.flag1 != 0);
        m_discardedIds.erase(f.frameId);
    } else {
        ++m_playedFrames;
        if (downlink::SpeakerStatics s{m_uid}) s->addAudioPlayCount(1);
        if (critical) ++m_criticalPlayed;
    }
}

void AudioPullRecvHandle::recordAudioVadState(uint32_t id, uint32_t captureStamp, uint8_t ssrc) {
    if (!m_vadSeen) {
        m_vadSeen = true;
        m_vadLastId = id;
        m_vadLastSsrc = ssrc;
        m_vadChangeStamp = captureStamp;
        return;
    }
    bool close = !isNewer(id, m_vadLastId) || id - m_vadLastId <= 200;
    if (ssrc != m_vadLastSsrc && close) {
        if (!m_vadOpen) Logger::m_instance.logger(2, "%s %u speaker audio vad may open.", kPullTag, m_uid);
        m_vadOpen = true;
        m_jitter->setOpenAudioVad(true);
        m_vadChangeStamp = captureStamp;
    } else if (m_vadOpen && ssrc == m_vadLastSsrc && isNewer(captureStamp, m_vadChangeStamp + 20000)) {
        m_vadChangeStamp = captureStamp;
        m_vadOpen = false;
        m_jitter->setOpenAudioVad(false);
        Logger::m_instance.logger(2, "%s %u speaker audio vad may closed.", kPullTag, m_uid);
    }
    m_vadLastId = id;
    m_vadLastSsrc = ssrc;
}

void AudioPullRecvHandle::showAudioPlayState(uint32_t now) {
    if (m_lastReportTime == 0) {
        m_lastReportTime = now;
        return;
    }
    if (isNewer(m_lastReportTime, now) || now - m_lastReportTime < 10000) return;
    uint32_t elapsed = now - m_lastReportTime;
    m_lastReportTime = now;
    LogText text;
    {
        Lock lock(m_frameMutex);
        *text << "[" << m_recvFrames << " " << m_playedFrames << " " << m_criticalPlayed << "," << m_criticalFailed
              << "] [" << m_netLoss << " " << m_activeDiscards << "," << m_inactiveDiscards << "] ["
              << static_cast<uint32_t>(m_rawFrames.size()) << " " << m_undiscarded << "*" << m_frameDuration << "="
              << rawDuration() << (downlink::isAudioMute() ? " mute " : " unmute ") << (m_vadOpen ? "vad" : "nonvad")
              << (m_hasVideo ? " video" : " novideo") << (isIgnored(m_uid) ? " ignore" : " unIgnore") << "] pullintv:[";
        uint32_t total = 0;
        for (size_t i = 0; i < kHistogramBuckets; ++i) {
            if (m_pullHistogram[i] == 0) continue;
            uint32_t bucket = i <= 9 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(i - 8) * 10;
            *text << bucket << "*" << m_pullHistogram[i] << " ";
            total += m_pullHistogram[i];
            m_pullHistogram[i] = 0;
        }
        for (const auto& [bucket, count] : m_longPullGaps) {
            *text << bucket << "*" << count << " ";
            total += count;
        }
        m_longPullGaps.clear();
        *text << "total " << total << "]";
    }
    Logger::m_instance.logger(10, "%s show pull audio play state in past %ums %u %s", kPullTag, elapsed, m_uid,
                              text->str());
    m_recvFrames = m_playedFrames = m_criticalPlayed = m_criticalFailed = 0;
    m_netLoss = m_activeDiscards = m_inactiveDiscards = 0;
}

// ---------------------------------------------------------------- resets and modes

void AudioPullRecvHandle::reset(bool hard) {
    const uint32_t now = downlink::now();
    if (hard) {
        {
            Lock lock(m_frameMutex);
            for (auto& [id, f] : m_rawFrames) downlink::releaseFrame(f);
            m_rawFrames.clear();
            m_undiscarded = 0;
        }
        m_jitter->reset();
    } else {
        m_jitter->cutdownJitterBuffer(
            downlink::isLowLatency() ? m_jitter->getLowlateDecodedDelta() : m_jitter->getDecodedDelta(), now);
        Lock lock(m_frameMutex);
        for (auto& [id, f] : m_rawFrames) f.discardFlag = 0;
        m_discardedIds.clear();
        m_undiscarded = static_cast<int32_t>(m_rawFrames.size());
    }
    {
        Lock lock(m_frameMutex);
        std::fill(std::begin(m_pullHistogram), std::end(m_pullHistogram), 0u);
        m_longPullGaps.clear();
        m_discardedIds.clear();
        m_accelerating = false;
        m_accelerateTask = 0;
        m_accelerateDone = m_lastEngineTotal = 0;
        m_accelerateStart = m_lastLowlateAccCheck = m_lastExtJitterUpdate = m_lastDurationQuery = 0;
        m_lastRenderTime = m_renderResetStamp = 0;
    }
    // The render side reads these under the frame lock while it pulls; a
    // reset may come from the transport thread while it does.
    Lock lock(m_frameMutex);
    m_vadOpen = false;
    m_fastStampsSent = false;
    m_lastPullStamp = 0;
    m_maxPlayFrameId = 0;
    m_maxPlayPacketId = 0;
    m_maxPlaySsrc = 0;
    m_emptyStart = 0;
    m_recvFrames = m_playedFrames = m_criticalPlayed = m_criticalFailed = 0;
    m_netLoss = m_activeDiscards = m_inactiveDiscards = 0;
    m_playBufferMs = m_playBufferTime = m_renderDelta = 0;
    m_vadSeen = false;
    m_vadChangeStamp = m_vadLastId = 0;
    m_vadLastSsrc = 0;
    m_lossLastId = m_lastIntervalDiscardId = 0;
    m_intervalDiscarded = false;
    m_lastPullTime = m_lateOutInterval = m_firstNormalFrameId = 0;
    m_frameDuration = 20;
    m_numbering.reset();
    if (downlink::SpeakerStatics s{m_uid}) s->reset();
    Logger::m_instance.logger(2, "%s reset audio pull recv handle.(speaker:%u)", "[audioRecv]", m_uid);
}

void AudioPullRecvHandle::onNotifyAutoLowlateEvent(bool toLowLatency) {
    m_jitter->onNotifyAutoLowlateEvent(toLowLatency, downlink::audioMinJitterBuffer());
}

void AudioPullRecvHandle::updateEnableFastPlayHighQualityMode(bool on) {
    m_jitter->setEnableFastPlayHighQualityMode(on);
}

void AudioPullRecvHandle::switchToHasVideoMode(uint32_t appId, uint64_t videoStreamId, uint32_t minBuffer,
                                               bool fastPlayHQ) {
    m_hasVideo = true;
    m_syncAppId = appId;
    m_syncStreamId = videoStreamId;
    m_jitter->setHasVideo(true);
    m_jitter->setAVSync(false);
    if (!downlink::isLowLatency()) {
        m_jitter->updateMinBufferSize(minBuffer);
        m_jitter->setEnableFastPlayHighQualityMode(fastPlayHQ);
    }
}

void AudioPullRecvHandle::switchToNoVideoMode() {
    m_hasVideo = false;
    m_syncAppId = 0;
    m_syncStreamId = 0;
    m_jitter->setHasVideo(false);
    m_jitter->setEnableFastPlayHighQualityMode(false);
}

void AudioPullRecvHandle::resetAvSyncStatus() { m_jitter->setAVSync(false); }

void AudioPullRecvHandle::onDeleteAudioReceiver() {
    IAudioPlayModuleParent* audio = m_player != nullptr ? m_player->parent() : nullptr;
    IPlayModuleParent* root = audio != nullptr ? audio->parent() : nullptr;
    if (root != nullptr) root->onDeleteAudioReceiver(m_syncStreamId);
}

bool AudioPullRecvHandle::isAudioEnableFPHQMode(uint64_t) { return m_jitter->enablePartnerFastPlayHighQuality(); }

uint32_t AudioPullRecvHandle::getRenderDelta(uint32_t now) {
    if (m_lastRenderTime == 0 || isNewer(now, m_lastRenderTime + 300)) return 0;
    return m_renderDelta;
}

void AudioPullRecvHandle::resetAudioRenderDelta(uint32_t stamp) {
    m_renderResetStamp = stamp;
    m_renderDelta = 0;
}

void AudioPullRecvHandle::printAvSyncInfo(uint32_t tickCount) {
    if (tickCount % 23 != 0) return;
    Logger::m_instance.logger(2, "%s [pull] %u audio sync with video, video info appId %u streamId %u %u", "[avSync]",
                              m_uid, m_syncAppId.load(), static_cast<uint32_t>(m_syncStreamId.load() >> 32),
                              static_cast<uint32_t>(m_syncStreamId.load()));
}

// ---------------------------------------------------------------- delegate

uint32_t AudioPullRecvHandle::getBufferPlayTime() { return rawDuration(); }

uint32_t AudioPullRecvHandle::getPlayBufferTime() {
    const uint32_t now = downlink::now();
    if (m_playBufferTime == 0 || now == m_playBufferTime || !isNewer(now, m_playBufferTime)) return m_playBufferMs;
    uint32_t elapsed = now - m_playBufferTime;
    return m_playBufferMs > elapsed ? m_playBufferMs - elapsed : 0;
}

uint32_t AudioPullRecvHandle::getContdPlayEmptyTime(uint32_t now) { return m_emptyStart == 0 ? 0 : now - m_emptyStart; }

void AudioPullRecvHandle::updateLateOutBufferInterval(uint32_t ms) {
    if (ms > 10000) return;
    if (m_lateOutInterval == 0) {
        m_lateOutInterval = ms;
    } else if (ms <= m_lateOutInterval + 800) {
        m_lateOutInterval = std::max<uint32_t>((ms + 3 * m_lateOutInterval) / 4, 1);
    }
}

void AudioPullRecvHandle::changeFastAccessDecodeDeltaInLive(uint32_t uid, uint32_t delta) {
    if (uid == m_uid) m_jitter->changeFastAccessDecodeDeltaInLive(delta);
}

uint32_t AudioPullRecvHandle::getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs, uint32_t& target) {
    if (downlink::isLowLatency()) return getLowlateOverPlay(target);
    uint32_t span = 0;
    uint32_t size = m_jitter->getDecodeDeltaBufferSize(now, span);
    uint32_t have = std::min(span, playBufferMs + rawDuration());
    return have > size ? have - size : 0;
}

void AudioPullRecvHandle::getDiscardFrameIds(uint32_t uid, std::set<uint32_t>& out) {
    if (uid != m_uid) return;
    Lock lock(m_frameMutex);
    for (auto& [id, f] : m_rawFrames)
        if (f.discardFlag != 0) out.insert(id);
}

void AudioPullRecvHandle::deleteRawFrames(const std::set<uint32_t>& ids) {
    if (ids.empty()) return;
    uint32_t fast = 0, normal = 0;
    {
        Lock lock(m_frameMutex);
        AudioConfig* cfg = downlink::audioConfig();
        const bool interrupted = cfg != nullptr && cfg->isInterruptMute();
        for (uint32_t id : ids) {
            auto it = m_rawFrames.find(id);
            if (it == m_rawFrames.end()) continue;
            AVframe& f = it->second;
            if (f.discardFlag == 0) onDiscardFrame(f);
            // Counted here also when it was marked before: it leaves without
            // reaching its play turn, where a marked frame is counted.
            if (!interrupted && f.isFastAccess == 0 && !m_jitter->isInFastAccess()) addDiscardStatics(f.flag1 != 0);
            // Its id stays among the discarded ones: the loss check of the
            // next played frame finds it there and counts no net loss.
            (f.isFastAccess != 0 ? fast : normal) += 1;
            downlink::releaseFrame(f);
            m_rawFrames.erase(it);
        }
    }
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioDiscardCount(fast + normal);
    if (downlink::SpeakerStatics s{m_uid}) s->addAudioDiscardCount(fast + normal);
    Logger::m_instance.logger(2, "%s %u deleteRawFrames, discard fast %u, normal %u.", kPullTag, m_uid, fast, normal);
}

void AudioPullRecvHandle::clearOutdateFrame(uint32_t id) {
    uint32_t removed = 0;
    bool reachedEnd = true;
    {
        Lock lock(m_frameMutex);
        while (!m_rawFrames.empty()) {
            auto it = m_rawFrames.begin();
            if (it->first > id) {
                reachedEnd = false;
                break;
            }
            AVframe& f = it->second;
            if (f.discardFlag == 0) onDiscardFrame(f);
            if (f.isFastAccess == 0 && !m_jitter->isInFastAccess()) addDiscardStatics(f.flag1 != 0);
            downlink::releaseFrame(f);
            m_rawFrames.erase(it);
            ++removed;
        }
    }
    if (reachedEnd)
        Logger::m_instance.logger(2, "%s %u clearOutdateFrame, uOutdateFrameId %u, discard count %u.", kPullTag, m_uid,
                                  id, removed);
}

// ---------------------------------------------------------------- discards

void AudioPullRecvHandle::onDiscardFrame(AVframe& f) {
    f.discardFlag = 1;
    m_discardedIds[f.frameId] = f.flag1 != 0;
    if (m_undiscarded > 0) --m_undiscarded;
    if (m_discardedIds.size() > 2999) m_discardedIds.erase(m_discardedIds.begin());
}

void AudioPullRecvHandle::addDiscardStatics(bool voiceActive) {
    const downlink::SpeakerStatics stats{m_uid};
    if (voiceActive) {
        ++m_activeDiscards;
        if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioContLossCount(1);
        if (stats) stats->addActiveDiscardCount();
    } else {
        ++m_inactiveDiscards;
        if (stats) stats->addInActiveDiscardCount();
    }
}

void AudioPullRecvHandle::statAudioFrameDiscardLoss(uint32_t id) {
    if (m_lossLastId == 0 || id == m_lossLastId + 1) {
        m_lossLastId = id;
        return;
    }
    if (!isNewer(id, m_lossLastId)) return;
    // Every id between is a net loss unless it is among the discarded ids.
    // Those are taken from the map's range rather than looked up id by id:
    // a sender's id jump of 2^31 would be that many lookups on the render
    // path.
    uint32_t net = id - m_lossLastId - 1, total = 0;
    auto take = [&](std::map<uint32_t, bool>::iterator it, uint32_t end, bool toTheEnd) {
        while (it != m_discardedIds.end() && (toTheEnd || it->first < end)) {
            ++m_lossLookups;
            total += it->second ? 1 : 0;
            --net;
            it = m_discardedIds.erase(it);
        }
    };
    const uint32_t first = m_lossLastId + 1;
    if (first < id) {
        take(m_discardedIds.lower_bound(first), id, false);
    } else {  // the ids between run across the wrap
        take(m_discardedIds.lower_bound(first), 0, true);
        take(m_discardedIds.begin(), id, false);
    }
    m_netLoss += net;
    if (downlink::SpeakerStatics s{m_uid}) {
        s->addAudioNetLossCount(net);
        s->addContLossCnt(total + net);
    }
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) {
        g->addAudioLossCount(net);
        g->addAudioContLossCount(total + net);
    }
    Logger::m_instance.logger(3,
                              "%s meet net loss audio frame.(speakeruid:%u frameid:%u lastframeid:%u netlosscnt:%u/%u "
                              "totaldiscard:%u=%u+%u)",
                              "[audioDecode]", m_uid, id, m_lossLastId, net, m_netLoss.load(), total + net, total, net);
    m_lossLastId = id;
}

void AudioPullRecvHandle::checkNormalDiscard(uint32_t now) {
    uint32_t target = 0;
    uint32_t over = getReadyPlayInJitterBuffer(now, getPlayBufferTime(), target);
    if (downlink::logSampleOneIn(200))
        Logger::m_instance.logger(2, "%s %u checkNormalDiscard, overPlay %u, valid frames duration %u", kPullTag, m_uid,
                                  over, rawDuration());
    if (over < 5000 || m_jitter->isInFastAccess()) return;
    Lock lock(m_frameMutex);
    normalDiscardInterval(over);
}

// At most one frame per call: the first undiscarded one after the last
// interval discard that lies a whole interval on, or any silent one before.
void AudioPullRecvHandle::normalDiscardInterval(uint32_t over) {
    m_discardInterval = std::max<uint32_t>(900000 / over + 1, 100);
    for (auto it = m_rawFrames.upper_bound(m_lastIntervalDiscardId); it != m_rawFrames.end(); ++it) {
        AVframe& f = it->second;
        if (f.discardFlag != 0) continue;
        bool farEnough = !m_intervalDiscarded || f.frameId >= m_lastIntervalDiscardId + m_discardInterval;
        if (!farEnough && f.flag1 != 0) continue;
        uint32_t before = rawDuration();
        if (farEnough) {
            m_lastIntervalDiscardId = f.frameId;
            m_intervalDiscarded = true;
        }
        onDiscardFrame(f);
        Logger::m_instance.logger(3,
                                  "%s interval discard active audio frame.(speaker:%u [%u] intv:%u) (%s uRawTimems %u, "
                                  "uOverJitterTime %u.)",
                                  kPullTag, m_uid, f.frameId, m_discardInterval, m_vadOpen ? "vad" : "novad", before,
                                  over);
        break;
    }
}

uint32_t AudioPullRecvHandle::getRedudantBuffer() {
    AudioProxyConfig* p = downlink::audioProxyConfig();
    uint32_t min = p != nullptr ? p->getLowDelayMinBuffer() : 0;
    uint32_t red = p != nullptr ? p->getLowDelayRedundantBuffer() : 0;
    if (min == 0 || red == 0) return 0;
    uint32_t tj = m_jitter->getTargetMediaJitter(true);
    if (tj < min + red / 2) return red / 2;
    if (tj < min + 3 * red / 4) return 3 * red / 4;
    return red;
}

uint32_t AudioPullRecvHandle::getLowlateOverPlay(uint32_t& target) {
    target = getRedudantBuffer() + m_jitter->getTargetMediaJitter(true) + (m_vadOpen ? 150 : 50);
    uint32_t have = getPlayBufferTime() + rawDuration();
    return have > target ? have - target : 0;
}

void AudioPullRecvHandle::checkAccelerateLowlateMode(uint32_t now) {
    if (m_lastLowlateAccCheck == 0) {
        m_lastLowlateAccCheck = now;
        return;
    }
    if (now - m_lastLowlateAccCheck < 100) return;
    m_lastLowlateAccCheck = now;
    uint32_t target = 0;
    uint32_t over = getLowlateOverPlay(target);
    if (over >= 100) setAudioAccelerate(now, true, false, static_cast<int32_t>(over));
}

void AudioPullRecvHandle::checkDiscardInactiveFrames(uint32_t tj0) {
    Lock lock(m_frameMutex);
    if (m_undiscarded < 3) return;
    const uint32_t redundant = getRedudantBuffer();
    uint32_t limit = redundant + tj0 + m_frameDuration;
    const uint32_t before = rawDuration();
    if (before < limit + m_frameDuration) return;
    LogText ids;
    uint32_t discarded = 0;
    for (auto& [id, f] : m_rawFrames) {
        if (getPlayBufferTime() + rawDuration() < limit + m_frameDuration) break;
        if (f.flag1 == 0 && f.discardFlag == 0) {
            onDiscardFrame(f);
            *ids << (discarded++ == 0 ? "" : ",") << id;
        }
    }
    if (discarded != 0 && downlink::logSampleOneIn(1000)) {
        const uint32_t play = getPlayBufferTime();
        Logger::m_instance.logger(3,
                                  "%s discard inactive audio frame.(speaker:%u %u [%s]) (%s "
                                  "time:%u+%u-(%u+%u+%u)=overjitter:%u)",
                                  kPullTag, m_uid, discarded, ids->str(), m_vadOpen ? "vad" : "novad", before, play,
                                  tj0, m_frameDuration.load(), redundant,
                                  play + before > limit ? play + before - limit : 0);
    }
}

void AudioPullRecvHandle::checkDiscardActiveFrames(uint32_t) {
    Lock lock(m_frameMutex);
    if (m_undiscarded < 3 || m_frameDuration == 0) return;
    uint32_t target = 0;
    uint32_t over = getLowlateOverPlay(target);
    if (over <= (m_accelerateMode ? 200u : 100u)) return;
    uint64_t raw = rawDuration();
    uint64_t play = getPlayBufferTime() + raw;
    uint64_t denom = raw - (play != 0 ? raw * target / play : 0);
    m_discardInterval = denom != 0 ? static_cast<uint32_t>(5000 / denom + 1) : 1;
    if (over <= 500)
        discardActiveInterval(over);
    else if (over <= 3000)
        discardActiveBatch(over);
    else
        cutdownAudioFrames();
}

void AudioPullRecvHandle::checkLowlateDiscard(uint32_t now) {
    checkDiscardInactiveFrames(m_jitter->getTargetMediaJitter(false));
    checkDiscardActiveFrames(now);
}

// Every undiscarded frame an interval after the last one discarded this way.
void AudioPullRecvHandle::discardActiveInterval(uint32_t over) {
    const uint32_t before = rawDuration();
    LogText ids;
    uint32_t done = 0;
    for (auto it = m_rawFrames.upper_bound(m_lastIntervalDiscardId); it != m_rawFrames.end(); ++it) {
        AVframe& f = it->second;
        if (f.discardFlag != 0) continue;
        if (!m_intervalDiscarded || f.frameId >= m_lastIntervalDiscardId + m_discardInterval) {
            onDiscardFrame(f);
            m_lastIntervalDiscardId = f.frameId;
            m_intervalDiscarded = true;
            *ids << (done++ == 0 ? "" : ",") << f.frameId;
        }
    }
    if (done != 0 && downlink::logSampleOneIn(10))
        Logger::m_instance.logger(3,
                                  "%s interval discard active audio frame.(speaker:%u [%s] intv:%u) (%s uRawTimems %u, "
                                  "uOverJitterTime %u.)",
                                  kPullTag, m_uid, ids->str(), m_discardInterval, m_vadOpen ? "vad" : "novad", before,
                                  over);
}

// As many frames as the over-play lasts, from the oldest; once one went,
// the batch ends at the first silent frame.
void AudioPullRecvHandle::discardActiveBatch(uint32_t over) {
    const uint32_t batch = over / m_frameDuration;
    LogText ids;
    uint32_t done = 0;
    for (auto& [id, f] : m_rawFrames) {
        if (done >= batch) break;
        if (f.discardFlag != 0) continue;
        if (done > 0 && f.flag1 == 0) break;
        onDiscardFrame(f);
        // Each frame of the batch is the last interval discard, and one has
        // now happened: the interval rule after it waits a whole interval.
        m_lastIntervalDiscardId = id;
        m_intervalDiscarded = true;
        *ids << (done++ == 0 ? "" : ",") << id;
    }
    if (done != 0)
        Logger::m_instance.logger(3,
                                  "%s batch discard active audio frame.(speaker:%u [%s] total:%d) overJitterTime %u, "
                                  "m_nRawFrameListSize %d, frameDuration %u.)",
                                  kPullTag, m_uid, ids->str(), static_cast<int32_t>(done), over, m_undiscarded.load(),
                                  m_frameDuration.load());
}

// Far too much buffered: keep one second.
void AudioPullRecvHandle::cutdownAudioFrames() {
    const uint32_t before = rawDuration();
    LogText ids;
    uint32_t done = 0;
    for (auto& [id, f] : m_rawFrames) {
        if (rawDuration() <= 1000) break;
        if (f.discardFlag != 0) continue;
        onDiscardFrame(f);
        *ids << (done++ == 0 ? "" : ",") << id;
    }
    Logger::m_instance.logger(3, "%s cutdown audio frame.(speaker:%u [%s]) (%s time:%u-%u=overjitter:%u)", kPullTag,
                              m_uid, ids->str(), m_vadOpen ? "vad" : "novad", before, 1000u,
                              before > 1000 ? before - 1000 : 0);
}

// ---------------------------------------------------------------- acceleration

uint32_t AudioPullRecvHandle::setAudioAccelerate(uint32_t now, bool on, bool add, int32_t ms) {
    // The over-play its lines show, asked before the frame lock is taken
    // (outside low latency it takes the buffer's lock).
    int32_t over = 0;
    if (on) {
        uint32_t target = 0;
        over = static_cast<int32_t>(getReadyPlayInJitterBuffer(now, 0, target));
    }
    Lock lock(m_frameMutex);
    if (on) {
        if (!m_accelerateMode) return 0;
        if (add)
            m_accelerateTask += ms;
        else {
            m_accelerateTask = ms;
            m_accelerateDone = 0;
        }
        if (m_accelerating) {
            Logger::m_instance.logger(
                2, "%s %u update acclerateTask, overPlay %d, m_accelerateTask %d, m_accelerateMsDone %lfms.", kAccTag,
                m_uid, over, m_accelerateTask, m_accelerateDone);
            return 0;
        }
        m_accelerating = true;
        m_accelerateStart = now;
        Logger::m_instance.logger(2, "%s %u switch to accelerate, overPlay %d, m_accelerateTask %d.", kAccTag, m_uid,
                                  over, m_accelerateTask);
        return 1;
    }
    if (!m_accelerating) return 0;
    m_accelerating = false;
    m_accelerateTask = 0;
    m_accelerateStart = 0;
    m_accelerateDone = m_lastEngineTotal = 0;
    return 1;
}

void AudioPullRecvHandle::checkStopAccelerate(uint32_t now, bool& accelerate, double engineTotal) {
    // The task is added to on the transport thread (under the frame lock)
    // while the render thread pulls: what is left of it is read under it.
    int32_t remaining = 0;
    {
        Lock lock(m_frameMutex);
        if (!m_accelerateMode || !m_accelerating) {
            accelerate = false;
            return;
        }
        if (engineTotal > m_lastEngineTotal) {
            double growth = engineTotal - m_lastEngineTotal;
            m_accelerateDone += growth;
            uint32_t c = static_cast<uint32_t>(std::ceil(growth));
            m_playBufferMs = m_playBufferMs > c ? m_playBufferMs - c : 0;
            if (downlink::SpeakerStatics s{m_uid}) s->addAccelerateUs(static_cast<uint32_t>(growth * 1000));
        }
        m_lastEngineTotal = engineTotal;
        remaining = m_accelerateTask - static_cast<int32_t>(std::ceil(m_accelerateDone - 0.5));
    }
    uint32_t target = 0;
    int32_t over = static_cast<int32_t>(getReadyPlayInJitterBuffer(now, 0, target));
    if (std::min(remaining, over) < static_cast<int32_t>(m_frameDuration)) {
        accelerate = false;
        uint32_t start = 0, lastQuery = 0;
        {
            Lock lock(m_frameMutex);
            start = m_accelerateStart;
            lastQuery = m_lastDurationQuery;
        }
        if (setAudioAccelerate(now, false, false, 0) != 0) {
            Logger::m_instance.logger(2,
                                      "%s %u switch to not accelerate, duration %u, accelerateDone %lfms, overPlay %d",
                                      kAccTag, m_uid, now - start, engineTotal, over);
            // The part of the run not yet handed out by a duration query.
            const uint32_t from = lastQuery != 0 && lastQuery != start && isNewer(lastQuery, start) ? lastQuery : start;
            if (downlink::SpeakerStatics s{m_uid}) s->addAccelerateDuration(now - from);
        }
        return;
    }
    accelerate = true;
}

void AudioPullRecvHandle::updateAccelerateMode() {
    Lock lock(m_frameMutex);
    UserInfo* u = downlink::user();
    m_accelerateMode = u != nullptr && u->isAccelerateMode();
    if (!m_accelerateMode) {
        m_accelerating = false;
        m_accelerateTask = 0;
        m_accelerateStart = 0;
        m_accelerateDone = m_lastEngineTotal = 0;
    }
}

uint32_t AudioPullRecvHandle::getAccelerateDuration() {
    Lock lock(m_frameMutex);
    const uint32_t now = downlink::now();
    uint32_t d = 0;
    if (m_accelerating) {
        uint32_t from = (m_lastDurationQuery != 0 && isNewer(m_lastDurationQuery, m_accelerateStart))
                            ? m_lastDurationQuery
                            : m_accelerateStart;
        d = now - from;
    }
    m_lastDurationQuery = now;
    return d;
}
