#include "media/transport/uplink/common/SendFlowMonitor.h"

#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace {
const char* const kTag = "[upFlowCtrl]";
}

SendFlowMonitor::SendFlowMonitor() = default;

void SendFlowMonitor::trim(std::deque<FlowItem>& q, uint32_t& sum, uint32_t window, uint32_t now, bool* expired) {
    while (!q.empty()) {
        const FlowItem& f = q.front();
        // The entry stays while it is in the past and younger than the window;
        // one stamped now, one W or more old, or one from the future goes.
        if (isLater(now, f.stamp) && isLater(f.stamp + window, now)) break;
        sum -= f.bytes;
        q.pop_front();
        if (expired != nullptr) *expired = true;
    }
}

void SendFlowMonitor::trim(std::deque<FlowItem>& q, std::atomic<uint32_t>& sum, uint32_t window, uint32_t now,
                           bool* expired) {
    uint32_t v = sum.load();
    trim(q, v, window, now, expired);
    sum.store(v);
}

void SendFlowMonitor::trimTotals(uint32_t now) {
    trim(m_totalHistory, m_lastSendFlow, 1000, now, nullptr);
    trim(m_threeSecHistory, m_threeSecSendFlow, 3000, now, &m_threeSecWindowFull);
}

void SendFlowMonitor::trimAudioVideo(uint32_t now) {
    trim(m_audioHistory, m_audioHistoryFlow, 1000, now, nullptr);
    trim(m_videoHistory, m_videoHistoryFlow, 1000, now, nullptr);
}

void SendFlowMonitor::resetSendFlowMonitor() {
    Logger::m_instance.logger(2, "%s SendFlowMonitor::reset", kTag);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_unknownUpperBandWidth = false;
    m_expectFlowReady = m_threeSecWindowFull = false;
    m_bandWidthIncreasing = false;
    m_bandWidth = 0;
    m_lastSendFlow = 0;
    m_threeSecSendFlow = 0;
    m_threeSecExpectSendFlow = 0;
    m_curAudioFlow = m_accuSendFlow = m_secondSendFlow = m_audioHistoryFlow = m_videoHistoryFlow = 0;
    m_totalHistory.clear();
    m_threeSecHistory.clear();
    m_audioHistory.clear();
    m_videoHistory.clear();
    m_expectFlowItems.clear();
    m_pastFlows.clear();
    m_audioFlowCalculator.reset();
    m_bandWidthCalculator.reset();
}

void SendFlowMonitor::addSendFlow(uint32_t bytes, uint32_t now, bool isAudio) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    trimTotals(now);
    trimAudioVideo(now);
    if (bytes == 0) return;
    m_lastSendFlow += bytes;
    m_threeSecSendFlow += bytes;
    m_accuSendFlow += bytes;
    m_secondSendFlow += bytes;
    m_totalHistory.push_back({bytes, now});
    m_threeSecHistory.push_back({bytes, now});
    if (isAudio) {
        m_curAudioFlow += bytes;
        m_audioHistoryFlow += bytes;
        m_audioHistory.push_back({bytes, now});
    } else {
        m_videoHistoryFlow += bytes;
        m_videoHistory.push_back({bytes, now});
    }
}

void SendFlowMonitor::onTimeOut(uint32_t, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_curAudioFlow != 0) {
        m_audioFlowCalculator.add(m_curAudioFlow, now);
        m_curAudioFlow = 0;
    }
    m_pastFlows.emplace_back(m_bandWidth.load(), m_secondSendFlow);
    m_secondSendFlow = 0;
}

void SendFlowMonitor::updateBandWidthInfo(uint32_t newBw, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    VideoProxyConfig* vp = uplink::videoProxyConfig();
    if (vp != nullptr && vp->isOpenFlowCtrlLog())
        Logger::m_instance.logger(2, "%s updateBandWidthInfo %u kpbs to %u kbps reset lastSendFlow %u %u", kTag,
                                  m_bandWidth.load() / 125, newBw / 125, m_lastSendFlow.load() / 125,
                                  m_videoHistoryFlow / 125);
    bool radical = vp != nullptr && vp->isUsingRadicalUpload();
    if (radical) {
        uint32_t scaled = static_cast<uint32_t>(static_cast<double>(m_lastSendFlow.load()) * 1.5);
        m_unknownUpperBandWidth =
            m_lastSendFlow != 0 && m_bandWidth != 0 && static_cast<int32_t>(m_bandWidth - scaled) >= 0;
    }
    if (newBw != 0 && radical) {
        while (m_lastSendFlow > newBw && !m_totalHistory.empty()) {
            m_lastSendFlow -= m_totalHistory.front().bytes;
            m_totalHistory.pop_front();
        }
    } else {
        m_lastSendFlow = 0;
        m_totalHistory.clear();
    }
    m_bandWidth = newBw;
    m_bandWidthCalculator.add(newBw, now);
}

