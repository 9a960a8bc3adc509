#pragma once
// The service side of the signalling peer: remote calls routed to handlers by
// server and function name, channel login and logout, broadcast groups,
// unicast pushes with their acknowledgements, kick-off, and the LZ4-compressed
// downlink the client negotiates. Installs itself as the peer's packet
// handler; its codec is the peer's own (PeerCodec), not the client's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/Stall.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace orvane::testing {

constexpr std::uint32_t svcUri(std::uint32_t number) { return (number << 8) | 88; }
constexpr std::uint32_t kUriLoginReq = svcUri(5651);
constexpr std::uint32_t kUriLoginRes = svcUri(5652);
constexpr std::uint32_t kUriLogoutReq = svcUri(5653);
constexpr std::uint32_t kUriLogoutRes = svcUri(5654);
constexpr std::uint32_t kUriForceOut = svcUri(5657);
constexpr std::uint32_t kUriRouteReq = svcUri(5661);
constexpr std::uint32_t kUriRouteRes = svcUri(5662);
constexpr std::uint32_t kUriUnicast = svcUri(5663);
constexpr std::uint32_t kUriUnicastRes = svcUri(5664);
constexpr std::uint32_t kUriSubReq = svcUri(5665);
constexpr std::uint32_t kUriSubRes = svcUri(5666);
constexpr std::uint32_t kUriBroadcast = svcUri(5667);
constexpr std::uint32_t kUriCompressReq = svcUri(5669);
constexpr std::uint32_t kUriCompressRes = svcUri(5670);
constexpr std::uint32_t kUriCompressMsg = svcUri(5671);
constexpr std::uint32_t kUriCompressMsgRes = svcUri(5672);
constexpr std::uint32_t kUriSubV2Req = svcUri(5673);
constexpr std::uint32_t kUriSubV2Res = svcUri(5674);
constexpr std::uint32_t kUriBroadcastV2 = svcUri(5675);

std::uint32_t peerCrc32(std::string_view data);

// The request id at the front of a context field (u32), if there is one.
std::optional<std::uint32_t> contextRequestId(const std::string& sdkContext);

struct RpcCall {
    int session = 0;
    std::string sdkContext;
    std::uint64_t uid = 0;
    std::uint32_t appId = 0, instanceId = 0;
    std::string serverName, functionName, protoType, requestData;
    std::uint32_t echoTag = 0;
    StringMap routeArgs, clientHeaders;
    std::string traceId;
    std::uint32_t reqId() const { return contextRequestId(sdkContext).value_or(0xFFFFFFFFu); }
};

struct RpcAnswer {
    bool answer = true;  // false: never answer this call
    std::uint32_t resCode = 200;
    std::string resMsg = "ok";
    std::string data;
    StringMap serverHeaders;
    std::uint32_t delayMs = 0;  // answer later
    int copies = 1;             // > 1: the same answer again (duplicates)
    bool withCrc = true;        // the u32 after the payload: its CRC-32, or 0
};

struct LoginCall {
    int session = 0;
    std::string sdkContext;
    std::uint64_t uid = 0;
    std::uint32_t appId = 0, instanceId = 0;
    std::uint64_t loginSeq = 0;
    std::string token;
    StringMap clientHeaders;
    std::uint32_t tokenType = 0;
    std::string traceId;
};

struct PushFields {
    std::string serverName = "svc", functionName = "fn", protoType = "protobuf", data;
    std::uint64_t srvId = 1;
    // Unset: the peer numbers the pushes of each server id 1, 2, 3, ... as a
    // server does, so that the client's duplicate check passes each new one.
    std::optional<std::uint64_t> seqId;
    std::string traceId = "push";
    enum class Crc { Right, None, Wrong } crc = Crc::Right;
};

// One subscription request as the peer read it: the groups it asks to join
// and those it asks to leave, (type, id) each.
struct SubscribeCall {
    std::set<std::pair<std::uint64_t, std::uint64_t>> subscribe, unsubscribe;
};

class ServicePeer {
public:
    using RpcHandler = std::function<RpcAnswer(const RpcCall&)>;

    explicit ServicePeer(SignallingPeer& peer);
    ~ServicePeer();

