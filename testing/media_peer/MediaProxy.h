#pragma once
// The audio/video proxy for tests: one port number for TCP and UDP on
// loopback; login on both channels, UDP test, login-and-subscribe, pings,
// token, leave, and the forced-reconnect push. Faults: reject codes, silent
// login, UDP silence with TCP alive, close mid-session.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/LoopbackServer.h"
#include "testing/media_peer/MediaPeerWire.h"

namespace orvane::testing::media {

// One proxy entry of a proxy list or a forced reconnect.
struct ProxyEntry {
    uint32_t ip = 0;  // network order
    std::vector<uint16_t> tcpPorts;
    std::vector<uint16_t> udpPorts;
    std::map<uint8_t, uint32_t> attrs;
};
// The entry's bytes (u32 ip, u16 vector, u16 vector, map u8 -> u32).
void writeProxyEntry(Writer& w, const ProxyEntry& e);

struct ProxyLoginSeen {
    bool udp = false;
    bool together = false;
    uint8_t commandType = 0;
    uint16_t localPort = 0;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t tcpLoginStamp = 0;
    uint32_t sceneId = 0;
    std::string channelName;
    std::string apToken;
};

class MediaProxy {
public:
    static constexpr uint32_t avp(uint32_t n) { return n << 8 | 8; }
    // A client's login to the proxy (over TCP or UDP, alone or together
    // with its channel), read from its packet; false for any other packet
    // or a login cut short.
    static bool readLogin(const Frame& f, ProxyLoginSeen& seen);

    MediaProxy();
    ~MediaProxy();
    bool start();
    void stop();
    uint16_t port() const { return m_server.tcpPort(); }
    ProxyEntry entry(std::map<uint8_t, uint32_t> attrs = {}) const;

    // Behaviour.
    void setReject(uint8_t reject) { m_reject = reject; }
    void setAnswerLogin(bool on) { m_answerLogin = on; }
    // Nothing goes out over UDP (TCP stays alive).
    void setUdpSilent(bool on) { m_udpSilent = on; }
    // Nothing goes out over TCP (UDP stays alive).
    void setTcpSilent(bool on) { m_tcpSilent = on; }
    void setWanIp(uint32_t ip) { m_wanIp = ip; }
    // Answers to the client's proxy pings go out this many ms late on both
    // channels, so the link measures a round trip of at least that much.
    void setPingDelay(uint32_t ms) { m_pingDelayMs = ms; }
    void closeTcp() { m_server.closeAll(); }
    // The next `count` UDP datagrams of this URI are lost on the way in (the
    // proxy never sees them), or, with `answer`, their answers are lost on
    // the way out: one chosen datagram of a lossy network.
    void loseUdp(uint32_t uri, bool answer, unsigned count = 1);
    void pushForceReconnect(uint32_t seconds, uint8_t status, const std::vector<ProxyEntry>& proxies, uint8_t reason);

    // Every parsed packet is also shown to the hooks (the uplink and relay
    // parts of the peer) before the built-in handling; connId is -1 for UDP.
    using PacketHook = std::function<void(const Frame& f, bool udp, int connId, const DatagramPeer* peer)>;
    using HookId = uint64_t;
    HookId addPacketHook(PacketHook hook);
    // Returns once no call of the hook runs any more: a part that goes away
    // while the client still sends removes its hook first.
    void removePacketHook(HookId id);
    LoopbackServer& server() { return m_server; }
    const LoopbackServer& server() const { return m_server; }

    // What arrived.
    size_t count(uint32_t uri, bool udp) const;
    std::vector<ProxyLoginSeen> logins() const;
    size_t tcpConnections() const { return m_server.connectionsAccepted(); }
    std::string lastToken() const;

private:
    class Conn;
    void onPacket(const std::string& bytes, bool udp, StreamConn* conn, const DatagramPeer* peer);
    void reply(const std::string& bytes, bool udp, StreamConn* conn, const DatagramPeer* peer);
    std::string loginRes(const ProxyLoginSeen& seen, bool together);
    void replyLater(std::string bytes, bool udp, StreamConn* conn, const DatagramPeer* peer, uint32_t ms);
    void runLater();

    LoopbackServer m_server;
    std::atomic<uint8_t> m_reject{0};
    std::atomic<bool> m_answerLogin{true};
    std::atomic<bool> m_udpSilent{false};
    std::atomic<bool> m_tcpSilent{false};
    std::atomic<uint32_t> m_wanIp{0x0100007F};
    mutable std::mutex m_mu;
    std::map<std::pair<uint32_t, bool>, size_t> m_counts;
    std::vector<ProxyLoginSeen> m_logins;
    // Datagrams still to lose by URI: arriving, and answers leaving.
    std::map<uint32_t, unsigned> m_loseIn, m_loseAnswer;
    std::string m_token;
    std::vector<std::pair<HookId, PacketHook>> m_hooks;
    HookId m_nextHookId = 1;
    // Held while hooks run (recursive: a hook may remove itself).
    std::recursive_mutex m_hookCallMu;

    std::atomic<uint32_t> m_pingDelayMs{0};
    // Replies held back over UDP (TCP ones wait in the server's own queue).
    struct Later {
        std::chrono::steady_clock::time_point due;
        sockaddr_in to;
        std::string bytes;
    };
    std::mutex m_laterMu;
    std::condition_variable m_laterCv;
    std::deque<Later> m_later;
    bool m_laterStop = false;
    std::thread m_laterThread;
};

}  // namespace orvane::testing::media
