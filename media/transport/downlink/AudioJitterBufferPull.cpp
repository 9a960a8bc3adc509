#include "media/transport/downlink/AudioJitterBufferPull.h"

#include <algorithm>
#include <cstdio>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/jitter/CaptureStampCorrector.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr const char* kTag = "[audioJitter]";
const char* tf(bool b) { return b ? "true" : "false"; }

bool after(uint32_t a, uint32_t b) {
    uint32_t d = a - b;
    return d != 0 && d <= 0x7FFFFFFEu;
}
}  // namespace

AudioJitterBufferPull::AudioJitterBufferPull(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t minBuffer,
                                             uint32_t resendJitter, bool hasVideo)
    : JitterBuffer(delegate, uid, 0, 0, minBuffer, resendJitter, jitterenv::isLowLatency() ? 100 : 300),
      m_createTime(jitterenv::now()),
      m_hasVideo(hasVideo) {
    // Both layers of the buffer, the audio one and its pull binding, say
    // they were built.
    for (int layer = 0; layer < 2; ++layer)
        Logger::m_instance.logger(2, "%s %u %u minBuffer: %u resendJitter: %u hasVideo: %s construct", kTag, 0u, uid,
                                  minBuffer, resendJitter, hasVideo ? "true" : "false");
}

AudioJitterBufferPull::~AudioJitterBufferPull() {
    if (!retired()) Logger::m_instance.logger(2, "%s %u %u destruct", kTag, 0u, m_uid);
}

void AudioJitterBufferPull::retire() {
    Logger::m_instance.logger(2, "%s %u %u destruct", kTag, 0u, m_uid);
    retireBuffer();
}

void AudioJitterBufferPull::restart(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t minBuffer,
                                    uint32_t resendJitter, bool hasVideo) {
    restartBuffer(delegate, uid, minBuffer, resendJitter, jitterenv::isLowLatency() ? 100 : 300);
    {
        Lock lock(m_mutex);
        m_createTime = jitterenv::now();
        m_lastLowlateStepTime = m_minNormalSeq = m_maxFastSeqRecv = m_minFastSeqRecv = 0;
        m_firstNormalOut = m_firstFastOut = m_maxFastPlaySeq = m_maxFastPlayTime = m_lastFrameOutTime = 0;
        m_frameDuration = 20;
        m_hasVideo = hasVideo;
        m_lowlateSkipped = false;
        m_videoSkipped = false;
        m_criticalWaitStart = m_inactiveRun = 0;
        m_lastChecked = FrameBufferInfo{};
        m_hasLastChecked = false;
        m_lastChecksDuration = 0;
    }
    for (int layer = 0; layer < 2; ++layer)
        Logger::m_instance.logger(2, "%s %u %u minBuffer: %u resendJitter: %u hasVideo: %s construct", kTag, 0u, uid,
                                  minBuffer, resendJitter, hasVideo ? "true" : "false");
}

void AudioJitterBufferPull::reset() {
    JitterBuffer::reset();
    Lock lock(m_mutex);
    m_lowlateSkipped = false;
    m_videoSkipped = false;
    m_lastLowlateStepTime = m_minNormalSeq = m_maxFastSeqRecv = m_minFastSeqRecv = 0;
    m_firstNormalOut = m_firstFastOut = m_maxFastPlaySeq = m_maxFastPlayTime = m_lastFrameOutTime = 0;
    m_criticalWaitStart = m_inactiveRun = 0;
    m_frameDuration = 20;
    m_hasLastChecked = false;
    Logger::m_instance.logger(2, "%s %u %u AudioJitterBuffer reset %p hasVideo: %s", kTag, 0u, m_uid,
                              static_cast<void*>(this), m_hasVideo ? "true" : "false");
}

// ---------------------------------------------------------------- delegate forwards

uint32_t AudioJitterBufferPull::getReadyPlayTime() const { return m_delegate->getPlayBufferTime(); }

uint32_t AudioJitterBufferPull::getExpectSampSize(uint32_t ms) {
    uint32_t d = m_delegate->getFrameDuration();
    return (ms == 0 || d == 0) ? 0 : ms / d;
}

uint32_t AudioJitterBufferPull::getBufferPlayTime(uint32_t now) {
    return std::min(JitterBuffer::getBufferPlayTime(now), m_delegate->getBufferPlayTime());
}

void AudioJitterBufferPull::setAccelerateWhenDecDecodeDelta(uint32_t ms) {
    m_delegate->setAudioAccelerate(jitterenv::now(), true, true, static_cast<int32_t>(ms));
}

uint32_t AudioJitterBufferPull::getTargetMediaJitter(bool active) {
    if (!jitterenv::isJitterMonitorOpt()) return m_targetJitter;
    // Silence is held to the floor alone: it need not wait for the talk's jitter.
    if (!active && jitterenv::isQuickDiscardInactiveInVideoMode()) return m_targetJitter;
    if (m_openAudioVad && m_historyTargetDecodeDelta != 0 && m_lowestRcJitter != 0) {
        // A history target below the lowest receive jitter leaves no excess
        // over the floor; the unsigned difference would wrap to a huge target.
        const uint32_t history = m_historyTargetDecodeDelta, lowest = m_lowestRcJitter.load();
        return std::max(m_targetJitter.load(), history > lowest ? history - lowest : 0u);
    }
    return std::max(m_targetJitter.load(), m_jitterMonitor.getMaxHistoryTargetJitter(jitterenv::now()));
}

