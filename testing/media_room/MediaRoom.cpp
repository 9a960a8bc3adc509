#include "testing/media_room/MediaRoom.h"

#include <map>
#include <utility>

#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

namespace {
constexpr uint32_t kQueryChannelStreams = 1019u << 8 | 80;
constexpr uint32_t kQueryChannelStreamsRes = 1020u << 8 | 80;
constexpr uint32_t kStringUidExtend = 12;
}  // namespace

void pointLinksAt(uint16_t apPort, const RoomLinks& links) {
    if (links.loopbackHosts) {
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = "127.0.0.1";
        DnsHostSettings::set(hosts);
    }
    ApLinkSettings s;
    s.ports = {apPort};
    s.tickMs = links.tickMs;
    ApLinkSettings::set(s);
    if (links.pingMs != 0) LinkBase::setPingPeriodForTesting(links.pingMs);
}

void resetLinks(const RoomLinks& links) {
    if (links.pingMs != 0) LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
    ApLinkSettings::set(ApLinkSettings());
    if (links.loopbackHosts) DnsHostSettings::set(DnsHostSettings::defaults());
}

std::string channelStreamsAnswer(const std::string& room, const std::vector<RoomStream>& streams, uint32_t appId) {
    Writer w;
    w << room << uint64_t{appId} << uint64_t{1} << uint8_t{0} << uint8_t{0} << uint64_t{0};
    w << static_cast<uint32_t>(streams.size());
    for (const auto& s : streams) {
        w << s.key << s.uid << s.type << s.codeRate;
        // The extension: the string uid, and what was described of the
        // stream under the keys its publisher's description uses.
        std::map<uint32_t, std::string> extend{{kStringUidExtend, s.strUid}};
        const std::pair<uint32_t, uint32_t> described[] = {{8, s.codec},
                                                           {4, s.type == 1 ? s.frameRate : 0},
                                                           {6, s.type == 1 ? s.height : 0},
                                                           {7, s.type == 1 ? s.width : 0}};
        for (const auto& [key, value] : described)
            if (value != 0) extend[key] = std::to_string(value);
        w << static_cast<uint32_t>(extend.size());
        for (const auto& [key, value] : extend) w << key << value;
    }
    w << static_cast<uint32_t>(streams.size());
    for (const auto& s : streams) w << s.uid;
    return packet(kQueryChannelStreamsRes, w.bytes());
}

bool MediaRoom::start(const RoomLinks& links) {
    if (!ap.start() || !proxy.start()) return false;
    ap.setProxyList({proxy.entry()});
    // A test's own live service (the publish gateway) keeps the type.
    ap.setServiceUnlessServed(kLiveVgService, [this](const RouteRequest& r) { return answerQuery(r); });
    m_links = links;
    pointLinksAt(ap.port(), links);
    m_pointed = true;
    return true;
}

void MediaRoom::stop() {
    if (m_pointed) {
        resetLinks(m_links);
        m_pointed = false;
    }
    proxy.stop();
    ap.stop();
}

std::string MediaRoom::answerQuery(const RouteRequest& r) const {
    Frame f;
    if (!parse(r.payload, f) || f.uri != kQueryChannelStreams) return {};
    mediaSox::Unpack up(f.body.data(), f.body.size());
    const std::string room = up.pop_varstr();
    const uint64_t appId = up.pop_uint64();
    if (up.hasError()) return {};
    std::lock_guard<std::mutex> g(m_mu);
    const auto it = m_lists.find(room);
    if (it == m_lists.end()) return {};
    return channelStreamsAnswer(room, it->second, static_cast<uint32_t>(appId));
}

void MediaRoom::setStreams(const std::string& room, const std::vector<RoomStream>& streams) {
    std::lock_guard<std::mutex> g(m_mu);
    m_lists[room] = streams;
}

void MediaRoom::listStreams(const std::string& room, uint32_t toUid, const std::vector<RoomStream>& streams,
                            uint32_t appId) {
    setStreams(room, streams);
    ap.pushRouteAnswer(kLiveVgService, appId, toUid, channelStreamsAnswer(room, streams, appId));
}

}  // namespace orvane::testing::media
