#include "testing/media_peer/StatisticsPeer.h"

#include <cstring>

#include <netinet/in.h>

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

namespace {

std::span<const uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr uint32_t kDownLinkStatus = MediaProxy::avp(30120);
constexpr uint32_t kP2pPing = MediaProxy::avp(30070);
constexpr uint32_t kP2pRtt = MediaProxy::avp(30071);
constexpr uint32_t kUserStatic = MediaProxy::avp(30072);
constexpr uint32_t kServerStatic = MediaProxy::avp(30073);
constexpr uint32_t kUserDownLinkStatic = MediaProxy::avp(30074);
constexpr uint32_t kDownLinkInfoReq = MediaProxy::avp(30075);
constexpr uint32_t kDownLinkInfoRes = MediaProxy::avp(30076);
constexpr uint32_t kPkgStatReq = MediaProxy::avp(30079);
constexpr uint32_t kPkgStatRes = MediaProxy::avp(30080);
constexpr uint32_t kULSendCnt = MediaProxy::avp(30014);
constexpr uint32_t kDLAvpSendCntReq = MediaProxy::avp(30016);
constexpr uint32_t kDLAvpSendCntRes = MediaProxy::avp(30017);
constexpr uint32_t kULSpeakerSendCnt = MediaProxy::avp(30018);
constexpr uint32_t kULSpeakerSendCntRes = MediaProxy::avp(30019);
constexpr uint32_t kLinkDLInfoRes = MediaProxy::avp(30020);
constexpr uint32_t kLinkStatReq = MediaProxy::avp(30021);
constexpr uint32_t kLinkULInfoRes = MediaProxy::avp(30022);
constexpr uint32_t kVideoQuality = MediaProxy::avp(30032);

bool isStatistics(uint32_t uri) {
    switch (uri) {
        case kDownLinkStatus:
        case kP2pPing:
        case kP2pRtt:
        case kUserStatic:
        case kUserDownLinkStatic:
        case kDownLinkInfoRes:
        case kPkgStatReq:
        case kULSendCnt:
        case kDLAvpSendCntReq:
        case kULSpeakerSendCnt:
        case kULSpeakerSendCntRes:
        case kLinkDLInfoRes:
        case kLinkStatReq:
        case kVideoQuality:
            return true;
        default:
            return false;
    }
}

bool samePeer(const DatagramPeer& a, const DatagramPeer* b) {
    return b != nullptr && std::memcmp(&a.address, &b->address, sizeof a.address) == 0;
}

}  // namespace

StatisticsPeer::StatisticsPeer(MediaProxy& proxy) : m_proxy(proxy) {
    m_hook = m_proxy.addPacketHook(
        [this](const Frame& f, bool udp, int connId, const DatagramPeer* peer) { onPacket(f, udp, connId, peer); });
}

StatisticsPeer::~StatisticsPeer() { m_proxy.removePacketHook(m_hook); }

DownLinkStatusSeen StatisticsPeer::readDownLinkStatus(const std::string& body) {
    mediaSox::Unpack up(body.data(), body.size());
    DownLinkStatusSeen s;
    s.appid = up.pop_uint32();
    s.uid = up.pop_uint32();
    s.rtt = up.pop_uint32();
    s.downlinkLoss = up.pop_uint32();
    return s;
}

namespace {
std::map<uint32_t, uint32_t> readU32Map(const mediaSox::Unpack& up) {
    std::map<uint32_t, uint32_t> m;
    const uint32_t n = up.pop_uint32();
    for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
        const uint32_t k = up.pop_uint32();
        const uint32_t v = up.pop_uint32();
        m.emplace(k, v);
    }
    return m;
}
}  // namespace

VideoQualityReportSeen StatisticsPeer::readVideoQualityReport(const std::string& body) {
    mediaSox::Unpack up(body.data(), body.size());
    VideoQualityReportSeen r;
    r.uid = up.pop_uint32();
    r.appId = up.pop_uint32();
    r.usingP2p = up.pop_uint8();
    r.common = readU32Map(up);
    const uint32_t n = up.pop_uint32();
    for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
        const uint64_t id = up.pop_uint64();
        VideoQualityReportSeen::Record rec;
        rec.first = readU32Map(up);
        rec.second = readU32Map(up);
        rec.text = up.pop_varstr32();
        r.streams.emplace(id, std::move(rec));
    }
    r.ok = !up.hasError() && up.size() == 0;
    return r;
}

std::vector<VideoQualityReportSeen> StatisticsPeer::videoQualityReports() const {
    std::vector<VideoQualityReportSeen> out;
    for (const auto& s : seen(kVideoQuality)) out.push_back(readVideoQualityReport(s.body));
    return out;
}

