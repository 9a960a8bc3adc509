#include "media/transport/jitter/JitterBuffer.h"

#include <array>
#include <cstdlib>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/jitter/CaptureStampCorrector.h"
#include "media/transport/jitter/JitterEnv.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr uint32_t kIFrameType = 0;  // FrameUtils' key-frame code

FrameBufferInfo initialPendingFrame() {
    FrameBufferInfo f;
    f.captureStamp = f.recvStamp = f.frameId = f.playTime = 0xFFFFFFFFu;
    f.frameType = 0xFF;
    f.ssrc = 0;
    f.flag1 = 1;
    f.codecType = 0;
    f.frameUnits = 20;
    return f;
}

// Clamp a 64-bit result into u32 (a decode delta never wraps through a setter).
uint32_t clampU32(int64_t v) {
    if (v < 0) return 0;
    if (v > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}
}  // namespace

JitterBuffer::JitterBuffer(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t appId, uint32_t mediaType,
                           uint32_t minBuffer, uint32_t resendJitter, uint32_t queueCapacity)
    : m_normalFrames(&m_pool),
      m_fastFrames(&m_pool),
      m_delegate(delegate),
      m_lastPendingFrame(initialPendingFrame()),
      m_audioPlayFrame(initialPendingFrame()),
      m_appId(appId),
      m_uid(uid),
      m_jitterMonitor(uid, mediaType != 0, mediaType != 0 ? 200 : 300, 10000),
      m_mediaType(mediaType),
      m_tag(mediaType != 0 ? "[videoJitter]" : "[audioJitter]") {
    bool low = jitterenv::isLowLatency();
    m_maxJitterMinGate = low ? jitterenv::lowLateMinBuffer() : minBuffer;
    m_resendJitter = low ? 0 : resendJitter;
    m_targetJitter = jitterenv::lowLateMinBuffer();
    m_logger = std::make_unique<JitterBufferLogger>(this);
    m_jitterQueue = std::make_unique<JitterQueue>(appId, uid, std::min(queueCapacity, 500u));
    m_jitterCalculator = std::make_unique<JitterCalculator>();
}

JitterBuffer::~JitterBuffer() {
    if (m_retired) return;
    uint32_t now = jitterenv::now();
    m_logger->traceEnd(true, now);
    m_logger->traceEnd(false, now);
    Lock lock(m_mutex);
    m_normalFrames.clear();
    m_fastFrames.clear();
}

void JitterBuffer::retireBuffer() {
    uint32_t now = jitterenv::now();
    m_logger->traceEnd(true, now);
    m_logger->traceEnd(false, now);
    Lock lock(m_mutex);
    m_normalFrames.clear();
    m_fastFrames.clear();
    // The logger and its distributions are made anew with the buffer.
    m_logger.reset();
    m_retired = true;
}

// Every member as the constructor leaves it, in their order; the queue is
// made anew only when its capacity differs.
void JitterBuffer::restartBuffer(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t minBuffer,
                                 uint32_t resendJitter, uint32_t queueCapacity) {
    Lock lock(m_mutex);
    m_normalFrames.clear();
    m_fastFrames.clear();
    m_unwrap.reset();
    m_partnerInfo = JitterBufferInfo{};
    m_delegate = delegate;
    m_lastPendingFrame = initialPendingFrame();
    m_audioPlayFrame = initialPendingFrame();
    m_lastPendingTime = 0;
    m_jitterStatus = 0;
    m_decodeDelta = m_fastDecodeDelta = m_beforeHandDecodeTime = m_externalJitter = 0;
    m_uid = uid;
    m_lastDecodeDeltaCheckTime = 0;
    m_lastDecodeId = 0;
    m_hasLastDecodeId = false;
    m_maxPlayFrameId = 0;
    m_maxPlayFrameFlag = 0;
    m_hasMaxPlayFrame = false;
    m_inFastAccess = true;
    m_avSync = false;
    m_cutBufferStatus = false;
    m_jitterMonitor.restart(uid);
    m_jitterCalculator->reset();
    m_fastAccessFirstStamp = m_fastAccessLastStamp = m_recvFirstFastStamp = m_firstNormalRecvStamp = 0;
    m_partnerWaitGate = 100;
    m_minFastStamp = m_maxFastStamp = m_maxFastFrameId = m_minNormalStamp = m_minNormalFrameId = 0;
    m_fastPlayHighQuality = false;
    m_waitPartnerJitter = false;
    m_needUpdatePartnerInfo = false;
    clearTargetState();
    m_retired = false;
    // The constructor's body.
    bool low = jitterenv::isLowLatency();
    m_maxJitterMinGate = low ? jitterenv::lowLateMinBuffer() : minBuffer;
    m_resendJitter = low ? 0 : resendJitter;
    m_targetJitter = jitterenv::lowLateMinBuffer();
    m_logger = std::make_unique<JitterBufferLogger>(this);
    if (!m_jitterQueue->restart(uid, std::min(queueCapacity, 500u)))
        m_jitterQueue = std::make_unique<JitterQueue>(m_appId, uid, std::min(queueCapacity, 500u));
}

bool JitterBuffer::isLowLatency() const { return jitterenv::isLowLatency(); }

// ---------------------------------------------------------------- receive path

void JitterBuffer::addRecvJitter(uint32_t cap, uint32_t recv, uint32_t frameId, uint32_t packetId, bool isFast,
                                 bool jitterAsIs) {
    Lock lock(m_mutex);
    if (isFast) return;
    calcAndAddJitter(cap, recv, frameId, packetId, jitterAsIs);
    checkBufferStatusOnRecv(recv);
}

void JitterBuffer::calcAndAddJitter(uint32_t cap, uint32_t recv, uint32_t frameId, uint32_t packetId, bool jitterAsIs) {
    uint32_t jitter = m_jitterCalculator->calculateJitter(cap, recv, frameId);
    if (!jitterAsIs) jitter = clampU32(static_cast<int64_t>(jitter) * 3 / 2);
    bool accepted = m_jitterQueue->addJitterInfo(frameId, cap, recv, jitter);
    m_logger->logJitter(accepted, jitter);
    if (accepted) {
        onNewRecvJitter(frameId, packetId, recv - cap, jitter);
        m_jitterMonitor.addRawJitter(static_cast<int32_t>(recv - cap));
    }
}

uint32_t JitterBuffer::minGate() const { return std::max(m_maxJitterMinGate.load(), m_resendJitter.load()); }

void JitterBuffer::checkBufferStatusOnRecv(uint32_t now) {
    switch (m_jitterStatus) {
        case 0:
            setJitterStatus(1);
            break;
        case 1:
            if (m_decodeDelta == 0) checkAndCalcDecodeDelta(now);
            break;
        case 2:
            tryChangeDecodeDelta(now);
            break;
        default:
            break;
    }
}

void JitterBuffer::checkAndCalcDecodeDelta(uint32_t now) {
    Lock lock(m_mutex);
    if (m_fastPlayHighQuality)
        calcDecodeDeltaOnHightQualityMode(now);
    else
        calcDecodeDeltaOnNormalMode(now);
    if (m_decodeDelta != 0) setJitterStatus(2);
}

void JitterBuffer::calcDecodeDeltaOnNormalMode(uint32_t now) {
    if (isBufPlayTimeGreaterThanMaxJitter(now)) calculateDecodeDelta(now);
}

