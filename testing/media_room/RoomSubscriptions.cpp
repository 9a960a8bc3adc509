#include "testing/media_room/RoomSubscriptions.h"

#include <set>
#include <span>

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::bot {

namespace {
constexpr std::uint32_t avp(std::uint32_t n) { return n << 8 | 8; }
constexpr std::uint32_t kSubscribe = avp(30005), kSubscribeRes = avp(30006), kStreamStatus = avp(30007);
// Status attributes: the media kind (1 video, 2 audio) and a video stream's
// publisher.
constexpr std::uint16_t kKind = 3, kPublisher = 1;

std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

RoomSubscriptions::RoomSubscriptions(media::MediaProxy& proxy) : m_proxy(proxy) {
    m_hook = m_proxy.addPacketHook(
        [this](const media::Frame& f, bool udp, int connId, const DatagramPeer*) { onPacket(f, udp, connId); });
}

RoomSubscriptions::~RoomSubscriptions() { m_proxy.removePacketHook(m_hook); }

void RoomSubscriptions::setVideoStream(const std::string& key, std::uint64_t streamId, std::uint32_t publisherUid) {
    setStream(key, {streamId, true, publisherUid});
}

void RoomSubscriptions::setAudioStream(const std::string& key, std::uint64_t streamId) {
    setStream(key, {streamId, false, 0});
}

void RoomSubscriptions::setStream(const std::string& key, const Stream& stream) {
    std::map<int, std::string> tell;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto& known = m_streams[key];
        const bool told = known.id == stream.id;
        known = stream;
        if (told) return;
        if (auto it = m_holders.find(key); it != m_holders.end()) tell = it->second;
        if (!tell.empty()) ++m_notices;
    }
    // Who holds the key is told of the stream behind it now: without it his
    // engine drops the new stream's packets as another stream's, or, if he
    // subscribed a name the room listed from its publisher's live request
    // before the publication itself came, never takes its video.
    for (const auto& [connId, named] : tell) m_proxy.server().send(connId, asBytes(notice({{named, stream}})));
}

std::string RoomSubscriptions::notice(const std::map<std::string, Stream>& byKey) {
    std::map<std::string, std::set<std::uint64_t>> ids;
    std::map<std::uint64_t, std::map<std::uint16_t, std::uint32_t>> status;
    for (const auto& [k, s] : byKey) {
        ids[k].insert(s.id);
        if (s.video)
            status[s.id] = {{kKind, 1}, {kPublisher, s.publisher}};
        else
            status[s.id] = {{kKind, 2}};
    }
    media::Writer w;
    w << ids << status;
    return media::packet(kStreamStatus, w.bytes());
}

std::size_t RoomSubscriptions::answered() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_answered;
}

std::size_t RoomSubscriptions::notices() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_notices;
}

void RoomSubscriptions::onPacket(const media::Frame& f, bool udp, int connId) {
    if (f.uri != kSubscribe || udp) return;
    mediaSox::Unpack up(f.body.data(), f.body.size());
    const std::uint32_t uid = up.pop_uint32();
    const std::uint32_t appId = up.pop_uint32();
    up.pop_uint32();
    const std::uint8_t subscribe = up.pop_uint8();
    std::map<std::string, std::map<std::uint32_t, std::uint32_t>> streams, groups;
    up >> streams >> groups;
    if (up.hasError()) return;
    std::set<std::string> keys;
    for (const auto& [k, c] : streams) keys.insert(k);
    for (const auto& [k, c] : groups) keys.insert(k);

    media::Writer res;
    res << uid << subscribe << static_cast<std::uint32_t>(keys.size());
    for (const auto& k : keys) res << k << std::uint16_t{0};
    m_proxy.server().send(connId, asBytes(media::packet(kSubscribeRes, res.bytes())));

    std::map<std::string, Stream> told;
    {
        std::lock_guard<std::mutex> g(m_mu);
        ++m_answered;
        for (const auto& k : keys) {
            // A subscription names a stream by its application and its name.
            const std::string prefix = std::to_string(appId) + "_";
            const std::string key = k.rfind(prefix, 0) == 0 ? k.substr(prefix.size()) : k;
            if (subscribe == 0) {
                if (auto h = m_holders.find(key); h != m_holders.end()) h->second.erase(connId);
                continue;
            }
            m_holders[key][connId] = k;
            const auto it = m_streams.find(key);
            if (it != m_streams.end()) told[k] = it->second;
        }
        if (told.empty()) return;
        ++m_notices;
    }
    m_proxy.server().send(connId, asBytes(notice(told)));
}

}  // namespace orvane::testing::bot
