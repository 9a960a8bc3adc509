#include "testing/media_peer/MediaProxy.h"

#include <arpa/inet.h>

namespace orvane::testing::media {

namespace {
std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
// Takes one datagram to lose of this URI, if any is left.
bool takeLoss(std::map<uint32_t, unsigned>& left, uint32_t uri) {
    auto it = left.find(uri);
    if (it == left.end() || it->second == 0) return false;
    --it->second;
    return true;
}
}  // namespace

void writeProxyEntry(Writer& w, const ProxyEntry& e) { w << e.ip << e.tcpPorts << e.udpPorts << e.attrs; }

class MediaProxy::Conn : public StreamHandler {
public:
    explicit Conn(MediaProxy* p) : m_proxy(p) {}
    void onData(StreamConn& conn, std::span<const uint8_t> bytes) override {
        m_cutter.feed(bytes.data(), bytes.size());
        std::string p;
        while (m_cutter.next(p)) m_proxy->onPacket(p, false, &conn, nullptr);
        if (m_cutter.broken()) conn.abort();
    }

private:
    MediaProxy* m_proxy;
    StreamCutter m_cutter;
};

MediaProxy::MediaProxy() : m_server(LoopbackServer::Options{true, true, 0, "media-proxy"}) {
    m_server.onStream([this] { return std::make_unique<Conn>(this); });
    m_server.onDatagram([this](const DatagramPeer& from, std::span<const uint8_t> b) {
        onPacket(std::string(b.begin(), b.end()), true, nullptr, &from);
    });
}

MediaProxy::~MediaProxy() { stop(); }

bool MediaProxy::start() {
    if (!m_server.start()) return false;
    std::lock_guard<std::mutex> g(m_laterMu);
    if (!m_laterThread.joinable()) {
        m_laterStop = false;
        m_laterThread = std::thread([this] { runLater(); });
    }
    return true;
}

void MediaProxy::stop() {
    {
        std::lock_guard<std::mutex> g(m_laterMu);
        m_laterStop = true;
        m_later.clear();
    }
    m_laterCv.notify_all();
    if (m_laterThread.joinable()) m_laterThread.join();
    m_server.stop();
}

void MediaProxy::replyLater(std::string bytes, bool udp, StreamConn* conn, const DatagramPeer* peer, uint32_t ms) {
    if (ms == 0) {
        reply(bytes, udp, conn, peer);
        return;
    }
    if (!udp) {
        if (conn != nullptr && !m_tcpSilent) conn->send(asBytes(bytes), Millis{ms});
        return;
    }
    if (m_udpSilent || peer == nullptr) return;
    {
        std::lock_guard<std::mutex> g(m_laterMu);
        if (m_laterStop) return;
        m_later.push_back(
            {std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), peer->address, std::move(bytes)});
    }
    m_laterCv.notify_all();
}

void MediaProxy::runLater() {
    std::unique_lock<std::mutex> lk(m_laterMu);
    while (!m_laterStop) {
        if (m_later.empty()) {
            m_laterCv.wait(lk);
            continue;
        }
        // One delay for every held reply, so the front is always due first.
        auto due = m_later.front().due;
        if (std::chrono::steady_clock::now() < due) {
            m_laterCv.wait_until(lk, due);
            continue;
        }
        Later l = std::move(m_later.front());
        m_later.pop_front();
        lk.unlock();
        if (!m_udpSilent) m_server.sendTo(l.to, asBytes(l.bytes));
        lk.lock();
    }
}

ProxyEntry MediaProxy::entry(std::map<uint8_t, uint32_t> attrs) const {
    ProxyEntry e;
    e.ip = htonl(0x7F000001);
    e.tcpPorts = {m_server.tcpPort()};
    e.udpPorts = {m_server.udpPort()};
    e.attrs = std::move(attrs);
    return e;
}

size_t MediaProxy::count(uint32_t uri, bool udp) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_counts.find({uri, udp});
    return it != m_counts.end() ? it->second : 0;
}

MediaProxy::HookId MediaProxy::addPacketHook(PacketHook hook) {
    std::lock_guard<std::mutex> g(m_mu);
    const HookId id = m_nextHookId++;
    m_hooks.emplace_back(id, std::move(hook));
    return id;
}

void MediaProxy::removePacketHook(HookId id) {
    std::lock_guard<std::recursive_mutex> calls(m_hookCallMu);
    std::lock_guard<std::mutex> g(m_mu);
    std::erase_if(m_hooks, [id](const auto& h) { return h.first == id; });
}