    // Calls with no handler are answered 404.
    void setRpcHandler(const std::string& server, const std::string& function, RpcHandler handler);
    void setSilent(bool silent);  // read every request, answer none
    // Every call to that server (its server name) misbehaves so until Off:
    // Hold withholds the answer; HeadThenHold sends the answer's first bytes
    // and then nothing more on that session (pings included); CloseMidBody
    // sends half the answer and closes the connection; WrongStatus answers
    // the gateway's 500; GarbageBody answers 200 with data that is no
    // message of the call's. Handlers still run (what they record is kept).
    void setStall(const std::string& server, Stall mode);
    void setLoginResult(std::uint32_t code);  // default 200
    void setSubscribeResult(std::uint32_t code);
    void setSubscribeDelay(std::uint32_t ms);  // subscription answers come that much later (0: at once)
    void setCompressResult(std::uint32_t code);
    void setCompressDownlink(bool on);  // compress answers and pushes when the client asked for it

    // Pushes to every established session.
    std::size_t unicast(std::uint64_t uid, const PushFields& f);
    std::size_t broadcast(std::uint64_t groupType, std::uint64_t groupId, const PushFields& f);
    // The same broadcast to the sessions signed in as one user alone.
    std::size_t broadcastTo(std::uint64_t uid, std::uint64_t groupType, std::uint64_t groupId, const PushFields& f);
    std::size_t broadcastV2(const std::string& group, const PushFields& f);
    std::size_t kick(std::uint64_t uid, std::uint32_t code, const std::string& desc);
    // A compressed message around a whole inner packet (header included), as the
    // session's stream continues; `data` replaces the compressed block when set.
    std::size_t pushCompressed(const Bytes& innerPacket, bool needAck, std::optional<Bytes> data = std::nullopt);
    // Sends a route response that answers no request (request id absent).
    std::size_t pushRouteResponse(const RpcAnswer& a, const std::string& server, const std::string& function);
    std::size_t sendToAll(std::uint32_t uri, const Bytes& body);

    std::vector<RpcCall> rpcCalls() const;
    std::vector<LoginCall> logins() const;
    std::vector<std::uint64_t> logouts() const;
    // Who is signed in now: each connection still open whose last sign-in
    // was let in and not signed out of since, with its uid.
    std::map<int, std::uint64_t> signedIn() const;
    std::set<std::pair<std::uint64_t, std::uint64_t>> groups() const;  // (type, id) subscribed now
    std::set<std::string> groupsV2() const;
    std::vector<std::uint8_t> compressRequests() const;  // modes asked, in order
    std::size_t unicastAcks() const { return unicastAcks_; }
    std::size_t compressAcks() const { return compressAcks_; }
    std::size_t subscribeRequests() const { return subRequests_; }
    std::vector<SubscribeCall> subscribeCalls() const;  // numeric groups, in arrival order

    static Bytes routeResponseBody(const std::string& sdkContext, const RpcAnswer& a, const std::string& server,
                                   const std::string& function);

private:
    struct Encoder;
    void onPacket(ApSession& s, const PeerPacket& p);
    void onRoute(ApSession& s, const PeerPacket& p);
    void sendMaybeCompressed(ApSession& s, std::uint32_t uri, const Bytes& body);
    void putPush(PeerWriter& w, const PushFields& f);
    void later(std::uint32_t delayMs, std::function<void()> fn);
    Bytes compressFor(int session, const Bytes& packet);
    void timerLoop();

    SignallingPeer& peer_;
    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::string>, RpcHandler> handlers_;
    bool silent_ = false;
    std::map<std::string, Stall> stalls_;
    std::uint32_t loginResult_ = 200, subResult_ = 200, compressResult_ = 200, subDelayMs_ = 0;
    bool compressDownlink_ = false;
    std::vector<RpcCall> calls_;
    std::vector<LoginCall> logins_;
    std::vector<std::uint64_t> logouts_;
    std::map<int, std::uint64_t> signedIn_;  // session -> uid
    std::set<std::pair<std::uint64_t, std::uint64_t>> groups_;
    std::set<std::string> groupsV2_;
    std::vector<SubscribeCall> subscribeCalls_;
    std::vector<std::uint8_t> compressRequests_;
    std::map<int, std::unique_ptr<Encoder>> encoders_;
    std::map<std::uint64_t, std::uint64_t> lastSeq_;  // by server id
    // Held from compressing a block until it is sent: blocks continue one
    // stream, so they must reach the client in the order they were made.
    std::mutex sendMu_;
    std::atomic<std::size_t> unicastAcks_{0}, compressAcks_{0}, subRequests_{0};

    std::mutex timerMu_;
    std::condition_variable timerCv_;
    std::multimap<std::uint64_t, std::function<void()>> timers_;
    bool stop_ = false;
    std::thread timerThread_;
};

}  // namespace orvane::testing
