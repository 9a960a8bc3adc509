#pragma once

// A synthetic video publisher on the proxy's side of a UDP link: frames of
// several packets at a frame rate, key frames at an interval, payloads the
// client's frame helpers recognise as H.264 or H.265, the proxy's
// receive-status bits and send stamps on every packet; seeded random and
// burst loss, reordering and duplicates of first sends. Resend requests of
// the three kinds are answered from the history with the request's stamp;
// acknowledgements are checked against what was delivered and the
// bandwidth-estimation notice is answered. Layouts are written here from
// the wire tables. With a TCP listener started the same traffic runs over
// one accepted TCP connection instead (the client's fallback when its UDP
// channel is not ready), messages framed by their length word. Made on a
// media proxy, the publisher is a stream the proxy relays: its packets go
// from the proxy's own port to the client's UDP session there (the address
// of the client's last UDP message to the proxy), and the client's requests
// reach it as the proxy reads them.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

struct VideoPublishOptions {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint64_t streamId = 0;
    uint32_t firstSeq = 2;
    uint32_t firstFrame = 1;
    uint32_t frames = 60;
    uint32_t frameIntervalMs = 10;
    uint32_t packetsPerFrame = 4;  // key frames get twice as many
    uint32_t packetBytes = 600;
    uint32_t keyInterval = 30;
    bool h265 = false;
    uint8_t step = 1;           // the proxy's packet step, low byte of the flags
    uint32_t lossPercent = 0;   // random loss of first sends
    uint32_t burstPercent = 0;  // chance that a loss burst starts at a packet
    uint32_t burstLength = 4;
    uint32_t duplicatePercent = 0;
    uint32_t reorderPercent = 0;  // a packet held back behind the next one
    uint32_t seed = 1;
    // Packets the proxy reports as "not held yet" in the status bits for a
    // short while; a request in that time is answered with nothing.
    uint32_t notHeldPercent = 0;
    // Stream over the connection accepted on the TCP listener (startTcp).
    bool tcp = false;
    // Every n-th frame between key frames is a B frame (0: none).
    uint32_t bFrameEvery = 0;
    // Temporal layers (0: no layer information): layer 0 every
    // svcLayers-th frame of a group, the frames between on the upper
    // layers; each packet carries its frame's layer and, two bits each,
    // the layers of the three frames before it.
    uint32_t svcLayers = 0;
    // The first frames go out at once as a fast-access burst (the proxy's
    // copy of the stream's recent past), the rest live at the frame rate.
    // Burst messages the client's acknowledgements show missing are pushed
    // again; a requested packet is answered in the form it was first sent
    // in (a burst packet in the burst's form, a live one as a resend),
    // whichever kind of request named it.
    uint32_t fastAccessFrames = 0;
    bool fastAccessLoss = false;  // the loss settings apply to the burst too
    // The burst's last n packets are lost on their first push: a hole at
    // the tail that no later burst message reveals.
    uint32_t fastAccessTailLoss = 0;
    // The live stream's first n packets are lost on their first send (with
    // a lost burst tail: a hole across the join of burst and live stream).
    uint32_t liveHeadLoss = 0;
    // Capture stamps read the publisher's clock as each frame goes out
    // (otherwise they step from 1000 by the frame interval), so a viewer
    // whose clock sync knows the publisher measures real delays.
    bool captureOnClock = false;
    // Non-zero: the first frame's capture stamp, each later one a frame
    // interval on (a publisher whose frame ids and capture clock do not
    // move together, as after a restart of his numbering).
    uint32_t firstCapture = 0;
};

struct VideoNakSeen {
    uint32_t uri = 0;
    uint32_t stamp = 0;
    std::map<uint32_t, uint32_t> seqs;  // merged requests: times 0
};

struct VideoAckSeen {
    uint32_t seq = 0;
    uint8_t step = 0;
    uint64_t bits = 0;
    uint32_t stampc = 0;
    std::map<uint32_t, uint32_t> carried;
};

// A datagram of the stream's kind that the stream did not publish (tests of
// stray and hostile datagrams): never kept for resends.
struct StrayVideoPacket {
    uint64_t streamId = 0;  // 0: the published stream's (and so for uid and appId)
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t seq = 0;
    uint32_t frameId = 0;
    uint16_t frameNum = 1;
    uint32_t payloadBytes = 100;
    bool fastAccess = false;  // the fast-access push form, with this send number
    uint32_t sendSeq = 0;
    uint32_t captureStamp = 1000;
    // A payload the client's frame helpers recognise as a (non-key) frame
    // of the published stream's codec, not filler bytes.
    bool framePayload = false;
};

class DownlinkVideoPublisher {
public:
    DownlinkVideoPublisher();
    // A stream of the proxy's session with the client (see above).
    explicit DownlinkVideoPublisher(MediaProxy& proxy);
    ~DownlinkVideoPublisher();
    DownlinkVideoPublisher(const DownlinkVideoPublisher&) = delete;
    DownlinkVideoPublisher& operator=(const DownlinkVideoPublisher&) = delete;

