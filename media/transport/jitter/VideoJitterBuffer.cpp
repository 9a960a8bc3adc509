#include "media/transport/jitter/VideoJitterBuffer.h"

#include <cstdio>
#include <cstdlib>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/jitter/JitterEnv.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr uint32_t kIFrameType = 0;  // FrameUtils' key-frame code
}  // namespace

VideoJitterBuffer::VideoJitterBuffer(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t appId, uint32_t minBuffer,
                                     uint32_t resendJitter, uint32_t queueCapacity)
    : JitterBuffer(delegate, uid, appId, 1, minBuffer, resendJitter, queueCapacity) {
    m_beforeHandDecodeTime = getDefaultBeforeHandDecodeTime();
    Logger::m_instance.logger(2, "%s %u %u minBuffer: %u resendJitter: %u construct", m_tag, m_appId, m_uid,
                              m_maxJitterMinGate.load(), m_resendJitter.load());
}

VideoJitterBuffer::~VideoJitterBuffer() { Logger::m_instance.logger(2, "%s %u %u destruct", m_tag, m_appId, m_uid); }

void VideoJitterBuffer::reset() {
    JitterBuffer::reset();
    Lock lock(m_mutex);
    m_firstFastKeyStamp = m_firstNormalIFrameId = m_firstFastOutId = m_firstNormalOutId = 0;
    m_normalOut = m_fastOut = false;
    m_lastOutTime = 0;
    m_pendingSmoothDelta = 0;
    m_forceSmoothDelta = false;
}

uint32_t VideoJitterBuffer::getDefaultBeforeHandDecodeTime() const { return isLowLatency() ? 30 : 100; }

uint32_t VideoJitterBuffer::getDecodeDeltaChanngeThreshold(uint32_t minBuffer) {
    static constexpr uint32_t kTable[6] = {200, 200, 200, 500, 1000, 1500};
    return kTable[std::min(minBuffer / 1000, 5u)];
}

uint32_t VideoJitterBuffer::frameRateOr24() const {
    uint32_t fr = m_delegate != nullptr ? m_delegate->getFrameRate() : 0;
    return fr == 0 ? 24 : fr;
}

// ---------------------------------------------------------------- filing

void VideoJitterBuffer::moveFramesFromFastAccessToNormal(uint32_t keyId) {
    uint32_t moved = 0;
    PooledStrStream ids;
    for (auto it = m_fastFrames.begin(); it != m_fastFrames.end();) {
        if (serial::isAfter(it->frameId, keyId)) {
            if (moved < 10) *ids << it->frameId << " ";
            ++moved;
            m_normalFrames.insert(*it);
            it = m_fastFrames.erase(it);
        } else {
            ++it;
        }
    }
    if (moved != 0)
        Logger::m_instance.logger(2, "%s %u %u move frame from fastAccessBuf to normalBuf %u, frameIds %s", m_tag,
                                  m_appId, m_uid, moved, ids->str());
}

void VideoJitterBuffer::addFastAccssFrame(FrameBufferInfo& f) {
    m_fastFrames.insert(f);
    if (m_recvFirstFastStamp == 0 && f.frameType == kIFrameType) {
        m_firstFastKeyStamp = f.captureStamp;
        setRecvFirstFastStamp(f.recvStamp);
    }
}

void VideoJitterBuffer::addFrameBufferInfo(bool fast, FrameBufferInfo& f) {
    Lock lock(m_mutex);
    if (m_firstNormalIFrameId == 0 && !fast && f.frameType == kIFrameType) {
        m_firstNormalIFrameId = f.frameId;
        m_firstNormalRecvStamp = f.recvStamp;
        Logger::m_instance.logger(2, "%s %u %u recv first normal I frame %u", m_tag, m_appId, m_uid, f.frameId);
        moveFramesFromFastAccessToNormal(f.frameId);
    }
    // Plain unsigned order: a publisher numbers its frames from 1, so its
    // ids never pass through 2^32.
    if (m_firstNormalIFrameId != 0 && f.frameId >= m_firstNormalIFrameId)
        m_normalFrames.insert(f);
    else
        addFastAccssFrame(f);
}

