#include "media/transport/common/tools/PacketFlowStatistics.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/utils/TimeUtils.h"

PacketFlowStatistics::PacketFlowStatistics() : m_startTime(TimeUtils::readTick()) {}

PacketFlowStatistics::PacketFlowStatistics(uint32_t now) : m_startTime(now) {}

void PacketFlowStatistics::addFlowInfo(uint32_t uri, uint32_t bytes, uint32_t timeWait, bool udp) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FlowInfo& info = m_flows[uri];
    if (bytes != 0) {
        info.flow += bytes;
        ++(udp ? info.udp : info.tcp);
    } else {
        ++info.fail;
    }
    if (timeWait > m_maxTimeWait) {
        m_maxTimeWait = timeWait;
        m_maxTimeWaitUri = uri;
    }
}

// Asked on every packet: it reads the start time alone and does not wait for
// a report another thread is writing.
bool PacketFlowStatistics::isReady(uint32_t now) const {
    uint32_t elapsed = now - m_startTime;
    return elapsed >= 60000 && elapsed <= 2147483646u;
}

void PacketFlowStatistics::printFlowInfo(const std::string& prefix, uint32_t now) {
    PooledStrStream pooled;
    StrStream& text = *pooled;
    uint32_t totalFlow = 0, totalTimes = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        text << prefix.c_str() << " data flow: [uri flow fail tcp udp] => ";
        for (const auto& [uri, info] : m_flows) {
            text << "[" << (uri >> 8) << "-" << (uri & 0xff) << " " << info.flow << " " << info.fail << " " << info.tcp
                 << " " << info.udp << "] ";
            totalFlow += info.flow;
            totalTimes += info.tcp + info.udp;
        }
        Logger::m_instance.logger(10, "%s", text.str());
        const uint32_t maxUri = m_maxTimeWaitUri.load();
        Logger::m_instance.logger(10, "%s total in past %u flow %u times %u maxTimeWait %u maxTimeWaitUri %u %u",
                                  prefix.c_str(), now - m_startTime.load(), totalFlow, totalTimes, m_maxTimeWait.load(),
                                  maxUri >> 8, maxUri & 0xff);
        m_flows.clear();
        m_startTime = now;
        m_maxTimeWait = 0;
        m_maxTimeWaitUri = 0;
    }
}

void PacketFlowStatistics::printTimes(const std::string& prefix, uint32_t now) {
    PooledStrStream pooled;
    StrStream& text = *pooled;
    uint32_t total = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        text << prefix.c_str() << " times info ";
        for (const auto& [uri, info] : m_flows) {
            uint32_t times = info.udp + info.fail + info.tcp;
            text << "[" << uri << " " << times << "] ";
            total += times;
        }
        Logger::m_instance.logger(2, "%s", text.str());
        Logger::m_instance.logger(2, "%s total in past %u times %u", prefix.c_str(), now - m_startTime.load(), total);
        m_flows.clear();
        m_startTime = now;
        m_maxTimeWait = 0;
        m_maxTimeWaitUri = 0;
    }
}

// The link closes on the transport thread while the task thread still
// counts sends: the map changes only under the lock.
void PacketFlowStatistics::reset() {
    m_maxTimeWait = 0;
    m_maxTimeWaitUri = 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_flows.clear();
}

std::map<uint32_t, PacketFlowStatistics::FlowInfo> PacketFlowStatistics::snapshot() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_flows;
}
