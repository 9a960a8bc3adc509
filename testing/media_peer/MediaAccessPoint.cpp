#include "testing/media_peer/MediaAccessPoint.h"

namespace orvane::testing::media {

namespace {
constexpr uint32_t kStrUidRequest = 5701u << 8 | 88;
constexpr uint32_t kStrUidResponse = 5702u << 8 | 88;
constexpr uint32_t kSmPing = 81068u << 8 | 10;
constexpr uint32_t kSmPingRes = 81069u << 8 | 10;
constexpr uint32_t kProxyList = 82000u << 8 | 2;
constexpr uint32_t kProxyListRes = 82001u << 8 | 2;

std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

class MediaAccessPoint::Conn : public StreamHandler {
public:
    explicit Conn(MediaAccessPoint* ap) : m_ap(ap) {}
    void onData(StreamConn& conn, std::span<const uint8_t> bytes) override {
        m_cutter.feed(bytes.data(), bytes.size());
        std::string p;
        while (m_cutter.next(p)) m_ap->onPacket(conn, p);
        if (m_cutter.broken()) conn.abort();
    }

private:
    MediaAccessPoint* m_ap;
    StreamCutter m_cutter;
};

MediaAccessPoint::MediaAccessPoint() : m_server(LoopbackServer::Options{true, false, 0, "media-ap"}) {
    m_server.onStream([this] { return std::make_unique<Conn>(this); });
    m_services[1] = [this](const RouteRequest& r) {
        return r.payloadUri == kProxyList ? proxyListAnswer(r) : strUidAnswer(r);
    };
    m_services[4] = [this](const RouteRequest& r) { return smPingAnswer(r); };
    m_services[8] = [this](const RouteRequest& r) { return smPingAnswer(r); };
}

MediaAccessPoint::~MediaAccessPoint() { stop(); }

bool MediaAccessPoint::start() { return m_server.start(); }
void MediaAccessPoint::stop() { m_server.stop(); }

void MediaAccessPoint::setService(uint32_t serviceType, Service s) {
    std::lock_guard<std::mutex> g(m_mu);
    m_services[serviceType] = std::move(s);
}

bool MediaAccessPoint::setServiceUnlessServed(uint32_t serviceType, Service s) {
    std::lock_guard<std::mutex> g(m_mu);
    auto& served = m_services[serviceType];
    if (served) return false;
    served = std::move(s);
    return true;
}

void MediaAccessPoint::setStrUid(const std::string& strUid, uint32_t uid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_strUids[strUid] = uid;
}

ApLoginSeen MediaAccessPoint::lastLogin() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_lastLogin;
}

std::vector<RouteRequest> MediaAccessPoint::routes() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_routes;
}

std::vector<RouteRequest> MediaAccessPoint::routesOf(uint32_t serviceType, uint32_t payloadUri) const {
    std::vector<RouteRequest> out;
    for (const auto& r : routes())
        if (r.serviceType == serviceType && r.payloadUri == payloadUri) out.push_back(r);
    return out;
}

std::vector<uint32_t> MediaAccessPoint::uris() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_uris;
}

void MediaAccessPoint::onPacket(StreamConn& conn, const std::string& bytes) {
    Frame f;
    if (!parse(bytes, f)) return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_uris.push_back(f.uri);
    }
    if (f.uri == kLogin) {
        onLogin(conn, f);
    } else if (f.uri == kPing) {
        ++m_pings;
        if (!m_answerPings) return;
        mediaSox::Unpack up(f.body.data(), f.body.size());
        uint32_t reserved = up.pop_uint32(), uid = up.pop_uint32(), appId = up.pop_uint32(), stamp = up.pop_uint32();
        (void)reserved;
        if (up.hasError()) return;
        Writer w;
        w << uint32_t{0} << uid << appId << stamp;
        conn.send(asBytes(packet(kPingRes, w.bytes())));
    } else if (f.uri == kRouteData) {
        onRoute(conn, f);
    }
}

