#include "testing/media_room/MediaRoad.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace orvane::testing::media {

namespace {
bool allDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }
}  // namespace

std::optional<StreamName> parseStreamName(const std::string& key) {
    // A room publication's streams end in two indices after the room
    // ("<app>_a_<uid>_<room>_0_0"); they are no part of the room's name.
    std::string name = key;
    const auto last = name.rfind('_');
    if (last != std::string::npos && last > 0) {
        const auto before = name.rfind('_', last - 1);
        if (before != std::string::npos && allDigits(name.substr(last + 1)) &&
            allDigits(name.substr(before + 1, last - before - 1)) && std::count(name.begin(), name.end(), '_') >= 5)
            name.resize(before);
    }
    const auto a = name.find('_');
    if (a == std::string::npos || a == 0) return std::nullopt;
    const auto k = name.find('_', a + 1);
    const auto r = name.rfind('_');
    if (k == std::string::npos || k == a + 1 || r <= k + 1 || r + 1 >= name.size()) return std::nullopt;
    StreamName n;
    n.appId = name.substr(0, a);
    n.kind = name.substr(a + 1, k - a - 1);
    n.uid = name.substr(k + 1, r - k - 1);
    n.room = name.substr(r + 1);
    if (n.appId.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return n;
}

MediaRoad::MediaRoad() = default;

std::uint32_t MediaRoad::mediaUidOf(const std::string& textUid) {
    // The engine's own: a 31-multiplier hash over the signed bytes.
    std::uint32_t h = 0;
    for (char c : textUid) h = h * 31 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    return h;
}

void MediaRoad::addTextUid(const std::string& textUid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_textUids[mediaUidOf(textUid)] = textUid;
}

MediaRoad::~MediaRoad() { stop(); }

bool MediaRoad::start() {
    if (m_started) return true;
    if (!m_ap.start() || !m_proxy.start()) return false;
    m_ap.setProxyList({m_proxy.entry()});
    m_streams.install(m_ap);
    m_started = true;
    m_stop = false;
    m_thread = std::thread([this] { loop(); });
    return true;
}

void MediaRoad::stop() {
    if (!m_started) return;
    {
        std::lock_guard<std::mutex> g(m_loopMu);
        m_stop = true;
    }
    m_loopCv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_video.stop();
    m_proxy.stop();
    m_ap.stop();
    m_started = false;
}

void MediaRoad::loop() {
    std::unique_lock<std::mutex> l(m_loopMu);
    while (!m_stop) {
        l.unlock();
        wire();
        l.lock();
        // The pace of a service that tells rooms of new streams; a stop ends
        // the wait at once.
        m_loopCv.wait_for(l, std::chrono::milliseconds(100), [this] { return m_stop; });
    }
}

void MediaRoad::join(const std::string& room, std::uint32_t uid) {
    auto& members = m_rooms[room];
    if (!members.insert(uid).second) return;
    for (auto other : members)
        if (other != uid) {
            m_relay.subscribe(other, uid);
            m_relay.subscribe(uid, other);
        }
}

bool MediaRoad::wire() {
    const auto all = m_uplink.publishes(MediaProxy::avp(30009));
    const auto logins = m_proxy.logins();
    std::lock_guard<std::mutex> g(m_mu);
    // A member who only watches (microphone and camera off) is in the room
    // by his login at the proxy.
    for (std::size_t i = m_loginsSeen; i < logins.size(); ++i)
        if (!logins[i].channelName.empty() && m_textUids.count(logins[i].uid)) join(logins[i].channelName, logins[i].uid);
    m_loginsSeen = logins.size();
    if (all.size() <= m_seen) return false;
    std::map<std::string, std::uint32_t> changed;  // room -> its newest publisher
    for (std::size_t i = m_seen; i < all.size(); ++i) {
        const PublishSeen& p = all[i];
        const auto name = parseStreamName(p.streamKey);
        const auto text = m_textUids.find(p.uid);
        if (!name || text == m_textUids.end()) continue;
        LiveVgStream s;
        s.uid = p.uid;
        s.mediaType = name->video() ? 1 : 2;
        m_streams.setTextUid(p.uid, text->second);
        m_streams.setStream(name->room, p.streamKey, s);
        if (name->video())
            m_subscriptions.setVideoStream(p.streamKey, p.streamId, p.uid);
        else
            m_subscriptions.setAudioStream(p.streamKey, p.streamId);
        join(name->room, p.uid);
        if (name->appId.size() <= 10) m_appIds[name->room] = std::uint32_t(std::strtoull(name->appId.c_str(), nullptr, 10));
        changed[name->room] = p.uid;
    }
    m_seen = all.size();
    // Every client of the access point hears the list; each finds itself in
    // it by the text uid.
    for (const auto& [room, uid] : changed) m_streams.push(m_ap, room, m_appIds[room], uid);
    return !changed.empty();
}

std::set<std::uint32_t> MediaRoad::members(const std::string& room) const {
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_rooms.find(room);
    return it == m_rooms.end() ? std::set<std::uint32_t>{} : it->second;
}

std::set<std::string> MediaRoad::roomsOf(std::uint32_t uid) const {
    std::lock_guard<std::mutex> g(m_mu);
    std::set<std::string> rooms;
    for (const auto& [room, members] : m_rooms)
        if (members.count(uid)) rooms.insert(room);
    return rooms;
}

}  // namespace orvane::testing::media