uint32_t VideoJitterBuffer::calcVideoFastMinbufferInterv() {
    Lock lock(m_mutex);
    uint32_t c = m_firstFastKeyStamp, b = m_fastAccessLastStamp;
    // A burst shorter than the minimum gate (by more than 500 ms) leaves too
    // little in hand: the first fast frames wait for the rest of the gate.
    if (c >= 1 && serial::isAtOrAfter(b, c) && static_cast<uint64_t>(b - c) + 500 < m_maxJitterMinGate)
        return m_maxJitterMinGate - (b - c);
    return 0;
}

void VideoJitterBuffer::calcFastDecodeDeltaOnNormalMode() {
    Lock lock(m_mutex);
    if (m_recvFirstFastStamp == 0) return;
    uint32_t now = jitterenv::now();
    uint32_t c = m_firstFastKeyStamp;
    uint32_t hard = m_delegate != nullptr ? m_delegate->getDefaultHardDecodeInterval() : 0;
    uint32_t extra = calcVideoFastMinbufferInterv();
    if (extra != 0) {
        m_fastDecodeDelta = now + extra + m_beforeHandDecodeTime - c;
    } else {
        m_fastDecodeDelta = now - hard - c - m_beforeHandDecodeTime;
    }
    verifyDecodeDelta(m_fastDecodeDelta);
    Logger::m_instance.logger(
        2, "%s %u %u fast first decodeDelta %u externalJitter %u beforeHand %u fastminbufferintv %u now %u capStamp %u",
        m_tag, m_appId, m_uid, m_fastDecodeDelta.load(), m_externalJitter.load(), m_beforeHandDecodeTime.load(), extra,
        now, c);
}

// ---------------------------------------------------------------- choosing

bool VideoJitterBuffer::getVideoFrameToDecode(FrameBufferSet& set, uint32_t delta, uint32_t ext, FrameBufferInfo& out,
                                              uint32_t now) {
    if (set.empty()) return false;
    auto first = set.begin();
    uint32_t wait = 0;
    if (!isFrameDecodeTime(*first, delta, ext, now, wait)) return false;
    out = *first;
    out.playTime = first->captureStamp + delta + ext;
    set.erase(first);
    return true;
}

bool VideoJitterBuffer::getNormalFrame(FrameBufferInfo& out, uint32_t now) {
    if (m_jitterStatus != 2) return false;
    uint32_t ext = (isLowLatency() && jitterenv::lowLatencySyncLevel() == 0) ? 0 : m_externalJitter.load();
    if (getVideoFrameToDecode(m_normalFrames, m_decodeDelta, ext, out, now) || tryReCalcNormalDecodeDelta(out, now)) {
        m_lastOutTime = now;
        if (!m_normalOut) {
            m_normalOut = true;
            m_firstNormalOutId = out.frameId;
            Logger::m_instance.logger(2, "%s %u %u first normal video out jitter buffer %u %u", m_tag, m_appId, m_uid,
                                      out.frameId, now);
        }
        m_logger->traceOutFrame(out.frameId, false, out.captureStamp, out.recvStamp, now);
        onNormalFrameOut(out.frameId, now);
        return true;
    }
    if (!jitterenv::isDisableResetDecodeDelta()) tryResetVideoDecodeDelta(now);
    return false;
}

bool VideoJitterBuffer::getFastAccessFrame(FrameBufferInfo& out, uint32_t now) {
    if (!m_inFastAccess || m_fastDecodeDelta == 0) return false;
    uint32_t ext = m_fastPlayHighQuality ? m_externalJitter.load() : 0u;
    if (!getVideoFrameToDecode(m_fastFrames, m_fastDecodeDelta, ext, out, now) && !tryReCalcFastDecodeDelta(out, now))
        return false;
    m_lastOutTime = now;
    if (!m_fastOut) {
        m_fastOut = true;
        m_firstFastOutId = out.frameId;
    }
    m_logger->traceOutFrame(out.frameId, true, out.captureStamp, out.recvStamp, now);
    return true;
}

bool VideoJitterBuffer::innerGetPlayFrame(FrameBufferInfo& out, uint32_t now) {
    Lock lock(m_mutex);
    return getNormalFrame(out, now) || getFastAccessFrame(out, now);
}

