#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Per-URI counters of the packets a link sends or receives, logged once a
// minute has passed.
class PacketFlowStatistics {
public:
    struct FlowInfo {
        uint32_t flow = 0;  // bytes
        uint32_t fail = 0;  // packets of zero length
        uint32_t udp = 0;
        uint32_t tcp = 0;
    };

    PacketFlowStatistics();  // starts at the current tick
    explicit PacketFlowStatistics(uint32_t now);

    void addFlowInfo(uint32_t uri, uint32_t bytes, uint32_t timeWait, bool udp);
    bool isReady(uint32_t now) const;
    void printFlowInfo(const std::string& prefix, uint32_t now);
    void printTimes(const std::string& prefix, uint32_t now);
    void reset();

    std::map<uint32_t, FlowInfo> snapshot();

private:
    mutable std::recursive_mutex m_mutex;
    // Read and cleared outside the lock (isReady, reset): atomic, so that
    // every read is whole.
    std::atomic<uint32_t> m_startTime;
    std::atomic<uint32_t> m_maxTimeWait{0};
    std::atomic<uint32_t> m_maxTimeWaitUri{0};
    std::map<uint32_t, FlowInfo> m_flows;
};
