#pragma once
// The live video gateway behind the test access point: it reads the
// anchors' start and stop requests (route service 10) with its own code and
// answers them with a scripted result per channel (4: the uid is already
// in use), the streams it reports for a channel, an optional delay, or not
// at all. Every request is kept with its arrival time, so tests can read
// the heart-beat's rhythm.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_peer/MediaAccessPoint.h"

namespace orvane::testing::media {

struct LiveVgStream {
    uint64_t uid = 0;
    uint32_t mediaType = 1;  // 1 video, 2 audio
    uint32_t bitRate = 0;
    std::map<uint32_t, std::string> props;
};

struct LiveVgRequest {
    bool start = true;
    uint64_t uid = 0;
    uint64_t appid = 0;
    uint64_t version = 0;
    std::string channelId;
    std::map<uint32_t, std::string> seat;  // start only
    std::set<std::string> streams;         // start: own stream names; stop: the names sent
    // start only: each stream's description by its name (1 the name, 2 its
    // type: "1" video, "2" audio; 4, 6, 7 a video's frame rate, height and
    // width; 8 the codec)
    std::map<std::string, std::map<uint32_t, std::string>> descriptions;
    std::set<uint64_t> speakers;  // start only
    std::map<uint32_t, std::string> extend;
    size_t transcodings = 0;  // start only
    size_t otherUsers = 0;    // start only
    std::chrono::steady_clock::time_point at;
};

class UplinkLiveVgPeer {
public:
    static constexpr uint32_t kServiceType = 10;
    static constexpr uint32_t kStart = 1000 << 8 | 80, kStartRes = 1001 << 8 | 80;
    static constexpr uint32_t kStop = 1002 << 8 | 80, kStopRes = 1003 << 8 | 80;

    explicit UplinkLiveVgPeer(MediaAccessPoint& ap);
    ~UplinkLiveVgPeer();
    UplinkLiveVgPeer(const UplinkLiveVgPeer&) = delete;
    UplinkLiveVgPeer& operator=(const UplinkLiveVgPeer&) = delete;

    // Behaviour, changeable while running.
    void setStartResult(const std::string& channel, uint32_t result);
    void setStreams(const std::string& channel, std::map<std::string, LiveVgStream> streams);
    void setDelay(std::chrono::milliseconds d) { m_delayMs = static_cast<int>(d.count()); }
    void setAnswer(bool on) { m_answer = on; }

    std::vector<LiveVgRequest> requests() const;
    std::vector<LiveVgRequest> starts() const;
    std::vector<LiveVgRequest> stops() const;

    // The answers as the gateway writes them (inner packets).
    static std::string startAnswer(uint32_t result, const std::string& channel,
                                   const std::map<std::string, LiveVgStream>& streams);
    static std::string stopAnswer(uint32_t result, const std::string& channel);
    // Reads a request's inner packet; false when it is neither request or is malformed.
    static bool readRequest(const std::string& innerPacket, LiveVgRequest& out);

private:
    std::string onRequest(const RouteRequest& r);

    MediaAccessPoint& m_ap;
    mutable std::mutex m_mu;
    std::vector<LiveVgRequest> m_requests;
    std::map<std::string, uint32_t> m_results;
    std::map<std::string, std::map<std::string, LiveVgStream>> m_streams;
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_answer{true};
    std::vector<std::thread> m_late;  // delayed answers
};

}  // namespace orvane::testing::media
