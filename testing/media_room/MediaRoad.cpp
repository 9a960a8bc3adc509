#include "testing/media_room/MediaRoad.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace orvane::testing::media {

namespace {
constexpr std::uint32_t kStartPublish = MediaProxy::avp(30009), kStopPublish = MediaProxy::avp(30011);
// A client's leave of the proxy on its TCP channel (its uid and application):
// it closes its whole session, as on leaving the room. A leave of the UDP
// channel alone only drops that path (the client goes on over TCP).
constexpr std::uint32_t kLeaveTcp = MediaProxy::avp(30003);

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
    n.name = key.substr(a + 1);
    if (n.appId.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return n;
}

MediaRoad::MediaRoad() = default;

std::uint32_t MediaRoad::mediaUidOf(const std::string& textUid) {
    // The engine's own: a 31-multiplier hash over the signed bytes.
    std::uint32_t h = 0;
    for (char c : textUid)
        h = h * 31 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    return h;
}

void MediaRoad::addTextUid(const std::string& textUid) {
    std::lock_guard<std::mutex> g(m_mu);
    m_textUids[mediaUidOf(textUid)] = textUid;
    // Known from the start, so that every list names a member's streams by
    // his text uid: a stream his live request put in the list before his
    // publication was wired would carry his media uid as text, and his
    // engine, finding its own number under another member's text, would
    // take it for a duplicate and publish under a new number nobody knows.
    m_streams.setTextUid(mediaUidOf(textUid), textUid);
}

MediaRoad::~MediaRoad() { stop(); }

void MediaRoad::setLoss(unsigned percent, std::uint32_t seed) {
    m_loss = percent;
    // Where the proxy counts the uplink's receipts the loss is the
    // publishers' video uplink, which they count; elsewhere the socket's.
    if (m_countReceipts)
        m_video.setLoss(percent, seed);
    else
        m_proxy.server().setDatagramLoss(percent, seed);
}

std::map<std::uint32_t, std::uint32_t> MediaRoad::loginMediaConfig() { return {{8, 1}, {9, 1}, {10, 20}, {13, 20}}; }

void MediaRoad::answerProxyMachineDetection() {
    if (m_started || m_pa) return;
    m_pa = std::make_unique<PaDetectService>(m_ap);
}

void MediaRoad::countUplinkReceipts() {
    if (!m_started) m_countReceipts = true;
}

void MediaRoad::setEvidenceLog(std::function<void(const std::string&)> log) {
    if (!m_started) m_evidenceLog = std::move(log);
}

bool MediaRoad::start() {
    if (m_started) return true;
    if (!m_ap.start() || !m_proxy.start()) return false;
    // As the operations side does at every proxy login; the client counts
    // it and keeps its own upload resend interval (100 ms at the least,
    // 120 ms for its first ten seconds).
    m_uplink.setMediaConfigAtLogin(loginMediaConfig());
    if (m_countReceipts) {
        m_video.reportUplinkRecvCounts(500);
        // A proxy that takes parity names the publication by an index in
        // its answer; the client's FEC sender has nothing to name its
        // groups by without one.
        m_uplink.setPublishAnswer(200, 0, 5);
    }
    m_ap.setProxyList({m_proxy.entry()});
    m_streams.install(m_ap);
    // On the proxy's one thread, after the uplink's own look at the packet:
    // what was published and who logged in before this leave is counted now.
    m_hook = m_proxy.addPacketHook([this](const Frame& f, bool, int, const DatagramPeer*) {
        if (f.uri != kLeaveTcp) return;
        mediaSox::Unpack up(f.body.data(), f.body.size());
        Leave l;
        l.uid = up.pop_uint32();
        if (up.hasError()) return;
        l.startsBefore = m_uplink.publishes(kStartPublish).size();
        l.loginsBefore = m_proxy.logins().size();
        l.liveRequestsBefore = m_streams.liveRequests();
        std::lock_guard<std::mutex> g(m_mu);
        m_leaves.push_back(l);
    });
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
    m_proxy.removePacketHook(m_hook);
    m_video.stop();
    m_proxy.stop();
    m_ap.stop();
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_machines.clear();
    }
    m_started = false;
}

void MediaRoad::stopServers(bool accessPointToo) {
    if (!m_started) return;
    m_proxy.stop();
    if (accessPointToo) m_ap.stop();
}

bool MediaRoad::startServers() {
    if (!m_started) return false;
    // A server still running stays as it is (its start does nothing).
    return m_ap.start() && m_proxy.start();
}

void MediaRoad::loop() {
    std::unique_lock<std::mutex> l(m_loopMu);
    while (!m_stop) {
        l.unlock();
        wire();
        serveSwitchedOnParts();
        l.lock();
        // The pace of a service that tells rooms of new streams; a stop ends
        // the wait at once.
        m_loopCv.wait_for(l, std::chrono::milliseconds(100), [this] { return m_stop; });
    }
}