    // Binds a UDP port on loopback; false when it cannot.
    bool start();
    uint16_t port() const { return m_port; }
    // Listens on a TCP port on loopback as well; false when it cannot.
    bool startTcp();
    uint16_t tcpPort() const { return m_tcpPort; }
    // Messages that arrived over TCP.
    size_t tcpMessages() const { return m_tcpMessages.load(); }
    // Streams to the client's address (loopback, port) until all frames went out.
    void startVideo(const VideoPublishOptions& options, uint16_t clientPort);
    // Made on a proxy: streams to the client's UDP session there; false
    // while the client has sent the proxy nothing over UDP.
    bool startVideo(const VideoPublishOptions& options);
    bool hasClientSession() const;
    void stop();
    bool videoDone() const { return m_done.load(); }

    // Datagrams sent (first sends, duplicates and resends alike), and first
    // sends dropped on purpose.
    size_t sent() const { return m_sent.load(); }
    size_t dropped() const { return m_dropped.load(); }
    // Distinct packets that reached the wire at least once.
    size_t deliveredPackets() const;
    size_t resends() const { return m_resends.load(); }
    size_t notifies() const { return m_notifies.load(); }
    // Acknowledgement status bits naming a packet that was never delivered.
    size_t wrongAckBits() const { return m_wrongAckBits.load(); }
    std::vector<VideoNakSeen> naks() const;
    std::vector<VideoAckSeen> acks() const;
    // Acknowledgements of burst packets, and their bits naming a burst
    // packet that was never delivered.
    size_t fastAccessAcks() const { return m_fastAcks.load(); }
    size_t wrongFastAccessAckBits() const { return m_wrongFastAckBits.load(); }
    // The bytes of a stray packet (see above) and ways to send them: from
    // the proxy's own port to the client's session there, or the session's
    // address for a socket of the test's own.
    std::string strayPacket(const StrayVideoPacket& p) const;
    bool sendFromProxy(const std::string& bytes);
    bool clientSession(sockaddr_in& out) const;
    // The sequence number the next published packet gets.
    uint32_t nextSeq() const;
    // Frame id -> its packets' sequence numbers, as published.
    std::map<uint32_t, std::vector<uint32_t>> frames() const;

private:
    struct Packet {
        uint32_t seq = 0;
        uint32_t frameId = 0;
        uint8_t frameType = 0;  // this frame's type in the low 2 bits, earlier ones above
        uint16_t frameNum = 0;
        bool hasSvc = false;
        bool fast = false;  // part of the fast-access burst
        uint8_t svcInfo = 0;
        std::string payload;
    };
    void run();
    void publishFrame(uint32_t index);
    uint32_t packetsOfFrame(uint32_t index) const;
    void deliver(const Packet& p, uint32_t stampc, bool resend);
    void deliverFastAccess(const Packet& p, uint32_t stampc);
    void statusBits(uint32_t seq, uint32_t now, uint8_t& status, uint32_t& ext) const;
    void onDatagram(const std::string& bytes);
    void onFrame(const Frame& f);
    void onProxyPacket(const Frame& f, bool udp, const DatagramPeer* peer);
    void answer(uint32_t uri, uint32_t stamp, const std::map<uint32_t, uint32_t>& seqs);
    void sendOut(const std::string& bytes);
    void readTcp();
    uint32_t rnd();
    static uint32_t nowMs();

    MediaProxy* m_proxy = nullptr;
    MediaProxy::HookId m_hook = 0;
    // The client's session on the proxy, learnt on the proxy's thread.
    mutable std::mutex m_sessionMu;
    bool m_hasSession = false;
    sockaddr_in m_session{};
    int m_fd = -1;
    uint16_t m_port = 0;
    int m_listenFd = -1;
    int m_connFd = -1;
    uint16_t m_tcpPort = 0;
    std::string m_tcpIn;
    std::atomic<size_t> m_tcpMessages{0};
    sockaddr_in m_client{};
    VideoPublishOptions m_opt;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_done{false};
    std::atomic<size_t> m_sent{0}, m_dropped{0}, m_resends{0}, m_notifies{0}, m_wrongAckBits{0};
    std::atomic<size_t> m_fastAcks{0}, m_wrongFastAckBits{0};
    uint32_t m_fastSendSeq = 0;
    uint32_t m_burstPackets = 0, m_burstPushed = 0;  // packets in the burst, pushed (or lost) so far
    uint32_t m_livePublished = 0;                    // live packets published so far
    std::set<uint32_t> m_fastDelivered;              // send numbers of burst messages
    std::map<uint32_t, uint32_t> m_fastLost;         // send number -> sequence, lost on the way
    mutable std::mutex m_mutex;
    std::map<uint32_t, Packet> m_history;
    std::set<uint32_t> m_delivered;
    std::map<uint32_t, uint32_t> m_notHeld;  // seq -> tick from which the proxy holds it
    std::map<uint32_t, std::vector<uint32_t>> m_frames;
    std::vector<VideoNakSeen> m_naks;
    std::vector<VideoAckSeen> m_acks;
    uint32_t m_seq = 0;
    uint32_t m_rng = 1;
    uint32_t m_burstLeft = 0;
    uint8_t m_typeHistory = 0;
    uint8_t m_tidHistory = 0;
    bool m_haveHeld = false;
    Packet m_held;
};

}  // namespace orvane::testing::media