bool VideoJitterBuffer::tryReCalcNormalDecodeDelta(FrameBufferInfo& out, uint32_t now) {
    if (m_normalOut || m_normalFrames.empty()) return false;
    if (m_inFastAccess && !m_fastFrames.empty() &&
        serial::isBefore(m_fastFrames.begin()->captureStamp, m_minNormalStamp))
        return false;
    if (m_maxFastFrameId == 0 || m_minNormalFrameId == 0 || !serial::isAfter(m_minNormalFrameId, m_maxFastFrameId))
        return false;
    if (!isBufPlayTimeGreaterThanMaxJitter(now) || m_normalFrames.empty()) return false;
    uint32_t fr = frameRateOr24();
    uint32_t idGap = m_minNormalFrameId - m_maxFastFrameId;
    uint32_t expected = m_maxFastStamp + idGap * (1000 / fr) + 500;
    if (!serial::isAfter(m_minNormalStamp, expected)) return false;
    auto first = m_normalFrames.begin();
    uint32_t old = m_decodeDelta;
    m_decodeDelta = now - first->captureStamp - m_beforeHandDecodeTime;
    verifyDecodeDelta(m_decodeDelta);
    m_externalJitter = 0;
    Logger::m_instance.logger(2,
                              "%s tryReCalcNormalDecodeDelta, maxFastStamp %u, minNormalStamp %u, frameIdInterval %u, "
                              "configFrameRate %u, frameRate %u, firstFrameStamp %u, decodeDelta %u->%u, now %u, "
                              "beforeHandDecodeTime %u, bufferPlayTime %u.",
                              m_tag, m_maxFastStamp, m_minNormalStamp, idGap,
                              m_delegate != nullptr ? m_delegate->getFrameRate() : 0, fr, first->captureStamp, old,
                              m_decodeDelta.load(), now, m_beforeHandDecodeTime.load(), getBufferPlayTime(now));
    out = *first;
    out.playTime = m_decodeDelta + first->captureStamp;
    m_normalFrames.erase(first);
    return true;
}

bool VideoJitterBuffer::tryReCalcFastDecodeDelta(FrameBufferInfo& out, uint32_t now) {
    if (!m_inFastAccess || m_fastFrames.empty() || m_minNormalStamp == 0) return false;
    auto first = m_fastFrames.begin();
    if (!serial::isBefore(first->captureStamp, m_minNormalStamp)) return false;
    if (!m_hasLastDecodeId || !serial::isAfter(first->frameId, m_lastDecodeId)) return false;
    int64_t wait = serial::diff(first->captureStamp + m_fastDecodeDelta + m_externalJitter, now);
    if (wait <= 0) return false;
    uint32_t fr = frameRateOr24();
    int64_t allowed = static_cast<int64_t>(1000 / fr) * (first->frameId - m_lastDecodeId) + 500;
    if (wait <= allowed) return false;
    uint32_t oldFast = m_fastDecodeDelta, oldDelta = m_decodeDelta;
    m_fastDecodeDelta = now - first->captureStamp;
    m_externalJitter = 0;
    if (m_decodeDelta != 0) {
        m_decodeDelta = m_fastDecodeDelta.load();
        verifyDecodeDelta(m_decodeDelta);
    }
    Logger::m_instance.logger(
        2,
        "%s tryReCalcFastDecodeDelta, lastDecodedFrameId %u, firstFrameId %u, configFrameRate %u, "
        "frameRate %u, waitTime %u, fastDecodeDelta %u->%u, decodeDelta %u->%u.",
        m_tag, m_lastDecodeId, first->frameId, m_delegate != nullptr ? m_delegate->getFrameRate() : 0, fr,
        static_cast<uint32_t>(wait), oldFast, m_fastDecodeDelta.load(), oldDelta,
        oldDelta != 0 ? m_decodeDelta.load() : 0);
    out = *first;
    out.playTime = now;
    m_fastFrames.erase(first);
    return true;
}

// ---------------------------------------------------------------- after a frame leaves