bool JitterBuffer::isBufPlayTimeGreaterThanMaxJitter(uint32_t now) {
    Lock lock(m_mutex);
    uint32_t play = getBufferPlayTime(now);
    if (static_cast<uint64_t>(play) > static_cast<uint64_t>(m_maxJitterMinGate) + 10000 &&
        !CaptureStampCorrector::modifyStamp(m_mediaType, m_normalFrames)) {
        Logger::m_instance.logger(2, "%s %u %u check timestamp failed", m_tag, m_appId, m_uid);
        m_lastDecodeDeltaCheckTime = now;
        return false;
    }
    play = getBufferPlayTime(now);
    int64_t gate = minGate();
    if (static_cast<int64_t>(static_cast<int32_t>(play)) >= gate) {
        m_lastDecodeDeltaCheckTime = now;
        return true;
    }
    if (m_lastDecodeDeltaCheckTime != 0) {
        uint32_t since = now - m_lastDecodeDeltaCheckTime;
        if (!serial::isAfter(now, m_lastDecodeDeltaCheckTime) || since < 10001) return false;
        Logger::m_instance.logger(
            2, "%s %u %u check calc deocodeDelta failed buffPlayTime %u resendJitter %u maxJitterMinGate %u now %u",
            m_tag, m_appId, m_uid, play, m_resendJitter.load(), m_maxJitterMinGate.load(), now);
    }
    m_lastDecodeDeltaCheckTime = now;
    return false;
}

void JitterBuffer::calculateDecodeDelta(uint32_t now) {
    Lock lock(m_mutex);
    if (m_normalFrames.empty()) return;
    const FrameBufferInfo& first = *m_normalFrames.begin();
    const FrameBufferInfo& last = *m_normalFrames.rbegin();
    m_decodeDelta = now + m_maxJitterMinGate - last.captureStamp - m_beforeHandDecodeTime - m_externalJitter;
    verifyDecodeDelta(m_decodeDelta);
    Logger::m_instance.logger(2,
                              "%s %u %u normal first decodeDelta:%u %u first %u %u last %u %u size %u buffPlayTime %u "
                              "m_maxJitterMinGate %u resendJitter %u externalJitter %u beforeHand %u",
                              m_tag, m_appId, m_uid, m_decodeDelta.load(), now, first.frameId, first.captureStamp,
                              last.frameId, last.captureStamp, static_cast<uint32_t>(m_normalFrames.size()),
                              getBufferPlayTime(now), m_maxJitterMinGate.load(), m_resendJitter.load(),
                              m_externalJitter.load(), m_beforeHandDecodeTime.load());
}

bool JitterBuffer::checkFrameCaptureStamp(uint32_t now) {
    Lock lock(m_mutex);
    uint32_t play = getBufferPlayTime(now);
    if (static_cast<uint64_t>(play) <= static_cast<uint64_t>(m_maxJitterMinGate) + 10000) return true;
    return CaptureStampCorrector::modifyStamp(m_mediaType, m_normalFrames);
}

// ---------------------------------------------------------------- buffering

void JitterBuffer::addFrameToJitterBuffer(const AVframe& frame) {
    Lock lock(m_mutex);
    FrameBufferInfo f;
    f.captureStamp = frame.captureStamp;
    f.recvStamp = frame.recvStamp;
    f.frameId = frame.frameId;
    f.frameType = frame.frameType;
    f.playTime = 0;
    f.ssrc = frame.ssrc;
    f.flag1 = frame.flag1;
    f.codecType = frame.codecType;
    f.frameUnits = frame.frameUnits;
    f.orderKey = m_unwrap.unwrap(frame.captureStamp);
    bool fast = frame.isFastAccess != 0;
    addFrameBufferInfo(fast, f);
    m_logger->traceInFrame(f.frameId, fast, f.recvStamp);
    if (fast)
        updateMinAndMaxFastStamp(f);
    else
        updateMinNormalStamp(f);
    // A sender clock jump after the decode delta exists would hold the
    // frames behind it for the size of the jump: repair their stamps as the
    // first decode delta does.
    if (!fast && m_jitterStatus == 2) checkFrameCaptureStamp(f.recvStamp);
    if (m_inFastAccess && m_fastDecodeDelta == 0) checkCalcFastDecodeDelta();
}

void JitterBuffer::addNormalFrame(FrameBufferInfo& f) {
    Lock lock(m_mutex);
    m_normalFrames.insert(f);
}

void JitterBuffer::eraseFrameFromJitterBuffer(const AVframe& frame) {
    m_logger->eraseRawFrame(frame);
    Lock lock(m_mutex);
    auto match = [&](const FrameBufferInfo& f) { return f.frameId == frame.frameId; };
    for (FrameBufferSet* set : {&m_normalFrames, &m_fastFrames}) {
        for (auto it = set->begin(); it != set->end(); ++it) {
            if (match(*it)) {
                set->erase(it);
                break;
            }
        }
    }
}

void JitterBuffer::traceFramePassedBy(const AVframe& frame) {
    Lock lock(m_mutex);
    const bool fast = frame.isFastAccess != 0;
    m_logger->traceInFrame(frame.frameId, fast, frame.recvStamp);
    m_logger->traceOutFrame(frame.frameId, fast, frame.captureStamp, frame.recvStamp, frame.recvStamp);
}

// ---------------------------------------------------------------- play path

bool JitterBuffer::isFrameDecodeTime(const FrameBufferInfo& f, uint32_t delta, uint32_t ext, uint32_t now,
                                     uint32_t& wait) {
    uint32_t due = f.captureStamp + delta + ext;
    uint32_t t = now + m_beforeHandDecodeTime;
    if (serial::isAfter(t, due)) {
        wait = 0;
        return true;
    }
    wait = due - now - m_beforeHandDecodeTime;
    return false;
}

bool JitterBuffer::isNowLargeFrameDecodeTime(const FrameBufferInfo& f, uint32_t delta, uint32_t ext, uint32_t limit,
                                             uint32_t now) {
    uint32_t due = f.captureStamp + delta + ext;
    uint32_t t = now + m_beforeHandDecodeTime;
    return !serial::isAfter(due, t) && t - due > limit;
}

bool JitterBuffer::getPlayFrame(FrameBufferInfo& out, uint32_t now) {
    bool got = innerGetPlayFrame(out, now);
    checkGetFrameResult(got, now);
    return got;
}

void JitterBuffer::checkGetFrameResult(bool got, uint32_t now) {
    Lock lock(m_mutex);
    const FrameBufferSet& set = m_inFastAccess ? m_fastFrames : m_normalFrames;
    uint32_t head = set.empty() ? 0 : set.begin()->captureStamp;
    m_logger->checkGetFrameResult(got, head, now);
}

uint32_t JitterBuffer::getBufferPlayTime(uint32_t) {
    Lock lock(m_mutex);
    if (m_normalFrames.empty()) return 0;
    uint32_t first = m_normalFrames.begin()->captureStamp;
    uint32_t last = m_normalFrames.rbegin()->captureStamp;
    if (first == last || serial::isBefore(first, last)) return last - first;
    return 50u * static_cast<uint32_t>(m_normalFrames.size());
}