bool MediaProxy::readLogin(const Frame& f, ProxyLoginSeen& seen) {
    if (f.uri != avp(30001) && f.uri != avp(30116)) return false;
    mediaSox::Unpack up(f.body.data(), f.body.size());
    seen.together = f.uri == avp(30116);
    up.pop_uint8();
    up.pop_uint8();
    up.pop_uint8();
    seen.commandType = up.pop_uint8();
    seen.localPort = up.pop_uint16();
    seen.uid = up.pop_uint32();
    seen.appid = up.pop_uint32();
    seen.tcpLoginStamp = up.pop_uint32();
    // The SDK version, service type, the user's area, the proxy's
    // attributes and the video group, then the scene.
    for (int i = 0; i < 5; ++i) up.pop_uint32();
    seen.sceneId = up.pop_uint32();
    up.pop_uint8();
    seen.channelName = up.pop_varstr();
    std::vector<uint32_t> ips, codecs;
    up >> ips >> codecs;
    if (!seen.together) {
        up.pop_varstr();
        seen.apToken = up.pop_varstr();
    }
    return !up.hasError();
}

std::vector<ProxyLoginSeen> MediaProxy::logins() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_logins;
}

std::string MediaProxy::lastToken() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_token;
}

void MediaProxy::reply(const std::string& bytes, bool udp, StreamConn* conn, const DatagramPeer* peer) {
    if (udp) {
        if (!m_udpSilent && peer != nullptr) peer->reply(asBytes(bytes));
    } else if (conn != nullptr && !m_tcpSilent) {
        conn->send(asBytes(bytes));
    }
}

std::string MediaProxy::loginRes(const ProxyLoginSeen& seen, bool together) {
    Writer w;
    w << m_reject.load() << uint8_t{0} << uint16_t{4000} << uint16_t{0x0012} << uint16_t{0x0034} << seen.appid
      << seen.uid << m_wanIp.load() << uint8_t{0};
    if (together) {
        w << uint8_t{1} << uint32_t{0} << uint32_t{1234} << uint8_t{1};  // subscribe, empty result map, stamp, features
        return packet(avp(30117), w.bytes());
    }
    w << seen.tcpLoginStamp << uint8_t{1};
    return packet(avp(30002), w.bytes());
}

void MediaProxy::loseUdp(uint32_t uri, bool answer, unsigned count) {
    std::lock_guard<std::mutex> g(m_mu);
    (answer ? m_loseAnswer : m_loseIn)[uri] += count;
}

void MediaProxy::onPacket(const std::string& bytes, bool udp, StreamConn* conn, const DatagramPeer* peer) {
    Frame f;
    if (!parse(bytes, f)) return;
    bool answerLost = false;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (udp && takeLoss(m_loseIn, f.uri)) return;
        answerLost = udp && takeLoss(m_loseAnswer, f.uri);
        ++m_counts[{f.uri, udp}];
    }
    {
        std::lock_guard<std::recursive_mutex> calls(m_hookCallMu);
        std::vector<std::pair<HookId, PacketHook>> hooks;
        {
            std::lock_guard<std::mutex> g(m_mu);
            hooks = m_hooks;
        }
        for (const auto& h : hooks) h.second(f, udp, conn != nullptr ? conn->id() : -1, peer);
    }
    mediaSox::Unpack up(f.body.data(), f.body.size());
    if (f.uri == avp(30001) || f.uri == avp(30116)) {
        ProxyLoginSeen seen;
        if (!readLogin(f, seen)) return;
        seen.udp = udp;
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_logins.push_back(seen);
        }
        if (m_answerLogin && !answerLost) reply(loginRes(seen, seen.together), udp, conn, peer);
    } else if (f.uri == avp(30054)) {
        uint32_t uid = up.pop_uint32(), appid = up.pop_uint32(), stamp = up.pop_uint32();
        Writer w;
        w << uid << appid << stamp;
        if (!answerLost) reply(packet(avp(30085), w.bytes()), udp, conn, peer);
    } else if (f.uri == avp(30012)) {
        up.pop_uint8();
        up.pop_uint8();
        up.pop_uint16();
        up.pop_uint32();
        up.pop_uint32();
        uint32_t stampc = up.pop_uint32();
        if (up.hasError()) return;
        Writer w;
        w << stampc << uint32_t{777} << uint32_t{0} << uint32_t{0} << uint16_t{0} << uint32_t{0} << uint8_t{0}
          << uint8_t{1} << uint32_t{3};
        replyLater(packet(avp(30013), w.bytes()), udp, conn, peer, m_pingDelayMs.load());
    } else if (f.uri == avp(30111)) {
        up.pop_uint32();
        up.pop_uint32();
        std::string token = up.pop_varstr();
        std::lock_guard<std::mutex> g(m_mu);
        m_token = token;
    }
}

void MediaProxy::pushForceReconnect(uint32_t seconds, uint8_t status, const std::vector<ProxyEntry>& proxies,
                                    uint8_t reason) {
    Writer w;
    w << seconds << status << static_cast<uint32_t>(proxies.size());
    for (const auto& e : proxies) writeProxyEntry(w, e);
    w << reason << uint32_t{0};
    std::string bytes = packet(avp(30033), w.bytes());
    for (int id : m_server.connectionIds()) m_server.send(id, asBytes(bytes));
}

}  // namespace orvane::testing::media