void VideoJitterBuffer::onNormalFrameOut(uint32_t id, uint32_t now) {
    if (m_inFastAccess) {
        moveFastFrameToNormal(id);
        onFastAccessEnd(now);
        if (!m_fastPlayHighQuality && m_delegate != nullptr) m_delegate->clearOutdateFrame(id - 1);
    }
    if (isLowLatency())
        trimLowlatelVideodelta();
    else
        trimNormalVideodelta();
}

void VideoJitterBuffer::trimNormalVideodelta() {
    int32_t& p = m_pendingSmoothDelta;
    if (p == 0) return;
    uint32_t step = std::min<uint32_t>(static_cast<uint32_t>(std::abs(p)), 5);
    if (p < 0) {
        m_decodeDelta = step >= m_decodeDelta ? 1 : m_decodeDelta - step;
        p += static_cast<int32_t>(step);
    } else {
        p -= static_cast<int32_t>(step);
        if (canIncreaseDecodeDelta()) {
            m_decodeDelta += step;
            verifyDecodeDelta(m_decodeDelta);
        }
    }
    if (p == 0) {
        Logger::m_instance.logger(2, "%s %u %u cur videoDecodeDelta:(%u %u),stop channge", m_tag, m_appId, m_uid,
                                  m_decodeDelta.load(), m_externalJitter.load());
        return;
    }
    if (m_forceSmoothDelta) return;
    int32_t r = getRedundantBuffer(1);
    if (r < 0 && p < 0) {
        Logger::m_instance.logger(
            2, "%s %u %u decodeDelta:(%u %u %u),stop channge because decDelta(%d) && normalDelta(%d) <0", m_tag,
            m_appId, m_uid, m_decodeDelta.load(), m_externalJitter.load(), m_beforeHandDecodeTime.load(), r, p);
        p = 0;
    } else if (r >= 1 && p > 0) {
        Logger::m_instance.logger(
            2, "%s %u %u decodeDelta:(%u %u %u),stop channge because incDelta(%d) && normalDelta(%d) >0", m_tag,
            m_appId, m_uid, m_decodeDelta.load(), m_externalJitter.load(), m_beforeHandDecodeTime.load(), r, p);
        p = 0;
    }
}

void VideoJitterBuffer::trimLowlatelVideodelta() {
    int32_t p = m_pendingLowlateDelta;
    if (p == 0) return;
    uint32_t fr = m_delegate != nullptr ? m_delegate->getRealFrameRate() : 0;
    fr = std::min(std::max(fr, 1u), 60u);
    uint32_t mag = static_cast<uint32_t>(std::abs(static_cast<int64_t>(p)));
    uint32_t step = std::min(std::max(20u, mag / (2000 / fr)), mag);
    if (p < 0) {
        m_pendingLowlateDelta += static_cast<int32_t>(step);
        baseDecreaseDecodeDelta(step);
    } else {
        m_pendingLowlateDelta -= static_cast<int32_t>(step);
        innerIncreaseDecodeDelta(step);
    }
}

// ---------------------------------------------------------------- changing the decode delta

void VideoJitterBuffer::innerIncreaseVideoDecodeDelta(uint32_t d, bool force) {
    Lock lock(m_mutex);
    if (!canIncreaseDecodeDelta()) {
        Logger::m_instance.logger(2, "%s %u %u fail to force increase decode delta for reach limit, deltaAdd %u", m_tag,
                                  m_appId, m_uid, d);
        return;
    }
    m_pendingSmoothDelta = static_cast<int32_t>(std::min<uint32_t>(d, 0x7FFFFFFF));
    m_forceSmoothDelta = force;
    Logger::m_instance.logger(2, "%s %u %u smooth increase decodeDelta: %u + %d,force: %d", m_tag, m_appId, m_uid,
                              m_decodeDelta.load(), static_cast<int32_t>(d), force ? 1 : 0);
}

void VideoJitterBuffer::innerDecreaseVideoDecodeDelta(uint32_t d, bool force) {
    Lock lock(m_mutex);
    m_pendingSmoothDelta = -static_cast<int32_t>(std::min<uint32_t>(d, 0x7FFFFFFF));
    m_forceSmoothDelta = force;
    Logger::m_instance.logger(2, "%s %u %u smooth decrease decodeDelta: %u - %d,force: %d", m_tag, m_appId, m_uid,
                              m_decodeDelta.load(), static_cast<int32_t>(d), force ? 1 : 0);
}