P2pRttSeen StatisticsPeer::readP2pRtt(const std::string& body) {
    mediaSox::Unpack up(body.data(), body.size());
    P2pRttSeen s;
    s.appid = up.pop_uint32();
    s.uid = up.pop_uint32();
    const uint32_t n = up.pop_uint32();
    for (uint32_t i = 0; i < n && !up.hasError(); ++i) {
        const uint64_t hop = up.pop_uint64();
        const uint32_t rtt = up.pop_uint32();
        if (!up.hasError()) s.hops.emplace_back(hop, rtt);
    }
    return s;
}

uint32_t StatisticsPeer::sessionOf(bool udp, int connId, const DatagramPeer* peer) const {
    for (const auto& [uid, s] : (udp ? m_udpSessions : m_tcpSessions))
        if (udp ? samePeer(s.peer, peer) : s.connId == connId) return uid;
    return 0;
}

void StatisticsPeer::onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer) {
    if (f.uri == MediaProxy::avp(30001) || f.uri == MediaProxy::avp(30116)) {
        mediaSox::Unpack up(f.body.data(), f.body.size());
        for (int i = 0; i < 4; ++i) up.pop_uint8();
        up.pop_uint16();
        const uint32_t uid = up.pop_uint32();
        if (up.hasError()) return;
        Session s;
        s.udp = udp;
        s.connId = connId;
        if (peer != nullptr) s.peer = *peer;
        std::lock_guard<std::mutex> g(m_mu);
        (udp ? m_udpSessions : m_tcpSessions)[uid] = s;
        return;
    }
    if (!isStatistics(f.uri)) return;
    uint32_t from = 0;
    PkgStatAnswer answer;
    LinkStatScript script;
    bool relay = false;
    std::vector<uint32_t> others;
    uint32_t pinger = 0;
    {
        std::lock_guard<std::mutex> g(m_mu);
        from = sessionOf(udp, connId, peer);
        m_seen.push_back({f.uri, udp, from, std::chrono::steady_clock::now(), f.body});
        answer = m_pkgAnswer;
        script = m_linkScript;
        relay = m_relayPings;
        if (f.uri == kP2pPing && relay) {
            m_lastPinger = from;
            for (const auto& [uid, s] : m_tcpSessions)
                if (uid != from) others.push_back(uid);
        }
        pinger = m_lastPinger;
    }
    auto reply = [&](const std::string& bytes) {
        if (udp && peer != nullptr)
            m_proxy.server().sendTo(peer->address, asBytes(bytes));
        else
            m_proxy.server().send(connId, asBytes(bytes));
    };
    if (f.uri == kDLAvpSendCntReq) {
        mediaSox::Unpack up(f.body.data(), f.body.size());
        const uint32_t uid = up.pop_uint32();
        const uint32_t appId = up.pop_uint32();
        Writer w;
        w << (script.answerUid != 0 ? script.answerUid : uid) << appId << script.downlinkSent;
        reply(packet(kDLAvpSendCntRes, w.bytes()));
        return;
    }
    if (f.uri == kULSpeakerSendCnt) {
        mediaSox::Unpack up(f.body.data(), f.body.size());
        const uint32_t uid = up.pop_uint32();
        const uint32_t appId = up.pop_uint32();
        const uint32_t sent = up.pop_uint32();
        Writer w;
        w << uid << appId << sent << static_cast<uint32_t>(uint64_t{sent} * script.uplinkRecvPercent / 100)
          << uint32_t{0};
        reply(packet(kLinkULInfoRes, w.bytes()));
        return;
    }
    if (f.uri == kPkgStatReq) {
        mediaSox::Unpack up(f.body.data(), f.body.size());
        up.pop_uint32();
        const uint32_t uid = up.pop_uint32();
        Writer w;
        w << uint32_t{0} << uid << answer.mpId << answer.bitFlag << answer.upLinkSent << answer.upVoiceSent
          << answer.upLinkRecv << answer.upVoiceRecv << answer.downSent << uint32_t{0} << uint32_t{0};
        reply(packet(kPkgStatRes, w.bytes()));
    } else if (f.uri == kP2pPing && relay) {
        const std::string bytes = packet(kP2pPing, f.body);
        for (uint32_t uid : others) sendTcp(uid, bytes);
    } else if (f.uri == kP2pRtt && relay && pinger != 0 && pinger != from) {
        sendTcp(pinger, packet(kP2pRtt, f.body));
    }
}

bool StatisticsPeer::sendTcp(uint32_t uid, const std::string& bytes) {
    int conn = -1;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_tcpSessions.find(uid);
        if (it == m_tcpSessions.end()) return false;
        conn = it->second.connId;
    }
    m_proxy.server().send(conn, asBytes(bytes));
    return true;
}