uint32_t AudioJitterBufferPull::getRundantBufferTime() {
    uint32_t target = 0;
    int32_t over = static_cast<int32_t>(m_delegate->getReadyPlayInJitterBuffer(jitterenv::now(), 0, target));
    if (over < 1) return static_cast<uint32_t>(std::max(getOverFlowBuffer(jitterenv::now()), 0));
    return static_cast<uint32_t>(over + getDecodeDeltaDiffNetJitter());
}

uint32_t AudioJitterBufferPull::getDecodeDeltaBufferSize(uint32_t now, uint32_t& span) {
    Lock lock(m_mutex);
    span = 0;
    // In fast access the burst is what plays: until it is timed there is no
    // size beyond the floor.
    const bool fast = m_inFastAccess;
    uint32_t delay =
        fast ? (m_fastDecodeDelta != 0 ? getFastAccessDecodeDelta() : 0) : (m_decodeDelta != 0 ? getDecodeDelta() : 0);
    const FrameBufferSet& set = fast ? m_fastFrames : m_normalFrames;
    if (set.empty() || delay == 0) return m_maxJitterMinGate;
    uint32_t oldest = set.begin()->captureStamp, newest = set.rbegin()->captureStamp;
    if (after(newest, oldest)) span = newest - oldest;
    uint32_t size = delay + newest - now;
    if (size >= m_maxJitterMinGate && size <= 60000) return size;
    return m_maxJitterMinGate;
}

// ---------------------------------------------------------------- intake

void AudioJitterBufferPull::addFrameBufferInfo(bool isFast, FrameBufferInfo& info) {
    Lock lock(m_mutex);
    if (isFast) {
        if (m_inFastAccess) {
            if (m_fastFrames.empty() && m_maxFastSeqRecv == 0)
                Logger::m_instance.logger(2, "%s %u %u audio first fast frame: %u %s", kTag, 0u, m_uid, info.frameId,
                                          m_hasVideo ? "hasVideo" : "noVideo");
            m_fastFrames.insert(info);
        }
        if (m_maxFastSeqRecv == 0 || after(info.frameId, m_maxFastSeqRecv)) m_maxFastSeqRecv = info.frameId;
        if (m_minFastSeqRecv == 0 || after(m_minFastSeqRecv, info.frameId)) m_minFastSeqRecv = info.frameId;
        setRecvFirstFastStamp(info.recvStamp);
    } else {
        addNormalFrame(info);
        if (m_minNormalSeq == 0 || after(m_minNormalSeq, info.frameId)) {
            m_minNormalSeq = info.frameId;
            Logger::m_instance.logger(10, "%s %u %u audio minNormalSeq: %u hasVideo %s", kTag, 0u, m_uid,
                                      m_minNormalSeq, m_hasVideo ? "true" : "false");
        }
    }
    if (info.frameUnits != 0) m_frameDuration = info.frameUnits;
}

void AudioJitterBufferPull::onNewRecvJitter(uint32_t frameId, uint32_t packetId, uint32_t transit, uint32_t jitter) {
    if (jitterenv::isLowLatency() && m_lowlateStarted && frameId % 1024 == 0) {
        uint32_t diff = transit > m_lowestRcJitter ? transit - m_lowestRcJitter : m_lowestRcJitter - transit;
        if (diff >= 1000)
            Logger::m_instance.logger(3,
                                      "%s %u %u meet exception audio recv jitter.(frame:%u seqnum:%u lowestrc:%u "
                                      "newrc:%u jitter:%d)",
                                      kTag, 0u, m_uid, frameId, packetId, m_lowestRcJitter.load(), transit,
                                      static_cast<int32_t>(jitter));
    }
    if (downlink::SpeakerStatics s{m_uid}) s->onNewRecvJitter(jitter);
}

void AudioJitterBufferPull::checkFrameCaptureTime(const FrameBufferInfo& info) {
    if (m_hasLastChecked && info.ssrc == m_lastChecked.ssrc && after(info.frameId, m_lastChecked.frameId)) {
        uint32_t ids = info.frameId - m_lastChecked.frameId;
        uint32_t dist = info.captureStamp - m_lastChecked.captureStamp;
        uint64_t limit = 5ull * info.frameUnits * ids;
        if (dist >= 2 * info.frameUnits && dist >= limit && after(info.captureStamp, m_lastChecked.captureStamp))
            Logger::m_instance.logger(
                2, "%s %u %u capture interval is too large. frame[%u,%u,%u,%u], last frame[%u,%u,%u,%u]", kTag, 0u,
                m_uid, info.frameId, info.captureStamp, info.recvStamp, info.frameUnits, m_lastChecked.frameId,
                m_lastChecked.captureStamp, m_lastChecked.recvStamp, m_lastChecked.frameUnits);
    }
    m_lastChecked = info;
    m_hasLastChecked = true;
}

// ---------------------------------------------------------------- output

bool AudioJitterBufferPull::isFrameDecodeTime(const FrameBufferInfo& f, uint32_t delay, uint32_t extra, uint32_t now,
                                              uint32_t& wait) {
    checkFrameCaptureTime(f);
    uint32_t play = delay + extra + f.captureStamp;
    if (after(play, now)) {
        wait = play - now;
        return false;
    }
    if (!jitterenv::isLowLatency()) {
        m_delegate->updateLateOutBufferInterval(now - play);
        m_beforeHandDecodeTime = m_beforeHandDecodeTime * 5 / 6;
    }
    wait = 0;
    return true;
}