uint32_t JitterBuffer::getFrameCount() {
    Lock lock(m_mutex);
    return static_cast<uint32_t>(m_normalFrames.size());
}

uint32_t JitterBuffer::getFastFrameCount() {
    Lock lock(m_mutex);
    return static_cast<uint32_t>(m_fastFrames.size());
}

uint32_t JitterBuffer::getFristNormalCaptureStamp() {
    Lock lock(m_mutex);
    return m_normalFrames.empty() ? 0 : m_normalFrames.begin()->captureStamp;
}

uint32_t JitterBuffer::getFirstCaptureStamp() {
    Lock lock(m_mutex);
    const FrameBufferSet& set = m_inFastAccess ? m_fastFrames : m_normalFrames;
    return set.empty() ? 0 : set.begin()->captureStamp;
}

// ---------------------------------------------------------------- slack figures

uint32_t JitterBuffer::needFigure(uint32_t rank) {
    uint32_t g = minGate();
    uint32_t mn = m_jitterQueue->getMinJitter(3);
    uint32_t mx = m_jitterQueue->getMaxJitter(rank);
    if (g == 0) return mx;
    return serial::isAtOrAfter(mn + g, mx) ? mn + g : mx;
}

int32_t JitterBuffer::getBufPlayTimeAndMaxJitterDelta(uint32_t rank, bool) {
    uint32_t delta = m_decodeDelta;
    if (delta == 0) return 0;
    return static_cast<int32_t>(delta - needFigure(rank) + m_externalJitter - m_beforeHandDecodeTime);
}

int32_t JitterBuffer::getRedundantBuffer(uint32_t rank, bool) {
    int32_t r = getBufPlayTimeAndMaxJitterDelta(rank);
    if (m_decodeDelta == 0) return 0;
    uint32_t partner;
    {
        Lock lock(m_mutex);
        partner = m_partnerInfo.decodeDelta;
    }
    if (partner != 0) r = std::min(r, static_cast<int32_t>(m_decodeDelta - partner));
    return r;
}

int32_t JitterBuffer::getOverFlowBuffer(uint32_t now) {
    if (m_decodeDelta == 0) return 0;
    uint32_t g = minGate();
    int32_t over = static_cast<int32_t>(getBufferPlayTime(now) - std::max(g, m_decodeDeltaVariable));
    return std::min(over, getBufPlayTimeAndMaxJitterDelta(1));
}

uint32_t JitterBuffer::getRundantBufferTime() { return static_cast<uint32_t>(getOverFlowBuffer(jitterenv::now())); }

int32_t JitterBuffer::getBufferDiffJitterGate(uint32_t now) {
    uint32_t g = minGate();
    return static_cast<int32_t>(getBufferPlayTime(now) - std::max(g, m_decodeDeltaVariable));
}

uint32_t JitterBuffer::getRecvLateInterval(uint32_t t) {
    if (m_decodeDelta == 0) return 0;
    uint32_t g = minGate();
    uint32_t e = m_decodeDelta + m_externalJitter;
    uint32_t r = 2 * g / 3;
    if (serial::isAtOrAfter(t, e)) return r;
    if (e - t < g) return std::min(g - (e - t), r);
    return 0;
}

void JitterBuffer::rejudgeDecodeDelta() {
    Lock lock(m_mutex);
    int32_t r = getRedundantBuffer(1);
    if (r <= 100) return;
    m_decodeDelta = static_cast<uint32_t>(r) >= m_decodeDelta ? 1 : m_decodeDelta - static_cast<uint32_t>(r);
    Logger::m_instance.logger(2, "%s %u %u rejudge decode delta %u externalJitter %u beforeHand %u", m_tag, m_appId,
                              m_uid, m_decodeDelta.load(), static_cast<uint32_t>(r), m_beforeHandDecodeTime.load());
}

// ---------------------------------------------------------------- decode-delta changes

bool JitterBuffer::canIncreaseDecodeDelta() {
    if (isLowLatency()) return true;
    uint32_t max = jitterenv::videoMaxBuffer();
    if (max == 0) {
        if (m_mediaType != 0) return true;
        max = 20000;
    }
    uint32_t play = getBufferPlayTime(jitterenv::now());
    return play <= max || play <= m_maxJitterMinGate;
}

void JitterBuffer::innerIncreaseDecodeDelta(uint32_t d) {
    Lock lock(m_mutex);
    if (m_decodeDelta == 0) {
        Logger::m_instance.logger(2, "%s decodeDelta not ready in %s, deltaAdd %u", m_tag, "increaseDeocdeDelta", d);
        return;
    }
    if (!canIncreaseDecodeDelta()) {
        Logger::m_instance.logger(2, "%s %u %u fail to increase decode delta for reach limit, deltaAdd %u", m_tag,
                                  m_appId, m_uid, d);
        return;
    }
    uint32_t old = m_decodeDelta;
    m_decodeDelta += d;
    verifyDecodeDelta(m_decodeDelta);
    Logger::m_instance.logger(2, "%s %u %u increase decode delta: %d, %u to %u", m_tag, m_appId, m_uid,
                              static_cast<int32_t>(d), old, m_decodeDelta.load());
}

void JitterBuffer::forceIncreaseDecodeDelta(uint32_t d) {
    Lock lock(m_mutex);
    if (m_decodeDelta == 0) {
        Logger::m_instance.logger(2, "%s decodeDelta not ready in %s, deltaAdd %u", m_tag, "forceIncreaseDecodeDelta",
                                  d);
        return;
    }
    if (!canIncreaseDecodeDelta()) {
        Logger::m_instance.logger(2, "%s %u %u fail to force increase decode delta for reach limit, deltaAdd %u", m_tag,
                                  m_appId, m_uid, d);
        return;
    }
    uint32_t old = m_decodeDelta;
    m_decodeDelta += d;
    verifyDecodeDelta(m_decodeDelta);
    Logger::m_instance.logger(2, "%s %u %u force increase decodeDelta: %u->%u = %u", m_tag, m_appId, m_uid, old,
                              m_decodeDelta.load(), d);
}

void JitterBuffer::baseDecreaseDecodeDelta(uint32_t d) {
    Lock lock(m_mutex);
    if (m_decodeDelta == 0) {
        Logger::m_instance.logger(2, "%s decodeDelta not ready in %s, deltaErase %u", m_tag, "decreaseDecodeDelta", d);
        return;
    }
    uint32_t old = m_decodeDelta;
    // A decrease by the whole delta or more leaves 1: the delta never wraps.
    m_decodeDelta = d >= old ? 1 : old - d;
    Logger::m_instance.logger(2, "%s %u %u decrease decode delta: -%d, %u to %u", m_tag, m_appId, m_uid,
                              static_cast<int32_t>(d), old, m_decodeDelta.load());
}

void JitterBuffer::decreaseDecodeDelta(uint32_t d) { baseDecreaseDecodeDelta(d); }

void JitterBuffer::forceDecreaseDecodeDelta(uint32_t d) {
    Lock lock(m_mutex);
    if (m_decodeDelta == 0) {
        Logger::m_instance.logger(2, "%s decodeDelta not ready in %s, deltaErase %u", m_tag, "forceDecreaseDecodeDelta",
                                  d);
        return;
    }
    uint32_t old = m_decodeDelta;
    m_decodeDelta = d >= old ? 1 : old - d;
    Logger::m_instance.logger(2, "%s %u %u force decrease decode delta: -%d, %u to %u", m_tag, m_appId, m_uid,
                              static_cast<int32_t>(d), old, m_decodeDelta.load());
}

