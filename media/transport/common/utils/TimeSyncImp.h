#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

struct TimeSyncInfo {
    uint32_t localTime = 0;   // time in the common (server) base at the sample
    uint32_t osTime = 0;      // the same moment in that client's own tick
    uint32_t updateTime = 0;  // this client's tick when the entry was written
};

// Maps every client's tick clock onto the server's clock: learns it from
// ping answers (a reduced NTP), keeps the pairs speakers publish, and turns a
// speaker's packet time into a delay.
class TimeSyncImp {
public:
    static void create();
    static void release();
    static TimeSyncImp* instance();

    virtual ~TimeSyncImp() = default;

    void updateMyUid(uint32_t uid) { m_myUid = uid; }
    uint32_t myUid() const { return m_myUid; }
    void ntpProcess(uint32_t serverStamp, uint32_t sendStamp, uint32_t now);
    void setNtpInfoByUid(uint32_t uid, uint32_t localTime, uint32_t osTime, uint32_t updateTime);
    void getNtpInfoByUid(uint32_t uid, uint32_t& localTime, uint32_t& osTime);
    bool isFinishSync(uint32_t uid);
    // 1000 + the packet's age in ms, or 0xFFFFFFFF.
    uint32_t calculateDelay(uint32_t speakerUid, uint32_t packetOsTime, uint32_t now);
    uint32_t getMyCurLocalTime(uint32_t tick);
    void checkSpeakerInfo(uint32_t now);
    void addSyncInfoRtt(uint32_t rtt);
    void resetServerTimeSync();

    std::deque<uint32_t> rttHistory();

protected:
    TimeSyncImp() = default;

private:
    static constexpr size_t kRttSamples = 10;

    std::atomic<uint32_t> m_myUid{0};  // one word, written without the lock
    std::recursive_mutex m_mutex;
    std::map<uint32_t, TimeSyncInfo> m_syncInfos;
    std::deque<uint32_t> m_rttHistory;
    uint32_t m_delayErrorCount = 0;
};
