#include "testing/media_room/RoomStreams.h"

#include <cstdlib>
#include <set>

#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::bot {

namespace {
// A stream's type as its publisher's live request describes it (1 video, 2
// audio); one described without it is known by the kind its name starts
// with, as the engine names a room's streams ("v_..." video, "a_..." audio).
std::uint32_t mediaTypeOf(const std::string& name, const std::map<std::uint32_t, std::string>& description) {
    if (const auto t = description.find(2); t != description.end() && (t->second == "1" || t->second == "2"))
        return t->second == "1" ? 1 : 2;
    return name.rfind("v_", 0) == 0 ? 1 : 2;
}

// What the service lists of a stream's picture and coding, from its
// publisher's description: the code rate (under 5) as the stream's code
// rate; the codec (8) for every stream, and a video's frame rate (4),
// height (6) and width (7), under the same keys in the list's extension.
void describe(media::LiveVgStream& s, const std::map<std::uint32_t, std::string>& description) {
    if (const auto rate = description.find(5); rate != description.end())
        s.bitRate = std::uint32_t(std::strtoul(rate->second.c_str(), nullptr, 10));
    for (std::uint32_t key : {8u, 4u, 6u, 7u}) {
        if (key != 8 && s.mediaType != 1) break;
        if (const auto v = description.find(key); v != description.end()) s.props[key] = v->second;
    }
}
}  // namespace

void RoomStreams::install(media::MediaAccessPoint& ap) {
    ap.setService(kLiveVg, [this](const media::RouteRequest& r) { return answer(r); });
}

std::map<std::string, media::LiveVgStream> RoomStreams::anchors(const std::string& room) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_anchors.find(room);
    return it == m_anchors.end() ? std::map<std::string, media::LiveVgStream>{} : it->second;
}

void RoomStreams::setStream(const std::string& room, const std::string& name, const media::LiveVgStream& stream) {
    std::lock_guard<std::mutex> g(m_mu);
    auto& listed = m_anchors[room][name];
    // A publication seen at the proxy says nothing of the picture: what the
    // publisher's live request described of it stays.
    media::LiveVgStream next = stream;
    if (next.bitRate == 0 && next.props.empty() && listed.uid == next.uid && listed.mediaType == next.mediaType) {
        next.bitRate = listed.bitRate;
        next.props = listed.props;
    }
    listed = next;
    m_namedBy[room].erase(name);
}

void RoomStreams::removeStream(const std::string& room, const std::string& name) {
    std::lock_guard<std::mutex> g(m_mu);
    m_anchors[room].erase(name);
    m_namedBy[room].erase(name);
}

std::uint64_t RoomStreams::liveRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_liveRequests;
}

std::vector<std::string> RoomStreams::removeStreamsOf(const std::string& room, std::uint64_t uid,
                                                      std::uint64_t liveRequestsBefore) {
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> removed;
    auto& list = m_anchors[room];
    auto& named = m_namedBy[room];
    for (auto it = list.begin(); it != list.end();) {
        const auto by = named.find(it->first);
        if (it->second.uid != uid || (by != named.end() && by->second > liveRequestsBefore)) {
            ++it;
            continue;
        }
        removed.push_back(it->first);
        if (by != named.end()) named.erase(by);
        it = list.erase(it);
    }
    return removed;
}

void RoomStreams::setTextUid(std::uint64_t uid, std::string text) {
    std::lock_guard<std::mutex> g(m_mu);
    m_textUids[uid] = std::move(text);
}

void RoomStreams::push(media::MediaAccessPoint& ap, const std::string& room, std::uint64_t appId,
                       std::uint32_t uid) const {
    std::vector<int> members;
    {
        std::lock_guard<std::mutex> g(m_mu);
        for (const auto& [connection, in] : m_roomOf)
            if (in == room) members.push_back(connection);
    }
    if (members.empty()) return;
    ap.pushRouteAnswerTo(members, kLiveVg, std::uint32_t(appId), uid, streamsAnswer(room, appId, anchors(room)));
}

std::string RoomStreams::streamsAnswer(const std::string& room, std::uint64_t appId,
                                       const std::map<std::string, media::LiveVgStream>& list) const {
    std::map<std::uint64_t, std::string> texts;
    {
        std::lock_guard<std::mutex> g(m_mu);
        texts = m_textUids;
    }
    media::Writer w;
    w << room << appId << std::uint64_t{1} << std::uint8_t{0} << std::uint8_t{0} << std::uint64_t{0};
    w << static_cast<std::uint32_t>(list.size());
    for (const auto& [name, s] : list) {
        w << name << s.uid << s.mediaType << s.bitRate;
        const auto text = texts.find(s.uid);
        auto extend = s.props;
        extend[12] = text == texts.end() ? std::to_string(s.uid) : text->second;
        w << static_cast<std::uint32_t>(extend.size());
        for (const auto& [key, value] : extend) w << key << value;
    }
    std::set<std::uint64_t> speakers;
    for (const auto& [name, s] : list) speakers.insert(s.uid);
    w << static_cast<std::uint32_t>(speakers.size());
    for (auto uid : speakers) w << uid;
    return media::packet(kQueryStreamsRes, w.bytes());
}

std::string RoomStreams::answer(const media::RouteRequest& r) {
    media::Frame f;
    if (!media::parse(r.payload, f)) return {};
    if (f.uri == kQueryStreams) {
        mediaSox::Unpack up(f.body.data(), f.body.size());
        const std::string room = up.pop_varstr();
        const std::uint64_t appId = up.pop_uint64();
        if (up.hasError()) return {};
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_roomOf[r.connection] = room;
        }
        return streamsAnswer(room, appId, anchors(room));
    }
    media::LiveVgRequest q;
    if (!media::UplinkLiveVgPeer::readRequest(r.payload, q)) return {};
    std::map<std::string, media::LiveVgStream> now;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_roomOf[r.connection] = q.channelId;
        auto& room = m_anchors[q.channelId];
        auto& named = m_namedBy[q.channelId];
        ++m_liveRequests;
        for (const auto& name : q.streams) {
            if (q.start) {
                media::LiveVgStream s;
                s.uid = q.uid;
                const auto description = q.descriptions.find(name);
                const auto& described =
                    description == q.descriptions.end() ? std::map<std::uint32_t, std::string>{} : description->second;
                s.mediaType = mediaTypeOf(name, described);
                describe(s, described);
                room[name] = s;
                named[name] = m_liveRequests;
            } else {
                room.erase(name);
                named.erase(name);
            }
        }
        now = room;
    }
    return q.start ? media::UplinkLiveVgPeer::startAnswer(0, q.channelId, now)
                   : media::UplinkLiveVgPeer::stopAnswer(0, q.channelId);
}

}  // namespace orvane::testing::bot