void JitterBuffer::changeDecodeDelta(uint32_t target, bool force) {
    Lock lock(m_mutex);
    if (target < m_decodeDelta) {
        uint32_t d = m_decodeDelta - target;
        if (force && d <= 10000)
            forceDecreaseDecodeDelta(d);
        else
            decreaseDecodeDelta(d);
    } else if (target > m_decodeDelta) {
        uint32_t d = target - m_decodeDelta;
        if (force && d <= 10000)
            forceIncreaseDecodeDelta(d);
        else
            increaseDeocdeDelta(d);
    }
}

void JitterBuffer::resetDecodeDelta(uint32_t v) {
    Lock lock(m_mutex);
    Logger::m_instance.logger(2, "%s reset decode delta.(%u->%u=%d)", m_tag, m_decodeDelta.load(), v,
                              static_cast<int32_t>(v - m_decodeDelta.load()));
    m_decodeDelta = v;
    verifyDecodeDelta(m_decodeDelta);
    m_pendingLowlateDelta = 0;
    m_externalJitter = 0;
}

void JitterBuffer::updateMinBufferSize(uint32_t ms) {
    Lock lock(m_mutex);
    if (ms != m_maxJitterMinGate)
        Logger::m_instance.logger(2, "%s %u %u m_maxJitterMinGate set to:%u", m_tag, m_appId, m_uid, ms);
    m_maxJitterMinGate = ms;
}

void JitterBuffer::updateResendJitter(uint32_t r) {
    Lock lock(m_mutex);
    if (isLowLatency()) {
        m_resendJitter = 0;
        return;
    }
    uint64_t v = r;
    if (m_resendJitter != 0) v = (v + 7ull * m_resendJitter) / 8;
    m_resendJitter = std::max<uint32_t>(clampU32(static_cast<int64_t>(v)), 1);
}

void JitterBuffer::setBeforeHandDecodeTime(uint32_t t) {
    Lock lock(m_mutex);
    if (t == m_beforeHandDecodeTime) return;
    uint64_t v = t;
    if (m_beforeHandDecodeTime != 0) v = (v + 7ull * m_beforeHandDecodeTime) / 8;
    m_beforeHandDecodeTime = std::max(clampU32(static_cast<int64_t>(v)), getDefaultBeforeHandDecodeTime());
}

void JitterBuffer::addExternalJitterDelta(int32_t d) {
    Lock lock(m_mutex);
    if (d < -10000 || d > 10000) return;
    // The external jitter is a signed offset kept in a u32: due times add it
    // modulo 2^32, so a negative value moves frames earlier.
    int32_t ext = static_cast<int32_t>(m_externalJitter);
    if (m_inFastAccess && !m_fastPlayHighQuality)
        ext = d / 4;
    else if (ext == 0 && d != 0)
        ext = d / 4;
    else
        ext += d / 8;
    if (ext == 0) ext = 1;
    m_externalJitter = static_cast<uint32_t>(ext);
}

void JitterBuffer::resetExternalJitter() {
    Lock lock(m_mutex);
    m_externalJitter = 0;
}

void JitterBuffer::updateSyncTargetJitter(uint32_t value, uint32_t target) {
    m_avSync = true;
    m_jitterMonitor.updateSyncTargetJitter(value, target);
}

uint32_t JitterBuffer::limitSmoothJitter(uint32_t value) const {
    return std::max(value, jitterenv::lowLateMinBuffer());
}

// ---------------------------------------------------------------- bookkeeping

void JitterBuffer::updateLastPendingFrame(uint32_t time, const FrameBufferInfo& f) {
    Lock lock(m_mutex);
    if (m_lastPendingFrame.frameId != 0xFFFFFFFFu && !serial::isAfter(f.frameId, m_lastPendingFrame.frameId)) return;
    m_lastPendingFrame = f;
    m_lastPendingTime = time;
}

FrameBufferInfo JitterBuffer::getLastPendingFrame() const {
    Lock lock(m_mutex);
    return m_lastPendingFrame;
}

void JitterBuffer::updateLastDecodeId(uint32_t id) {
    Lock lock(m_mutex);
    if (!m_hasLastDecodeId || serial::isAfter(id, m_lastDecodeId)) {
        m_lastDecodeId = id;
        m_hasLastDecodeId = true;
    }
}

void JitterBuffer::updateMaxPlayFrameInfo(uint32_t id, uint8_t flag) {
    Lock lock(m_mutex);
    if (!m_hasMaxPlayFrame || serial::isAfter(id, m_maxPlayFrameId)) {
        m_maxPlayFrameId = id;
        m_maxPlayFrameFlag = flag;
        m_hasMaxPlayFrame = true;
    }
}

void JitterBuffer::setJitterStatus(uint32_t status) {
    if (status != m_jitterStatus)
        Logger::m_instance.logger(2, "%s %u %u set jitterStatus: %d", m_tag, m_appId, m_uid, static_cast<int>(status));
    m_jitterStatus = status;
}

// The low-latency figures, the target's history, the resend room and the
// repair count: a reset and a restart start them alike.
void JitterBuffer::clearTargetState() {
    m_openAudioVad = false;
    m_lowlateStarted = false;
    m_lowestRcJitter = 0;
    m_lastLowlateCalcTime = m_lastLowlateCheckTime = 0;
    m_smoothDecodeDelta = 0;
    m_decodeDeltaVariable = 0;
    m_pendingLowlateDelta = 0;
    m_targetDecodeDeltas.clear();
    m_targetHistoryChanged = false;
    m_historyTargetDecodeDelta = 0;
    m_pendingTargetDecrease = 0;
}

void JitterBuffer::reset() {
    Lock lock(m_mutex);
    m_normalFrames.clear();
    m_fastFrames.clear();
    m_unwrap.reset();
    m_partnerInfo = JitterBufferInfo{};
    m_jitterQueue->reset();
    setJitterStatus(0);
    m_lastPendingTime = 0;
    m_lastDecodeDeltaCheckTime = 0;
    m_decodeDelta = m_fastDecodeDelta = m_beforeHandDecodeTime = m_externalJitter = 0;
    m_fastAccessFirstStamp = m_fastAccessLastStamp = m_recvFirstFastStamp = m_firstNormalRecvStamp = 0;
    m_minFastStamp = m_maxFastStamp = m_maxFastFrameId = m_minNormalStamp = m_minNormalFrameId = 0;
    m_partnerWaitGate = 100;
    setEnableFastPlayHighQualityMode(false);
    setWaitParnerJitter(false);
    m_needUpdatePartnerInfo = false;
    m_maxPlayFrameId = 0;
    m_maxPlayFrameFlag = 0;
    m_hasMaxPlayFrame = false;
    m_lastDecodeId = 0;
    m_hasLastDecodeId = false;
    m_inFastAccess = true;
    m_avSync = false;
    m_lastPendingFrame = initialPendingFrame();
    m_lastPendingFrame.frameType = kIFrameType;
    m_jitterCalculator->reset();
    m_logger->resetJitterBufferLogger();
    m_cutBufferStatus = false;
    clearTargetState();
    m_targetJitter = jitterenv::lowLateMinBuffer();
    m_jitterMonitor.reset();
    Logger::m_instance.logger(2, "%s %u %u jitterBuffer reset %p", m_tag, m_appId, m_uid, static_cast<void*>(this));
}