bool AudioJitterBufferPull::isContdAudioFrame(const FrameBufferInfo& info) const {
    if (!jitterenv::isLowLatency() || jitterenv::isNotAllowPlayContFrame()) return false;
    return m_hasMaxPlayFrame && info.frameId == m_maxPlayFrameId + 1 && info.ssrc == m_maxPlayFrameFlag;
}

bool AudioJitterBufferPull::getAudioFrameToDecode(FrameBufferSet& set, uint32_t delay, uint32_t extra,
                                                  FrameBufferInfo& info, uint32_t now) {
    if (set.empty()) return false;
    auto oldest = set.begin();
    if (jitterenv::isLowLatency()) {
        uint32_t floor = isBatchContdSsrc(set) ? 0 : std::min<uint32_t>(m_targetJitter.load(), 300);
        extra += std::max(std::min<uint32_t>(tryGetRedundantBuffer(*oldest, now), 2000), floor);
    }
    uint32_t wait = 0;
    if (!isFrameDecodeTime(*oldest, delay, extra, now, wait) && !isContdAudioFrame(*oldest)) return false;
    info = *oldest;
    info.playTime = extra + delay + oldest->captureStamp;
    set.erase(oldest);
    return true;
}

void AudioJitterBufferPull::noteFrameOut(const FrameBufferInfo& info) {
    m_criticalWaitStart = 0;
    if (info.flag1 != 0)
        m_inactiveRun = 0;
    else
        ++m_inactiveRun;
}

// Once per start: how the first normal frame follows the fast-access burst
// (when there was one) and with which delay it is decoded.
void AudioJitterBufferPull::onFirstAudioFrameOut(const FrameBufferInfo& info, uint32_t now) {
    m_firstNormalOut = info.frameId;
    if (m_maxFastSeqRecv != 0) {
        Logger::m_instance.logger(
            2,
            "%s %u %u First normal audio frame time to decode. (recv fast:[%u,%u=%u]-%d-[%u:normal) "
            "decode(maxfast:%u minnormal:%u)) (firstframe:%u capStamp %u decodedelta:%u "
            "decodedelay:%u fndelta:%u now:%u)",
            kTag, 0u, m_uid, m_minFastSeqRecv, m_maxFastSeqRecv, m_maxFastSeqRecv - m_minFastSeqRecv,
            static_cast<int32_t>(info.frameId - m_maxFastSeqRecv), info.frameId, m_maxFastPlaySeq, info.frameId,
            info.frameId, info.captureStamp, m_decodeDelta.load(), now - info.captureStamp, m_fastDecodeDelta.load(),
            now);
        return;
    }
    Logger::m_instance.logger(2,
                              "%s %u %u First normal audio frame time to decode.(recv fast:[%u,%u=%u] firstframe:%u "
                              "capStamp %u decodedelta:%u decodedelay:%u hasvideo:%u)",
                              kTag, 0u, m_uid, m_minFastSeqRecv, m_maxFastSeqRecv, m_maxFastSeqRecv - m_minFastSeqRecv,
                              info.frameId, info.captureStamp, m_decodeDelta.load(), now - info.captureStamp,
                              m_hasVideo ? 1u : 0u);
}

bool AudioJitterBufferPull::getNormalFrame(FrameBufferInfo& info, uint32_t now) {
    if (m_jitterStatus != 2) return false;
    smoothChangeMaxTargetDecodeDelta(m_normalFrames);
    if (m_normalFrames.empty()) return false;
    uint32_t extra =
        (jitterenv::lowLatencySyncLevel() != 0 || !jitterenv::isLowLatency()) ? m_externalJitter.load() : 0u;
    if (getAudioFrameToDecode(m_normalFrames, m_decodeDelta, extra, info, now)) {
        m_lastFrameOutTime = now;
        if (m_firstNormalOut == 0) onFirstAudioFrameOut(info, now);
        m_logger->traceOutFrame(info.frameId, false, info.captureStamp, info.recvStamp, now);
        return true;
    }
    uint32_t maxBuffer = jitterenv::videoMaxBuffer();
    if (maxBuffer != 0 && getBufferPlayTime(now) > maxBuffer && static_cast<uint32_t>(now - m_lastFrameOutTime) >= 501)
        calcAudioDecodeDelta(now);
    return false;
}

bool AudioJitterBufferPull::getFastAccessFrame(FrameBufferInfo& info, uint32_t now) {
    if (m_fastDecodeDelta == 0) return false;
    uint32_t extra = m_fastPlayHighQuality ? m_externalJitter.load() : 0u;
    if (m_firstFastOut == 0) skipToInTimeDecodeFrame(m_fastFrames, m_fastDecodeDelta, extra, 100, now);
    if (!getAudioFrameToDecode(m_fastFrames, m_fastDecodeDelta, extra, info, now)) return false;
    m_lastFrameOutTime = now;
    if (m_firstFastOut == 0) {
        m_firstFastOut = info.frameId;
        Logger::m_instance.logger(2, "%s %u %u audio first fastplay: %u hasVideo %s %u", kTag, 0u, m_uid, info.frameId,
                                  m_hasVideo ? "true" : "false", m_fastDecodeDelta.load());
    }
    m_maxFastPlaySeq = info.frameId;
    m_maxFastPlayTime = now;
    m_logger->traceOutFrame(info.frameId, true, info.captureStamp, info.recvStamp, now);
    return true;
}

