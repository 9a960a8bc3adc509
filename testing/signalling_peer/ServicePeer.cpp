#include "testing/signalling_peer/ServicePeer.h"

#include <lz4.h>

#include <chrono>
#include <cstring>

namespace orvane::testing {

namespace {

std::uint64_t nowMs() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::uint32_t peerCrc32(std::string_view data) {
    if (data.empty()) return 0;
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

std::optional<std::uint32_t> contextRequestId(const std::string& sdkContext) {
    PeerReader r(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sdkContext.data()), sdkContext.size()));
    std::uint32_t id = r.u32();
    r.str16();
    if (!r.ok()) return std::nullopt;
    return id;
}

// One LZ4 stream per session, blocks laid out in a ring the way the client
// decodes them.
struct ServicePeer::Encoder {
    static constexpr int kBlock = 65536;
    static constexpr int kRing = 5 * kBlock;
    LZ4_stream_t* stream = LZ4_createStream();
    std::vector<char> ring = std::vector<char>(kRing);
    int pos = 0;
    ~Encoder() { LZ4_freeStream(stream); }
    void restart() { LZ4_resetStream_fast(stream); }
    Bytes compress(const Bytes& packet) {
        if (packet.size() > std::size_t(kBlock)) return {};
        int n = int(packet.size());
        std::memcpy(ring.data() + pos, packet.data(), packet.size());
        Bytes out(std::size_t(LZ4_compressBound(n)));
        int c = LZ4_compress_fast_continue(stream, ring.data() + pos, reinterpret_cast<char*>(out.data()), n,
                                           int(out.size()), 1);
        out.resize(c > 0 ? std::size_t(c) : 0);
        pos = (pos + n <= 262143) ? pos + n : 0;
        return out;
    }
};

ServicePeer::ServicePeer(SignallingPeer& peer) : peer_(peer) {
    timerThread_ = std::thread([this] { timerLoop(); });
    peer_.setPacketHandler([this](ApSession& s, const PeerPacket& p) { onPacket(s, p); });
}

ServicePeer::~ServicePeer() {
    peer_.setPacketHandler(nullptr);
    {
        std::lock_guard<std::mutex> g(timerMu_);
        stop_ = true;
    }
    timerCv_.notify_all();
    timerThread_.join();
}

void ServicePeer::timerLoop() {
    std::unique_lock<std::mutex> lk(timerMu_);
    while (!stop_) {
        if (timers_.empty()) {
            timerCv_.wait(lk);
            continue;
        }
        auto first = timers_.begin();
        std::uint64_t now = nowMs();
        if (first->first > now) {
            timerCv_.wait_for(lk, std::chrono::milliseconds(first->first - now));
            continue;
        }
        auto fn = std::move(first->second);
        timers_.erase(first);
        lk.unlock();
        fn();
        lk.lock();
    }
}

void ServicePeer::later(std::uint32_t delayMs, std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(timerMu_);
        timers_.emplace(nowMs() + delayMs, std::move(fn));
    }
    timerCv_.notify_all();
}

void ServicePeer::setRpcHandler(const std::string& server, const std::string& function, RpcHandler handler) {
    std::lock_guard<std::mutex> g(mu_);
    handlers_[{server, function}] = std::move(handler);
}
void ServicePeer::setSilent(bool silent) {
    std::lock_guard<std::mutex> g(mu_);
    silent_ = silent;
}
void ServicePeer::setStall(const std::string& server, Stall mode) {
    std::lock_guard<std::mutex> g(mu_);
    if (mode == Stall::Off)
        stalls_.erase(server);
    else
        stalls_[server] = mode;
}

void ServicePeer::setLoginResult(std::uint32_t code) {
    std::lock_guard<std::mutex> g(mu_);
    loginResult_ = code;
}
void ServicePeer::setSubscribeResult(std::uint32_t code) {
    std::lock_guard<std::mutex> g(mu_);
    subResult_ = code;
}
void ServicePeer::setSubscribeDelay(std::uint32_t ms) {
    std::lock_guard<std::mutex> g(mu_);
    subDelayMs_ = ms;
}
void ServicePeer::setCompressResult(std::uint32_t code) {
    std::lock_guard<std::mutex> g(mu_);
    compressResult_ = code;
}
void ServicePeer::setCompressDownlink(bool on) {
    std::lock_guard<std::mutex> g(mu_);
    compressDownlink_ = on;
}

Bytes ServicePeer::compressFor(int session, const Bytes& packet) {
    auto& e = encoders_[session];
    if (!e) e = std::make_unique<Encoder>();
    return e->compress(packet);
}

