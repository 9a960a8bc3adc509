#include "media/transport/jitter/JitterBufferLogger.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/jitter/JitterBuffer.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"

JitterBufferLogger::JitterBufferLogger(JitterBuffer* buffer)
    : m_buffer(buffer),
      m_fastDistribution(std::make_unique<DistributionLogger>(500, 6)),
      m_normalDistribution(std::make_unique<DistributionLogger>(1000, 20)) {}

void JitterBufferLogger::recvRawFrame(const AVframe& f) {
    if (!m_hasRawFrame || static_cast<uint32_t>(f.recvStamp - m_lastRawRecvStamp) > 20000)
        Logger::m_instance.logger(2,
                                  "%s %u %u recv raw frameId %u packetId %u frameType %u, ssrc %u captureStamp %u "
                                  "recvStamp %u",
                                  m_buffer->tag(), m_buffer->appId(), m_buffer->uid(), f.frameId, f.packetId,
                                  f.frameType, f.ssrc, f.captureStamp, f.recvStamp);
    m_hasRawFrame = true;
    m_lastRawRecvStamp = f.recvStamp;
}

void JitterBufferLogger::eraseRawFrame(const AVframe& f) {
    if (f.frameId % 300 == 0)
        Logger::m_instance.logger(2,
                                  "%s %u %u erase raw frameId %u packetId %u frameType %u, ssrc %u captureStamp %u "
                                  "recvStamp %u",
                                  m_buffer->tag(), m_buffer->appId(), m_buffer->uid(), f.frameId, f.packetId,
                                  f.frameType, f.ssrc, f.captureStamp, f.recvStamp);
}

void JitterBufferLogger::logJitter(bool accepted, uint32_t jitter) {
    m_maxJitterSeen = std::max(m_maxJitterSeen, jitter);
    if (!accepted) return;
    if (m_minAcceptedJitter == 0 || serial::isBefore(jitter, m_minAcceptedJitter)) m_minAcceptedJitter = jitter;
    if (m_maxAcceptedJitter == 0 || serial::isAfter(jitter, m_maxAcceptedJitter)) m_maxAcceptedJitter = jitter;
}

void JitterBufferLogger::printTraceLog(const char* text, bool fast, uint32_t now) {
    // No text is a silent log's: only what the line resets is done.
    const bool written = text[0] != '\0';
    JitterBuffer& b = *m_buffer;
    if (fast) {
        if (written)
            Logger::m_instance.logger(10, "%s %u %u fast access %s decodeDelta %u, beforeHandDecode %u, now %u",
                                      b.tag(), b.appId(), b.uid(), text, b.rawFastDecodeDelta(),
                                      b.getBeforeHandDecodeInterval(), now);
        return;
    }
    if (written) {
        uint32_t delta = b.rawDecodeDelta();
        uint32_t mn = m_minAcceptedJitter;
        Logger::m_instance.logger(
            10,
            "%s %u %u normal %s, jitterRange[%u, %u, %u, %d], bufPlayTime %u decodeDelta %u, delta %d %d beforeHand "
            "%u, jitter %u %u, resendJitter %u now %u",
            b.tag(), b.appId(), b.uid(), text, mn, m_maxAcceptedJitter - mn, m_maxJitterSeen - mn,
            static_cast<int32_t>(delta - mn), b.getBufferPlayTime(now), delta,
            static_cast<int32_t>(delta - b.jitterQueue().getMaxJitter(1)),
            static_cast<int32_t>(delta - b.getPartnerJitterBuffer().decodeDelta), b.getBeforeHandDecodeInterval(),
            b.getExternalJitter(), b.getMinBufferSize(), b.getResendJitter(), now);
    }
    m_maxJitterSeen = m_minAcceptedJitter = m_maxAcceptedJitter = 0;
}

void JitterBufferLogger::traceInFrame(uint32_t frameId, bool fast, uint32_t recv) {
    LogText s;
    if ((fast ? m_fastDistribution : m_normalDistribution)->addIn(*s, frameId, recv))
        printTraceLog(s->str(), fast, recv);
}

void JitterBufferLogger::logFrameOut(uint32_t frameId, bool fast, uint32_t now) {
    LogText s;
    if ((fast ? m_fastDistribution : m_normalDistribution)->addOut(*s, frameId, now))
        printTraceLog(s->str(), fast, now);
}