bool AudioJitterBufferPull::innerGetPlayFrame(FrameBufferInfo& info, uint32_t now) {
    Lock lock(m_mutex);
    if (jitterenv::isLowLatency()) {
        checkLowLateDecodeDelta(now);
        changeLowLateDecodeDelta(now);
        if (!m_lowlateSkipped && m_jitterStatus == 2 && !m_normalFrames.empty() && m_firstNormalOut == 0 &&
            m_firstFastOut == 0) {
            m_lowlateSkipped = true;
            skipToInTimeDecodeFrame(m_normalFrames, m_decodeDelta, m_externalJitter, 0, now);
        }
    }
    bool got = (m_hasVideo && !m_fastPlayHighQuality) ? getPlayFrameForHasVieoOnLowlatencyMode(info, now)
                                                      : normalThenFast(info, now, false);
    if (got) noteFrameOut(info);
    return got;
}

bool AudioJitterBufferPull::normalThenFast(FrameBufferInfo& info, uint32_t now, bool alwaysClear) {
    bool got = getNormalFrame(info, now);
    if (got && m_inFastAccess) {
        // The first normal frame ends fast access.
        moveFastFrameToNormal(info.frameId);
        onFastAccessEnd(now);
        if (alwaysClear || !m_fastPlayHighQuality) m_delegate->clearOutdateFrame(info.frameId - 1);
    } else if (!got && m_inFastAccess) {
        got = getFastAccessFrame(info, now);
    }
    return got;
}

bool AudioJitterBufferPull::getPlayFrameForHasVieoOnLowlatencyMode(FrameBufferInfo& info, uint32_t now) {
    // Early on, a speaker with video starts on fast-access frames until the
    // normal frames join on to them.
    if (static_cast<uint32_t>(now - m_createTime) < 10000 && !m_avSync && m_inFastAccess &&
        (m_fastDecodeDelta != 0 || m_decodeDelta == 0)) {
        bool blocked = m_minNormalSeq == 0 || m_maxFastSeqRecv == 0;
        if (!blocked && m_maxFastPlaySeq != 0 && after(m_maxFastPlaySeq, m_minNormalSeq))
            Logger::m_instance.logger(2, "%s %u %u BUG m_minNormalSeq %u  < m_maxFastPlaySeq %u ", kTag, 0u, m_uid,
                                      m_minNormalSeq, m_maxFastPlaySeq);
        else if (!blocked && !m_fastFrames.empty() && m_minNormalSeq >= m_maxFastPlaySeq + 2)
            blocked = true;
        if (blocked) return m_inFastAccess && getFastAccessFrame(info, now);
    }
    if (!m_videoSkipped && m_jitterStatus == 2 && !m_normalFrames.empty() && m_inFastAccess && !m_fastPlayHighQuality) {
        m_videoSkipped = true;
        skipToInTimeDecodeFrame(m_normalFrames, m_decodeDelta, m_externalJitter, 100, now);
    }
    return normalThenFast(info, now, true);
}

bool AudioJitterBufferPull::isBatchContdSsrc(const FrameBufferSet& set) const {
    if (!jitterenv::isLowLatency() || !m_hasMaxPlayFrame || set.empty()) return true;
    if (set.begin()->ssrc == m_maxPlayFrameFlag) return true;
    if (set.size() <= 2) return false;
    auto it = set.begin();
    for (uint32_t k = 1; k <= 3; ++k, ++it)
        if (it->frameId != m_maxPlayFrameId + k) return false;
    return true;
}

uint32_t AudioJitterBufferPull::tryGetRedundantBuffer(const FrameBufferInfo& info, uint32_t now) {
    if (!m_openAudioVad || !jitterenv::isLowLatency() || m_maxPlayFrameFlag == 0) return 0;
    // A new talk spurt: the history target is brought up to date first.
    if (info.ssrc != m_maxPlayFrameFlag && m_targetHistoryChanged) calcTargetDecodeDeltaHistory(now);
    if (m_historyTargetDecodeDelta != 0 && m_historyTargetDecodeDelta > m_decodeDelta)
        return m_historyTargetDecodeDelta - m_decodeDelta;
    return 0;
}

void AudioJitterBufferPull::skipToInTimeDecodeFrame(FrameBufferSet& set, uint32_t delay, uint32_t extra,
                                                    uint32_t margin, uint32_t now) {
    std::set<uint32_t> ids;
    uint32_t firstId = 0, lastId = 0, firstCap = 0, lastCap = 0;
    const uint32_t ref = now + m_beforeHandDecodeTime;
    while (!set.empty()) {
        const FrameBufferInfo& f = *set.begin();
        uint32_t play = delay + extra + f.captureStamp;
        if (!(after(ref, play) && ref - play > margin)) break;
        if (ids.empty()) {
            firstId = f.frameId;
            firstCap = f.captureStamp;
        }
        lastId = std::max(lastId, f.frameId);
        lastCap = f.captureStamp;
        ids.insert(f.frameId);
        set.erase(set.begin());
    }
    if (ids.empty()) return;
    m_delegate->deleteRawFrames(ids);
    Logger::m_instance.logger(3,
                              "%s%s %u %u meet force skip outdate audio frame. (cnt:%u frame:[%u %u] captime:[%u %u])",
                              kTag, jitterenv::isLowLatency() ? "[lowlate]" : "", 0u, m_uid,
                              static_cast<uint32_t>(ids.size()), firstId, lastId, firstCap, lastCap);
}

