#include "media/transport/uplink/video/FECStatistics.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSendHost.h"

void FECStatistics::addNormalSendFlow(uint32_t bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_current.normal += bytes * 8;
}
void FECStatistics::addResendFlow(uint32_t bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_current.resend += bytes * 8;
}
void FECStatistics::addFecFlow(uint32_t bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_current.fec += bytes * 8;
}
void FECStatistics::addPaddingFlow(uint32_t bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_current.padding += bytes * 8;
}

void FECStatistics::calcFlows() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_flows.push_back(m_current);
    if (m_flows.size() > kMaxFlows) m_flows.pop_front();
    m_current.reset();
}

void FECStatistics::recvAckInterval(uint32_t delay) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_ackIntervals.push_back(delay);
    if (m_ackIntervals.size() > kMaxAckIntervals) m_ackIntervals.pop_front();
}

uint32_t FECStatistics::getInvalidAckIntervalTimes(uint32_t n) {
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    uint32_t thr = cfg != nullptr ? cfg->getUplinkRSFecDelayThreshold() : 600;
    std::lock_guard<std::mutex> g(m_mutex);
    uint32_t count = 0, seen = 0;
    for (auto it = m_ackIntervals.rbegin(); it != m_ackIntervals.rend() && seen < n; ++it, ++seen)
        if (*it > thr) ++count;
    return count;
}

FlowStatics FECStatistics::latestLocked(uint32_t n) const {
    FlowStatics s;
    if (n == 0 || m_flows.size() < n) return s;
    for (auto it = m_flows.end() - n; it != m_flows.end(); ++it) {
        s.normal += it->normal;
        s.fec += it->fec;
        s.resend += it->resend;
        s.padding += it->padding;
    }
    return s;
}

FlowStatics FECStatistics::getLatestFlowByTimes(uint32_t n) {
    std::lock_guard<std::mutex> g(m_mutex);
    return latestLocked(n);
}

float FECStatistics::getResendAndFECFlowRatio(uint32_t n) {
    FlowStatics s = getLatestFlowByTimes(n);
    uint64_t total = uint64_t{s.normal} + s.fec + s.resend + s.padding;
    return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(uint64_t{s.fec} + s.resend) / total);
}

uint32_t FECStatistics::getBitRateByTimes(uint32_t n) {
    uint32_t cur = m_owner != nullptr ? m_owner->getBitRate() : 0;
    std::lock_guard<std::mutex> g(m_mutex);
    uint32_t k = std::min<uint32_t>(n, static_cast<uint32_t>(m_flows.size()));
    if (k == 0) return cur;
    FlowStatics s = latestLocked(k);
    uint64_t total = uint64_t{s.normal} + s.fec + s.resend + s.padding;
    return std::max(static_cast<uint32_t>(total / k), cur);
}

float FECStatistics::getResendAndFECToNormalFlowRatio() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_current.normal == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(uint64_t{m_current.fec} + m_current.resend) / m_current.normal);
}

void FECStatistics::showInfo(uint32_t count, uint32_t bandWidth) {
    if (count % 5 != 0) return;
    FlowStatics s = getLatestFlowByTimes(5);
    uint64_t bits = uint64_t{s.normal} + s.fec + s.resend + s.padding;
    uint32_t total = static_cast<uint32_t>(bits / 5000);
    uint32_t normal = s.normal / 5000, fec = s.fec / 5000, resend = s.resend / 5000, padding = s.padding / 5000;
    double fr = 0, rr = 0, pr = 0;
    if (bits >= 5000 && total != 0) {
        fr = fec * 100.0 / total;
        rr = resend * 100.0 / total;
        pr = padding * 100.0 / total;
    }
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    Logger::m_instance.logger(2,
                              "%s show info bandWidth %u kbps, totalFlow %u kbps, normalFlow %u kbps, fecFlow %u kbps, "
                              "resendFlow %u kbps, paddingFlow %u kbps, fecRation %.2f%% resendRatio %.2f%% "
                              "paddingRatio %.2f%%, bweMode %u, fecMode %u",
                              "[videoBitRate]", bandWidth / 1000, total, normal, fec, resend, padding, fr, rr, pr,
                              cfg != nullptr ? cfg->getBandWidthEstimateMode() : 0,
                              cfg != nullptr ? cfg->getRSFECType() : 0);
}
