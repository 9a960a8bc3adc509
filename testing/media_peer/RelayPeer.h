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

#include <atomic>
#include <cstdint>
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
    bool knows(uint32_t uid) const;
    // Packets sent again on request, and requested packets the relay did
    // not hold (or held no more).
    size_t resent() const { return m_resent.load(); }
    size_t missing() const { return m_missing.load(); }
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
    void send(const Session& s, const std::string& bytes);
    // Writes the receive-status bits of a video body (under m_mu).
    void markHeld(const Window& w, std::string& body) const;

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<uint32_t, Session> m_udpSessions;
    std::map<uint32_t, Session> m_tcpSessions;
    std::map<uint32_t, std::set<uint32_t>> m_viewers;  // publisher -> viewers
    std::map<Key, Window> m_windows;
    std::map<uint64_t, Key> m_streams;  // stream id -> its window
    std::map<uint32_t, Key> m_indexes;  // stream index -> its window
    std::atomic<size_t> m_forwarded{0}, m_resent{0}, m_missing{0};
};

}  // namespace orvane::testing::media