bool AudioJitterBufferPull::getCriticalPlayFrame(FrameBufferInfo& info, uint32_t now) {
    Lock lock(m_mutex);
    const bool fast = m_inFastAccess;
    FrameBufferSet& set = fast ? m_fastFrames : m_normalFrames;
    uint32_t delay = fast ? m_fastDecodeDelta : m_decodeDelta;
    bool got = false;
    if (!set.empty() && delay != 0 && !(fast && m_firstFastOut == 0)) {
        auto oldest = set.begin();
        uint32_t extra = m_externalJitter + std::min<uint32_t>(tryGetRedundantBuffer(*oldest, now), 2000);
        uint32_t wait = 0;
        bool take = isFrameDecodeTime(*oldest, delay, extra, now, wait);
        bool blocked = false;
        if (!take && m_inactiveRun >= 10) {
            if (m_criticalWaitStart == 0) {
                m_criticalWaitStart = now;
                blocked = true;
            } else if (static_cast<uint32_t>(now - m_criticalWaitStart) < 50) {
                blocked = true;
            }
        }
        if (!take && !blocked) {
            uint32_t ahead = oldest->frameId - m_maxPlayFrameId;
            bool continues = m_hasMaxPlayFrame && oldest->ssrc == m_maxPlayFrameFlag && ahead >= 1 && ahead <= 3;
            if (jitterenv::isLowLatency()) {
                take = isContdAudioFrame(*oldest) || continues;
            } else if (wait <= 99 && continues) {
                take = true;
                m_beforeHandDecodeTime = m_beforeHandDecodeTime == 0 ? wait : (5 * m_beforeHandDecodeTime + wait) / 6;
            }
        }
        if (take) {
            info = *oldest;
            info.playTime = delay + oldest->captureStamp + m_externalJitter;
            set.erase(oldest);
            if (fast) {
                m_maxFastPlaySeq = info.frameId;
                m_maxFastPlayTime = now;
            }
            m_logger->traceOutFrame(info.frameId, fast, info.captureStamp, info.recvStamp, now);
            noteFrameOut(info);
            got = true;
        }
    }
    checkGetFrameResult(got, now);
    return got;
}

// ---------------------------------------------------------------- delay control

void AudioJitterBufferPull::changeNormalDecodeDelta(uint32_t now) {
    if (!m_jitterQueue->isReady()) return;
    m_jitterQueue->resetSize();
    int32_t up = getBufPlayTimeAndMaxJitterDelta(1, false);
    int32_t down = getBufPlayTimeAndMaxJitterDelta(1, true);
    if (up < -50) {
        tryIncrNormalDecodeDelta(now, up);
    } else if (down > 50) {
        tryDecrNormalDecodeDelta(now, static_cast<uint32_t>(down));
    } else {
        const DelayFigures d = delayFigures(now);
        Logger::m_instance.logger(2,
                                  "%s %u %u try change audio decode delta:(%u,%u,%u) decodedBuff %u beforeHand %u "
                                  "bufPlayTime %u minbuffer %u delta %d %d, %s, no decrease, normal hasVideo %s",
                                  kTag, 0u, m_uid, m_decodeDelta.load(), m_externalJitter.load(), m_resendJitter.load(),
                                  d.decodedBuffer, m_beforeHandDecodeTime.load(), d.bufferPlayTime,
                                  m_maxJitterMinGate.load(), up, down,
                                  m_fastPlayHighQuality ? "fastPlayHQ" : "noFastPlayHQ", tf(m_hasVideo));
    }
}

// What the delay-control lines show beside the deltas: the buffer the
// decode delta makes and the audio the buffer holds.
AudioJitterBufferPull::DelayFigures AudioJitterBufferPull::delayFigures(uint32_t now) {
    DelayFigures d;
    uint32_t span = 0;
    d.decodedBuffer = getDecodeDeltaBufferSize(now, span);
    d.bufferPlayTime = getBufferPlayTime(now);
    return d;
}

void AudioJitterBufferPull::tryIncrNormalDecodeDelta(uint32_t now, int32_t up) {
    uint32_t add = std::min<uint32_t>(static_cast<uint32_t>(-up), 200);
    const DelayFigures d = delayFigures(now);
    Logger::m_instance.logger(2,
                              "%s %u %u try increase audio decode delta:(%u %u %u) decodedBuff %u beforeHand %u "
                              "bufPlayTime %u minbuffer %u delta %d ready to increase %u, hasVideo %s",
                              kTag, 0u, m_uid, m_decodeDelta.load(), m_externalJitter.load(), m_resendJitter.load(),
                              d.decodedBuffer, m_beforeHandDecodeTime.load(), d.bufferPlayTime,
                              m_maxJitterMinGate.load(), up, add, tf(m_hasVideo));
    increaseDeocdeDelta(add);
}

