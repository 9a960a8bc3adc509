#include "media/transport/jitter/JitterMonitor.h"

#include <algorithm>
#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/SerialOrder.h"

void SlideTimeValueCalculator::expire(uint32_t now) {
    auto kept = m_values.begin();
    while (kept != m_values.end() && static_cast<uint32_t>(now - kept->time) > m_maxAge) ++kept;
    m_values.erase(m_values.begin(), kept);
}

void SlideTimeValueCalculator::add(uint32_t value, uint32_t now) {
    expire(now);
    if (m_values.capacity() == 0) m_values.reserve(m_count + 1);
    m_values.push_back({value, now});
    if (m_values.size() > m_count)
        m_values.erase(m_values.begin(), m_values.end() - static_cast<std::ptrdiff_t>(m_count));
}

uint32_t SlideTimeValueCalculator::rankedMax(uint32_t rank, uint32_t now) {
    expire(now);
    if (m_values.size() < rank) return 0;
    uint32_t first = 0, second = 0;
    for (const Item& i : m_values) {
        if (i.value >= first) {
            second = first;
            first = i.value;
        } else if (i.value > second) {
            second = i.value;
        }
    }
    return rank == 1 ? first : second;
}

JitterMonitor::JitterMonitor(uint32_t uid, bool isVideo, uint32_t capacity, int32_t spreadGate)
    : m_uid(uid), m_isVideo(isVideo), m_capacity(capacity), m_spreadGate(spreadGate) {}

void JitterMonitor::addRawJitter(int32_t rc) {
    ++m_newSamples;
    if (m_rawSorted.capacity() == 0) m_rawSorted.reserve(m_capacity + 1u);
    m_rawSorted.push_back(rc);
    if (m_rawSorted.size() > m_capacity) m_rawSorted.erase(m_rawSorted.begin());
    m_rawWindow.push_back(rc);
    ++m_rawSet[rc];
    if (m_rawWindow.size() > m_capacity) {
        int32_t old = m_rawWindow.front();
        m_rawWindow.pop_front();
        auto it = m_rawSet.find(old);
        if (it != m_rawSet.end() && --it->second == 0) m_rawSet.erase(it);
    }
}

void JitterMonitor::clearRaw() {
    m_newSamples = 0;
    m_rawSorted.clear();
    m_rawWindow.clear();
    m_rawSet.clear();
}

uint32_t JitterMonitor::calcSmoothJitter(int32_t& lowest, uint32_t now, uint32_t, bool) {
    return jitterenv::isJitterMonitorOpt() ? innerCalcSmoothJitterOpt(lowest, now) : calcPlain(lowest);
}

template <typename Deque>
void JitterMonitor::smoothJitterQueue(Deque& s) const {
    if (s.size() <= 10) return;
    size_t c = s.size();
    // The median of the upper middle pair, summed in 64 bits.
    int64_t m = (static_cast<int64_t>(s[c / 2]) + static_cast<int64_t>(s[std::min(c / 2 + 1, c - 1)])) / 2;
    uint32_t n = static_cast<uint32_t>(std::ceil(static_cast<double>(c) * 0.02));
    while (s.size() > 10) {
        int64_t lo = s.front(), hi = s.back();
        if (hi - lo > m_spreadGate) {
            s.pop_front();
            s.pop_back();
            continue;
        }
        if (m - lo > hi - m)
            s.pop_front();
        else
            s.pop_back();
        if (n < 2) break;
        --n;
    }
}

namespace {
// The sorted transits, trimmed at both ends in place.
struct SortedSpan {
    const int32_t* first;
    const int32_t* last;
    size_t size() const { return static_cast<size_t>(last - first); }
    int32_t operator[](size_t i) const { return first[i]; }
    int32_t front() const { return *first; }
    int32_t back() const { return last[-1]; }
    void pop_front() { ++first; }
    void pop_back() { --last; }
};
}  // namespace

uint32_t JitterMonitor::calcPlain(int32_t& lowest) {
    if (m_rawSorted.empty()) return 0xFFFFFFFFu;
    std::sort(m_rawSorted.begin(), m_rawSorted.end());
    SortedSpan kept{m_rawSorted.data(), m_rawSorted.data() + m_rawSorted.size()};
    smoothJitterQueue(kept);
    lowest = kept.front();
    uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(kept.back()) - lowest);
    Logger::m_instance.logger(2, "%s %u jitter history.(cnt:%u lowestrc:%d targetjitter:%u)", tag(), m_uid,
                              m_newSamples, lowest, target);
    clearRaw();
    return target;
}

int32_t JitterMonitor::getMinJitter(uint32_t n, int32_t dflt) const {
    uint32_t seen = 0;
    for (const auto& [v, c] : m_rawSet) {
        seen += c;
        if (seen >= n) return v;
    }
    return dflt;
}

int32_t JitterMonitor::getMaxJitter(uint32_t n, int32_t dflt) const {
    uint32_t seen = 0;
    for (auto it = m_rawSet.rbegin(); it != m_rawSet.rend(); ++it) {
        seen += it->second;
        if (seen >= n) return it->first;
    }
    return dflt;
}