void SendFlowMonitor::updateBandWidthIncreasing(bool increasing) {
    if (m_bandWidthIncreasing == increasing) return;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_bandWidthIncreasing = increasing;
}

void SendFlowMonitor::updateExpectFlowItem(uint32_t bitRate, float ratio) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t item = static_cast<uint32_t>((1.0 + ratio) * (bitRate / 8));
    m_expectFlowItems.push_back(item);
    m_threeSecExpectSendFlow += item;
    if (m_expectFlowItems.size() >= 3) m_expectFlowReady = true;
    if (m_expectFlowItems.size() >= 4) {
        m_threeSecExpectSendFlow -= m_expectFlowItems.front();
        m_expectFlowItems.pop_front();
    }
}

bool SendFlowMonitor::canSendVideoPacket(uint32_t bytes, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_bandWidth == 0) return true;
    trimTotals(now);
    if (m_lastSendFlow + bytes <= m_bandWidth) return true;
    VideoProxyConfig* vp = uplink::videoProxyConfig();
    bool trimmed = false;
    if (vp == nullptr || !vp->isDisableSendVideoInLowBW()) {
        trimAudioVideo(now);
        trimmed = true;
        if (m_audioHistoryFlow != 0 && isLater(m_audioHistoryFlow, m_videoHistoryFlow)) return true;
    }
    if (vp != nullptr && vp->isDisableSendMoreVideoFlow()) return false;
    if (!trimmed) trimAudioVideo(now);
    return m_bandWidthIncreasing && m_videoHistoryFlow < 2 * m_bandWidth / 3;
}

bool SendFlowMonitor::canRadicalResend(uint32_t bytes, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_bandWidth == 0) return false;
    trimTotals(now);
    return m_lastSendFlow + bytes <= m_bandWidth;
}

bool SendFlowMonitor::canSendPaddingPacket(uint32_t bytes, uint32_t now) {
    if (m_bandWidth == 0 || m_threeSecExpectSendFlow == 0 || m_threeSecSendFlow == 0) return false;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    trimTotals(now);
    return m_expectFlowReady && m_threeSecWindowFull && m_threeSecExpectSendFlow >= m_threeSecSendFlow + bytes;
}

uint32_t SendFlowMonitor::getNowAudioFlowRate(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    trim(m_audioHistory, m_audioHistoryFlow, 1000, now, nullptr);
    return m_audioHistoryFlow / 128;
}

uint32_t SendFlowMonitor::getLatestAudioFlow(uint32_t now, uint32_t window) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t count = 0;
    return m_audioFlowCalculator.getLatestAverage(now, window, count);
}

uint32_t SendFlowMonitor::forceGetBandWidth(uint32_t bitRate) const {
    uint32_t bw = m_bandWidth;
    return bw != 0 ? bw : static_cast<uint32_t>(bitRate * 1.15 * 0.125);
}

uint32_t SendFlowMonitor::getLastAvgBandWidth(uint32_t now, uint32_t window, uint32_t bitRate) const {
    uint32_t count = 0;
    uint32_t avg;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        avg = m_bandWidthCalculator.getLatestAverage(now, window, count);
    }
    return avg != 0 ? avg : static_cast<uint32_t>(bitRate * 1.15 * 0.125);
}

size_t SendFlowMonitor::pastFlowCount() const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_pastFlows.size();
}

void SendFlowMonitor::cycleLogInfo(StrStream& s) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    s << "lastSendFlow " << m_lastSendFlow.load() / 125 << " kbps ";
    s << "curBandWidth " << m_bandWidth.load() / 125 << " kbps ";
    s << "3SecSendFlow " << m_threeSecSendFlow.load() / 125 << " kbps ";
    s << "3SecExpectSendFlow " << m_threeSecExpectSendFlow.load() / 125 << " kbps ";
    s << "minAudioFlow " << m_audioFlowCalculator.getMin(0) / 125 << " kbps ";
    s << "avgAudioFlow " << m_audioFlowCalculator.getAverage(0) / 125 << " kbps ";
    s << "maxAudioFlow " << m_audioFlowCalculator.getMax(0) / 125 << " kbps ";
    s << "accuSendFlow " << m_accuSendFlow / 125 << " kb ";
    s << "pastFlows " << static_cast<uint32_t>(m_pastFlows.size()) << " [";
    for (const auto& [bw, bytes] : m_pastFlows) s << bw / 125 << ":" << bytes / 125 << " ";
    s << "] kbps";
    m_accuSendFlow = 0;
    m_pastFlows.clear();
}