void ServicePeer::sendMaybeCompressed(ApSession& s, std::uint32_t uri, const Bytes& body) {
    std::lock_guard<std::mutex> sending(sendMu_);
    Bytes block;
    {
        std::lock_guard<std::mutex> g(mu_);
        auto it = encoders_.find(s.id());
        bool on = compressDownlink_ && it != encoders_.end() && it->second;
        if (on) block = compressFor(s.id(), framePacket(uri, body));
    }
    if (block.empty()) {
        s.send(uri, body);
        return;
    }
    PeerWriter w;
    w.str16(std::string_view()).u32(uri).str32(block).u8(1);
    s.send(kUriCompressMsg, w.bytes());
}

Bytes ServicePeer::routeResponseBody(const std::string& sdkContext, const RpcAnswer& a, const std::string& server,
                                     const std::string& function) {
    PeerWriter w;
    w.str16(sdkContext).u32(a.resCode).str16(a.resMsg).str16(server).str16(function).str16("protobuf").str32(a.data);
    w.u32(a.withCrc ? peerCrc32(a.data) : 0).map(a.serverHeaders).str16(std::string_view("srv-trace"));
    return w.take();
}

void ServicePeer::onRoute(ApSession& s, const PeerPacket& p) {
    PeerReader r(p.body);
    RpcCall c;
    c.session = s.id();
    c.sdkContext = r.str16();
    c.uid = r.u64();
    c.appId = r.u32();
    c.instanceId = r.u32();
    c.serverName = r.str16();
    c.functionName = r.str16();
    c.protoType = r.str16();
    c.requestData = r.str32();
    c.echoTag = r.u32();
    c.routeArgs = r.map();
    c.clientHeaders = r.map();
    c.traceId = r.str16();
    if (!r.ok()) return;
    RpcHandler h;
    bool silent;
    Stall stall = Stall::Off;
    {
        std::lock_guard<std::mutex> g(mu_);
        calls_.push_back(c);
        auto it = handlers_.find({c.serverName, c.functionName});
        if (it != handlers_.end()) h = it->second;
        silent = silent_;
        if (auto st = stalls_.find(c.serverName); st != stalls_.end()) stall = st->second;
    }
    if (silent) return;
    RpcAnswer a;
    if (h) {
        a = h(c);
    } else {
        a.resCode = 404;
        a.resMsg = "no such service";
    }
    switch (stall) {
        case Stall::Off:
            break;
        case Stall::Hold:
            return;
        case Stall::HeadThenHold:
        case Stall::CloseMidBody: {
            a.resCode = 200;
            a.resMsg = "ok";
            const Bytes packet =
                framePacket(kUriRouteRes, routeResponseBody(c.sdkContext, a, c.serverName, c.functionName));
            if (stall == Stall::HeadThenHold) {
                // The packet's length and URI, and the first bytes of the body.
                s.sendPartThenHold(packet, 16);
            } else {
                Bytes half(packet.begin(), packet.begin() + std::ptrdiff_t(packet.size() / 2));
                s.sendRaw(half);
                s.close();
            }
            return;
        }
        case Stall::WrongStatus:
            a = RpcAnswer{};
            a.resCode = 500;
            a.resMsg = "internal error";
            break;
        case Stall::GarbageBody:
            a.answer = true;
            a.resCode = 200;
            a.resMsg = "ok";
            // Not a message of any call: a field of wire type 7, which no
            // protocol-buffers reader accepts, then bytes of no shape.
            a.data = std::string("\x0f\xff\xff\xff\x07garbage\x00\x01", 14);
            a.delayMs = 0;
            a.copies = 1;
            break;
    }
    if (!a.answer) return;
    Bytes body = routeResponseBody(c.sdkContext, a, c.serverName, c.functionName);
    int sid = s.id();
    auto sendIt = [this, sid, body, copies = a.copies] {
        for (auto& sess : peer_.sessions())
            if (sess->id() == sid)
                for (int i = 0; i < copies; ++i) sendMaybeCompressed(*sess, kUriRouteRes, body);
    };
    if (a.delayMs)
        later(a.delayMs, sendIt);
    else
        for (int i = 0; i < a.copies; ++i) sendMaybeCompressed(s, kUriRouteRes, body);
}

