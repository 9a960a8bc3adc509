#pragma once
// The uplink side of the test proxy: it answers start-publish and
// notify-status requests with a scripted status, authorisation and stream
// index, reads every audio data packet (both forms) with its own code,
// checks its checksum and voice record, acknowledges it (segment lists for
// the full form, bitmaps for the compact form; both echo the packet's send
// tick) after an optional delay, drops a chosen share of arriving audio
// (loss), checks that the first FEC parity of each group is the XOR of its
// zero-padded source packets as the sender protected them (without their
// send ticks), and pushes audio media configurations. Audio that arrives for
// the first time is handed to the relay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

class RelayPeer;

// One audio data packet as it arrived.
struct UplinkAudioSeen {
    uint32_t uri = 0;
    bool udp = false;
    uint32_t seq = 0;
    uint32_t captureStamp = 0;
    uint32_t uid = 0;
    uint64_t streamId = 0;
    uint32_t streamIndex = 0;
    uint32_t stampc = 0;  // send tick: the compact form's own, the full form's first fast stamp
    bool hasCheckSum = false;
    bool checkSumOk = false;
    bool voiceOk = false;  // the voice record parsed and its frame count fits the payload
    uint32_t frameCount = 0;
    uint32_t codec = 0;
    uint32_t frameSeq = 0;
    uint8_t keyFlag = 1;
    std::string chat;
    bool dropped = false;  // lost on purpose
};

struct PublishSeen {
    uint32_t uri = 0;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint64_t streamId = 0;
    std::string streamKey;
    std::set<std::string> groupKeys;
};

class UplinkPeer {
public:
    // How far behind the newest audio sequence received (in sequence
    // numbers, which step by 2) a missing one is given up: 250 packets,
    // seconds of voice, far longer than any resend takes.
    static constexpr uint32_t kGiveUpSpan = 500;
    explicit UplinkPeer(MediaProxy& proxy, RelayPeer* relay = nullptr);
    ~UplinkPeer();
    UplinkPeer(const UplinkPeer&) = delete;
    UplinkPeer& operator=(const UplinkPeer&) = delete;

    // Answers to start publish (and its notify cycle).
    void setPublishAnswer(uint32_t status, uint8_t auth, uint32_t streamIndex);
    void setAnswerNotify(bool on) { m_answerNotify = on; }
    // Loss of arriving audio data in percent (seeded, reproducible) and the
    // delay of every acknowledgement.
    void setLoss(uint32_t percent, uint32_t seed = 1);
    void setAckDelay(int ms) { m_ackDelayMs = ms; }
    void setAcks(bool on) { m_acks = on; }
    // Pushes an audio media configuration (key -> value) over the UDP channel
    // (answering the client's next UDP packet).
    void pushMediaConfig(uint32_t appid, uint32_t sceneId, const std::map<uint32_t, uint32_t>& config);
    // The same configuration for every client, as the operations side gives
    // each one in the room: pushed once to each UDP address a packet comes
    // from, from now on (those that sent before get it with their next one).
    void pushMediaConfigToEveryClient(uint32_t appid, uint32_t sceneId, const std::map<uint32_t, uint32_t>& config);
    // From now on every login over UDP is answered with this configuration
    // for the application and scene the login names, as a server configures
    // each client at its login (an empty one: none any more).
    void setMediaConfigAtLogin(const std::map<uint32_t, uint32_t>& config);

    std::vector<UplinkAudioSeen> audio() const;
    // The records from the given index on (those seen since a watcher last
    // looked), so that watching a long call copies each record once and
    // holds the peer's lock only that long.
    std::vector<UplinkAudioSeen> audioFrom(size_t first) const;
    std::set<uint32_t> receivedSeqs() const;  // sequences that arrived (not dropped)
    // Capture stamp -> steady-clock time (ms) at which that sender's packet
    // first reached the peer, arrived or rebuilt from FEC: what the wire
    // repaired and could be relayed, and when.
    std::map<uint32_t, uint32_t> deliveredStamps(uint32_t uid) const;
    std::vector<PublishSeen> publishes(uint32_t uri) const;
    size_t acksSent() const { return m_acksSent.load(); }
    size_t fecPackets() const { return m_fecPackets.load(); }
    size_t fecGroupsChecked() const { return m_fecChecked.load(); }
    size_t fecGroupsBad() const { return m_fecBad.load(); }
    size_t fecRecovered() const { return m_fecRecovered.load(); }

private:
    static std::string mediaConfigPacket(uint32_t appid, uint32_t sceneId, const std::map<uint32_t, uint32_t>& config);
    struct Path {
        bool udp = false;
        int connId = -1;
        DatagramPeer peer{};
    };
    struct FecGroup {
        uint32_t firstSeq = 0;
        uint8_t k = 0;
        std::string parity;  // the first parity block
        bool rebuilt = false;
    };
    void onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer);
    void onAudio(const Frame& f, const Path& path);
    void onFec(const Frame& f, const Path& path);
    void onPublish(const Frame& f, const Path& path);
    void checkFec(uint64_t streamKey, uint32_t firstSeq);
    void ack(const UplinkAudioSeen& a, const Path& path);
    void sendTo(const Path& path, const std::string& bytes, int delayMs);
    void timerLoop();

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    RelayPeer* m_relay;
    std::atomic<uint32_t> m_status{200};
    std::atomic<uint32_t> m_auth{0};
    std::atomic<uint32_t> m_streamIndex{0};
    std::atomic<bool> m_answerNotify{true};
    std::atomic<int> m_ackDelayMs{0};
    std::atomic<bool> m_acks{true};
    std::atomic<size_t> m_acksSent{0};
    std::atomic<size_t> m_fecPackets{0};
    std::atomic<size_t> m_fecChecked{0};
    std::atomic<size_t> m_fecBad{0};
    std::atomic<size_t> m_fecRecovered{0};

    mutable std::mutex m_mu;
    uint32_t m_lossPercent = 0;
    std::mt19937 m_random{1};
    std::vector<UplinkAudioSeen> m_audio;
    std::map<uint64_t, std::map<uint32_t, std::string>> m_packets;  // stream -> seq -> whole packet
    std::map<uint64_t, std::set<uint32_t>> m_received;              // stream -> seqs
    std::map<uint64_t, std::map<uint32_t, FecGroup>> m_fec;         // stream -> first seq -> group
    std::map<uint64_t, uint32_t> m_cumulative;                      // stream -> highest in-order seq
    std::vector<PublishSeen> m_publishes;
    std::vector<std::string> m_udpPushes;
    std::string m_everyClientPush;                                 // empty: none
    std::set<uint16_t> m_everyClientGot;                           // the UDP ports it went to
    std::map<uint32_t, uint32_t> m_loginConfig;                    // empty: none
    std::map<uint32_t, std::map<uint32_t, uint32_t>> m_delivered;  // uid -> capture stamp -> first time (ms)

    // Delayed sends.
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        Path path;
        std::string bytes;
    };
    std::mutex m_timerMu;
    std::condition_variable m_timerCv;
    std::deque<Delayed> m_delayed;
    bool m_stop = false;
    std::thread m_timer;
};

}  // namespace orvane::testing::media
