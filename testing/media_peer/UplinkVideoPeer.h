#pragma once
// The video side of the test proxy's uplink. Published video passes a
// bandwidth cap (a token-bucket shaper with a bounded queue: packets beyond
// the queue are dropped), a seeded random loss and a fixed delay; what
// arrives is read with the peer's own code and acknowledged with the
// receive bitmaps, the bandwidth the peer reports and, in the second rate
// field, what a proxy serving the client's default estimate mode puts there:
// the loss it measures on the client's uplink over the last second, in
// hundredths of a percent (or, on request, its incoming bit rate in kbit/s).
// Parity packets are collected per group, and a group with missing source
// packets and enough parity is decoded: the rebuilt packets count as
// received (acknowledged as recovered). Speaker configurations are answered
// with a scripted status; full-path bandwidth reports can be pushed. Video
// that arrives in the full form is handed to the relay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// One video data packet as it arrived (or was rebuilt from parity).
struct UplinkVideoSeen {
    uint32_t uri = 0;
    uint32_t seq = 0;
    uint32_t frameId = 0;
    uint16_t frameNum = 0;
    uint16_t flags = 0;
    uint32_t stampc = 0;
    uint64_t streamId = 0;
    uint32_t streamIndex = 0;
    uint32_t uid = 0;
    uint32_t payloadSize = 0;
    bool recovered = false;                      // rebuilt from parity
    std::chrono::steady_clock::time_point at{};  // when it arrived or was rebuilt
};

class UplinkVideoPeer {
public:
    explicit UplinkVideoPeer(MediaProxy& proxy, RelayPeer* relay = nullptr);
    ~UplinkVideoPeer();
    // Stops the delayed deliveries and acknowledgements; a test calls it
    // before stopping the proxy, whose sockets they would otherwise use
    // while it closes them. Idempotent.
    void stop();
    UplinkVideoPeer(const UplinkVideoPeer&) = delete;
    UplinkVideoPeer& operator=(const UplinkVideoPeer&) = delete;

    // The uplink the published video passes: bytes per second (0 = no cap)
    // with at most maxQueueMs of queued bytes, a random loss in percent and
    // a one-way delay.
    void setCap(uint32_t bytesPerSecond, uint32_t maxQueueMs = 300);
    void setLoss(uint32_t percent, uint32_t seed = 1);
    void setDelay(int ms) { m_delayMs = ms; }
    void setAcks(bool on) { m_acks = on; }
    // The bandwidth the acknowledgements report, kbit/s; 0 reports the cap,
    // kNoBandWidth leaves the field 0, as a proxy that does not estimate.
    static constexpr uint32_t kNoBandWidth = 0xFFFFFFFFu;
    void setReportedBandWidth(uint32_t kbps) { m_reportedKbps = kbps; }
    void setConfigAnswer(uint32_t status, uint8_t auth) {
        m_configStatus = status;
        m_configAuth = auth;
    }
    // What the acknowledgements' second rate field (`incomingBitRate`)
    // carries: the measured uplink loss in 0.01 % (the default, what the
    // client's estimate mode 2 reads) or the incoming bit rate in kbit/s.
    enum class SecondAckField { Loss, IncomingKbps };
    void setSecondAckField(SecondAckField f) { m_secondField = f; }
    // The uplink loss the peer measured over the last second, in 0.01 %:
    // of the video sequences the client's newest sequence says were sent,
    // those that never arrived (late resends count as arrived).
    uint32_t measuredLossHundredths() const;
    // Pushes a viewer's downlink bandwidth for a stream to the client.
    void pushFullPathBandWidth(uint32_t appid, uint32_t viewerUid, uint64_t streamId, uint32_t bps);