void AudioJitterBufferPull::tryDecrNormalDecodeDelta(uint32_t now, uint32_t down) {
    const DelayFigures d = delayFigures(now);
    if (m_partnerInfo.decodeDelta != 0 && getDecodeDeltaDiffWithPartner() <= 50) {
        Logger::m_instance.logger(2,
                                  "%s %u %u try decrease audio decode delta:(%u,%u) decodedBuff %u beforeHand %u "
                                  "bufPlayTime %u delta %u, no decrease, partner decodeDelta large too, diff %d, "
                                  "hasVideo %s",
                                  kTag, 0u, m_uid, m_decodeDelta.load(), m_partnerInfo.decodeDelta, d.decodedBuffer,
                                  m_beforeHandDecodeTime.load(), d.bufferPlayTime, down,
                                  getDecodeDeltaDiffWithPartner(), tf(m_hasVideo));
        return;
    }
    // What the remaining outcomes' lines show, in the same words.
    char figures[192];
    std::snprintf(figures, sizeof(figures),
                  "try decrease audio decode delta:(%u,%u,%u) decodedBuff %u beforeHand %u bufPlayTime %u",
                  m_decodeDelta.load(), m_externalJitter.load(), m_resendJitter.load(), d.decodedBuffer,
                  m_beforeHandDecodeTime.load(), d.bufferPlayTime);
    if (m_hasVideo) {
        Logger::m_instance.logger(2, "%s %u %u %s delta %u, no decrease, hasVideo %s", kTag, 0u, m_uid, figures, down,
                                  tf(m_hasVideo));
        return;
    }
    if (m_partnerInfo.increasingDecodeDelta != 0) {
        Logger::m_instance.logger(2, "%s %u %u %s delta %u, video increasing, no decrease, hasVideo %s", kTag, 0u,
                                  m_uid, figures, down, tf(m_hasVideo));
        return;
    }
    uint32_t floor = std::max<uint32_t>(m_maxJitterMinGate, m_fastPlayHighQuality ? 15000 : 400);
    const uint32_t sub = std::min<uint32_t>(down, 500);
    if (d.bufferPlayTime < floor) {
        Logger::m_instance.logger(2, "%s %u %u %s minbuffer (%u %u) delta %u no decrease, hasVideo %s", kTag, 0u, m_uid,
                                  figures, m_maxJitterMinGate.load(), floor, down, tf(m_hasVideo));
        return;
    }
    Logger::m_instance.logger(2, "%s %u %u %s minbuffer %u delta %u ready to decrease %u, hasVideo %s", kTag, 0u, m_uid,
                              figures, m_maxJitterMinGate.load(), down, sub, tf(m_hasVideo));
    decreaseDecodeDelta(sub);
    setAccelerateWhenDecDecodeDelta(sub);
}

void AudioJitterBufferPull::checkLowlatePlayState(uint32_t now) {
    checkLowLateDecodeDelta(now);
    changeLowLateDecodeDelta(now);
}

void AudioJitterBufferPull::checkLowLateDecodeDelta(uint32_t now) {
    if (!m_lowlateStarted || m_decodeDelta == 0) return;
    if (m_lastLowlateCheckTime != 0 && static_cast<uint32_t>(now - m_lastLowlateCheckTime) < 4000) return;
    m_lastLowlateCheckTime = now;
    uint32_t empty = m_delegate->getContdPlayEmptyTime(now);
    if (empty >= 3000) {
        resetAsLowlateDecodeDelta();
        return;
    }
    int32_t d = static_cast<int32_t>(getLowlateDecodedDelta() - (m_decodeDelta - m_beforeHandDecodeTime));
    if (d > 0)
        incrLowlateDecodeDelta(now, static_cast<uint32_t>(d), empty);
    else if (d < 0)
        decrLowlateDecodeDelta(now, static_cast<uint32_t>(-d));
}

// Up by at most 100 ms per check and not past the target; applied at once
// when the speaker already plays empty.
void AudioJitterBufferPull::incrLowlateDecodeDelta(uint32_t now, uint32_t d, uint32_t empty) {
    const uint32_t buffered = getBufferPlayTime(now), ready = getReadyPlayTime();
    const uint32_t total = buffered + ready;
    uint32_t add = std::min<uint32_t>(d, 100);
    if (total < m_targetJitter.load()) add = std::min(add, m_targetJitter - total);
    Logger::m_instance.logger(2,
                              "%s %u %u prepare increase audio decode delta. (newdelta:%d,%u,%d totalplaytime:%u+%u "
                              "adddelta:%u) (playdelta:%u+%u-%u) (lowrc:%u targetjitter:%u minbuffer:%u) "
                              "(hasvideo:%hhu)",
                              kTag, 0u, m_uid, static_cast<int32_t>(d), getLowlateDecodedDelta(), m_pendingLowlateDelta,
                              buffered, ready, add, m_decodeDelta.load(), m_externalJitter.load(),
                              m_beforeHandDecodeTime.load(), m_lowestRcJitter.load(), m_targetJitter.load(),
                              m_maxJitterMinGate.load(), static_cast<unsigned char>(m_hasVideo));
    m_pendingLowlateDelta += static_cast<int32_t>(add);
    if (empty >= 21 && m_pendingLowlateDelta > 0) {
        Logger::m_instance.logger(2, "%s %u %u increase decode delta as play empty.(changing:%u)", kTag, 0u, m_uid,
                                  static_cast<uint32_t>(m_pendingLowlateDelta));
        increaseDeocdeDelta(static_cast<uint32_t>(m_pendingLowlateDelta));
        m_pendingLowlateDelta = 0;
    }
}