void MediaAccessPoint::onLogin(StreamConn& conn, const Frame& f) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    ApLoginSeen seen;
    uint32_t version = up.pop_uint32();
    (void)version;
    seen.transVersion = up.pop_varstr();
    seen.clientType = up.pop_uint32();
    seen.appId = up.pop_uint32();
    seen.uid = up.pop_uint32();
    uint16_t flags = up.pop_uint16();
    if (flags & 1) seen.cookie = up.pop_varstr();
    if (up.hasError()) return;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_lastLogin = seen;
    }
    ++m_logins;
    if (!m_answerLogin) return;
    Writer w;
    w << uint32_t{0} << seen.appId << seen.uid << m_wanIp.load() << m_loginResult.load() << uint32_t{0};
    std::string answer = packet(kLoginRes, w.bytes());
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_holdLogin) {
            m_heldLogins.emplace_back(conn.id(), std::move(answer));
            return;
        }
    }
    conn.send(asBytes(answer), Millis{m_loginDelayMs.load()});
}

void MediaAccessPoint::releaseLoginAnswers() {
    std::vector<std::pair<int, std::string>> held;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_holdLogin = false;
        held.swap(m_heldLogins);
    }
    for (const auto& [id, answer] : held) m_server.send(id, asBytes(answer));
}

size_t MediaAccessPoint::heldLoginAnswers() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_heldLogins.size();
}

void MediaAccessPoint::onRoute(StreamConn& conn, const Frame& f) {
    mediaSox::Unpack up(f.body.data(), f.body.size());
    RouteRequest r;
    up.pop_uint32();
    r.serviceType = up.pop_uint32();
    r.appId = up.pop_uint32();
    r.uid = up.pop_uint32();
    r.flags = up.pop_uint16();
    r.payloadUri = up.pop_uint32();
    r.payload = up.pop_varstr();
    if (r.flags & 0x1) up.pop_uint64();
    if (r.flags & 0x2) r.hashKey = up.pop_varstr();
    if (r.flags & 0x4) r.serviceId = up.pop_uint64();
    if (r.flags & 0x40) r.allocId = up.pop_uint64();
    if (up.hasError()) return;
    r.connection = conn.id();
    Service service;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_routes.push_back(r);
        auto it = m_services.find(r.serviceType);
        if (it != m_services.end()) service = it->second;
    }
    if (!service) return;
    std::string inner = service(r);
    if (inner.empty()) return;
    Frame innerFrame;
    parse(inner, innerFrame);
    Writer w;
    w << uint32_t{0} << r.serviceType << r.appId << r.uid << uint16_t{0} << innerFrame.uri << inner;
    conn.send(asBytes(packet(kRouteDataRes, w.bytes())));
}

std::string MediaAccessPoint::strUidAnswer(const RouteRequest& r) {
    if (r.payloadUri != kStrUidRequest) return std::string();
    Frame f;
    if (!parse(r.payload, f)) return std::string();
    mediaSox::Unpack up(f.body.data(), f.body.size());
    up.pop_varstr();  // context
    up.pop_uint64();
    up.pop_uint32();
    up.pop_uint32();
    std::string server = up.pop_varstr(), func = up.pop_varstr();
    up.pop_varstr();
    std::string payload = up.pop_varstr32();
    if (up.hasError()) return std::string();
    mediaSox::Unpack inner(payload.data(), payload.size());
    std::string strUid = inner.pop_varstr();
    uint32_t uid = 0;
    int32_t err = 1;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_strUids.find(strUid);
        if (it != m_strUids.end()) {
            uid = it->second;
            err = 0;
        }
    }
    Writer rsp;
    rsp << std::to_string(uid) << static_cast<uint32_t>(err);
    Writer w;
    w << std::string() << uint32_t{0} << server << uint64_t{0} << uint32_t{0} << uint32_t{0} << func << std::string()
      << std::string();
    w.str32(rsp.bytes());
    w << std::map<std::string, std::string>() << uint64_t{0} << std::string();
    return packet(kStrUidResponse, w.bytes());
}

std::string MediaAccessPoint::smPingAnswer(const RouteRequest& r) {
    if (r.payloadUri != kSmPing || !m_smAnswer) return std::string();
    Frame f;
    if (!parse(r.payload, f)) return std::string();
    mediaSox::Unpack up(f.body.data(), f.body.size());
    uint32_t stamp = up.pop_uint32();
    if (up.hasError()) return std::string();
    Writer w;
    w << stamp << m_smStatus.load() << uint32_t{12345} << uint64_t{0xABCDEF};
    return packet(kSmPingRes, w.bytes());
}