// ---------------------------------------------------------------- fast access and partner

void JitterBuffer::setFastAccessStampInfo(uint32_t first, uint32_t last) {
    Lock lock(m_mutex);
    if (first == 0 || last == 0 || first == 0xFFFFFFFFu || last == 0xFFFFFFFFu) {
        Logger::m_instance.logger(2, "%s %u setFastAccessStampInfo stamp invalid %u %u", m_tag, m_uid, first, last);
        return;
    }
    if (last - first > 29999) {
        Logger::m_instance.logger(2, "%s %u setFastAccessStampInfo ingore invalid interval %u", m_tag, m_uid,
                                  last - first);
        return;
    }
    if (m_fastAccessFirstStamp != 0 && m_fastAccessLastStamp != 0) return;
    Logger::m_instance.logger(2, "%s %u %u setFastAccessStampInfo firstStamp %u lastStamp %u interval %u minBuffer %u",
                              m_tag, m_appId, m_uid, first, last, last - first, m_maxJitterMinGate.load());
    m_fastAccessFirstStamp = first;
    m_fastAccessLastStamp = last;
}

void JitterBuffer::setRecvFirstFastStamp(uint32_t recv) {
    if (m_recvFirstFastStamp != 0) return;
    Logger::m_instance.logger(2, "%s %u %u setRecvFirstFastStamp %u", m_tag, m_appId, m_uid, recv);
    m_recvFirstFastStamp = recv;
}

uint32_t JitterBuffer::getRecvFastAccessInterv() const {
    return (m_maxFastStamp == 0 || m_minFastStamp == 0) ? 0 : m_maxFastStamp - m_minFastStamp;
}

uint32_t JitterBuffer::getFastAccessDecodeDelta() const {
    return m_fastDecodeDelta - m_beforeHandDecodeTime + (m_fastPlayHighQuality ? m_externalJitter.load() : 0u);
}

void JitterBuffer::changeFastAccessDecodeDeltaInLive(uint32_t delta) {
    Lock lock(m_mutex);
    m_fastDecodeDelta = delta;
}

void JitterBuffer::checkCalcFastDecodeDelta() {
    Lock lock(m_mutex);
    if (!m_inFastAccess || m_fastDecodeDelta != 0) return;
    if (m_waitPartnerJitter || m_fastPlayHighQuality)
        calcFastDecodeDeltaOnHightQualityMode();
    else
        calcFastDecodeDeltaOnNormalMode();
}

void JitterBuffer::calcFastOnNormalModeLogged() {
    Logger::m_instance.logger(2, "%s calc fast decodeDelta on normal mode", m_tag);
    calcFastDecodeDeltaOnNormalMode();
}

void JitterBuffer::logCopyPartner(uint32_t first, uint32_t last, uint32_t now) {
    PooledStrStream s;
    *s << "fast first decodeDelta: " << m_fastDecodeDelta << " copy partner decodeDelta["
       << m_partnerInfo.fastDecodeDelta << " " << m_partnerInfo.decodeDelta << "]"
       << " firstWaitTime " << calcFirstWaitTime(first, now) << " mineFastStamp[" << first << " " << last << "]"
       << " partnerFastStamp[" << m_partnerInfo.firstFastStamp << " " << m_partnerInfo.lastFastStamp << "] fastBuffer "
       << last - first << " now " << now;
    Logger::m_instance.logger(2, "%s %u %u %s", m_tag, m_appId, m_uid, s->str());
}

void JitterBuffer::calcFastDecodeDeltaOnHightQualityMode() {
    Lock lock(m_mutex);
    if (m_recvFirstFastStamp == 0) return;
    uint32_t now = jitterenv::now();
    uint32_t first = getFirstFastStamp(), last = getLastFastStamp();
    const JitterBufferInfo& p = m_partnerInfo;
    if (p.decodeDelta == 0 && p.fastDecodeDelta == 0) {
        if (canWaitParnerReady(now, m_partnerWaitGate) || first == 0 || last == 0) return;
        uint32_t co = calcCoCapStamp(first, last, now);
        if (co != 0) innerCalcFastDecodeDelta(now, first, last, co);
        return;
    }
    if (p.inFastAccess != 0 && p.fastDecodeDelta != 0) {
        if (m_mediaType == 1 && serial::isAfter(first, p.firstFastStamp)) {
            uint32_t co = calcCoCapStamp(first, last, now);
            if (co != 0) {
                innerCalcFastDecodeDelta(now, first, last, co);
                Logger::m_instance.logger(
                    2,
                    "%s discard audio FastAccess decodeDelta %u, Use video decodeDelta:%u diff %u, "
                    "Since video later than audio",
                    m_tag, p.fastDecodeDelta, m_fastDecodeDelta.load(), p.fastDecodeDelta - m_fastDecodeDelta.load());
                m_partnerInfo.fastDecodeDelta = m_fastDecodeDelta;
                if (m_delegate != nullptr) m_delegate->changeFastAccessDecodeDeltaInLive(m_uid, m_fastDecodeDelta);
                return;
            }
        }
        m_fastDecodeDelta = p.fastDecodeDelta;
        logCopyPartner(first, last, now);
        return;
    }
    if (m_mediaType == 1) {
        if (p.decodeDelta == 0 || p.inFastAccess != 0) {
            calcFastOnNormalModeLogged();
            return;
        }
        uint32_t t = first + p.decodeDelta;
        if (first != 0 && serial::isAfter(t, now) && t - now > 49) {
            Logger::m_instance.logger(
                2,
                "%s audio not in fast access, use audio decodeDelta wait %ums, try calc video fast decodeDelta on normal mode",
                m_tag, t - now);
            calcFastDecodeDeltaOnNormalMode();
            return;
        }
        Logger::m_instance.logger(2, "%s calc fastAccess decodedelta use partner", m_tag);
        m_fastDecodeDelta = p.decodeDelta;
        logCopyPartner(first, last, now);
        return;
    }
    bool videoLongAgo = p.decodeDelta != 0 && p.inFastAccess == 0 && p.firstNormalRecvStamp != 0 &&
                        serial::diff(m_recvFirstFastStamp, p.firstNormalRecvStamp) >= 6001;
    if (!videoLongAgo) {
        calcFastOnNormalModeLogged();
        return;
    }
    uint32_t wait = calcWaitTime(first, p.decodeDelta, now);
    if (wait >= 1 && wait <= 1999) {
        Logger::m_instance.logger(2, "%s calc fastAccess decodedelta use partner", m_tag);
        m_fastDecodeDelta = p.decodeDelta;
        logCopyPartner(first, last, now);
        return;
    }
    Logger::m_instance.logger(
        2,
        "%s video not in fast access, use video decodeDelta wait %ums, try calc audio fast decodeDelta on normal mode",
        m_tag, wait);
    calcFastDecodeDeltaOnNormalMode();
}

bool JitterBuffer::isTimeToCalcFastDecodeDelta(uint32_t now, uint32_t first, uint32_t last) {
    return m_recvFirstFastStamp != 0 && !canWaitParnerReady(now, m_partnerWaitGate) && first != 0 && last != 0;
}