// Down by what is buffered beyond the target, between 200 ms and d; the
// output step applies it in 500 ms steps.
void AudioJitterBufferPull::decrLowlateDecodeDelta(uint32_t now, uint32_t d) {
    const uint32_t buffered = getBufferPlayTime(now), ready = getReadyPlayTime();
    const uint32_t total = buffered + ready;
    uint32_t sub = total > m_targetJitter ? total - m_targetJitter : 200;
    sub = std::min<uint32_t>(std::max<uint32_t>(sub, 200), d);
    Logger::m_instance.logger(2,
                              "%s %u %u prepare decrease audio decode delta. (decrdelta:%d,-%u,%d totalplaytime:%u+%u-"
                              "subdelta:%u) (playdelta:%u+%u-%u) (minbuffer:%u resendjitter:%u lowrc:%u "
                              "targetjitter:%u) (hasvideo:%hhu)",
                              kTag, 0u, m_uid, -static_cast<int32_t>(d), d, m_pendingLowlateDelta, buffered, ready, sub,
                              m_decodeDelta.load(), m_externalJitter.load(), m_beforeHandDecodeTime.load(),
                              m_maxJitterMinGate.load(), m_resendJitter.load(), m_lowestRcJitter.load(),
                              m_targetJitter.load(), static_cast<unsigned char>(m_hasVideo));
    m_pendingLowlateDelta -= static_cast<int32_t>(sub);
}

void AudioJitterBufferPull::changeLowLateDecodeDelta(uint32_t now) {
    if (m_lastLowlateStepTime != 0 && static_cast<uint32_t>(now - m_lastLowlateStepTime) < 500) return;
    m_lastLowlateStepTime = now;
    if (m_pendingLowlateDelta > 0) {
        increaseDeocdeDelta(static_cast<uint32_t>(m_pendingLowlateDelta));
        m_pendingLowlateDelta = 0;
    } else if (m_pendingLowlateDelta < 0) {
        uint32_t pending = static_cast<uint32_t>(-m_pendingLowlateDelta);
        uint32_t step = std::min(std::max<uint32_t>(20, pending / 12), pending);
        decreaseDecodeDelta(step);
        m_pendingLowlateDelta += static_cast<int32_t>(step);
    }
}

void AudioJitterBufferPull::calcFastDecodeDeltaOnNormalMode() {
    Lock lock(m_mutex);
    const uint32_t n = static_cast<uint32_t>(m_fastFrames.size());
    if (n == 0) return;
    uint32_t oldest = m_fastFrames.begin()->captureStamp, newest = m_fastFrames.rbegin()->captureStamp;
    uint32_t span = after(newest, oldest) ? newest - oldest : n * 40;
    if (span < 200) return;
    if (static_cast<uint64_t>(span) > static_cast<uint64_t>(n) * 50 + 10000) {
        const FrameBufferInfo &first = *m_fastFrames.begin(), &last = *m_fastFrames.rbegin();
        Logger::m_instance.logger(2, "%s %u %u audio inavlid timestamp %u %u first(%u %u) last(%u %u)", kTag, 0u, m_uid,
                                  span, n, first.frameId, first.captureStamp, last.frameId, last.captureStamp);
        if (!CaptureStampCorrector::modifyStamp(0, m_fastFrames)) return;
        oldest = m_fastFrames.begin()->captureStamp;
    }
    uint32_t now = jitterenv::now();
    m_fastDecodeDelta = now - oldest - m_beforeHandDecodeTime;
    if (m_fastDecodeDelta == 0) m_fastDecodeDelta = 1;
    Logger::m_instance.logger(2, "%s %u %u fast first decodeDelta: %u %u %u, normalMode", kTag, 0u, m_uid,
                              m_fastDecodeDelta.load(), now, oldest);
}

void AudioJitterBufferPull::changeFastAccessDecodeDeltaInLive(uint32_t delta) {
    if (!m_inFastAccess) return;
    Logger::m_instance.logger(2, "%s change audio fast decodeDelta from %u to %u, now %u, fast frame size %d.", kTag,
                              m_fastDecodeDelta.load(), delta, jitterenv::now(), static_cast<int>(getFastFrameCount()));
    Lock lock(m_mutex);
    m_fastDecodeDelta = delta;
    skipToInTimeDecodeFrame(m_fastFrames, delta, 0, 100, jitterenv::now());
    m_firstFastOut = 0;
    if (m_decodeDelta != 0) resetDecodeDelta(delta);
}

void AudioJitterBufferPull::calcAudioDecodeDelta(uint32_t now) {
    Lock lock(m_mutex);
    if (!checkFrameCaptureStamp(now)) {
        Logger::m_instance.logger(3, "%s %u %u check timestamp failed as recalc decode delta.", kTag, 0u, m_uid);
        return;
    }
    if (m_normalFrames.empty()) return;
    uint32_t first = m_normalFrames.begin()->captureStamp;
    uint32_t v = now + m_beforeHandDecodeTime - first;
    Logger::m_instance.logger(2,
                              "%s calcAudioDecodeDelta, decodeDelta %u, new decodeDelta %u, now %u, "
                              "m_beforeHandDecodeTime %u, first capStamp %u",
                              kTag, m_decodeDelta.load(), v, now, m_beforeHandDecodeTime.load(), first);
    resetDecodeDelta(v);
}

// ---------------------------------------------------------------- cutting