void VideoJitterBuffer::changeNormalDecodeDelta(uint32_t now) {
    Lock lock(m_mutex);
    int32_t r = getRedundantBuffer(1);
    int64_t th = getDecodeDeltaChanngeThreshold(m_maxJitterMinGate);
    if (r + th >= 0) {
        smoothChangeDecodeDelta(now);
        return;
    }
    if (m_pendingSmoothDelta > 0 || (m_forceSmoothDelta && m_pendingSmoothDelta < 0)) return;
    m_jitterQueue->resetSize();
    Logger::m_instance.logger(2,
                              "%s %u %u try change decode delta:(%u,%u,%u,%u), decodedBuf %d, beforeHand %u, "
                              "minbuffer:%u, ready increase:%u",
                              m_tag, m_appId, m_uid, m_decodeDelta.load(), m_partnerInfo.decodeDelta,
                              m_jitterQueue->getMaxJitter(1), m_jitterQueue->getMinJitter(3) + m_resendJitter.load(),
                              static_cast<int32_t>(m_externalJitter.load()), m_beforeHandDecodeTime.load(),
                              m_maxJitterMinGate.load(), static_cast<uint32_t>(-r));
    if (!canIncreaseDecodeDelta()) {
        Logger::m_instance.logger(2, "%s %u %u fail to force increase decode delta for reach limit, deltaAdd %u", m_tag,
                                  m_appId, m_uid, static_cast<uint32_t>(-r));
        return;
    }
    m_pendingSmoothDelta = -r;
    m_forceSmoothDelta = false;
    Logger::m_instance.logger(2, "%s %u %u smooth increase decodeDelta: %u + %d,force: %d", m_tag, m_appId, m_uid,
                              m_decodeDelta.load(), -r, 0);
}

// The four outcomes of a smooth-change check, each in its own words: the
// two that change the delay name the mode, the two that do not leave it out.
void VideoJitterBuffer::logSmoothChange(SmoothOutcome outcome, int32_t r, uint32_t extra, uint32_t now) {
    const uint32_t maxJitter = m_jitterQueue->getMaxJitter(1);
    const uint32_t minJitter = m_jitterQueue->getMinJitter(3) + m_resendJitter;
    const int32_t ext = static_cast<int32_t>(m_externalJitter);
    const uint32_t buffered = getBufferPlayTime(now);
    const char* mode = isLowLatency() ? "[lowlate]" : "[normal]";
    // What every outcome's line shows, in the same words.
    char figures[256];
    std::snprintf(figures, sizeof(figures),
                  "smooth change video decode delta:(%u,%u,%u,%u) decodedBuf %d beforeHand %u bufferSize %u "
                  "minbuffer %u",
                  m_decodeDelta.load(), m_partnerInfo.decodeDelta, maxJitter, minJitter, ext,
                  m_beforeHandDecodeTime.load(), buffered, m_maxJitterMinGate.load());
    switch (outcome) {
        case SmoothOutcome::kNone:
            Logger::m_instance.logger(2, "%s %u %u %s delta %d %d, no decrease", m_tag, m_appId, m_uid, figures, r, r);
            break;
        case SmoothOutcome::kIncrease:
        case SmoothOutcome::kDecrease:
            Logger::m_instance.logger(2, "%s %u %u %s %s delta: %d ready to %s: %u", m_tag, m_appId, m_uid, mode,
                                      figures, r, outcome == SmoothOutcome::kIncrease ? "increase" : "decrease", extra);
            break;
        case SmoothOutcome::kBelowGate:
            Logger::m_instance.logger(2, "%s %u %u %s delta:%d kDecreaseGate:%u, no decrease", m_tag, m_appId, m_uid,
                                      figures, r, extra);
            break;
    }
}

