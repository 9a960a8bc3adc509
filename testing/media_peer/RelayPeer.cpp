#include "testing/media_peer/RelayPeer.h"

namespace orvane::testing::media {

namespace {
std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

RelayPeer::RelayPeer(MediaProxy& proxy) : m_proxy(proxy) {
    m_hook = m_proxy.addPacketHook(
        [this](const Frame& f, bool udp, int connId, const DatagramPeer* peer) { onPacket(f, udp, connId, peer); });
}

RelayPeer::~RelayPeer() { m_proxy.removePacketHook(m_hook); }

uint32_t RelayPeer::downlinkUri(uint32_t upUri) {
    switch (upUri) {
        case MediaProxy::avp(30058):
            return MediaProxy::avp(30059);  // full form
        case MediaProxy::avp(30202):
            return MediaProxy::avp(30203);  // compact form
        case MediaProxy::avp(30025):
            return MediaProxy::avp(30024);  // video, full form
        default:
            return 0;
    }
}

void RelayPeer::onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer) {
    if (f.uri != MediaProxy::avp(30001) && f.uri != MediaProxy::avp(30116)) return;
    mediaSox::Unpack up(f.body.data(), f.body.size());
    for (int i = 0; i < 4; ++i) up.pop_uint8();
    up.pop_uint16();
    uint32_t uid = up.pop_uint32();
    if (up.hasError()) return;
    Session s;
    s.udp = udp;
    s.connId = connId;
    if (peer != nullptr) s.peer = *peer;
    std::lock_guard<std::mutex> g(m_mu);
    (udp ? m_udpSessions : m_tcpSessions)[uid] = s;
}

void RelayPeer::subscribe(uint32_t viewerUid, uint32_t publisherUid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_viewers[publisherUid].insert(viewerUid);
}

void RelayPeer::unsubscribe(uint32_t viewerUid, uint32_t publisherUid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_viewers[publisherUid].erase(viewerUid);
}

bool RelayPeer::knows(uint32_t uid) const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_udpSessions.count(uid) != 0 || m_tcpSessions.count(uid) != 0;
}

bool RelayPeer::forward(uint32_t publisherUid, const std::string& packet) {
    Frame f;
    if (!parse(packet, f)) return false;
    uint32_t down = downlinkUri(f.uri);
    if (down == 0) return false;
    std::string bytes = orvane::testing::media::packet(down, f.body, f.resCode);
    std::vector<Session> targets;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_viewers.find(publisherUid);
        if (it == m_viewers.end()) return true;
        for (uint32_t viewer : it->second) {
            // UDP when the viewer's UDP channel logged in, else its TCP one.
            auto u = m_udpSessions.find(viewer);
            if (u != m_udpSessions.end()) {
                targets.push_back(u->second);
                continue;
            }
            auto t = m_tcpSessions.find(viewer);
            if (t != m_tcpSessions.end()) targets.push_back(t->second);
        }
    }
    for (const Session& s : targets) {
        if (s.udp)
            m_proxy.server().sendTo(s.peer.address, asBytes(bytes));
        else
            m_proxy.server().send(s.connId, asBytes(bytes));
        ++m_forwarded;
    }
    return true;
}

}  // namespace orvane::testing::media
