#pragma once
// The relay of the test proxy: audio published by one client session goes
// to the sessions subscribed to that publisher, as downlink stream data
// (the uplink URI turned into its downlink twin, the body unchanged). A
// session is the path its last proxy login came over (UDP address or TCP
// connection), known by the uid of that login.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

class RelayPeer {
public:
    explicit RelayPeer(MediaProxy& proxy);
    ~RelayPeer();
    // viewerUid receives what publisherUid publishes.
    void subscribe(uint32_t viewerUid, uint32_t publisherUid);
    void unsubscribe(uint32_t viewerUid, uint32_t publisherUid);
    // Forwards one whole uplink audio packet of publisherUid; false when the
    // URI has no downlink twin.
    bool forward(uint32_t publisherUid, const std::string& packet);
    size_t forwarded() const { return m_forwarded.load(); }
    bool knows(uint32_t uid) const;

    static uint32_t downlinkUri(uint32_t upUri);

private:
    struct Session {
        bool udp = false;
        int connId = -1;
        DatagramPeer peer{};
    };
    void onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer);

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<uint32_t, Session> m_udpSessions;
    std::map<uint32_t, Session> m_tcpSessions;
    std::map<uint32_t, std::set<uint32_t>> m_viewers;  // publisher -> viewers
    std::atomic<size_t> m_forwarded{0};
};

}  // namespace orvane::testing::media