void JitterBufferLogger::traceOutFrame(uint32_t frameId, bool fast, uint32_t cap, uint32_t recv, uint32_t now) {
    if (!fast) traceDecodeDeltaChange();
    if (m_outCount < 5) {
        ++m_outCount;
        Logger::m_instance.logger(2,
                                  "%s %u %u %uth frame out jitter buffer frameId %u bFast %s capStamp %u recvStamp %u "
                                  "pending %u now %u",
                                  m_buffer->tag(), m_buffer->appId(), m_buffer->uid(), m_outCount, frameId,
                                  fast ? "true" : "false", cap, recv, now - recv, now);
    }
    logFrameOut(frameId, fast, now);
}

void JitterBufferLogger::traceEnd(bool fast, uint32_t now) {
    LogText s;
    if ((fast ? m_fastDistribution : m_normalDistribution)->end(*s, now)) printTraceLog(s->str(), fast, now);
}

void JitterBufferLogger::setLastDecodeControlInfo() {
    m_lastDecodeDelta = m_buffer->rawDecodeDelta();
    m_lastBeforeHand = m_buffer->getBeforeHandDecodeInterval();
    m_lastExternalJitter = m_buffer->getExternalJitter();
}

void JitterBufferLogger::traceDecodeDeltaChange() {
    // A snapshot taken before the buffer had a decode delta is none: the
    // first delta is not a jump.
    if (m_lastDecodeDelta == 0) {
        setLastDecodeControlInfo();
        return;
    }
    JitterBuffer& b = *m_buffer;
    uint32_t old = m_lastDecodeDelta + m_lastExternalJitter - m_lastBeforeHand;
    uint32_t now = b.rawDecodeDelta() + b.getExternalJitter() - b.getBeforeHandDecodeInterval();
    auto absDiff = [](uint32_t a, uint32_t c) { return serial::isAtOrAfter(a, c) ? a - c : c - a; };
    uint32_t diff = absDiff(now, old);
    if (diff > 49 && Logger::m_instance.loggerCallback() != nullptr) {
        PooledStrStream s;
        *s << "totalDelta " << old << " " << now << " " << diff;
        auto part = [&](const char* name, uint32_t a, uint32_t c) {
            uint32_t d = absDiff(c, a);
            if (d > 50) *s << name << a << " " << c << " " << d;
        };
        part(" decodeDelta ", m_lastDecodeDelta, b.rawDecodeDelta());
        part(" beforeHand ", m_lastBeforeHand, b.getBeforeHandDecodeInterval());
        part(" externalJitter ", m_lastExternalJitter, b.getExternalJitter());
        Logger::m_instance.logger(2, "%s %u %u decode delta change too much %s", b.tag(), b.appId(), b.uid(), s->str());
    }
    setLastDecodeControlInfo();
}

void JitterBufferLogger::checkGetFrameResult(bool got, uint32_t head, uint32_t now) {
    if (got || head == 0 || m_lastGetFrameTime == 0) {
        m_lastGetFrameTime = now;
        return;
    }
    if (serial::isAtOrAfter(m_lastGetFrameTime, now) || now - m_lastGetFrameTime < 10001) return;
    printFailedToGetFrameReason(head, now);
    m_lastGetFrameTime = now;
}

void JitterBufferLogger::printFailedToGetFrameReason(uint32_t head, uint32_t now) {
    JitterBuffer& b = *m_buffer;
    bool fast = b.isInFastAccess();
    ++m_failureReports;
    Logger::m_instance.logger(2,
                              fast ? "%s %u %u failed to get fastAccess frame to decode, firstCap %u firstDelta %u "
                                     "decodeDelta %u beforeHand %u external %u lastStamp %u now %u interval %u mode %s"
                                   : "%s %u %u failed to get normal frame to decode, firstCap %u firstDelta %u "
                                     "decodeDelta %u beforeHand %u external %u lastStamp %u now %u interval %u mode %s",
                              b.tag(), b.appId(), b.uid(), head, now - head,
                              fast ? b.rawFastDecodeDelta() : b.rawDecodeDelta(), b.getBeforeHandDecodeInterval(),
                              b.getExternalJitter(), m_lastGetFrameTime, now, now - m_lastGetFrameTime,
                              jitterenv::isLowLatency() ? "lowLatency" : "normal");
}

void JitterBufferLogger::resetJitterBufferLogger() {
    m_fastDistribution->reset();
    m_normalDistribution->reset();
    m_maxJitterSeen = m_minAcceptedJitter = m_maxAcceptedJitter = 0;
    m_lastRawRecvStamp = 0;
    m_hasRawFrame = false;
    m_lastDecodeDelta = m_lastBeforeHand = m_lastExternalJitter = 0;
    m_lastGetFrameTime = 0;
    m_outCount = 0;
}