uint32_t JitterBuffer::calcWaitTime(uint32_t first, uint32_t delta, uint32_t now) const {
    return (first != 0 && serial::isAfter(first + delta, now)) ? first + delta - now : 0;
}

uint32_t JitterBuffer::getFastActualInterval(uint32_t co) const {
    if (m_fastAccessLastStamp != 0 && serial::isAfter(m_fastAccessLastStamp, co)) return m_fastAccessLastStamp - co;
    if (m_minNormalStamp != 0 && serial::isAtOrAfter(m_minNormalStamp, co)) return m_minNormalStamp - co;
    return 0;
}

uint32_t JitterBuffer::calcExpectCapStamp(uint32_t interval, uint32_t co) {
    uint32_t expect = (interval != 0 && interval < m_maxJitterMinGate) ? co - (m_maxJitterMinGate - interval) : co;
    PooledStrStream s;
    *s << "calcExpectCapStamp coCapStamp " << co << " actualInterval " << interval << " minBuffer "
       << m_maxJitterMinGate << " expectCapStamp " << expect;
    Logger::m_instance.logger(2, "%s %u %u %s", m_tag, m_appId, m_uid, s->str());
    return expect;
}

uint32_t JitterBuffer::calcCoCapStamp(uint32_t first, uint32_t last, uint32_t now) {
    uint32_t pf = m_partnerInfo.firstFastStamp, pl = m_partnerInfo.lastFastStamp;
    bool video = m_mediaType == 1;
    uint32_t answer;
    const char* text;
    if (pf == 0 || pl == 0) {
        // Waiting for a partner that has sent no burst yet is logged (the
        // answer 0 says so); only the wait for a burst that does not overlap
        // ours is silent.
        answer = first;
        if (canWaitParnerReady(now, 200)) {
            m_partnerWaitGate = 200;
            answer = 0;
        }
        text = " parterner no fast frame coCapStamp ";
    } else if ((serial::isAtOrAfter(first, pf) && serial::isAtOrAfter(pl, first)) ||
               (serial::isAtOrAfter(pf, first) && serial::isAtOrAfter(last, pf))) {
        answer = video ? first : pf;
        text = " coCapStamp ";
    } else {
        if (canWaitParnerReady(now, 200)) {
            m_partnerWaitGate = 200;
            return 0;
        }
        answer = (!video && serial::isAtOrAfter(first, pf) && first - pf < 10001) ? pf : first;
        text = " no intersection coCapStamp ";
    }
    PooledStrStream s;
    *s << "calcCoCapStamp mine[" << first << " " << last << "]"
       << " parterner[" << pf << " " << pl << "]" << text << answer << " now " << now;
    Logger::m_instance.logger(2, "%s %u %u %s", m_tag, m_appId, m_uid, s->str());
    return answer;
}

void JitterBuffer::innerCalcFastDecodeDelta(uint32_t now, uint32_t first, uint32_t last, uint32_t co) {
    uint32_t interval = getFastActualInterval(co);
    uint32_t expect = calcExpectCapStamp(interval, co);
    uint32_t hard = m_delegate != nullptr ? m_delegate->getDefaultHardDecodeInterval() : 0;
    // A result of 0 leaves the fast decode delta not computed: the next frame
    // computes it again.
    m_fastDecodeDelta = now - expect - hard - m_beforeHandDecodeTime;
    uint32_t pf = m_partnerInfo.firstFastStamp, pl = m_partnerInfo.lastFastStamp;
    PooledStrStream s;
    *s << "fast first decodeDelta: " << m_fastDecodeDelta << " on HightQualityMode"
       << " firstWaitTime " << calcFirstWaitTime(first, now) << " mineFastStamp[" << first << " " << last << "]"
       << " myFastPlayTime " << last - first << " partnerFastStamp[" << pf << " " << pl << "]"
       << " partnerFastPlayTime " << pl - pf << " coCapStamp " << co << " actualInterval " << interval
       << " hardDecodeInterval " << hard << " beforeHandDecodeTime " << m_beforeHandDecodeTime << " minBuffer "
       << m_maxJitterMinGate << " expectCapStamp " << expect << " now " << now;
    Logger::m_instance.logger(2, "%s %u %u %s", m_tag, m_appId, m_uid, s->str());
    setNeedUpdateParterInfoStatus(true);
}

void JitterBuffer::updateMinAndMaxFastStamp(const FrameBufferInfo& f) {
    if (m_minFastStamp == 0 || serial::isBefore(f.captureStamp, m_minFastStamp)) m_minFastStamp = f.captureStamp;
    if (m_maxFastStamp == 0 || serial::isAfter(f.captureStamp, m_maxFastStamp)) {
        m_maxFastStamp = f.captureStamp;
        m_maxFastFrameId = f.frameId;
    }
}

void JitterBuffer::updateMinNormalStamp(const FrameBufferInfo& f) {
    if (m_minNormalStamp == 0 || serial::isBefore(f.captureStamp, m_minNormalStamp)) {
        m_minNormalStamp = f.captureStamp;
        m_minNormalFrameId = f.frameId;
    }
}

void JitterBuffer::calcDecodeDeltaOnHightQualityMode(uint32_t now) {
    Lock lock(m_mutex);
    if (m_fastDecodeDelta != 0) {
        m_decodeDelta = m_fastDecodeDelta.load();
        Logger::m_instance.logger(
            2, "%s %u %u normal first decodeDelta:%u buffPlayTime:%u OnHightQualityMode copy fastDecodeDelta", m_tag,
            m_appId, m_uid, m_decodeDelta.load(), getBufferPlayTime(jitterenv::now()));
        return;
    }
    if (isBufPlayTimeGreaterThanMaxJitter(now)) calculateDecodeDelta(now);
    uint32_t partner = m_partnerInfo.decodeDelta;
    if (m_decodeDelta != 0 && partner != 0 && serial::isAfter(partner, m_decodeDelta) &&
        partner - m_decodeDelta < 2000) {
        Logger::m_instance.logger(2, "%s %u %u normal first decodeDelta:%u channnge to partnerDecodeDelta %u", m_tag,
                                  m_appId, m_uid, m_decodeDelta.load(), partner);
        m_decodeDelta = partner;
    }
}

void JitterBuffer::onFastAccessEnd(uint32_t now) {
    m_inFastAccess = false;
    m_logger->traceEnd(true, now);
}

void JitterBuffer::moveFastFrameToNormal(uint32_t frameId) {
    Lock lock(m_mutex);
    uint32_t moved = 0;
    for (const FrameBufferInfo& f : m_fastFrames) {
        if (serial::isAfter(f.frameId, frameId) && m_normalFrames.insert(f).second) ++moved;
    }
    Logger::m_instance.logger(2, "%s %u %u move fast access frame to noraml queue, moved %u total %u", m_tag, m_appId,
                              m_uid, moved, static_cast<uint32_t>(m_fastFrames.size()));
}

bool JitterBuffer::canWaitParnerReady(uint32_t now, uint32_t gate) const {
    return static_cast<uint32_t>(now - m_recvFirstFastStamp) < gate;
}

bool JitterBuffer::enablePartnerFastPlayHighQuality() const {
    // With the server's switch on, the partner may time its burst from ours
    // once our own burst is over; during it only when ours plays it in high
    // quality.
    if (!jitterenv::isFastPlayHightQualityMode()) return false;
    return m_inFastAccess ? m_fastPlayHighQuality.load() : true;
}

