#pragma once
// The statistics side of the test proxy: records the client's audio
// statistics messages (downlink status, 60-second summary, packet counts,
// P2P ping answers, answers to the server's counts) with their arrival
// time and channel, answers the packet-count request with scripted
// figures, pushes the server's statistics requests to a session, and relays
// the audio P2P ping between sessions. Sessions are learnt from proxy
// logins, as the relay does. The video side: the link-statistics exchange
// (the client's counts recorded, its downlink-count request and uplink
// notice answered with scripted counts, the proxy's own counts pushed on
// demand) and the video quality reports.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

struct StatMessageSeen {
    uint32_t uri = 0;
    bool udp = false;
    uint32_t fromUid = 0;  // the session it came over, 0 when unknown
    std::chrono::steady_clock::time_point at;
    std::string body;
};

// 30120, read with the peer's own code.
struct DownLinkStatusSeen {
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t rtt = 0;
    uint32_t downlinkLoss = 0;
};

// 30071.
struct P2pRttSeen {
    uint32_t appid = 0;
    uint32_t uid = 0;
    std::vector<std::pair<uint64_t, uint32_t>> hops;
};

// 30079's scripted answer (30080).
struct PkgStatAnswer {
    uint64_t mpId = 0;
    uint32_t bitFlag = 0;
    uint32_t upLinkSent = 0;
    uint32_t upVoiceSent = 0;
    uint32_t upLinkRecv = 0;
    uint32_t upVoiceRecv = 0;
    uint32_t downSent = 0;
};

// The proxy's side of the link-statistics exchange.
struct LinkStatScript {
    uint32_t downlinkSent = 0;         // 30017: cumulative packets sent to the client
    uint32_t uplinkRecvPercent = 100;  // 30022: share of the client's notified count received
    uint32_t answerUid = 0;            // 30017 for another uid (0: the asker's own)
};

// 30020, read with the peer's own code.
struct LinkDLInfoSeen {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t sent = 0;
    uint32_t recv = 0;
    uint32_t stamp = 0;
};

// 30021 from the client, or 30018.
struct LinkCountSeen {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t sent = 0;
};

// 30032, read with the peer's own code: the common map and one record per
// stream (two maps and a text); of a stream id given twice the first holds.
// ok is false when the body is cut short or has bytes left over.
struct VideoQualityReportSeen {
    struct Record {
        std::map<uint32_t, uint32_t> first;
        std::map<uint32_t, uint32_t> second;
        std::string text;
    };
    bool ok = false;
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint8_t usingP2p = 0;
    std::map<uint32_t, uint32_t> common;
    std::map<uint64_t, Record> streams;
};

class StatisticsPeer {
public:
    explicit StatisticsPeer(MediaProxy& proxy);
    ~StatisticsPeer();

    std::vector<StatMessageSeen> seen(uint32_t uri) const;
    std::vector<DownLinkStatusSeen> downLinkStatus() const;
    std::vector<P2pRttSeen> p2pAnswers() const;
    bool knows(uint32_t uid) const;

    void setPkgStatAnswer(const PkgStatAnswer& a);
    // Server-side requests to one session over its TCP channel; false when
    // the session is unknown.
    bool pushServerStaticInfo(uint32_t uid, uint32_t linkRecv, uint32_t linkSent, uint32_t audioSent,
                              uint32_t audioRecv, uint32_t serverSent);
    bool pushDownLinkInfoRequest(uint32_t uid, uint32_t downSendNum, uint32_t appid);
    // A P2P ping of another speaker (measure type 1), as the proxy relays it.
    bool pushP2pPing(uint32_t toUid, uint32_t speakerUid, uint32_t serial, uint32_t appid,
                     const std::vector<std::pair<uint64_t, uint32_t>>& hops, uint64_t streamId);
    // Pings go to every other session; answers back to the pinging one.
    void setRelayPings(bool on);

    void setLinkStatScript(const LinkStatScript& s);
    // 30021 to one session over TCP: the proxy's cumulative count of
    // packets sent to it.
    bool pushLinkStatReq(uint32_t uid, uint32_t appId, uint32_t sent);
    // 30019: a publisher's uplink counts relayed to a session.
    bool pushSpeakerUplinkCounts(uint32_t toUid, uint32_t publisher, uint32_t appId, uint32_t sent, uint32_t recv,
                                 uint32_t interval, uint64_t streamId, const std::string& streamKey);
    // 30017 unasked: the proxy's cumulative count under a uid and appId
    // (another client's are ignored by the client).
    bool pushDownlinkSentCount(uint32_t toUid, uint32_t uid, uint32_t appId, uint32_t sent);
    std::vector<LinkDLInfoSeen> downlinkAnswers() const;
    std::vector<LinkCountSeen> linkCounts(uint32_t number) const;

    // Every 30032 so far, in arrival order.
    std::vector<VideoQualityReportSeen> videoQualityReports() const;

    static DownLinkStatusSeen readDownLinkStatus(const std::string& body);
    static VideoQualityReportSeen readVideoQualityReport(const std::string& body);
    static P2pRttSeen readP2pRtt(const std::string& body);

private:
    struct Session {
        bool udp = false;
        int connId = -1;
        DatagramPeer peer{};
    };
    void onPacket(const Frame& f, bool udp, int connId, const DatagramPeer* peer);
    bool sendTcp(uint32_t uid, const std::string& bytes);
    uint32_t sessionOf(bool udp, int connId, const DatagramPeer* peer) const;

    MediaProxy& m_proxy;
    MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<uint32_t, Session> m_udpSessions;
    std::map<uint32_t, Session> m_tcpSessions;
    std::vector<StatMessageSeen> m_seen;
    PkgStatAnswer m_pkgAnswer;
    LinkStatScript m_linkScript;
    bool m_relayPings = false;
    uint32_t m_lastPinger = 0;
};

}  // namespace orvane::testing::media