void MediaRoad::serveSwitchedOnParts() {
    const auto now = std::chrono::steady_clock::now();
    if (m_pa) {
        // A client's first sync gets a list of one machine of his own, with
        // flag 2: one detection cycle for each client. A machine's answers
        // count every ping it ever took, so neither another client's
        // numbered pings nor his own of an earlier list may reach the
        // machine he probes.
        const auto syncs = m_pa->syncs();
        for (; m_syncsAnswered < syncs.size(); ++m_syncsAnswered) {
            const auto& sync = syncs[m_syncsAnswered];
            std::uint16_t port = 0;
            {
                std::lock_guard<std::mutex> g(m_mu);
                auto& machine = m_machines[sync.uid];
                if (machine) continue;
                machine = std::make_unique<DetectMachine>();
                if (!machine->start()) {
                    m_machines.erase(sync.uid);
                    continue;
                }
                port = machine->port();
            }
            PaDetectService::Machine m;
            m.ip = htonl(INADDR_LOOPBACK);
            m.lowId = 1;
            m.groupId = 1;
            m.ports = {port};
            m_pa->pushDetectList(sync.appId, sync.uid, std::uint32_t(m_syncsAnswered + 1), 2, {m});
        }
    }
    if (m_evidenceLog && now - m_lastEvidence >= std::chrono::seconds(1)) {
        m_lastEvidence = now;
        std::string said = evidence();
        if (!said.empty() && said != m_evidenceSaid) m_evidenceLog(said);
        m_evidenceSaid = std::move(said);
    }
}

