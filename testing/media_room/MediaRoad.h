#pragma once
// The media road of a whole loopback world, for a person's runner: the
// access point with its live service, the audio/video proxy with its uplink
// and relay, and the proxy's answers to subscriptions, wired by themselves
// as a meeting's media service would. Whoever publishes in a media room has
// his streams listed to the clients in that room (each under the text uid
// his stream names carry, so each client learns its own media uid from the
// list; a client is in the room it asked the streams of), and every member of a room receives what every other
// member publishes. A stream its publisher stops leaves the list, and a
// member who leaves the proxy leaves his rooms with all his streams: who
// comes back joins afresh, and nobody is offered what ended before. The road must know the world's users (addTextUid).
// Unlike MediaRoom it leaves this process's link settings
// alone: the clients are other processes, pointed at port() by their own
// settings.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_peer/DetectMachine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/PaDetectService.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/media_room/RoomStreams.h"
#include "testing/media_room/RoomSubscriptions.h"

namespace orvane::testing::media {

// What a publication's stream key tells: "<app>_<a|v|...>_<media uid>_<room>".
// The room lists the stream by its name, the key without the application
// ("a_<uid>_<room>_0_0"): the name its publisher's live request gives it
// too, and the one a receiver subscribes it by (with his application put
// in front again).
struct StreamName {
    std::string appId, kind, uid, room, name;
    bool video() const { return kind != "a"; }
};
std::optional<StreamName> parseStreamName(const std::string& name);

class MediaRoad {
public:
    MediaRoad();
    ~MediaRoad();
    MediaRoad(const MediaRoad&) = delete;
    MediaRoad& operator=(const MediaRoad&) = delete;

    [[nodiscard]] bool start();
    void stop();
    // The audio configuration the road's proxy gives each client at its
    // login over UDP, for the application and scene the login names, as a
    // server does: the double copy allowed (key 9) and, in the block key 8
    // opens, a 20 ms minimum resend interval (10) and the acknowledgement
    // interval it keeps (13), 20 ms, as it acknowledges every packet.
    static std::map<std::uint32_t, std::uint32_t> loginMediaConfig();
    std::uint16_t accessPointPort() const { return m_ap.port(); }
    std::uint16_t proxyPort() const { return m_proxy.port(); }

    // The access point and the proxy (or the proxy alone) go as killed
    // server processes would: their ports close with every connection on
    // them, while the road keeps its rooms and its wiring. startServers
    // brings them back on the same ports (false when a port could not be
    // had again).
    void stopServers(bool accessPointToo = true);
    [[nodiscard]] bool startServers();
    // Logins the access point and the proxy have taken so far, and
    // connections the access point has accepted (the proxy's are by TCP and
    // UDP alike, so its logins tell).
    std::size_t accessPointLogins() const { return m_ap.logins(); }
    std::size_t accessPointConnections() const { return m_ap.connections(); }
    std::size_t proxyLogins() const { return m_proxy.logins().size(); }

    // A user of the world by the text uid his client joins rooms with (his
    // account's number as text). A client's media uid is a hash of it; a
    // publication under a media uid of nobody known is not listed (the
    // client would take a wrong identity from the list).
    void addTextUid(const std::string& textUid);
    static std::uint32_t mediaUidOf(const std::string& textUid);

    // Wires the publications that arrived since the last call: lists them in
    // their rooms, tells subscriptions their ids and lets every member of a
    // room receive the new publisher (and him the others). The road's own
    // thread calls it a few times a second; true when something changed.
    bool wire();

    // A member whose client is gone without a leave (its process ended)
    // leaves his rooms with all his streams, as the proxy lets go of a
    // session that fell silent; wired on the road's next look.
    void dropMember(std::uint32_t mediaUid);

    // Whether a client of this media uid is on the proxy now: the TCP
    // connection of its last login there is still open.
    bool reaches(std::uint32_t mediaUid) const;

