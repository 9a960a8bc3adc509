#pragma once
// The downlink side of the media peer's proxy: answers subscriptions and
// pushes stream status (stream ids and indexes), and publishes a synthetic
// speaker's audio in the test media engine's codec, in the full or the
// simple form, singly or in packet sets, with Reed-Solomon FEC groups (the
// redundant pieces follow their group, as a proxy forwards them from the
// publisher), and with seeded loss, duplicates, reordering and jitter. NAKs
// of all three kinds are answered with resends from the history of sent
// packets. Every layout is written here from the wire tables.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

struct AudioPublishOptions {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint64_t streamId = 0;
    uint32_t firstSeq = 2;  // 0 is the client's "none": start elsewhere
    uint32_t firstFrame = 1;
    uint32_t firstStamp = 1000;
    uint8_t session = 1;
    uint32_t codec = 99;
    uint32_t packets = 0;        // 0: until stopped
    bool simple = false;         // 30203 with the stream index instead of 30059
    uint32_t setSize = 0;        // > 1: packets go out in packet sets of this size
    uint32_t fecGroup = 0;       // > 0: an FEC group of this many packets ...
    uint32_t fecRedundant = 1;   // ... with this many redundant pieces, sent right after the group
    uint32_t lossPercent = 0;    // seeded loss of first sends (resends always go out)
    bool answerNaks = true;      // false: NAKs are counted but never answered
    uint32_t resendDelayMs = 0;  // a NAK is answered this long after it came (the link's round trip)
    uint32_t duplicatePercent = 0;
    uint32_t reorderPercent = 0;  // a packet held back behind the next one
    uint32_t jitterMs = 0;        // extra random delay 0..jitterMs per packet
    uint32_t seed = 1;
    uint32_t intervalMs = 20;
    // > 0: the stream starts with a fast-access burst of this many earlier
    // packets (30060, sent at once) before the live packets.
    uint32_t fastAccessPackets = 0;
    // > 0: from this packet on, frame ids are `frameJump` further on.
    uint32_t frameJumpAfter = 0;
    uint32_t frameJump = 0;
};

class DownlinkPeer {
public:
    explicit DownlinkPeer(MediaProxy& proxy);
    ~DownlinkPeer();
    DownlinkPeer(const DownlinkPeer&) = delete;
    DownlinkPeer& operator=(const DownlinkPeer&) = delete;

    // What a subscription of `key` gets: stream id and index in the status
    // push (type 2, audio).
    void setStream(const std::string& key, uint64_t streamId, uint32_t index);
    // A video stream of `uid` a subscription of `key` gets in the status
    // push (type 1, video, with its publisher).
    // With an index, the push names it too (key 1012), as for audio.
    void setVideoStream(const std::string& key, uint64_t streamId, uint32_t uid, uint32_t index = 0);
    // Answer code of subscriptions (0 accepted).
    void setSubscribeResult(uint16_t result) { m_subscribeResult = result; }
    // Pushes the stream status of every known key again.
    void pushStreamStatus();
    // The relay whose windows hold the video streams: each video stream's
    // status then carries the start a new viewer pulls (the relay's
    // `fastAccessOf`), and the status goes out again when the relay first
    // holds a key frame of a stream. nullptr: none (the status names no
    // start). The relay must outlive this peer or be unset first.
    void setVideoRelay(RelayPeer* relay);

    void startAudio(const AudioPublishOptions& options);
    // One datagram of the speaker's stream in the form `o` names, with the
    // given numbers, that the stream did not publish (a spoofed or faulty
    // sender at the proxy's address): never kept for resends.
    void sendStrayAudio(const AudioPublishOptions& o, uint32_t seq, uint32_t frameId, uint32_t stamp);
    void stopAudio();
    bool audioDone() const { return m_done.load(); }

    size_t subscribes() const;
    std::set<std::string> subscribedKeys() const;
    size_t streamIndexNotices() const;
    size_t naks(uint32_t uriNumber) const;
    size_t resends() const { return m_resends.load(); }
    size_t sent() const { return m_sent.load(); }
    size_t dropped() const { return m_dropped.load(); }
    // Sequence numbers whose first send was lost on purpose, and those any
    // NAK asked for.
    std::set<uint32_t> droppedSeqs() const;
    std::set<uint32_t> nakedSeqs() const;
    bool hasClientUdp() const;

private:
    void onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer);
    void answerSubscribe(const Frame& f, int connId);
    void onNak(const Frame& f);
    void run(AudioPublishOptions o);
    std::string packetOf(const AudioPublishOptions& o, uint32_t i) const;
    std::string packetWith(const AudioPublishOptions& o, uint32_t seq, uint32_t stamp, uint32_t frameId) const;
    void sendUdp(const std::string& bytes);
    void resend(uint32_t seq);
    void sendFec(const AudioPublishOptions& o, uint32_t first);
    std::vector<std::string> fecPackets(const AudioPublishOptions& o, uint32_t first) const;

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<std::string, std::pair<uint64_t, uint32_t>> m_streams;
    std::map<std::string, std::pair<uint64_t, uint32_t>> m_videoStreams;  // key -> stream id, uid
    std::map<uint64_t, uint32_t> m_videoIndexes;                          // stream id -> index
    std::atomic<RelayPeer*> m_relay{nullptr};
    std::set<std::string> m_subscribed;
    size_t m_subscribes = 0;
    size_t m_indexNotices = 0;
    std::map<uint32_t, size_t> m_naks;
    int m_tcpConn = -1;
    bool m_hasUdp = false;
    sockaddr_in m_udp{};
    std::map<uint32_t, std::string> m_history;  // seq -> whole packet
    std::set<uint32_t> m_droppedSeqs;
    std::set<uint32_t> m_nakedSeqs;
    std::atomic<bool> m_answerNaks{true};
    std::atomic<uint32_t> m_resendDelayMs{0};
    // Resends waiting for their time (with a round trip), sent by their thread.
    struct DelayedResend {
        std::chrono::steady_clock::time_point due;
        uint32_t seq;
    };
    std::mutex m_resendMu;
    std::condition_variable m_resendCv;
    std::deque<DelayedResend> m_delayedResends;
    bool m_resendStop = false;
    std::thread m_resendThread;
    void resendLoop();
    std::atomic<uint16_t> m_subscribeResult{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{true};
    std::atomic<size_t> m_resends{0};
    std::atomic<size_t> m_sent{0};
    std::atomic<size_t> m_dropped{0};
    std::thread m_thread;
};

}  // namespace orvane::testing::media