void MediaAccessPoint::setProxyList(std::vector<ProxyEntry> proxies, uint8_t retryType, uint16_t retryFreq) {
    std::lock_guard<std::mutex> g(m_mu);
    m_proxyList = std::move(proxies);
    m_retryType = retryType;
    m_retryFreq = retryFreq;
}

std::string MediaAccessPoint::proxyListAnswer(const RouteRequest& r) {
    ++m_proxyListRequests;
    Frame f;
    if (!parse(r.payload, f)) return std::string();
    mediaSox::Unpack up(f.body.data(), f.body.size());
    up.pop_uint8();
    up.pop_uint32();
    uint32_t roomId = up.pop_uint32();
    uint32_t clientType = up.pop_uint32();
    up.pop_uint32();
    up.pop_uint32();
    up.pop_uint64();
    uint8_t userType = up.pop_uint8();
    uint32_t sendTime = up.pop_uint32();
    uint32_t appid = up.pop_uint32();
    if (up.hasError()) return std::string();
    std::lock_guard<std::mutex> g(m_mu);
    if (m_proxyList.empty()) return std::string();
    return proxyListPacket(m_proxyList, m_retryType, m_retryFreq, sendTime, appid, userType, clientType, roomId);
}

std::string MediaAccessPoint::proxyListPacket(const std::vector<ProxyEntry>& proxies, uint8_t retryType,
                                              uint16_t retryFreq, uint32_t sendTime, uint32_t appid, uint8_t userType,
                                              uint32_t clientType, uint32_t roomId) {
    Writer w;
    w << uint32_t{0} << clientType << roomId << uint32_t{0} << appid << uint32_t{0} << userType << uint32_t{5}
      << retryType << retryFreq << uint32_t{0} << sendTime;
    w << uint32_t{1} << std::string("group") << static_cast<uint32_t>(proxies.size());
    for (const auto& e : proxies) writeProxyEntry(w, e);
    w << uint32_t{9} << uint32_t{0} << uint32_t{0};  // userLoc, line 0, no line infos
    return packet(kProxyListRes, w.bytes());
}

void MediaAccessPoint::broadcastBytes(const std::string& bytes) {
    for (int id : m_server.connectionIds()) m_server.send(id, asBytes(bytes));
}

namespace {
std::string routeAnswerPacket(uint32_t serviceType, uint32_t appId, uint32_t uid, const std::string& innerPacket) {
    Frame f;
    parse(innerPacket, f);
    Writer w;
    w << uint32_t{0} << serviceType << appId << uid << uint16_t{0} << f.uri << innerPacket;
    return packet(MediaAccessPoint::kRouteDataRes, w.bytes());
}
}  // namespace

void MediaAccessPoint::pushRouteAnswer(uint32_t serviceType, uint32_t appId, uint32_t uid,
                                       const std::string& innerPacket) {
    broadcastBytes(routeAnswerPacket(serviceType, appId, uid, innerPacket));
}

void MediaAccessPoint::pushRouteAnswerTo(const std::vector<int>& connections, uint32_t serviceType, uint32_t appId,
                                         uint32_t uid, const std::string& innerPacket) {
    const std::string bytes = routeAnswerPacket(serviceType, appId, uid, innerPacket);
    for (int id : connections) m_server.send(id, asBytes(bytes));
}

void MediaAccessPoint::pushBroadcast(uint32_t appId, uint32_t uid, uint32_t payloadUri, const std::string& innerPacket,
                                     const std::vector<std::string>& groups) {
    Writer w;
    w << uint32_t{0} << appId << uid << payloadUri << innerPacket << groups;
    broadcastBytes(packet(kBroadcast, w.bytes()));
}

void MediaAccessPoint::pushServiceStatus(uint32_t serviceType, uint8_t status) {
    Writer w;
    w << uint32_t{0} << serviceType << status;
    broadcastBytes(packet(kServiceStatus, w.bytes()));
}

void MediaAccessPoint::pushRaw(const std::string& bytes) { broadcastBytes(bytes); }

}  // namespace orvane::testing::media