void AudioJitterBufferPull::cutdownJitterBufferTime(uint32_t needMs, uint32_t now) {
    std::set<uint32_t> discarded;
    m_delegate->getDiscardFrameIds(m_uid, discarded);
    std::set<uint32_t> removed;
    uint32_t left = needMs;
    {
        Lock lock(m_mutex);
        const uint32_t duration = std::max<uint32_t>(m_frameDuration, 1);
        bool first = true;
        uint32_t prevCap = 0;
        // Each removed frame as "id-d " (d 1 when the handle had already
        // discarded it, so that it cost nothing).
        LogText pairs;
        while (!m_normalFrames.empty() && left >= duration) {
            const FrameBufferInfo& f = *m_normalFrames.begin();
            const bool wasDiscarded = discarded.count(f.frameId) != 0;
            // Only the oldest record costs a frame duration; any later one
            // costs its distance from the record before it, discarded or not.
            if (!wasDiscarded) {
                const uint32_t cost = first ? duration : f.captureStamp - prevCap;
                if (cost > left) break;
                left -= cost;
            }
            first = false;
            *pairs << f.frameId << "-" << (wasDiscarded ? 1u : 0u) << " ";
            prevCap = f.captureStamp;
            removed.insert(f.frameId);
            m_normalFrames.erase(m_normalFrames.begin());
        }
        if (!removed.empty()) calcAudioDecodeDelta(now);
        Logger::m_instance.logger(2, "%s %u %u meet frame cut down result.(needcut %u cutted %u+%u left %d size %d) %s",
                                  kTag, 0u, m_uid, needMs, 0u, static_cast<uint32_t>(removed.size()) * duration,
                                  static_cast<int32_t>(left), static_cast<int32_t>(m_normalFrames.size()),
                                  pairs->str());
    }
    if (!removed.empty()) m_delegate->deleteRawFrames(removed);
}

// The first frame that, played at the target delay, is not later than one
// frame duration behind now.
uint32_t AudioJitterBufferPull::getTargetCapStamp(uint32_t targetDelta, uint32_t now) {
    if (m_decodeDelta == 0 || m_normalFrames.empty()) return 0;
    const uint32_t limit = now - targetDelta - m_frameDuration;
    auto it = m_normalFrames.begin();
    while (it != m_normalFrames.end() && after(limit, it->captureStamp)) ++it;
    if (it == m_normalFrames.end()) return 0;
    Logger::m_instance.logger(2,
                              "%s getTargetAudioFrameCapStamp, m_audioDecodeDelta %u, targetDecodeDelta %u, frist "
                              "capstamp %u, cut capStamp %u, m_duration %u",
                              kTag, m_decodeDelta.load(), targetDelta, m_normalFrames.begin()->captureStamp,
                              it->captureStamp, m_frameDuration);
    return it->captureStamp;
}

void AudioJitterBufferPull::cutdownJitterBuffer(uint32_t targetDelta, uint32_t now) {
    std::set<uint32_t> removed;
    {
        Lock lock(m_mutex);
        if (m_normalFrames.empty()) return;
        uint32_t firstCap = m_normalFrames.begin()->captureStamp;
        const uint32_t cut = getTargetCapStamp(targetDelta, now);
        // The oldest frame meeting the target leaves nothing to cut.
        if (cut != 0 && cut != firstCap) {
            LogText ids;
            // The frame that meets the target goes too: the next one is the
            // first to play at it.
            while (!m_normalFrames.empty() && !after(m_normalFrames.begin()->captureStamp, cut)) {
                *ids << m_normalFrames.begin()->frameId << " ";
                removed.insert(m_normalFrames.begin()->frameId);
                m_normalFrames.erase(m_normalFrames.begin());
            }
            calcAudioDecodeDelta(now);
            Logger::m_instance.logger(2,
                                      "%s %u %u new meet frame cut down result.(targetDecodeDelta %u, "
                                      "decodeDelta %u size %d) %s",
                                      kTag, 0u, m_uid, targetDelta, m_decodeDelta.load(),
                                      static_cast<int32_t>(m_normalFrames.size()), ids->str());
        }
        if (removed.empty()) {
            Logger::m_instance.logger(2,
                                      "%s cutdownJitterBuffer, target capStamp %u, first capStamp %u, now %u, "
                                      "targetDecodeDelta %u, decodeDelta %u",
                                      kTag, cut, firstCap, now, targetDelta, m_decodeDelta.load());
            // Also before the buffer has a decode delta of its own: the soft
            // reset's target is the delay it is to play at from now on.
            resetDecodeDelta(targetDelta);
        }
    }
    if (!removed.empty()) m_delegate->deleteRawFrames(removed);
}

uint32_t AudioJitterBufferPull::getFirstFastStamp() {
    Lock lock(m_mutex);
    if (m_fastFrames.size() < 3) return 0;
    for (auto it = m_fastFrames.begin(); it != m_fastFrames.end(); ++it) {
        auto b = std::next(it);
        if (b == m_fastFrames.end()) break;
        auto c = std::next(b);
        if (c == m_fastFrames.end()) break;
        if (b->captureStamp - it->captureStamp <= 1000 && c->captureStamp - b->captureStamp <= 1000)
            return it->captureStamp;
    }
    return 0;
}

uint32_t AudioJitterBufferPull::getLastFastStamp() {
    Lock lock(m_mutex);
    return m_fastFrames.size() < 3 ? 0 : m_fastFrames.rbegin()->captureStamp;
}