void VideoJitterBuffer::smoothChangeDecodeDelta(uint32_t now) {
    if (m_jitterStatus != 2 || m_decodeDelta == 0 || !m_jitterQueue->isReady()) return;
    m_jitterQueue->resetSize();
    int32_t r = getRedundantBuffer(1);
    if (r == 0) {
        logSmoothChange(SmoothOutcome::kNone, r, 0, now);
        return;
    }
    if (r < 0) {
        uint32_t o = std::min<uint32_t>(static_cast<uint32_t>(-static_cast<int64_t>(r)), 800);
        logSmoothChange(SmoothOutcome::kIncrease, r, o, now);
        if (!canIncreaseDecodeDelta()) {
            Logger::m_instance.logger(2, "%s %u %u fail to force increase decode delta for reach limit, deltaAdd %u",
                                      m_tag, m_appId, m_uid, o);
            return;
        }
        m_pendingSmoothDelta = static_cast<int32_t>(o);
        m_forceSmoothDelta = false;
        Logger::m_instance.logger(2, "%s %u %u smooth increase decodeDelta: %u + %d,force: %d", m_tag, m_appId, m_uid,
                                  m_decodeDelta.load(), static_cast<int32_t>(o), 0);
        return;
    }
    uint32_t gate = (!isLowLatency() && m_fastPlayHighQuality) ? std::min(m_maxJitterMinGate.load(), 15000u) : 100;
    if (static_cast<uint32_t>(r) < gate) {
        logSmoothChange(SmoothOutcome::kBelowGate, r, gate, now);
        return;
    }
    uint32_t o = std::min<uint32_t>(static_cast<uint32_t>(r), 600);
    logSmoothChange(SmoothOutcome::kDecrease, r, o, now);
    m_pendingSmoothDelta = -static_cast<int32_t>(o);
    m_forceSmoothDelta = false;
    Logger::m_instance.logger(2, "%s %u %u smooth decrease decodeDelta: %u - %d,force: %d", m_tag, m_appId, m_uid,
                              m_decodeDelta.load(), static_cast<int32_t>(o), 0);
}

void VideoJitterBuffer::tryResetVideoDecodeDelta(uint32_t now) {
    uint32_t max = jitterenv::videoMaxBuffer();
    if (max == 0 || max >= getBufferPlayTime(now) || static_cast<uint32_t>(now - m_lastOutTime) <= 500) return;
    calcVideoDecodeDelta(now);
}

void VideoJitterBuffer::calcVideoDecodeDelta(uint32_t now) {
    Lock lock(m_mutex);
    if (!m_normalFrames.empty()) resetDecodeDelta(now + m_beforeHandDecodeTime - m_normalFrames.begin()->captureStamp);
}

// ---------------------------------------------------------------- low latency and cut-down

void VideoJitterBuffer::checkLowlatePlayState(uint32_t now) {
    checkLowlateVideoDelta(now);
    checkCutdownBuffer(now, false);
}