void ServicePeer::onPacket(ApSession& s, const PeerPacket& p) {
    bool silent;
    {
        std::lock_guard<std::mutex> g(mu_);
        silent = silent_;
    }
    PeerReader r(p.body);
    switch (p.uri) {
        case kUriRouteReq:
            onRoute(s, p);
            return;
        case kUriLoginReq: {
            LoginCall c;
            c.session = s.id();
            c.sdkContext = r.str16();
            c.uid = r.u64();
            c.appId = r.u32();
            c.instanceId = r.u32();
            c.loginSeq = r.u64();
            r.str16();
            r.str16();
            c.token = r.str16();
            c.clientHeaders = r.map();
            c.tokenType = r.u32();
            c.traceId = r.str16();
            if (!r.ok()) return;
            std::uint32_t code;
            {
                std::lock_guard<std::mutex> g(mu_);
                logins_.push_back(c);
                code = loginResult_;
                if (code == 200)
                    signedIn_[c.session] = c.uid;
                else
                    signedIn_.erase(c.session);
            }
            if (silent) return;
            PeerWriter w;
            w.str16(c.sdkContext)
                .u32(code)
                .str16(std::string_view(code == 200 ? "ok" : "denied"))
                .map({})
                .str16(c.traceId);
            sendMaybeCompressed(s, kUriLoginRes, w.bytes());
            return;
        }
        case kUriLogoutReq: {
            std::string ctx = r.str16();
            std::uint64_t uid = r.u64();
            r.u32();
            r.u32();
            std::string trace = r.str16();
            if (!r.ok()) return;
            {
                std::lock_guard<std::mutex> g(mu_);
                logouts_.push_back(uid);
                signedIn_.erase(s.id());
            }
            if (silent) return;
            PeerWriter w;
            w.str16(ctx).u32(200).str16(std::string_view("ok")).str16(trace);
            sendMaybeCompressed(s, kUriLogoutRes, w.bytes());
            return;
        }
        case kUriSubReq:
        case kUriSubV2Req: {
            bool v2 = p.uri == kUriSubV2Req;
            std::string ctx = r.str16();
            r.u32();
            std::set<std::pair<std::uint64_t, std::uint64_t>> sub, unsub;
            std::set<std::string> subS, unsubS;
            for (int part = 0; part < 2; ++part) {
                std::uint32_t n = r.u32();
                for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
                    if (v2) {
                        (part == 0 ? subS : unsubS).insert(r.str16());
                    } else {
                        std::uint64_t t = r.u64(), id = r.u64();
                        (part == 0 ? sub : unsub).insert({t, id});
                    }
                }
            }
            std::string trace = r.remaining() ? r.str16() : std::string();
            if (!r.ok()) return;
            ++subRequests_;
            std::uint32_t code, delayMs;
            {
                std::lock_guard<std::mutex> g(mu_);
                code = subResult_;
                delayMs = subDelayMs_;
                if (!v2) subscribeCalls_.push_back(SubscribeCall{sub, unsub});
                if (code == 200) {
                    for (auto& x : sub) groups_.insert(x);
                    for (auto& x : unsub) groups_.erase(x);
                    for (auto& x : subS) groupsV2_.insert(x);
                    for (auto& x : unsubS) groupsV2_.erase(x);
                }
            }
            if (silent) return;
            PeerWriter w;
            w.str16(ctx).u32(code).str16(std::string_view("sub")).str16(trace);
            const std::uint32_t uri = v2 ? kUriSubV2Res : kUriSubRes;
            if (delayMs) {
                later(delayMs, [this, sid = s.id(), uri, body = w.bytes()] {
                    for (auto& sess : peer_.sessions())
                        if (sess->id() == sid) sendMaybeCompressed(*sess, uri, body);
                });
                return;
            }
            sendMaybeCompressed(s, uri, w.bytes());
            return;
        }
        case kUriCompressReq: {
            std::string ctx = r.str16();
            std::uint8_t mode = r.u8();
            r.map();
            std::string trace = r.str16();
            if (!r.ok()) return;
            std::uint32_t code;
            {
                std::lock_guard<std::mutex> g(mu_);
                compressRequests_.push_back(mode);
                code = compressResult_;
                if (code == 200) {
                    if (mode == 1 && !encoders_[s.id()]) encoders_[s.id()] = std::make_unique<Encoder>();
                    if (mode == 2 && encoders_[s.id()]) encoders_[s.id()]->restart();
                    if (mode == 3) encoders_.erase(s.id());
                }
            }
            if (silent) return;
            PeerWriter w;
            w.str16(ctx).u32(code).str16(std::string_view("zip")).str16(trace);
            s.send(kUriCompressRes, w.bytes());
            return;
        }
        case kUriUnicastRes:
            ++unicastAcks_;
            return;
        case kUriCompressMsgRes:
            ++compressAcks_;
            return;
        default:
            return;
    }
}

std::size_t ServicePeer::sendToAll(std::uint32_t uri, const Bytes& body) {
    std::size_t n = 0;
    for (auto& s : peer_.sessions()) {
        sendMaybeCompressed(*s, uri, body);
        ++n;
    }
    return n;
}