std::vector<StatMessageSeen> StatisticsPeer::seen(uint32_t uri) const {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<StatMessageSeen> out;
    for (const auto& s : m_seen)
        if (s.uri == uri) out.push_back(s);
    return out;
}

std::vector<DownLinkStatusSeen> StatisticsPeer::downLinkStatus() const {
    std::vector<DownLinkStatusSeen> out;
    for (const auto& s : seen(kDownLinkStatus)) out.push_back(readDownLinkStatus(s.body));
    return out;
}

std::vector<P2pRttSeen> StatisticsPeer::p2pAnswers() const {
    std::vector<P2pRttSeen> out;
    for (const auto& s : seen(kP2pRtt)) out.push_back(readP2pRtt(s.body));
    return out;
}

bool StatisticsPeer::knows(uint32_t uid) const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_udpSessions.count(uid) != 0 || m_tcpSessions.count(uid) != 0;
}

void StatisticsPeer::setPkgStatAnswer(const PkgStatAnswer& a) {
    std::lock_guard<std::mutex> g(m_mu);
    m_pkgAnswer = a;
}

void StatisticsPeer::setRelayPings(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_relayPings = on;
}

bool StatisticsPeer::pushServerStaticInfo(uint32_t uid, uint32_t linkRecv, uint32_t linkSent, uint32_t audioSent,
                                          uint32_t audioRecv, uint32_t serverSent) {
    Writer w;
    w << uint32_t{0} << linkRecv << linkSent << audioSent << audioRecv << serverSent << uint32_t{0};
    return sendTcp(uid, packet(kServerStatic, w.bytes()));
}

bool StatisticsPeer::pushDownLinkInfoRequest(uint32_t uid, uint32_t downSendNum, uint32_t appid) {
    Writer w;
    w << uid << downSendNum << appid;
    return sendTcp(uid, packet(kDownLinkInfoReq, w.bytes()));
}

bool StatisticsPeer::pushP2pPing(uint32_t toUid, uint32_t speakerUid, uint32_t serial, uint32_t appid,
                                 const std::vector<std::pair<uint64_t, uint32_t>>& hops, uint64_t streamId) {
    Writer w;
    w << uint32_t{0} << speakerUid << serial << appid << uint8_t{1} << static_cast<uint32_t>(hops.size());
    for (const auto& [hop, rtt] : hops) w << hop << rtt;
    w << uint32_t{0} << streamId;  // an empty map, then the stream
    return sendTcp(toUid, packet(kP2pPing, w.bytes()));
}

void StatisticsPeer::setLinkStatScript(const LinkStatScript& s) {
    std::lock_guard<std::mutex> g(m_mu);
    m_linkScript = s;
}

bool StatisticsPeer::pushLinkStatReq(uint32_t uid, uint32_t appId, uint32_t sent) {
    Writer w;
    w << uid << appId << sent;
    return sendTcp(uid, packet(kLinkStatReq, w.bytes()));
}

bool StatisticsPeer::pushSpeakerUplinkCounts(uint32_t toUid, uint32_t publisher, uint32_t appId, uint32_t sent,
                                             uint32_t recv, uint32_t interval, uint64_t streamId,
                                             const std::string& streamKey) {
    Writer w;
    w << publisher << appId << sent << recv << interval << streamId << streamKey;
    return sendTcp(toUid, packet(kULSpeakerSendCntRes, w.bytes()));
}

bool StatisticsPeer::pushDownlinkSentCount(uint32_t toUid, uint32_t uid, uint32_t appId, uint32_t sent) {
    Writer w;
    w << uid << appId << sent;
    return sendTcp(toUid, packet(kDLAvpSendCntRes, w.bytes()));
}

std::vector<LinkDLInfoSeen> StatisticsPeer::downlinkAnswers() const {
    std::vector<LinkDLInfoSeen> out;
    for (const auto& s : seen(kLinkDLInfoRes)) {
        mediaSox::Unpack up(s.body.data(), s.body.size());
        LinkDLInfoSeen a;
        a.uid = up.pop_uint32();
        a.appId = up.pop_uint32();
        a.sent = up.pop_uint32();
        a.recv = up.pop_uint32();
        a.stamp = up.pop_uint32();
        if (!up.hasError()) out.push_back(a);
    }
    return out;
}

std::vector<LinkCountSeen> StatisticsPeer::linkCounts(uint32_t number) const {
    std::vector<LinkCountSeen> out;
    for (const auto& s : seen(MediaProxy::avp(number))) {
        mediaSox::Unpack up(s.body.data(), s.body.size());
        LinkCountSeen c;
        c.uid = up.pop_uint32();
        c.appId = up.pop_uint32();
        c.sent = up.pop_uint32();
        if (!up.hasError()) out.push_back(c);
    }
    return out;
}

}  // namespace orvane::testing::media
