#pragma once
// The media access point for tests: TCP on loopback, login, ping, route
// data handed by service type to stand-ins for the proxy directory, the
// string-uid service and the subscribe manager, and pushes (broadcast,
// service status, compact-header packets). Faults: silence, slow or
// refused login, reject codes, close mid-session.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/LoopbackServer.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

// One route-data request as the access point read it.
struct RouteRequest {
    uint32_t serviceType = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint16_t flags = 0;
    uint32_t payloadUri = 0;
    std::string payload;  // the inner packet
    std::string hashKey;
    uint64_t serviceId = 0;
    uint64_t allocId = 0;
    int connection = -1;  // the client connection it came on
};

struct ApLoginSeen {
    uint32_t appId = 0;
    uint32_t uid = 0;
    std::string transVersion;
    uint32_t clientType = 0;
    std::string cookie;
};

class MediaAccessPoint {
public:
    // An answer of a stand-in: the inner packet to send back in route data
    // (empty: no answer).
    using Service = std::function<std::string(const RouteRequest&)>;

    static constexpr uint32_t kService = 77;
    static constexpr uint32_t kRouteData = 1 << 8 | kService;
    static constexpr uint32_t kRouteDataRes = 2 << 8 | kService;
    static constexpr uint32_t kLogin = 3 << 8 | kService;
    static constexpr uint32_t kLoginRes = 4 << 8 | kService;
    static constexpr uint32_t kPing = 5 << 8 | kService;
    static constexpr uint32_t kPingRes = 6 << 8 | kService;
    static constexpr uint32_t kBroadcast = 11 << 8 | kService;
    static constexpr uint32_t kServiceStatus = 12 << 8 | kService;

    MediaAccessPoint();
    ~MediaAccessPoint();
    bool start();
    void stop();
    uint16_t port() const { return m_server.tcpPort(); }
    LoopbackServer& server() { return m_server; }

    // Behaviour, changeable while running.
    void setLoginResult(uint32_t result) { m_loginResult = result; }
    void setWanIp(uint32_t ip) { m_wanIp = ip; }
    void setLoginDelay(Millis d) { m_loginDelayMs = static_cast<int>(d.count()); }
    void setAnswerLogin(bool on) { m_answerLogin = on; }
    void setAnswerPings(bool on) { m_answerPings = on; }
    // While held, login answers are kept back (the client stays logging in)
    // until released; releasing sends them in arrival order and answers
    // later logins at once again.
    void holdLoginAnswers() { m_holdLogin = true; }
    void releaseLoginAnswers();
    size_t heldLoginAnswers() const;
    // Closes every client connection now (close mid-session).
    void closeAll() { m_server.closeAll(); }
    // Installs a stand-in for a service type (replacing the built-in one).
    void setService(uint32_t serviceType, Service s);
    // The same where no stand-in serves the type yet; false when one does.
    bool setServiceUnlessServed(uint32_t serviceType, Service s);

    // Built-in stand-ins: service 1 answers string-uid translations from
    // this table; services 4 and 8 answer subscribe-manager pings.
    void setStrUid(const std::string& strUid, uint32_t uid);
    void setSmPingStatus(uint32_t status) { m_smStatus = status; }
    void setSmAnswer(bool on) { m_smAnswer = on; }
    // Service 1 also answers proxy-list requests with these proxies (one
    // group), echoing the request's sequence.
    void setProxyList(std::vector<ProxyEntry> proxies, uint8_t retryType = 2, uint16_t retryFreq = 0);
    size_t proxyListRequests() const { return m_proxyListRequests.load(); }
    // A whole proxy-list answer packet (also what the proxy directory sends).
    static std::string proxyListPacket(const std::vector<ProxyEntry>& proxies, uint8_t retryType, uint16_t retryFreq,
                                       uint32_t sendTime, uint32_t appid, uint8_t userType, uint32_t clientType,
                                       uint32_t roomId);

    // Pushes to every open connection.
    void pushRouteAnswer(uint32_t serviceType, uint32_t appId, uint32_t uid, const std::string& innerPacket);
    // The same push to these connections only (those still open).
    void pushRouteAnswerTo(const std::vector<int>& connections, uint32_t serviceType, uint32_t appId, uint32_t uid,
                           const std::string& innerPacket);
    void pushBroadcast(uint32_t appId, uint32_t uid, uint32_t payloadUri, const std::string& innerPacket,
                       const std::vector<std::string>& groups);
    void pushServiceStatus(uint32_t serviceType, uint8_t status);
    void pushRaw(const std::string& bytes);

    // What arrived.
    size_t logins() const { return m_logins.load(); }
    size_t pings() const { return m_pings.load(); }
    size_t connections() const { return m_server.connectionsAccepted(); }
    size_t openConnections() const { return m_server.connectionsOpen(); }
    ApLoginSeen lastLogin() const;
    std::vector<RouteRequest> routes() const;
    std::vector<RouteRequest> routesOf(uint32_t serviceType, uint32_t payloadUri) const;
    std::vector<uint32_t> uris() const;

private:
    class Conn;
    friend class Conn;
    void onPacket(StreamConn& conn, const std::string& bytes);
    void onLogin(StreamConn& conn, const Frame& f);
    void onRoute(StreamConn& conn, const Frame& f);
    std::string strUidAnswer(const RouteRequest& r);
    std::string smPingAnswer(const RouteRequest& r);
    std::string proxyListAnswer(const RouteRequest& r);
    void broadcastBytes(const std::string& bytes);

    LoopbackServer m_server;
    std::atomic<uint32_t> m_loginResult{0};
    std::atomic<uint32_t> m_wanIp{0x0100007F};
    std::atomic<int> m_loginDelayMs{0};
    std::atomic<bool> m_answerLogin{true};
    std::atomic<bool> m_answerPings{true};
    std::atomic<bool> m_holdLogin{false};
    std::vector<std::pair<int, std::string>> m_heldLogins;  // connection, answer packet
    std::atomic<uint32_t> m_smStatus{0};
    std::atomic<bool> m_smAnswer{true};
    std::atomic<size_t> m_logins{0};
    std::atomic<size_t> m_pings{0};
    mutable std::mutex m_mu;
    ApLoginSeen m_lastLogin;
    std::vector<RouteRequest> m_routes;
    std::vector<uint32_t> m_uris;
    std::map<uint32_t, Service> m_services;
    std::map<std::string, uint32_t> m_strUids;
    std::vector<ProxyEntry> m_proxyList;
    uint8_t m_retryType = 2;
    uint16_t m_retryFreq = 0;
    std::atomic<size_t> m_proxyListRequests{0};
};

}  // namespace orvane::testing::media