void VideoJitterBuffer::checkLowlateVideoDelta(uint32_t now) {
    Lock lock(m_mutex);
    if (!m_lowlateStarted) return;
    if (m_lastLowlateCheckTime != 0 && static_cast<uint32_t>(now - m_lastLowlateCheckTime) < kLowlateCheckInterval)
        return;
    m_lastLowlateCheckTime = now;
    uint32_t target = getLowlateDecodedDelta();
    uint32_t current = m_decodeDelta - m_beforeHandDecodeTime;
    if (target == current) return;
    int32_t nd = static_cast<int32_t>(target - current);
    if (nd > 1000 || nd < -1000)
        Logger::m_instance.logger(3, "%s %u %u exception video decode delta.(play:%u=%u+%u-%u new:%u ndelta:%d)", m_tag,
                                  m_uid, m_appId, current, m_decodeDelta.load(), m_externalJitter.load(),
                                  m_beforeHandDecodeTime.load(), target, nd);
    uint32_t total = getBufferPlayTime(now);
    uint32_t count = static_cast<uint32_t>(m_normalFrames.size());
    uint32_t fr = m_delegate != nullptr ? m_delegate->getRealFrameRate() : 0;
    int32_t before = m_pendingLowlateDelta;
    if (nd <= 0) {
        uint32_t cap = m_targetJitter < total ? total - m_targetJitter : 200;
        cap = std::max(cap, 200u);
        uint32_t step = std::min(cap, static_cast<uint32_t>(-static_cast<int64_t>(nd)));
        m_pendingLowlateDelta -= static_cast<int32_t>(step);
        Logger::m_instance.logger(2,
                                  "%s %u %u prepare decrease video decode delta. (decrdelta:[%d -%u %d] framerate:%u "
                                  "totalplaytime:%u,%u) (targetjitter:%u frameminbuffer:%u playdelta:%u+%u-%u)",
                                  m_tag, m_appId, m_uid, nd, step, before, fr, total, count, m_targetJitter.load(),
                                  m_maxJitterMinGate.load(), m_decodeDelta.load(), m_externalJitter.load(),
                                  m_beforeHandDecodeTime.load());
    } else {
        uint32_t und = static_cast<uint32_t>(nd);
        uint32_t cap = total < m_targetJitter ? m_targetJitter - total : und;
        uint32_t step = std::min({und, cap, 200u});
        m_pendingLowlateDelta += static_cast<int32_t>(step);
        Logger::m_instance.logger(2,
                                  "%s %u %u prepare increase video decode delta. (incrdelta:[%d %u %d] framerate:%u "
                                  "totalplaytime:%u,%u) (targetjitter:%u minbuffer:%u) (playdelta:%u+%u-%u)",
                                  m_tag, m_appId, m_uid, nd, step, before, fr, total, count, m_targetJitter.load(),
                                  m_maxJitterMinGate.load(), m_decodeDelta.load(), m_externalJitter.load(),
                                  m_beforeHandDecodeTime.load());
    }
}

void VideoJitterBuffer::checkCutdownBuffer(uint32_t now, bool force) {
    Lock lock(m_mutex);
    uint32_t total = getBufferPlayTime(now);
    if (total < 3000 && !force) return;
    if (total <= 500) {
        Logger::m_instance.logger(2, "%s %u %u miss video frame cut down event.(total:%u<=%ums)", m_tag, m_appId, m_uid,
                                  total, 500u);
        return;
    }
    if (m_normalFrames.size() == 1) {
        reset();
        return;
    }
    uint32_t keep = std::min(m_targetJitter.load(), 500u);
    baseDecreaseDecodeDelta(total - keep);
    m_pendingLowlateDelta = 0;
    Logger::m_instance.logger(3, "%s %u %u cut down buffer play time,since limit.(jitterbuffer:%u->%u)", m_tag, m_appId,
                              m_uid, total, keep);
}

uint32_t VideoJitterBuffer::getCutdownVideoJitterFrameId(uint32_t ms) {
    if (ms == 0) return 0;
    Lock lock(m_mutex);
    if (m_normalFrames.empty()) return 0;
    uint32_t target = m_normalFrames.begin()->captureStamp + ms;
    for (const FrameBufferInfo& f : m_normalFrames) {
        int64_t d = serial::diff(f.captureStamp, target);
        if (f.frameType == kIFrameType && d < 201 && d > -201) return f.frameId;
    }
    return 0;
}

uint32_t VideoJitterBuffer::tryCutdownVideoJitterBuffer(uint32_t frameId) { return cutdownVideoJitterBuffer(frameId); }

uint32_t VideoJitterBuffer::cutdownVideoJitterBuffer(uint32_t frameId) {
    std::set<uint32_t> removed;
    uint32_t delta;
    {
        Lock lock(m_mutex);
        uint32_t firstCap = 0, lastRemovedCap = 0;
        while (!m_normalFrames.empty() && serial::isBefore(m_normalFrames.begin()->frameId, frameId)) {
            if (removed.empty()) firstCap = m_normalFrames.begin()->captureStamp;
            lastRemovedCap = m_normalFrames.begin()->captureStamp;
            removed.insert(m_normalFrames.begin()->frameId);
            m_normalFrames.erase(m_normalFrames.begin());
        }
        if (!removed.empty()) {
            if (!m_normalFrames.empty())
                resetDecodeDelta(jitterenv::now() + m_beforeHandDecodeTime - m_normalFrames.begin()->captureStamp);
            uint32_t kept = m_normalFrames.empty() ? lastRemovedCap : m_normalFrames.begin()->captureStamp;
            PooledStrStream ids;
            for (uint32_t id : removed) *ids << id << " ";
            Logger::m_instance.logger(2, "%s %u %u meet cut down video jitter.(cut2frameid %u cutted %u size %d) (%s)",
                                      m_tag, m_appId, m_uid, frameId, kept - firstCap,
                                      static_cast<int>(m_normalFrames.size()), ids->str());
        }
        delta = m_decodeDelta;
    }
    // The holder's lock is taken outside this buffer's lock: the holder calls
    // into the buffer while holding its own.
    if (!removed.empty() && m_delegate != nullptr) m_delegate->deleteRawFrames(removed);
    return delta;
}