void JitterBuffer::getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) {
    Lock lock(m_mutex);
    out.decodeDelta = m_decodeDelta;
    out.bufferPlayTime = static_cast<int32_t>(getBufferPlayTime(now));
    out.fastDecodeDelta = m_fastDecodeDelta;
    out.minBuffer = m_maxJitterMinGate;
    out.firstFastStamp = getFirstFastStamp();
    out.lastFastStamp = getLastFastStamp();
    out.firstNormalRecvStamp = m_firstNormalRecvStamp;
    out.uid = m_uid;
    out.avSync = m_avSync ? 1 : 0;
    out.increasingDecodeDelta = isIncreasingDecodeDelta() ? 1 : 0;
    out.inFastAccess = m_inFastAccess ? 1 : 0;
    out.cutBufferStatus = m_cutBufferStatus ? 1 : 0;
    out.decodeDeltaOverMaxJitter = static_cast<int32_t>(m_decodeDelta - m_jitterQueue->getMaxJitter());
}

void JitterBuffer::setPartnerJitterBuffer(const JitterBufferInfo& info) {
    Lock lock(m_mutex);
    m_partnerInfo = info;
}

void JitterBuffer::resetPartnerJitterBuffer() {
    Lock lock(m_mutex);
    m_partnerInfo = JitterBufferInfo{};
}

JitterBufferInfo JitterBuffer::getPartnerJitterBuffer() {
    Lock lock(m_mutex);
    return m_partnerInfo;
}

int32_t JitterBuffer::getDecodeDeltaDiffWithPartner() {
    Lock lock(m_mutex);
    if (m_decodeDelta == 0 || m_partnerInfo.decodeDelta == 0) return 0;
    return static_cast<int32_t>(m_decodeDelta - m_partnerInfo.decodeDelta);
}

void JitterBuffer::setEnableFastPlayHighQualityMode(bool on) {
    if (on != m_fastPlayHighQuality)
        Logger::m_instance.logger(2, "%s %u %u setEnableFastPlayHighQualityMode %s", m_tag, m_appId, m_uid,
                                  on ? "true" : "false");
    m_fastPlayHighQuality = on;
}

void JitterBuffer::setWaitParnerJitter(bool on) {
    if (on != m_waitPartnerJitter)
        Logger::m_instance.logger(2, "%s %u %u set wait parner jitter %s", m_tag, m_appId, m_uid,
                                  on ? "true" : "false");
    m_waitPartnerJitter = on;
}

void JitterBuffer::setNeedUpdateParterInfoStatus(bool on) {
    if (on != m_needUpdatePartnerInfo)
        Logger::m_instance.logger(2, "%s %u %u setUpdateParterInfoStatus %s", m_tag, m_appId, m_uid,
                                  on ? "true" : "false");
    m_needUpdatePartnerInfo = on;
}

// ---------------------------------------------------------------- decode-delta targets

void JitterBuffer::tryChangeDecodeDelta(uint32_t now) {
    Lock lock(m_mutex);
    if (m_jitterStatus != 2 || m_inFastAccess || m_decodeDelta == 0) return;
    if (!m_lowlateStarted || static_cast<uint32_t>(now - m_lastLowlateCalcTime) >= kLowlateCalcInterval)
        checkCalcLowlateDecodedDelta(now);
    if (isLowLatency())
        checkLowlatePlayState(now);
    else
        changeNormalDecodeDelta(now);
}

void JitterBuffer::checkCalcLowlateDecodedDelta(uint32_t now) {
    uint32_t elapsed =
        m_lastLowlateCalcTime == 0 ? 0 : std::min<uint32_t>(now - m_lastLowlateCalcTime, kLowlateCalcInterval);
    m_lastLowlateCalcTime = now;
    calcLowlateDecodedDelta(now, getExpectSampSize(elapsed));
}

uint32_t JitterBuffer::getSmoothJitter(int32_t& lowest, uint32_t now, uint32_t expect) {
    uint32_t t = m_jitterMonitor.calcSmoothJitter(lowest, now, expect, m_openAudioVad.load());
    return t == 0xFFFFFFFFu ? t : limitSmoothJitter(t);
}

void JitterBuffer::detectDecodeDeltaVarriable(int32_t x) {
    if (m_smoothDecodeDelta == 0) {
        m_smoothDecodeDelta = x;
        return;
    }
    int64_t d = static_cast<int64_t>(x) - m_smoothDecodeDelta;
    m_smoothDecodeDelta = static_cast<int32_t>(m_smoothDecodeDelta + d / 8);
    uint32_t ad = clampU32(d < 0 ? -d : d);
    m_decodeDeltaVariable =
        m_decodeDeltaVariable == 0 ? ad : clampU32((static_cast<int64_t>(ad) + 7ll * m_decodeDeltaVariable) / 8);
}

uint32_t JitterBuffer::smoothLowestRCJitter(int32_t lowest) {
    if (!m_lowlateStarted) {
        m_lowestRcJitter = static_cast<uint32_t>(lowest);
        return m_lowestRcJitter;
    }
    int32_t old = static_cast<int32_t>(m_lowestRcJitter.load());
    int64_t d = static_cast<int64_t>(lowest) - old;
    m_lowestRcJitter = static_cast<uint32_t>(static_cast<int32_t>(old + (lowest <= old ? d / 6 : d / 4)));
    return m_lowestRcJitter;
}

void JitterBuffer::smoothTargetJitter(uint32_t samples, uint32_t target) {
    uint32_t cap = jitterenv::lowLatencySyncLevel() != 0 ? 2500 : 1000;
    int64_t v = std::min(target, cap);
    if (m_lowlateStarted) {
        int64_t old = m_targetJitter;
        int64_t k = samples < 21 ? 8 : ((m_openAudioVad && v > old) ? 2 : 4);
        v = old + (v - old) / k;
    }
    uint32_t out = clampU32(v);
    if (jitterenv::isNotAllowPlayContFrame()) out = std::max(out, jitterenv::lowLateMinBuffer());
    m_targetJitter = out;
}