    // The members of a media room by the media uid their publications carry.
    std::set<std::uint32_t> members(const std::string& room) const;
    // The rooms a member publishes in.
    std::set<std::string> roomsOf(std::uint32_t uid) const;
    // The streams the room's list offers now, by stream name (each once).
    std::set<std::string> listed(const std::string& room) const;
    // Their types as listed (1 video, 2 audio), by stream name.
    std::map<std::string, std::uint32_t> listedTypes(const std::string& room) const;
    // Media packets the relay forwarded so far, and packets it sent again
    // on a viewer's request.
    std::size_t forwarded() const { return m_relay.forwarded(); }
    std::size_t resent() const { return m_relay.resent(); }
    // Loss on every hop of the road: a seeded share of the datagrams between
    // each client and the proxy is lost, arriving and leaving alike (the
    // publisher's uplink, the relay's packets to each viewer, requests,
    // answers and acknowledgements). 0: none. (With uplink receipts counted,
    // see countUplinkReceipts, the video uplink alone.)
    void setLoss(unsigned percent, std::uint32_t seed = 1);
    unsigned loss() const { return m_loss.load(); }
    // What the proxy receives, for tests that read a client's publications
    // (its packet hooks) and his publish and audio records.
    MediaProxy& proxy() { return m_proxy; }
    const UplinkPeer& uplink() const { return m_uplink; }
    // Publications of a member's audio or video the proxy has seen start and
    // stop so far (a start the client announces again, as on each login at
    // the proxy, counts again).
    std::size_t started(std::uint32_t mediaUid, bool video) const;
    std::size_t stopped(std::uint32_t mediaUid, bool video) const;
    // Subscriptions the proxy has told of a stream in them.
    std::size_t subscriptionNotices() const { return m_subscriptions.notices(); }

    // What a world whose servers switch features on adds to the road (each
    // called before start; without them the road is as above):
    // - a PA service behind the access point with one detect machine on
    //   loopback for each client: the first user-info sync a client routes
    //   to it is answered with a detect list of his machine (one cycle);
    void answerProxyMachineDetection();
    // - a stream index (5) in the proxy's answer to each publication, and
    //   the proxy's uplink receive counts, pushed to a video publisher
    //   every 500 ms: of the packets sent, those that arrived. The road's
    //   loss (setLoss) is then the loss of the publishers' video uplink,
    //   where those counts see it, instead of every hop's.
    void countUplinkReceipts();
    // Once a second, when it changed, a line of what those parts saw: the
    // pings each client's detect machine took and his detect reports (by
    // text uid) with the figures of the last, the parity packets the proxy
    // took.
    void setEvidenceLog(std::function<void(const std::string&)> log);
    std::string evidence() const;

private:
    void loop();
    // Lets a member receive every other member of the room and them him.
    void join(const std::string& room, std::uint32_t uid);
    // Takes a member out of every room with his streams (he left the proxy),
    // but for those his live requests after his leave named.
    void leave(std::uint32_t uid, std::uint64_t liveRequestsBefore, std::set<std::string>& changed);
    // Sends the room's list to its clients.
    void pushList(const std::string& room);
    // Wires the publications and logins up to these counts.
    void wireUpTo(const std::vector<PublishSeen>& starts, std::size_t startsEnd,
                  const std::vector<ProxyLoginSeen>& logins, std::size_t loginsEnd, std::set<std::string>& changed);
    // The parts the servers' settings switch on, on the road's thread.
    void serveSwitchedOnParts();

    MediaAccessPoint m_ap;
    MediaProxy m_proxy;
    RelayPeer m_relay{m_proxy};
    UplinkPeer m_uplink{m_proxy, &m_relay};
    UplinkVideoPeer m_video{m_proxy, &m_relay};
    bot::RoomStreams m_streams;
    bot::RoomSubscriptions m_subscriptions{m_proxy};

    // A member's leave, with how many publications and logins came before it.
    struct Leave {
        std::uint32_t uid = 0;
        std::size_t startsBefore = 0, loginsBefore = 0;
        std::uint64_t liveRequestsBefore = 0;
    };
    MediaProxy::HookId m_hook = 0;
    std::atomic<unsigned> m_loss{0};

    mutable std::mutex m_mu;
    std::size_t m_seen = 0, m_loginsSeen = 0, m_stopsSeen = 0;  // publications, logins and stops wired
    std::vector<Leave> m_leaves;                                // not wired yet
    // The stream id each listed publication was started with, by stream
    // name.
    std::map<std::string, std::uint64_t> m_listedIds;
    // Streams listed since their rooms were last told.
    std::set<std::string> m_untold;
    std::map<std::string, std::set<std::uint32_t>> m_rooms;
    std::map<std::string, std::uint32_t> m_appIds;    // room -> media application id
    std::map<std::string, std::uint32_t> m_newest;    // room -> its newest publisher
    std::map<std::uint32_t, std::string> m_textUids;  // media uid -> text uid

    std::unique_ptr<PaDetectService> m_pa;
    std::map<std::uint32_t, std::unique_ptr<DetectMachine>> m_machines;  // by media uid, under m_mu
    std::size_t m_syncsAnswered = 0;
    bool m_countReceipts = false;
    std::chrono::steady_clock::time_point m_lastEvidence;
    std::function<void(const std::string&)> m_evidenceLog;
    std::string m_evidenceSaid;

    std::mutex m_loopMu;
    std::condition_variable m_loopCv;
    bool m_stop = false, m_started = false;
    std::thread m_thread;
};

}  // namespace orvane::testing::media
