#pragma once
// A proxy machine under detection, for tests: one UDP port that answers
// every detect ping (30200|8) with a detect answer (30201|8) echoing the
// ping's time stamp, port and payload, with its highest sequence number and
// ping count so far. A silent machine reads and counts but never answers.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "testing/LoopbackServer.h"

namespace orvane::testing::media {

struct DetectPingSeen {
    uint32_t version = 0;
    uint32_t seq = 0;
    uint32_t timeStamp = 0;
    uint16_t port = 0;
    uint32_t payloadSize = 0;
    uint32_t uid = 0;
};

class DetectMachine {
public:
    static constexpr uint32_t kPingUri = 30200u << 8 | 8;
    static constexpr uint32_t kPingResUri = 30201u << 8 | 8;

    DetectMachine();
    ~DetectMachine();
    bool start();
    void stop();
    uint16_t port() const { return m_server.udpPort(); }
    void setSilent(bool silent) { m_silent = silent; }
    void setServerTime(uint32_t t) { m_serverTime = t; }
    std::vector<DetectPingSeen> pings() const;
    size_t pingCount() const;

private:
    LoopbackServer m_server;
    mutable std::mutex m_mu;
    std::vector<DetectPingSeen> m_pings;
    uint32_t m_maxSeq = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<uint32_t> m_serverTime{1000};
};

}  // namespace orvane::testing::media
