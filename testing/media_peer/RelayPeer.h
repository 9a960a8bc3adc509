#pragma once
// The relay of the test proxy, as the proxy a viewer's downlink talks to:
// what one client session publishes (audio and video, the uplink URI turned
// into its downlink twin, the body as published) goes to the sessions
// subscribed to that publisher, and the relay keeps a window of each
// publisher's packets per medium. A viewer's resend requests of every form
// (audio NAKs full, fast-access and compact; video requests full, compact
// and merged; the requests an acknowledgement carries) are answered from
// that window, on the path the request came over; a packet the relay never
// got (lost on the publisher's uplink) is not answered, and the viewer asks
// again. Every relayed video packet tells, in its receive-status bits,
// which of the packets before it the relay holds, so a viewer waits for a
// packet the relay lacks instead of asking for it, and asks once it is
// held. A session is the path its last proxy login came over (UDP address
// or TCP connection), known by the uid of that login. The relay keeps one
// window for a publisher's voice and one for each of his video streams.
//
// A viewer who starts watching a video stream is told which packets make up
// its start (`fastAccessOf`: from the first packet of the newest key frame
// held to the newest packet held), and pulls them; the pulled packets come
// back as fast-access messages. Without that range a viewer whose first
// packets of the stream were lost on its hop has no earlier packet to see
// the gap from, asks for nothing, and waits for the next key frame.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

class RelayPeer {
public:
    explicit RelayPeer(MediaProxy& proxy);
    ~RelayPeer();
    // viewerUid receives what publisherUid publishes.
    void subscribe(uint32_t viewerUid, uint32_t publisherUid);
    void unsubscribe(uint32_t viewerUid, uint32_t publisherUid);
    // A stream id (and, when non-zero, the stream index its viewers are
    // told) that names publisherUid's audio or video in resend requests.
    // Video packets and full-form audio carry their stream id and teach it
    // by themselves.
    void setStream(uint64_t streamId, uint32_t publisherUid, bool video, uint32_t index = 0);
    // Forwards one whole uplink packet of publisherUid (audio or video) and
    // keeps it for resends; false when the URI has no downlink twin.
    // streamId: the stream the packet belongs to, when the caller read it.
    bool forward(uint32_t publisherUid, const std::string& packet, uint64_t streamId = 0);
    size_t forwarded() const { return m_forwarded.load(); }
    // The next `count` video packets forwarded are lost on their way to the
    // viewers (their hop), though the relay keeps them: a stream whose first
    // packets a viewer never got.
    void loseVideoToViewers(unsigned count) { m_loseVideo += count; }
    bool knows(uint32_t uid) const;
    // The TCP connection the uid's last login over TCP came on (-1: none).
    int tcpConnectionOf(uint32_t uid) const;
    // Packets sent again on request, and requested packets the relay did
    // not hold (or held no more).
    size_t resent() const { return m_resent.load(); }
    size_t missing() const { return m_missing.load(); }
    // The audio packets of publisherUid sent again on request, by sequence
    // number: how many times each (every copy may be lost on its hop).
    std::map<uint32_t, unsigned> audioResends(uint32_t publisherUid) const;
    // Packets sent as answers to pulls of a stream's start.
    size_t pulled() const { return m_pulled.load(); }
    // The stream metadata that tells a viewer of the video stream to pull
    // its start: 1005 mode (2, pull), 1006 the range's span in ms, 1007 and
    // 1008 the first and last packet sequence, 1009 and 1010 the capture
    // stamps of the range's first and last packet. Empty while the relay
    // holds no key frame of the stream.
    std::map<uint16_t, uint32_t> fastAccessOf(uint64_t streamId) const;
    // Called (outside the relay's lock, on the thread that forwards) when
    // the relay first holds a key frame's packet of a video stream: viewers
    // told of the stream before can now be told its start. An empty
    // function takes the call away; it returns once a running call ended.
    void setOnStreamStart(std::function<void(uint64_t streamId)> f);
    // Packets kept per publisher's voice and per video stream (the oldest
    // go first).
    static constexpr size_t kWindow = 4096;

    static uint32_t downlinkUri(uint32_t upUri);

private:
    struct Session {
        bool udp = false;
        int connId = -1;
        DatagramPeer peer{};
    };
    // One publisher's medium: the downlink URI and body of each packet by
    // sequence number.
    struct Window {
        std::map<uint32_t, std::pair<uint32_t, std::string>> packets;
        bool keySeen = false;  // a key frame's packet came (video)
        // The send sequence of the next fast-access message to a viewer.
        std::map<uint32_t, uint32_t> fastSendSeq;
    };
    // Publisher, video, and for video the stream id: a member has one
    // voice but may send his camera and his screen, each numbered apart.
    using Key = std::tuple<uint32_t, bool, uint64_t>;
    void onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer);
    void onRequest(const Frame& f, const Session& from);
    // Sends what the window of `stream` holds of `seqs` to `to`; a video
    // answer carries the request's stamp where the capture stamp stood.
    void answer(uint64_t stream, uint32_t index, bool video, const std::set<uint32_t>& seqs, uint32_t stamp,
                const Session& to);
    // Sends what the window of `stream` holds of `seqs` as fast-access
    // messages to `viewer` at `to`.
    void answerPull(uint64_t stream, uint32_t viewer, const std::set<uint32_t>& seqs, const Session& to);
    void send(const Session& s, const std::string& bytes);
    // Writes the receive-status bits of a video body (under m_mu).
    void markHeld(const Window& w, std::string& body) const;

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<uint32_t, Session> m_udpSessions;
    std::map<uint32_t, Session> m_tcpSessions;
    std::map<uint32_t, std::set<uint32_t>> m_viewers;                 // publisher -> viewers
    std::map<uint32_t, std::map<uint32_t, unsigned>> m_audioResends;  // publisher -> seq -> times
    std::map<Key, Window> m_windows;
    std::map<uint64_t, Key> m_streams;  // stream id -> its window
    std::map<uint32_t, Key> m_indexes;  // stream index -> its window
    std::atomic<size_t> m_forwarded{0}, m_resent{0}, m_missing{0}, m_pulled{0};
    std::atomic<unsigned> m_loseVideo{0};
    std::mutex m_startMu;  // held while the stream-start call runs
    std::function<void(uint64_t)> m_onStreamStart;
};

}  // namespace orvane::testing::media
