#include "media/transport/common/utils/TimeSyncImp.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/type/StrStream.h"

namespace {

std::atomic<TimeSyncImp*> g_instance{nullptr};
std::mutex g_lifecycle;

// More than 60 s ago, and not in the future.
bool agedOut(uint32_t now, uint32_t then) {
    const uint32_t d = now - then;
    return d >= 60001 && d <= 2147483646u;
}

void logNoUid() { Logger::m_instance.logger(4, "TimeSyncImp ERROR, myUid is 0!"); }

}  // namespace

void TimeSyncImp::create() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_instance.load() == nullptr) g_instance.store(new TimeSyncImp);
}

void TimeSyncImp::release() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    delete g_instance.exchange(nullptr);
}

TimeSyncImp* TimeSyncImp::instance() { return g_instance.load(); }

void TimeSyncImp::ntpProcess(uint32_t serverStamp, uint32_t sendStamp, uint32_t now) {
    const uint32_t rtt = now - sendStamp;
    if (rtt > 600000) return;
    if (m_myUid == 0) {
        logNoUid();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    uint32_t L = 0, O = 0;
    if (auto it = m_syncInfos.find(m_myUid); it != m_syncInfos.end()) {
        L = it->second.localTime;
        O = it->second.osTime;
    }
    const uint32_t estimate = serverStamp + rtt / 2;
    if ((L == 0 && O == 0) || m_rttHistory.size() < kRttSamples) {
        setNtpInfoByUid(m_myUid, estimate, now, now);
    } else {
        std::vector<uint32_t> sorted(m_rttHistory.begin(), m_rttHistory.end());
        std::sort(sorted.begin(), sorted.end());
        const uint64_t avg = (uint64_t{sorted[0]} + sorted[1] + sorted[2] + sorted[3]) / 4;
        const uint64_t r4 = uint64_t{rtt} * 4;
        const bool goodRtt = 3 * avg < r4 && r4 < 5 * avg;
        const bool stale = now != O && agedOut(now, O);
        if (goodRtt || stale) setNtpInfoByUid(m_myUid, estimate, now, now);
    }
    addSyncInfoRtt(rtt);
}

void TimeSyncImp::setNtpInfoByUid(uint32_t uid, uint32_t localTime, uint32_t osTime, uint32_t updateTime) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_syncInfos[uid] = TimeSyncInfo{localTime, osTime, updateTime};
}

void TimeSyncImp::getNtpInfoByUid(uint32_t uid, uint32_t& localTime, uint32_t& osTime) {
    localTime = 0;
    osTime = 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto it = m_syncInfos.find(uid); it != m_syncInfos.end()) {
        localTime = it->second.localTime;
        osTime = it->second.osTime;
    }
}

bool TimeSyncImp::isFinishSync(uint32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_syncInfos.count(uid) != 0;
}

uint32_t TimeSyncImp::calculateDelay(uint32_t speakerUid, uint32_t packetOsTime, uint32_t now) {
    if (m_myUid == 0) {
        logNoUid();
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto mine = m_syncInfos.find(m_myUid);
    auto theirs = m_syncInfos.find(speakerUid);
    if (mine == m_syncInfos.end() || theirs == m_syncInfos.end()) return 0xFFFFFFFFu;
    const uint32_t Ls = theirs->second.localTime, Os = theirs->second.osTime;
    const uint32_t cur = mine->second.localTime + (now - mine->second.osTime);
    const uint32_t delay = cur - (packetOsTime - Os + Ls) + 1000;
    if (delay < 600000) return delay;
    if (m_delayErrorCount % 10240 == 0) {
        Logger::m_instance.logger(2,
                                  "%s delay computation error, out of accuracy, delay %u speakerLocalTime %u "
                                  "speakerOsTime %u curLocalTime %u packetOsTime %u",
                                  "[timeSync]", delay, Ls, Os, cur, packetOsTime);
    }
    ++m_delayErrorCount;
    return 0xFFFFFFFFu;
}

uint32_t TimeSyncImp::getMyCurLocalTime(uint32_t tick) {
    if (m_myUid == 0) {
        logNoUid();
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto mine = m_syncInfos.find(m_myUid);
    if (mine == m_syncInfos.end()) return 0xFFFFFFFFu;
    return tick + mine->second.localTime - mine->second.osTime;
}

void TimeSyncImp::checkSpeakerInfo(uint32_t now) {
    StrStream* text = nullptr;
    auto* pool = MemPacketPool<StrStream>::m_pInstance;
    text = pool ? pool->getPacket() : new StrStream();
    bool erased = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (auto it = m_syncInfos.begin(); it != m_syncInfos.end();) {
            if (agedOut(now, it->second.updateTime)) {
                *text << it->first << " ";
                erased = true;
                it = m_syncInfos.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (erased) Logger::m_instance.logger(2, "%s erase timeout speaker sync info %s", "[timeSync]", text->str());
    if (pool)
        pool->pushPacket(text);
    else
        delete text;
}

void TimeSyncImp::addSyncInfoRtt(uint32_t rtt) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_rttHistory.push_back(rtt);
    if (m_rttHistory.size() > kRttSamples) m_rttHistory.pop_front();
}

void TimeSyncImp::resetServerTimeSync() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_delayErrorCount = 0;
    m_rttHistory.clear();
    m_syncInfos.clear();
}

std::deque<uint32_t> TimeSyncImp::rttHistory() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_rttHistory;
}