// ---------------------------------------------------------------- figures

uint32_t VideoJitterBuffer::getBufferPlayTime(uint32_t now) {
    if (m_decodeDelta == 0) return JitterBuffer::getBufferPlayTime(now);
    Lock lock(m_mutex);
    if (m_normalFrames.empty()) return 0;
    uint32_t due = m_normalFrames.rbegin()->captureStamp + getDecodedDelta();
    if (serial::isBefore(now, due)) return due - now;
    return JitterBuffer::getBufferPlayTime(now);
}

bool VideoJitterBuffer::isTimeToPlay(bool fast, uint32_t capStamp, uint32_t now) const {
    if (capStamp == 0) return true;
    if (fast) {
        if (m_fastDecodeDelta == 0) return true;
        uint32_t ext = m_fastPlayHighQuality ? m_externalJitter.load() : 0u;
        return static_cast<int32_t>(now - capStamp - m_fastDecodeDelta - ext) >= 0;
    }
    if (m_decodeDelta == 0) return true;
    return static_cast<int32_t>(now - capStamp - m_decodeDelta - m_externalJitter) >= 0;
}

uint32_t VideoJitterBuffer::getExpectWaitDecodeTime(uint32_t now) {
    if (isLowLatency()) return 0xFFFFFFFFu;
    Lock lock(m_mutex);
    const FrameBufferSet& set = m_inFastAccess ? m_fastFrames : m_normalFrames;
    if (set.empty()) return 0xFFFFFFFFu;
    uint32_t wait = 0;
    isFrameDecodeTime(*set.begin(), m_inFastAccess ? m_fastDecodeDelta : m_decodeDelta, m_externalJitter, now, wait);
    return wait;
}

uint32_t VideoJitterBuffer::getFirstFastStamp() {
    Lock lock(m_mutex);
    if (m_fastFrames.empty() || m_minFastStamp == 0 || m_maxFastStamp == 0) return 0;
    uint32_t c = m_fastFrames.begin()->captureStamp;
    return serial::isAtOrAfter(c, m_minFastStamp) && serial::isAtOrAfter(m_maxFastStamp, c) ? c : 0;
}

uint32_t VideoJitterBuffer::getLastFastStamp() {
    Lock lock(m_mutex);
    return m_fastFrames.empty() ? 0 : m_maxFastStamp;
}

bool VideoJitterBuffer::isFastAccessEmpty() {
    Lock lock(m_mutex);
    return !m_inFastAccess || m_fastFrames.empty() || m_minNormalStamp == 0 ||
           serial::isAtOrAfter(m_fastFrames.begin()->captureStamp, m_minNormalStamp);
}

void VideoJitterBuffer::onNewRecvJitter(uint32_t frameId, uint32_t seq, uint32_t rc, uint32_t jitter) {
    if (isLowLatency() && m_lowlateStarted && frameId % 1024 == 0) {
        int64_t d = serial::diff(rc, m_lowestRcJitter.load());
        if (d >= 1000 || d <= -1000)
            Logger::m_instance.logger(3,
                                      "%s %u %u meet exception video recv jitter.(frame:%u seqnum:%u lowestrc:%u "
                                      "newrc:%u jitter:%d)",
                                      m_tag, m_appId, m_uid, frameId, seq, m_lowestRcJitter.load(), rc,
                                      static_cast<int32_t>(jitter));
    }
    if (m_delegate != nullptr) m_delegate->onRecvJitterSample(jitter);
}
