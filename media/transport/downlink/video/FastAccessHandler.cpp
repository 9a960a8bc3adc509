#include "media/transport/downlink/video/FastAccessHandler.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"

namespace {
constexpr const char* kTag = "[videoFastAccess]";
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

bool FastAccessHandler::inRange(uint32_t seq) const { return SeqRange{m_begin, m_end}.contains(seq); }

bool FastAccessHandler::setFastAccInfo(uint64_t streamId, uint32_t beginSeq, uint32_t endSeq) {
    Guard g(m_lock);
    uint32_t app = m_owner->appId(), uid = static_cast<uint32_t>(m_owner->streamId() >> 32);
    if (m_state == kFinished) {
        Logger::m_instance.logger(2, "%s %u %u it's normal state now!!!, beginseq=%u. endseq=%u, streamid=%llu", kTag,
                                  app, uid, beginSeq, endSeq, static_cast<unsigned long long>(streamId));
        return false;
    }
    if ((endSeq == 0 || endSeq == 0xFFFFFFFFu) && m_state == kIdle) {
        Logger::m_instance.logger(2, "%s %u %u push state, streamid=%u %u, beginPkgSeq=%u, endPkgSeq=%u", kTag, app,
                                  uid, static_cast<uint32_t>(streamId >> 32), static_cast<uint32_t>(streamId), beginSeq,
                                  endSeq);
        m_state = kPush;
        m_mode = 1;
        return false;
    }
    uint32_t span = endSeq - beginSeq;
    if (m_state != kIdle || span > 0x7FFFFFFEu || span > m_owner->videoConfig().getMaxFastAccessInterval()) {
        Logger::m_instance.logger(2, "%s %u %u error!!, m_state = %u, beginseq=%u. endseq=%u, streamid=%llu", kTag, app,
                                  uid, m_state, beginSeq, endSeq, static_cast<unsigned long long>(streamId));
        return false;
    }
    m_begin = beginSeq;
    m_end = endSeq;
    m_current = beginSeq;
    m_streamId = streamId;
    m_state = kPull;
    m_mode = 2;
    uint32_t n = span / 2;
    m_sendInterval = n == 0 ? kMinInterval : std::clamp(4 * m_fastAccInterval / n, kMinInterval, kMaxInterval);
    Logger::m_instance.logger(
        2, "%s %u %u pull state, beginseq=%u, endseq=%u(%u), streamid=%llu, sendInterval=%u, fastaccInterval=%u", kTag,
        app, uid, m_begin, m_end, n, static_cast<unsigned long long>(streamId), m_sendInterval, m_fastAccInterval);
    return true;
}

void FastAccessHandler::setFastAccInterval(uint32_t interval) {
    Guard g(m_lock);
    m_fastAccInterval = interval;
}

void FastAccessHandler::onTick(uint32_t now) {
    uint32_t rto = 0;
    bool markStamp = false;
    {
        Guard g(m_lock);
        if (m_state != kPull || now - m_lastSendStamp <= m_sendInterval) return;
        // Too many unanswered pulls: wait for answers.
        if (m_outstanding.size() > 200 && m_outstanding.size() > (m_end - m_begin) / 10) return;
        const VideoProxyConfig& cfg = m_owner->videoConfig();
        rto = std::max(std::min(m_owner->getDownlinkRTO(), cfg.getNextDownlinkRtoLimit()),
                       cfg.getFastAccessDownlinkRto());
        controlSendInterval(now, rto);
        markStamp = cfg.getServerPushFramesViaTcpDuration() == 0 || !m_owner->isAvpTcpLinkReady();
        m_pull.seqs.clear();
        for (uint32_t i = 0; i < kPerTick && m_current - m_begin <= 0x7FFFFFFEu && m_end - m_current < 0x7FFFFFFFu;
             ++i) {
            m_pull.seqs.insert(m_current);
            m_outstanding.insert(m_current);
            m_current += 2;
            if ((m_current - m_begin) % 120 == 0)
                Logger::m_instance.logger(2, "%s %u %u query %u pkgSeq %u rto %u now %u", kTag, m_owner->appId(),
                                          static_cast<uint32_t>(m_streamId >> 32),
                                          static_cast<uint32_t>(m_streamId >> 32), m_current, rto, now);
        }
        m_pull.streamId = m_streamId;
        m_lastSendStamp = now;
    }
    // The receiver's request bookkeeping asks this handler back under its
    // own locks: it is called with this handler's lock released. Only the
    // media task ticks, so the tick's request is this thread's alone.
    for (uint32_t seq : m_pull.seqs) {
        if (markStamp) m_owner->markFastAccessStamp(seq, now);
        m_owner->addResendReq(seq, rto, true, now);
    }
    if (!m_pull.seqs.empty()) {
        m_pull.uid = m_owner->ownUid();
        m_pull.appId = m_owner->appId();
        m_pull.streamKey = m_owner->streamKey();
        m_owner->sendMsg2Avp(mediaUri::PLivePullStreamData, m_pull);
    }
}

void FastAccessHandler::controlSendInterval(uint32_t now, uint32_t rto) {
    if (m_lastIntervalCheck == 0) {
        m_lastIntervalCheck = now;
        return;
    }
    if (now - m_lastIntervalCheck < m_owner->getSmoothRtt()) return;
    const VideoProxyConfig& cfg = m_owner->videoConfig();
    auto size = static_cast<uint32_t>(m_outstanding.size());
    uint32_t incEnd = cfg.getIncreaseEndPoint(), decStart = cfg.getDecreaseStartPoint();
    uint32_t step = cfg.getFastAccessIncreaseStep();
    if (incEnd < size && size < decStart) return;
    uint32_t old = m_sendInterval;
    if (size > incEnd)
        m_sendInterval += step;  // slower
    else if (m_sendInterval > step)
        m_sendInterval -= step;  // faster
    m_lastIntervalCheck = now;
    m_sendInterval = std::clamp(m_sendInterval, kMinInterval, kMaxInterval);
    if (m_sendInterval != old)
        Logger::m_instance.logger(
            2, "%s %u %u expSize=%u, step=%u, rto=%u, sendInterval=%u->%u, seq [%u,%u] %u %u, %u %u now=%u", kTag,
            m_owner->appId(), static_cast<uint32_t>(m_streamId >> 32), size, step, rto, old, m_sendInterval, m_begin,
            m_end, m_current, (m_end - m_begin) / 2, incEnd, decStart, now);
}

bool FastAccessHandler::onRecvPacket(uint32_t seq) {
    Guard g(m_lock);
    if (m_state != kPull || seq - m_begin > 0x7FFFFFFEu || m_end - seq > 0x7FFFFFFEu) return false;
    ++m_received;
    m_outstanding.erase(seq);
    return true;
}

void FastAccessHandler::finish() {
    Guard g(m_lock);
    if (m_state == kFinished) return;
    Logger::m_instance.logger(2, "%s %u %u state=%u, beginseq=%u, endseq=%u, curseq=%u, streamId=%llu, recvCnt=%u",
                              kTag, m_owner->appId(), static_cast<uint32_t>(m_owner->streamId() >> 32), m_state,
                              m_begin, m_end, m_current, static_cast<unsigned long long>(m_streamId), m_received);
    reset();
    m_state = kFinished;
}

void FastAccessHandler::reset() {
    Guard g(m_lock);
    m_current = 0;
    m_streamId = 0;
    m_state = kIdle;
    m_lastSendStamp = 0;
    m_sendInterval = 0xFFFFFFFFu;
    m_fastAccInterval = 0;
    m_lastIntervalCheck = 0;
    m_received = 0;
    m_outstanding.clear();
}

void FastAccessHandler::restart() {
    Guard g(m_lock);
    reset();
    m_begin = m_end = 0;
    m_mode = 0;
    m_available = true;
    m_pull.seqs.clear();
}

bool FastAccessHandler::isFastAccFinish() {
    Guard g(m_lock);
    return m_state == kFinished;
}
bool FastAccessHandler::isFastAccProgress() {
    Guard g(m_lock);
    return m_state == kPush || m_state == kPull;
}
bool FastAccessHandler::isFastAccPullMode() {
    Guard g(m_lock);
    return m_mode == 2;
}
uint32_t FastAccessHandler::getFastAccessEndSeq() {
    Guard g(m_lock);
    return m_state == kPull ? m_end : 0;
}
bool FastAccessHandler::isFastAccPullPack(uint32_t seq) {
    Guard g(m_lock);
    return m_state == kPull && inRange(seq);
}
bool FastAccessHandler::isInFastAccessSeqRange(uint32_t seq) {
    Guard g(m_lock);
    return inRange(seq);
}
FastAccessHandler::SeqRange FastAccessHandler::fastAccessSeqRange() {
    Guard g(m_lock);
    return {m_begin, m_end};
}
bool FastAccessHandler::isFastAccessAvailable() {
    Guard g(m_lock);
    return m_available;
}
void FastAccessHandler::setFastAccessAvailable(bool flag) {
    Guard g(m_lock);
    if (flag == m_available) return;
    Logger::m_instance.logger(2, "%s fast access %s", kTag,
                              flag ? "unavailable -> available" : "available -> unavailable");
    m_available = flag;
}
uint32_t FastAccessHandler::state() {
    Guard g(m_lock);
    return m_state;
}
uint32_t FastAccessHandler::sendInterval() {
    Guard g(m_lock);
    return m_sendInterval;
}
size_t FastAccessHandler::outstanding() {
    Guard g(m_lock);
    return m_outstanding.size();
}
uint32_t FastAccessHandler::receivedCount() {
    Guard g(m_lock);
    return m_received;
}