uint32_t JitterMonitor::innerCalcSmoothJitterOpt(int32_t& lowest, uint32_t now) {
    uint32_t n = static_cast<uint32_t>(m_rawWindow.size());
    if (n == 0) return 0xFFFFFFFFu;
    int64_t low = m_rawSet.begin()->first;
    int64_t high = m_rawSet.rbegin()->first;
    uint32_t g = 1, q = 0;
    if (n >= 10) {
        int r = static_cast<int>(static_cast<double>(n) * 0.02);
        q = r >= 3 ? static_cast<uint32_t>(r) : 3;
        int checks = r >= 3 ? r - 1 : 2;
        // The spread and the ratio are single precision, so a ratio a hair
        // under 1.25 may round up and count as an outlier.
        float range = std::max(200.0f, static_cast<float>(getMaxJitter(q, 0) - low));
        for (int i = 0; i < checks; ++i) {
            if (static_cast<float>(getMaxJitter(g, 0) - low) / range > 1.25)
                ++g;
            else
                break;
        }
    }
    uint32_t measured = static_cast<uint32_t>(getMaxJitter(g, 0) - low);
    uint32_t fin;
    uint32_t rtt = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_measuredHistory.add(measured, now);
        if (!jitterenv::isVoiceOnlySdk() && jitterenv::lowLatencySyncLevel() != 0 && m_syncTargetJitter != 0) {
            fin = m_syncTargetJitter < m_measuredHistory.rankedMax(2, now) + 3000 ? m_syncTargetJitter : measured;
        } else {
            rtt = std::min(getMaxRtt(), 400u);
            fin = std::max(measured, rtt);
        }
        m_targetHistory.add(fin, now);
    }
    lowest = static_cast<int32_t>(low);
    Logger::m_instance.logger(
        10, "%s %u jitter history.(cnt:%u lowestrc:%d targetjitter:%u - %u(%u, %u), drop %u maxRtt %u", tag(), m_uid,
        m_newSamples, lowest, measured, fin, g, static_cast<uint32_t>(high - low), q, rtt);
    clearRaw();
    return fin;
}

uint32_t JitterMonitor::getSmoothMaxHistoryTargetJitter(uint32_t now) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_measuredHistory.rankedMax(2, now);
}

uint32_t JitterMonitor::getMaxHistoryTargetJitter(uint32_t now) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_targetHistory.rankedMax(1, now);
}

uint32_t JitterMonitor::getMaxRtt() {
    if (!jitterenv::isAdjustBufferByRtt()) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    uint32_t now = jitterenv::now();
    if (!m_lossSet || serial::isAfter(now, m_lossTime + 15000) || !m_lossFlag) return 0;
    // Only a speaker whose packets are both lost and late gets the round
    // trip as a floor: a resend then has time to arrive before its frame plays.
    uint32_t permille = 0, multiLoss = 0, maxRecvDelay = 0;
    jitterenv::audioLossOf(m_uid, now, permille, multiLoss, maxRecvDelay);
    if (maxRecvDelay <= 60 || permille <= 19) {
        Logger::m_instance.logger(
            1, "%s %u JitterMonitor::getMaxRtt: lossPermillage %u, lossMoreThan1 %u, maxRecvDelay %d", tag(), m_uid,
            permille, multiLoss, static_cast<int32_t>(maxRecvDelay));
        return 0;
    }
    auto fresh = [now](uint32_t stamp) { return serial::isAfter(stamp + 15000, now); };
    uint32_t speaker = fresh(m_speakerRttTime) ? m_speakerRtt : 0;
    uint32_t viewer = fresh(m_viewerRttTime) ? m_viewerRtt : 0;
    return std::max(speaker, viewer);
}

bool JitterMonitor::isValidTargetJitter(uint32_t n, uint32_t x, uint32_t y, uint32_t now) {
    if (n == 0) return true;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool lossFresh = m_lossSet && !serial::isAfter(now, m_lossTime + 15000) && m_lossValue >= 3;
    return !(lossFresh && x < y && m_rawWindow.size() < n / 8);
}

void JitterMonitor::addTargetJitter(uint32_t value, uint32_t now, bool measured) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    (measured ? m_measuredHistory : m_targetHistory).add(value, now);
}

void JitterMonitor::setSpeakerRtt(uint32_t rtt) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);  // read by the receive path
    m_speakerRtt = rtt;
    m_speakerRttTime = jitterenv::now();
}

void JitterMonitor::setViewerRtt(uint32_t rtt) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);  // read by the receive path
    m_viewerRtt = rtt;
    m_viewerRttTime = jitterenv::now();
}

void JitterMonitor::setPacketLossStatus(bool flag, uint32_t value) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);  // read by the receive path
    m_lossSet = true;
    m_lossFlag = flag;
    m_lossValue = value;
    m_lossTime = jitterenv::now();
}

void JitterMonitor::updateSyncTargetJitter(uint32_t value, uint32_t target) {
    m_syncValue = value;
    m_syncTargetJitter = target;
}

void JitterMonitor::reset() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    clearRaw();
    m_measuredHistory.clear();
    m_targetHistory.clear();
    m_lossSet = m_lossFlag = false;
    m_lossValue = m_lossTime = 0;
    m_speakerRtt = m_speakerRttTime = m_viewerRtt = m_viewerRttTime = 0;
    m_syncTargetJitter = m_syncValue = 0;
}

void JitterMonitor::restart(uint32_t uid) {
    reset();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_uid = uid;
}

template void JitterMonitor::smoothJitterQueue(std::deque<int32_t>&) const;
template void JitterMonitor::smoothJitterQueue(std::pmr::deque<int32_t>&) const;
