#pragma once

#include <cstdint>
#include <memory>

#include "media/transport/common/tools/DistributionLogger.h"
#include "media/transport/common/utils/AVframe.h"

class JitterBuffer;

// Trace of one jitter buffer: in/out distributions, the first frames out,
// large decode-delta jumps and, at most every 10 s, why nothing could be taken.
class JitterBufferLogger {
public:
    explicit JitterBufferLogger(JitterBuffer* buffer);

    void recvRawFrame(const AVframe& frame);
    void eraseRawFrame(const AVframe& frame);
    void logJitter(bool accepted, uint32_t jitter);
    void traceInFrame(uint32_t frameId, bool fast, uint32_t recv);
    void logFrameOut(uint32_t frameId, bool fast, uint32_t now);
    void traceOutFrame(uint32_t frameId, bool fast, uint32_t cap, uint32_t recv, uint32_t now);
    void traceEnd(bool fast, uint32_t now);
    void traceDecodeDeltaChange();
    void setLastDecodeControlInfo();
    void checkGetFrameResult(bool got, uint32_t headStamp, uint32_t now);
    void resetJitterBufferLogger();

    uint32_t outCount() const { return m_outCount; }
    uint32_t lastGetFrameTime() const { return m_lastGetFrameTime; }
    uint32_t failureReports() const { return m_failureReports; }

private:
    void printTraceLog(const char* text, bool fast, uint32_t now);
    void printFailedToGetFrameReason(uint32_t head, uint32_t now);

    JitterBuffer* m_buffer;
    std::unique_ptr<DistributionLogger> m_fastDistribution;
    std::unique_ptr<DistributionLogger> m_normalDistribution;
    uint32_t m_maxJitterSeen = 0;
    uint32_t m_minAcceptedJitter = 0;
    uint32_t m_maxAcceptedJitter = 0;
    uint32_t m_lastRawRecvStamp = 0;
    bool m_hasRawFrame = false;
    uint32_t m_lastDecodeDelta = 0;
    uint32_t m_lastBeforeHand = 0;
    uint32_t m_lastExternalJitter = 0;
    uint32_t m_lastGetFrameTime = 0;
    uint32_t m_outCount = 0;
    uint32_t m_failureReports = 0;
};