std::string MediaRoad::evidence() const {
    std::string said;
    if (m_pa) {
        said = "detect reports";
        std::map<std::uint32_t, std::pair<std::size_t, PaDetectService::MachineResult>> byUid;
        for (const auto& r : m_pa->reports()) {
            auto& [count, last] = byUid[r.uid];
            ++count;
            if (!r.results.empty()) last = r.results.back();
        }
        if (byUid.empty()) said += " none";
        std::lock_guard<std::mutex> g(m_mu);
        for (const auto& [uid, seen] : byUid) {
            const auto text = m_textUids.find(uid);
            const auto machine = m_machines.find(uid);
            said += " of " + (text != m_textUids.end() ? text->second : std::to_string(uid)) + ": " +
                    std::to_string(seen.first) + " (machine pings " +
                    std::to_string(machine != m_machines.end() ? machine->second->pingCount() : 0) + ", up " +
                    std::to_string(seen.second.upSent) + "/" + std::to_string(seen.second.upRecv) + ", down " +
                    std::to_string(seen.second.downSent) + "/" + std::to_string(seen.second.downRecv) + ")";
        }
    }
    if (m_countReceipts)
        said += (said.empty() ? "" : ", ") + std::string("parity packets ") + std::to_string(m_video.parityPackets());
    return said;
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

void MediaRoad::dropMember(std::uint32_t mediaUid) {
    Leave l;
    l.uid = mediaUid;
    l.startsBefore = m_uplink.publishes(kStartPublish).size();
    l.loginsBefore = m_proxy.logins().size();
    l.liveRequestsBefore = m_streams.liveRequests();
    std::lock_guard<std::mutex> g(m_mu);
    m_leaves.push_back(l);
}

void MediaRoad::leave(std::uint32_t uid, std::uint64_t liveRequestsBefore, std::set<std::string>& changed) {
    for (auto& [room, members] : m_rooms) {
        if (!members.erase(uid)) continue;
        for (auto other : members) {
            m_relay.unsubscribe(other, uid);
            m_relay.unsubscribe(uid, other);
        }
        // A client that comes straight back renews its live request at once,
        // often before the road looks again: those names are his new
        // session's, and taking them out would take his microphone and
        // camera away from the room while he publishes both.
        for (const auto& name : m_streams.removeStreamsOf(room, uid, liveRequestsBefore)) m_listedIds.erase(name);
        changed.insert(room);
    }
}

void MediaRoad::wireUpTo(const std::vector<PublishSeen>& starts, std::size_t startsEnd,
                         const std::vector<ProxyLoginSeen>& logins, std::size_t loginsEnd,
                         std::set<std::string>& changed) {
    // A member who only watches (microphone and camera off) is in the room
    // by his login at the proxy.
    for (; m_loginsSeen < std::min(loginsEnd, logins.size()); ++m_loginsSeen) {
        const auto& l = logins[m_loginsSeen];
        if (!l.channelName.empty() && m_textUids.count(l.uid)) join(l.channelName, l.uid);
    }
    for (; m_seen < std::min(startsEnd, starts.size()); ++m_seen) {
        const PublishSeen& p = starts[m_seen];
        const auto name = parseStreamName(p.streamKey);
        const auto text = m_textUids.find(p.uid);
        if (!name || text == m_textUids.end()) continue;
        // One entry per stream: under the name his live request lists it by
        // as well. Listed twice, a receiver's engine would take each name
        // for a stream of its own, and a name going (his request renewed
        // without it, his leave) for his microphone or camera going while
        // the other still stands.
        LiveVgStream s;
        s.uid = p.uid;
        s.mediaType = name->video() ? 1 : 2;
        m_streams.setTextUid(p.uid, text->second);
        m_streams.setStream(name->room, name->name, s);
        m_listedIds[name->name] = p.streamId;
        // The id a viewer's resend requests name the stream by.
        m_relay.setStream(p.streamId, p.uid, name->video());
        if (name->video())
            m_subscriptions.setVideoStream(name->name, p.streamId, p.uid);
        else
            m_subscriptions.setAudioStream(name->name, p.streamId);
        join(name->room, p.uid);
        if (name->appId.size() <= 10)
            m_appIds[name->room] = std::uint32_t(std::strtoull(name->appId.c_str(), nullptr, 10));
        changed.insert(name->room);
        m_newest[name->room] = p.uid;
        m_untold.insert(name->name);
    }
}

bool MediaRoad::wire() {
    const auto starts = m_uplink.publishes(kStartPublish);
    const auto stops = m_uplink.publishes(kStopPublish);
    const auto logins = m_proxy.logins();
    std::lock_guard<std::mutex> g(m_mu);
    std::set<std::string> changed;
    // In the order they came: what preceded each leave, the leave, the rest.
    // A leave that came after these lists were read waits for the next look
    // (what preceded it is not in them yet), and so does all after it.
    std::size_t done = 0;
    for (; done < m_leaves.size(); ++done) {
        const Leave& l = m_leaves[done];
        if (l.startsBefore > starts.size() || l.loginsBefore > logins.size()) break;
        wireUpTo(starts, l.startsBefore, logins, l.loginsBefore, changed);
        leave(l.uid, l.liveRequestsBefore, changed);
    }
    const bool allLeavesDone = done == m_leaves.size();
    m_leaves.erase(m_leaves.begin(), m_leaves.begin() + std::ptrdiff_t(done));
    if (allLeavesDone) wireUpTo(starts, starts.size(), logins, logins.size(), changed);
    // A stopped stream leaves the list, unless it was started again since
    // (its name then stands for the newer publication). One that started
    // since the room's last list is told first, so that the room hears it
    // end: a member's microphone switched off as he joins was on.
    std::set<std::string> toldEarly;
    for (; m_stopsSeen < stops.size(); ++m_stopsSeen) {
        const PublishSeen& p = stops[m_stopsSeen];
        const auto name = parseStreamName(p.streamKey);
        if (!name) continue;
        const auto id = m_listedIds.find(name->name);
        if (id == m_listedIds.end() || id->second != p.streamId) continue;
        if (m_untold.count(name->name) && toldEarly.insert(name->room).second) pushList(name->room);
        // Also the entry his live request made: a client that stops one
        // medium only renews its request with the other, which takes
        // nothing away.
        m_streams.removeStream(name->room, name->name);
        m_listedIds.erase(id);
        changed.insert(name->room);
    }
    // The room's clients hear the list; each finds itself in it by the text
    // uid.
    for (const auto& room : changed) pushList(room);
    m_untold.clear();
    return !changed.empty();
}

void MediaRoad::pushList(const std::string& room) { m_streams.push(m_ap, room, m_appIds[room], m_newest[room]); }

namespace {
std::size_t countOf(const std::vector<PublishSeen>& seen, std::uint32_t uid, bool video) {
    std::size_t n = 0;
    for (const auto& p : seen) {
        const auto name = parseStreamName(p.streamKey);
        n += p.uid == uid && name && name->video() == video;
    }
    return n;
}
}  // namespace

std::size_t MediaRoad::started(std::uint32_t mediaUid, bool video) const {
    return countOf(m_uplink.publishes(kStartPublish), mediaUid, video);
}

std::size_t MediaRoad::stopped(std::uint32_t mediaUid, bool video) const {
    return countOf(m_uplink.publishes(kStopPublish), mediaUid, video);
}

std::set<std::string> MediaRoad::listed(const std::string& room) const {
    std::set<std::string> names;
    for (const auto& [name, s] : m_streams.anchors(room)) names.insert(name);
    return names;
}

std::map<std::string, std::uint32_t> MediaRoad::listedTypes(const std::string& room) const {
    std::map<std::string, std::uint32_t> types;
    for (const auto& [name, s] : m_streams.anchors(room)) types[name] = s.mediaType;
    return types;
}

bool MediaRoad::reaches(std::uint32_t mediaUid) const {
    const int conn = m_relay.tcpConnectionOf(mediaUid);
    if (conn < 0) return false;
    const auto open = m_proxy.server().connectionIds();
    return std::find(open.begin(), open.end(), conn) != open.end();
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