void JitterBuffer::calcLowlateDecodedDelta(uint32_t now, uint32_t expect) {
    Lock lock(m_mutex);
    uint32_t n = m_jitterMonitor.getSamples();
    if (n == 0) return;
    if (!m_lowlateStarted && n < (m_mediaType != 0 ? 20u : 50u)) return;
    int32_t lowest = 0;
    uint32_t target = m_jitterMonitor.calcSmoothJitter(lowest, now, expect, m_openAudioVad.load());
    if (target == 0xFFFFFFFFu) return;
    target = limitSmoothJitter(target);
    if (m_lowlateStarted) {
        int64_t jump = static_cast<int64_t>(lowest) - static_cast<int32_t>(m_lowestRcJitter.load());
        if (jump >= 10001 || jump <= -10001) {
            Logger::m_instance.logger(3, "%s %u %u drop except jitter sample.(jitter:%u rcjitter:%d,%d)", m_tag,
                                      m_appId, m_uid, target, static_cast<int32_t>(m_lowestRcJitter.load()), lowest);
            return;
        }
    }
    uint32_t previousLowest = m_lowestRcJitter;
    uint32_t current = getDecodeDelta();
    detectDecodeDeltaVarriable(static_cast<int32_t>(target + static_cast<uint32_t>(lowest)));
    smoothLowestRCJitter(lowest);
    smoothTargetJitter(n, target);
    addTargetDecodeDeltaHistory(m_targetJitter + m_lowestRcJitter.load(), now);
    m_lowlateStarted = true;
    uint32_t fresh = m_targetJitter + m_lowestRcJitter;
    // The line tells how far the new target stands above the transit the
    // buffer knew before; without one there is nothing to compare with.
    bool first = previousLowest == 0;
    if (first)
        Logger::m_instance.logger(2, "%s %u %u Generate first target decode delta.(%u-%u=%d)", m_tag, m_appId, m_uid,
                                  fresh, current, static_cast<int32_t>(fresh - current));
    if (isLowLatency() || jitterenv::sampleDraw() % 100 < 30) {
        PooledStrStream s;
        *s << m_tag << (isLowLatency() ? "[lowlate]" : "[normal]") << " " << m_appId << " " << m_uid
           << " Generate target decode delta.(newdecodedelta " << fresh << " " << static_cast<int>(fresh - current)
           << " smdd " << m_smoothDecodeDelta << " lowestrc " << m_lowestRcJitter << "," << lowest << " jitter "
           << static_cast<int>(first ? 0 : fresh - previousLowest) << " targetjitter " << m_targetJitter << ","
           << m_historyTargetDecodeDelta << " ddvar " << m_decodeDeltaVariable << " minbuffer " << m_maxJitterMinGate
           << " samples " << n << " externalJitter " << m_externalJitter << ")";
        Logger::m_instance.logger(2, "%s", s->str());
    }
}

void JitterBuffer::onNotifyAutoLowlateEvent(bool toLowlate, uint32_t minBuffer) {
    Lock lock(m_mutex);
    Logger::m_instance.logger(2, "%s meet media auto lowlate switch.(%s)", m_tag,
                              toLowlate ? "normal >>> lowlate" : "lowlate >>> normal");
    if (toLowlate) {
        updateMinBufferSize(jitterenv::lowLateMinBuffer());
        m_externalJitter = 0;
        resetAsLowlateDecodeDelta();
    } else {
        updateMinBufferSize(minBuffer);
    }
}

void JitterBuffer::resetAsLowlateDecodeDelta() {
    Lock lock(m_mutex);
    if (!m_lowlateStarted) {
        Logger::m_instance.logger(3, "%s %u %u Not ready to reset as lowlate decode delta.", m_tag, m_appId, m_uid);
        return;
    }
    uint32_t fresh = m_targetJitter + m_lowestRcJitter;
    Logger::m_instance.logger(2, "%s %u %u meet reset decode delta to lowlate.(%u->%u = %d)", m_tag, m_appId, m_uid,
                              m_decodeDelta.load(), fresh, static_cast<int32_t>(fresh - m_decodeDelta.load()));
    resetDecodeDelta(fresh);
}

void JitterBuffer::addTargetDecodeDeltaHistory(uint32_t value, uint32_t now) {
    Lock lock(m_mutex);
    if (m_targetDecodeDeltas.capacity() == 0) m_targetDecodeDeltas.reserve(kTargetHistory + 1);
    m_targetDecodeDeltas.push_back({value, now});
    if (m_targetDecodeDeltas.size() > kTargetHistory)
        m_targetDecodeDeltas.erase(m_targetDecodeDeltas.begin(),
                                   m_targetDecodeDeltas.end() - static_cast<std::ptrdiff_t>(kTargetHistory));
    m_targetHistoryChanged = true;
}

bool JitterBuffer::updateTargetDecodeDeltas(uint32_t now, uint32_t& out) {
    Lock lock(m_mutex);
    auto kept = m_targetDecodeDeltas.begin();
    while (kept != m_targetDecodeDeltas.end()) {
        uint32_t t = kept->time;
        if (serial::isBefore(t, now) && now - t < 60000) break;
        ++kept;
        m_targetHistoryChanged = true;
    }
    m_targetDecodeDeltas.erase(m_targetDecodeDeltas.begin(), kept);
    if (m_targetDecodeDeltas.empty()) {
        m_pendingTargetDecrease = 0;
        m_historyTargetDecodeDelta = 0;
        return false;
    }
    if (!m_targetHistoryChanged) return false;
    m_targetHistoryChanged = false;
    auto largest = m_targetDecodeDeltas.begin();
    for (auto it = m_targetDecodeDeltas.begin(); it != m_targetDecodeDeltas.end(); ++it)
        if (it->targetDecodeDelta > largest->targetDecodeDelta) largest = it;
    uint32_t second = 0;
    for (auto it = m_targetDecodeDeltas.begin(); it != m_targetDecodeDeltas.end(); ++it)
        if (it != largest) second = std::max(second, it->targetDecodeDelta);
    uint32_t newest = m_targetDecodeDeltas.back().targetDecodeDelta;
    if (serial::isAfter(newest + 500, largest->targetDecodeDelta) || now - largest->time < 30000) {
        out = largest->targetDecodeDelta;
    } else {
        m_targetDecodeDeltas.erase(largest);
        out = second;
    }
    return true;
}

void JitterBuffer::calcTargetDecodeDeltaHistory(uint32_t now) {
    Lock lock(m_mutex);
    uint32_t c = 0;
    if (!updateTargetDecodeDeltas(now, c)) return;
    uint32_t old = m_historyTargetDecodeDelta;
    if (old == 0 || serial::isAtOrAfter(c, old)) {
        m_historyTargetDecodeDelta = c == 0 ? 1 : c;
        m_pendingTargetDecrease = 0;
    } else if (old - c <= 100) {
        m_historyTargetDecodeDelta = old - std::min(old - c, 10u);
        m_pendingTargetDecrease = 0;
    } else {
        m_pendingTargetDecrease = static_cast<int32_t>(c - old + 100);
    }
}

void JitterBuffer::smoothChangeMaxTargetDecodeDelta(const FrameBufferSet& set) {
    Lock lock(m_mutex);
    if (m_pendingTargetDecrease >= 0) return;
    int32_t step = m_pendingTargetDecrease == -1 ? -1 : -2;
    if (!set.empty()) {
        const FrameBufferInfo& first = *set.begin();
        if (first.frameId == m_lastPendingFrame.frameId + 1 && m_lastPendingFrame.ssrc != 0 &&
            m_lastPendingFrame.captureStamp != 0 && first.ssrc != m_lastPendingFrame.ssrc) {
            uint32_t gap = first.captureStamp - m_lastPendingFrame.captureStamp;
            if (gap >= 2001)
                step = std::max(m_pendingTargetDecrease, -300);
            else if (gap >= 1001)
                step = std::max(m_pendingTargetDecrease, -200);
        }
    }
    int64_t v = static_cast<int64_t>(m_historyTargetDecodeDelta.load()) + step;
    m_historyTargetDecodeDelta = v <= 0 ? 1 : static_cast<uint32_t>(v);
    m_pendingTargetDecrease -= step;
}

uint32_t JitterBuffer::establishedDecodeDelta() const {
    Lock lock(m_mutex);
    return m_decodeDelta != 0 ? getDecodeDelta() : 0;
}