void ServicePeer::putPush(PeerWriter& w, const PushFields& f) {
    std::uint32_t crc = 0;
    if (f.crc == PushFields::Crc::Right) crc = peerCrc32(f.data);
    if (f.crc == PushFields::Crc::Wrong) crc = peerCrc32(f.data + "x") ^ 1u;
    std::uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> g(mu_);
        seq = f.seqId ? *f.seqId : ++lastSeq_[f.srvId];
    }
    w.str16(f.serverName).str16(f.functionName).str16(f.protoType).str32(f.data).u32(crc).u64(f.srvId).u64(seq);
    w.str16(f.traceId);
}

std::size_t ServicePeer::unicast(std::uint64_t uid, const PushFields& f) {
    PeerWriter w;
    w.str16(std::string_view("uc-ctx")).u64(uid).u32(0).u32(0);
    putPush(w, f);
    return sendToAll(kUriUnicast, w.bytes());
}

std::size_t ServicePeer::broadcast(std::uint64_t groupType, std::uint64_t groupId, const PushFields& f) {
    PeerWriter w;
    w.u32(0).u64(groupType).u64(groupId);
    putPush(w, f);
    return sendToAll(kUriBroadcast, w.bytes());
}

std::size_t ServicePeer::broadcastTo(std::uint64_t uid, std::uint64_t groupType, std::uint64_t groupId,
                                     const PushFields& f) {
    PeerWriter w;
    w.u32(0).u64(groupType).u64(groupId);
    putPush(w, f);
    std::size_t n = 0;
    for (const auto& [session, who] : signedIn()) {
        if (who != uid) continue;
        for (auto& s : peer_.sessions())
            if (s->id() == session) {
                sendMaybeCompressed(*s, kUriBroadcast, w.bytes());
                ++n;
            }
    }
    return n;
}

std::size_t ServicePeer::broadcastV2(const std::string& group, const PushFields& f) {
    PeerWriter w;
    w.u32(0).str16(group);
    putPush(w, f);
    return sendToAll(kUriBroadcastV2, w.bytes());
}

std::size_t ServicePeer::kick(std::uint64_t uid, std::uint32_t code, const std::string& desc) {
    PeerWriter w;
    w.u64(uid).u32(0).u32(0).u32(code).str16(desc);
    return sendToAll(kUriForceOut, w.bytes());
}

std::size_t ServicePeer::pushRouteResponse(const RpcAnswer& a, const std::string& server, const std::string& function) {
    return sendToAll(kUriRouteRes, routeResponseBody(std::string(), a, server, function));
}

std::size_t ServicePeer::pushCompressed(const Bytes& innerPacket, bool needAck, std::optional<Bytes> data) {
    std::size_t n = 0;
    for (auto& s : peer_.sessions()) {
        std::lock_guard<std::mutex> sending(sendMu_);
        Bytes block;
        {
            std::lock_guard<std::mutex> g(mu_);
            block = data ? *data : compressFor(s->id(), innerPacket);
        }
        std::uint32_t innerUri = innerPacket.size() >= 8
                                     ? std::uint32_t(innerPacket[4]) | std::uint32_t(innerPacket[5]) << 8 |
                                           std::uint32_t(innerPacket[6]) << 16 | std::uint32_t(innerPacket[7]) << 24
                                     : 0;
        PeerWriter w;
        w.str16(std::string_view("zip-ctx")).u32(innerUri).str32(block).u8(needAck ? 1 : 0);
        if (s->send(kUriCompressMsg, w.bytes())) ++n;
    }
    return n;
}

std::vector<RpcCall> ServicePeer::rpcCalls() const {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
}
std::vector<LoginCall> ServicePeer::logins() const {
    std::lock_guard<std::mutex> g(mu_);
    return logins_;
}
std::vector<std::uint64_t> ServicePeer::logouts() const {
    std::lock_guard<std::mutex> g(mu_);
    return logouts_;
}
std::map<int, std::uint64_t> ServicePeer::signedIn() const {
    std::map<int, std::uint64_t> out;
    const auto open = peer_.sessions();
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& s : open)
        if (const auto it = signedIn_.find(s->id()); it != signedIn_.end()) out.insert(*it);
    return out;
}
std::set<std::pair<std::uint64_t, std::uint64_t>> ServicePeer::groups() const {
    std::lock_guard<std::mutex> g(mu_);
    return groups_;
}
std::vector<SubscribeCall> ServicePeer::subscribeCalls() const {
    std::lock_guard<std::mutex> g(mu_);
    return subscribeCalls_;
}
std::set<std::string> ServicePeer::groupsV2() const {
    std::lock_guard<std::mutex> g(mu_);
    return groupsV2_;
}
std::vector<std::uint8_t> ServicePeer::compressRequests() const {
    std::lock_guard<std::mutex> g(mu_);
    return compressRequests_;
}

}  // namespace orvane::testing