    std::vector<UplinkVideoSeen> video() const;  // first arrivals, in order
    std::set<uint32_t> arrivedSeqs() const;
    size_t arrivals() const { return m_arrivals.load(); }  // every packet that got through, resends too
    size_t offered() const { return m_offered.load(); }    // every data or parity packet the client sent
    // Every video data packet the client sent (first sends and resends,
    // whether the link then lost it or not), in order, with its sequence.
    struct Offer {
        std::chrono::steady_clock::time_point at;
        uint32_t seq = 0;
    };
    std::vector<Offer> offers() const;
    // Pushes the proxy's uplink receive count: of `sent` packets of the
    // client's, `received` came (the figures the client's uplink loss rate
    // is made of).
    void pushUplinkRecvCount(uint32_t sent, uint32_t received);
    // From now on pushes, every periodMs, the counts of the packets offered
    // and received since the last push (0 stops).
    void reportUplinkRecvCounts(uint32_t periodMs);
    size_t shaperDrops() const { return m_shaperDrops.load(); }
    size_t lossDrops() const { return m_lossDrops.load(); }
    size_t parityPackets() const { return m_parity.load(); }
    size_t recovered() const { return m_recovered.load(); }
    size_t badRebuilds() const { return m_badRebuilds.load(); }
    size_t configsSeen() const { return m_configs.load(); }
    std::vector<uint32_t> configVersions() const;
    size_t acksSent() const { return m_acksSent.load(); }
    // Payload bytes that arrived per second of the last second.
    uint32_t incomingBytesPerSecond() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Path {
        bool udp = false;
        int connId = -1;
        DatagramPeer peer{};
    };
    struct Group {
        uint8_t k = 0;
        uint8_t m = 0;
        std::map<uint8_t, std::string> parity;  // row -> block
        bool done = false;
    };
    struct Event {
        Clock::time_point due;
        std::function<void()> run;
    };

    void onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer);
    void admit(const Frame& f, const Path& path);  // cap, loss, delay
    void arrive(const Frame& f, const Path& path);
    void onVideo(const Frame& f, const Path& path);
    void onParity(const Frame& f, const Path& path);
    void onConfig(const Frame& f, const Path& path);
    void tryRebuild(uint64_t stream, uint32_t firstSeq, const Path& path);
    void ack(const UplinkVideoSeen& v, const Path& path, bool recovered);
    void sendTo(const Path& path, const std::string& bytes);
    void schedule(Clock::time_point due, std::function<void()> run);
    void timerLoop();

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    RelayPeer* m_relay;
    mutable std::mutex m_mu;
    uint32_t m_capBytes = 0;
    uint32_t m_maxQueueMs = 300;
    Clock::time_point m_linkFree{};
    uint32_t m_lossPercent = 0;
    std::mt19937 m_random{1};
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_acks{true};
    std::atomic<uint32_t> m_reportedKbps{0};
    std::atomic<uint32_t> m_configStatus{200};
    std::atomic<uint8_t> m_configAuth{0};
    std::vector<UplinkVideoSeen> m_video;
    std::map<uint64_t, std::map<uint32_t, std::string>> m_blocks;  // stream -> seq -> compact body
    std::map<uint64_t, std::set<uint32_t>> m_received;             // stream -> seqs
    std::map<uint64_t, std::map<uint32_t, Group>> m_groups;        // stream -> first seq -> group
    std::vector<uint32_t> m_versions;
    std::vector<std::pair<Clock::time_point, uint32_t>> m_incoming;  // arrival, payload bytes
    // Per stream: the newest sequence, how many sequences up to it were sent
    // and how many arrived, with a mark of both every 100 ms for the last
    // second's difference.
    struct LossWindow {
        bool any = false;
        uint32_t highest = 0;
        uint64_t expected = 0, received = 0;
        struct Mark {
            Clock::time_point at;
            uint64_t expected, received;
        };
        std::vector<Mark> marks;
    };
    std::map<uint64_t, LossWindow> m_loss;
    void countArrival(uint64_t stream, uint32_t seq);  // under m_mu
    uint32_t lossLocked() const;                       // under m_mu
    std::atomic<SecondAckField> m_secondField{SecondAckField::Loss};
    Path m_lastPath;
    bool m_hasPath = false;
    std::atomic<size_t> m_offered{0};
    std::vector<Offer> m_offers;
    std::atomic<uint32_t> m_reportMs{0};
    size_t m_reportedOffered = 0, m_reportedArrivals = 0;  // timer thread only
    void reportCounts();
    std::atomic<size_t> m_arrivals{0}, m_shaperDrops{0}, m_lossDrops{0}, m_parity{0}, m_recovered{0}, m_badRebuilds{0},
        m_configs{0}, m_acksSent{0};

    std::mutex m_timerMu;
    std::condition_variable m_timerCv;
    std::multimap<Clock::time_point, std::function<void()>> m_events;
    bool m_stop = false;
    std::thread m_timer;
};

}  // namespace orvane::testing::media
