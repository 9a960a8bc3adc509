#include "testing/signalling_peer/SignallingPeer.h"

#include <chrono>

#include "testing/signalling_peer/PeerCrypto.h"

namespace orvane::testing {

namespace {

constexpr std::size_t kSessionKeyLength = 16;

// Set on the server's thread while it runs the packet handler.
thread_local bool inHandler = false;

// A packet whose length field (3) no reader can accept.
Bytes corruptPacket() {
    Bytes b{3, 0, 0, 0};
    auto tail = randomBytes(12);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// ---- access-point session ----

class ApHandler : public StreamHandler {
public:
    explicit ApHandler(SignallingPeer* peer) : peer_(peer) {}
    void onOpen(StreamConn& conn) override { session_ = peer_->openSession(conn); }
    void onData(StreamConn& conn, std::span<const std::uint8_t> bytes) override {
        if (!session_) session_ = peer_->openSession(conn);
        session_->onBytes(bytes);
    }
    void onClose(StreamConn& conn) override {
        if (session_) peer_->closeSession(session_->id(), !conn.closedHere());
    }

private:
    SignallingPeer* peer_;
    std::shared_ptr<ApSession> session_;
};

bool ApSession::sendRaw(const Bytes& plain) {
    std::lock_guard<std::mutex> lock(sendMu_);
    if (held_) return false;
    Bytes bytes = plain;
    if (state_ == State::Established) sendCipher_->apply(bytes);
    return conn_.send(bytes);
}

bool ApSession::sendPartThenHold(const Bytes& plain, std::size_t n) {
    std::lock_guard<std::mutex> lock(sendMu_);
    if (held_) return false;
    held_ = true;
    Bytes bytes(plain.begin(), plain.begin() + std::ptrdiff_t(std::min(n, plain.size())));
    if (state_ == State::Established) sendCipher_->apply(bytes);
    return conn_.send(bytes);
}

bool ApSession::send(std::uint32_t uri, const Bytes& body, std::uint16_t result) {
    return sendRaw(framePacket(uri, body, result));
}

void ApSession::onBytes(std::span<const std::uint8_t> bytes) {
    if (state_ == State::Failed) return;
    if (state_ == State::Established) {
        Bytes plain(bytes.begin(), bytes.end());
        recvCipher_->apply(plain);
        cutter_.append(plain);
    } else {
        cutter_.append(bytes);
    }
    for (;;) {
        auto packet = cutter_.next();
        if (!packet) {
            if (cutter_.corrupt()) {
                state_ = State::Failed;
                conn_.close();
            }
            return;
        }
        ++packets_;
        if (state_ == State::AwaitingKey) {
            handleKeyRequest(*packet);
            if (state_ == State::Established && cutter_.buffered() > 0) {
                // Bytes behind the request were sent encrypted.
                Bytes rest = cutter_.takeRest();
                recvCipher_->apply(rest);
                cutter_.append(rest);
            }
        } else if (state_ == State::Established) {
            handlePacket(*packet);
        }
        std::size_t closeAfter = 0;
        if (role_ == Role::AccessPoint) {
            std::lock_guard<std::mutex> lock(peer_->mu_);
            closeAfter = peer_->closeAfter_;
        }
        if (closeAfter != 0 && packets_ >= closeAfter) {
            state_ = State::Failed;
            conn_.close();
            return;
        }
        if (state_ == State::Failed) return;
    }
}

void ApSession::handleKeyRequest(const PeerPacket& packet) {
    auto request = KeyExchangeRequest::decode(packet.uri, packet.body);
    if (!request) {
        // Anything but a key-exchange request first is a protocol violation.
        state_ = State::Failed;
        conn_.close();
        return;
    }
    request_ = *request;
    SignallingPeer::KeyFault fault = SignallingPeer::KeyFault::None;
    SignallingPeer::AnswerForm form = SignallingPeer::AnswerForm::AsAsked;
    Bytes oob;
    bool oobField = true;
    bool garbageAfter = false;
    if (role_ == Role::AccessPoint) {
        std::lock_guard<std::mutex> lock(peer_->mu_);
        peer_->keyRequests_.push_back(*request);
        fault = peer_->keyFault_;
        form = peer_->form_;
        oob = peer_->oob_;
        oobField = peer_->oobField_;
        garbageAfter = peer_->garbageAfter_;
    }
    using KF = SignallingPeer::KeyFault;
    if (fault == KF::NoAnswer) {
        state_ = State::Failed;
        return;
    }
    if (fault == KF::Garbage) {
        conn_.send(corruptPacket());
        state_ = State::Failed;
        return;
    }
    std::size_t keyLength = fault == KF::ShortKey  ? kSessionKeyLength - 1
                            : fault == KF::LongKey ? kSessionKeyLength + 1
                                                   : kSessionKeyLength;
    Bytes key = randomBytes(keyLength);
    auto encrypted = rsaEncryptPkcs1(request->modulus, request->exponent, key);
    if (!encrypted) {
        state_ = State::Failed;
        conn_.close();
        return;
    }
    if (fault == KF::Undecryptable) {
        *encrypted = randomBytes(encrypted->size());
        (*encrypted)[0] = 0;  // below any modulus, so decryption runs and the padding check fails
    }
    KeyExchangeAnswer answer;
    answer.extended = form == SignallingPeer::AnswerForm::Extended ||
                      (form == SignallingPeer::AnswerForm::AsAsked && request->extended);
    answer.encryptedKey = *encrypted;
    answer.oobPacket = oob;
    answer.withOob = oobField;
    std::uint32_t uri = answer.extended ? kUriExchangeKeyExtRes : kUriExchangeKeyRes;
    if (fault == KF::WrongUri) uri = (22u << 8) | 4;
    {
        std::lock_guard<std::mutex> lock(sendMu_);
        conn_.send(framePacket(uri, answer.encode()));
        if (fault != KF::None) {
            state_ = State::Failed;
            return;
        }
        key_ = key;
        sendCipher_ = std::make_unique<Rc4Stream>(key_);
        recvCipher_ = std::make_unique<Rc4Stream>(key_);
        state_ = State::Established;
    }
    ++(role_ == Role::Lookup ? peer_->lookupExchanges_ : peer_->exchanges_);
    if (garbageAfter) sendRaw(corruptPacket());
}

void ApSession::handlePacket(const PeerPacket& packet) {
    if (role_ == Role::Lookup) {
        if (packet.uri != kUriLookup) return;
        auto answer = peer_->answerLookup(packet.body, true);
        if (!answer.empty()) sendRaw(answer);
        return;
    }
    bool answerPings;
    std::uint32_t heartbeat;
    bool pongWithoutProps;
    SignallingPeer::PacketHandler handler;
    {
        std::lock_guard<std::mutex> lock(peer_->mu_);
        peer_->received_.push_back({id_, packet.uri, packet.result, packet.body});
        answerPings = peer_->answerPings_;
        heartbeat = peer_->heartbeatSec_;
        pongWithoutProps = peer_->pongWithoutProps_;
        handler = peer_->handler_;
        if (handler) ++peer_->handlerCalls_;
    }
    // Counted from the copy to the call's end, whichever way it ends.
    struct CallEnd {
        SignallingPeer* peer;
        bool counted;
        ~CallEnd() {
            if (!counted) return;
            {
                std::lock_guard<std::mutex> lock(peer->mu_);
                --peer->handlerCalls_;
            }
            peer->handlerIdle_.notify_all();
        }
    } callEnd{peer_, bool(handler)};
    if (packet.uri == kUriPing) {
        ++peer_->pings_;
        if (answerPings) {
            PingAnswer pong;
            pong.serverTs = nowMs() + static_cast<std::uint64_t>(peer_->serverClockOffsetMs_.load());
            pong.heartbeatSec = heartbeat;
            pong.withProps = !pongWithoutProps;
            send(kUriPong, pong.encode());
            return;
        }
    }
    if (handler) {
        inHandler = true;
        handler(*this, packet);
        inHandler = false;
    }
}

// ---- lookup ----

// A TCP lookup connection: the key exchange, then lookup requests answered
// over RC4. Not one of the peer's access-point sessions.
class LookupStreamHandler : public StreamHandler {
public:
    explicit LookupStreamHandler(SignallingPeer* peer) : peer_(peer) {}
    void onData(StreamConn& conn, std::span<const std::uint8_t> bytes) override {
        if (!session_) session_.reset(new ApSession(peer_, conn, 0, ApSession::Role::Lookup));
        session_->onBytes(bytes);
    }

private:
    SignallingPeer* peer_;
    std::unique_ptr<ApSession> session_;
};

Bytes SignallingPeer::answerLookup(const Bytes& body, bool viaTcp) {
    auto request = LookupRequest::decode(body);
    if (!request) return {};
    request->viaTcp = viaTcp;
    {
        std::lock_guard<std::mutex> lock(mu_);
        lookupRequests_.push_back(*request);
    }
    return framePacket(kUriLookupRes, lookupAnswer().encode());
}

// ---- peer ----

SignallingPeer::SignallingPeer() : SignallingPeer(Options{}) {}
SignallingPeer::SignallingPeer(Options options) : options_(options) {}
SignallingPeer::~SignallingPeer() { stop(); }

bool SignallingPeer::start() {
    if (!loadLegacyCrypto()) return false;
    if (!ap_.empty() || !lookup_.empty()) {
        // Started again after a stop: the same servers on the same ports.
        for (auto& s : ap_)
            if (!s->start()) return false;
        for (auto& s : lookup_)
            if (!s->start()) return false;
        return true;
    }
    // Access points first: the lookup servers read their ports from their own threads.
    for (int i = 0; i < options_.accessPoints + options_.silentAccessPoints; ++i) {
        LoopbackServer::Options o;
        o.name = "access-point";
        auto s = std::make_unique<LoopbackServer>(o);
        s->onStream([this] { return std::make_unique<ApHandler>(this); });
        if (i >= options_.accessPoints) s->setSilent(true);
        if (!s->start()) return false;
        ap_.push_back(std::move(s));
    }
    for (int i = 0; i < options_.lookupServers + options_.silentLookupServers; ++i) {
        LoopbackServer::Options o;
        o.tcp = o.udp = true;
        o.name = "lookup";
        lookup_.push_back(std::make_unique<LoopbackServer>(o));
    }
    for (std::size_t i = 0; i < lookup_.size(); ++i) {
        auto& s = lookup_[i];
        s->onStream([this] { return std::make_unique<LookupStreamHandler>(this); });
        s->onDatagram([this](const DatagramPeer& from, std::span<const std::uint8_t> bytes) {
            if (lookupUdpSilent_) return;
            auto packet = parsePacket(bytes);
            if (!packet || packet->uri != kUriLookup) return;
            auto answer = answerLookup(packet->body, false);
            if (!answer.empty()) from.reply(answer);
        });
        if (static_cast<int>(i) >= options_.lookupServers) s->setSilent(true);
        if (!s->start()) return false;
    }
    return true;
}

void SignallingPeer::stop() {
    for (auto& s : lookup_) s->stop();
    for (auto& s : ap_) s->stop();
    std::lock_guard<std::mutex> lock(mu_);
    sessions_.clear();
}

namespace {
std::vector<std::uint16_t> portsOf(const std::vector<std::unique_ptr<LoopbackServer>>& servers, int from, int to) {
    std::vector<std::uint16_t> ports;
    for (int i = from; i < to && i < static_cast<int>(servers.size()); ++i) ports.push_back(servers[i]->port());
    return ports;
}
}  // namespace

std::vector<std::uint16_t> SignallingPeer::lookupPorts() const { return portsOf(lookup_, 0, options_.lookupServers); }
std::vector<std::uint16_t> SignallingPeer::silentLookupPorts() const {
    return portsOf(lookup_, options_.lookupServers, options_.lookupServers + options_.silentLookupServers);
}
std::vector<std::uint16_t> SignallingPeer::accessPointPorts() const { return portsOf(ap_, 0, options_.accessPoints); }
std::vector<std::uint16_t> SignallingPeer::silentAccessPointPorts() const {
    return portsOf(ap_, options_.accessPoints, options_.accessPoints + options_.silentAccessPoints);
}

void SignallingPeer::setLookupAnswer(LookupAnswer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(answer);
}

void SignallingPeer::resetLookupAnswer() {
    std::lock_guard<std::mutex> lock(mu_);
    answer_.reset();
}

LookupAnswer SignallingPeer::lookupAnswer() const {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (answer_) return *answer_;
    }
    LookupAnswer a;
    AccessPointEntry own;
    own.ip = "127.0.0.1";
    own.ports = accessPointPorts();
    for (auto p : silentAccessPointPorts()) own.ports.push_back(p);
    a.tcpAps.push_back(own);
    return a;
}

void SignallingPeer::setLookupSilent(bool silent) {
    lookupSilent_ = silent;
    if (outage_) return;  // the outage's end applies it
    for (int i = 0; i < options_.lookupServers && i < static_cast<int>(lookup_.size()); ++i)
        lookup_[i]->setSilent(silent);
}

void SignallingPeer::setOutage(bool on) {
    auto silence = [this](bool silent) {
        for (int i = 0; i < options_.accessPoints && i < static_cast<int>(ap_.size()); ++i) ap_[i]->setSilent(silent);
        for (int i = 0; i < options_.lookupServers && i < static_cast<int>(lookup_.size()); ++i)
            lookup_[i]->setSilent(silent || lookupSilent_);
    };
    auto closeAll = [this] {
        for (auto& s : ap_) s->closeAll();
        for (auto& s : lookup_) s->closeAll();
    };
    // Silent before the connections close when it starts, and after they
    // closed when it ends: nothing that reconnects in between is answered
    // and then cut.
    outage_ = on;
    if (on) {
        silence(true);
        closeAll();
    } else {
        closeAll();
        silence(false);
    }
}

void SignallingPeer::setLookupUdpSilent(bool silent) { lookupUdpSilent_ = silent; }

std::vector<LookupRequest> SignallingPeer::lookupRequests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lookupRequests_;
}

std::size_t SignallingPeer::lookupRequestCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lookupRequests_.size();
}

void SignallingPeer::setKeyFault(KeyFault fault) {
    std::lock_guard<std::mutex> lock(mu_);
    keyFault_ = fault;
}
void SignallingPeer::setAnswerForm(AnswerForm form) {
    std::lock_guard<std::mutex> lock(mu_);
    form_ = form;
}
void SignallingPeer::setOobPacket(Bytes packet, bool withField) {
    std::lock_guard<std::mutex> lock(mu_);
    oob_ = std::move(packet);
    oobField_ = withField;
}
void SignallingPeer::setCloseAfterPackets(std::size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    closeAfter_ = n;
}
void SignallingPeer::setGarbageAfterExchange(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    garbageAfter_ = on;
}
void SignallingPeer::setAnswerPings(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    answerPings_ = on;
}
void SignallingPeer::setHeartbeatSec(std::uint32_t seconds) {
    std::lock_guard<std::mutex> lock(mu_);
    heartbeatSec_ = seconds;
}
void SignallingPeer::setPongEndsAfterHeartbeat(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    pongWithoutProps_ = on;
}
void SignallingPeer::setPacketHandler(PacketHandler handler) {
    std::unique_lock<std::mutex> lock(mu_);
    handler_ = std::move(handler);
    // A handler replacing itself would wait for its own call.
    if (!inHandler) handlerIdle_.wait(lock, [this] { return handlerCalls_ == 0; });
}

std::shared_ptr<ApSession> SignallingPeer::openSession(StreamConn conn) {
    std::lock_guard<std::mutex> lock(mu_);
    std::shared_ptr<ApSession> s(new ApSession(this, conn, nextSession_++));
    sessions_[s->id()] = s;
    return s;
}

void SignallingPeer::closeSession(int id, bool byClient) {
    ClientGoneHandler gone;
    {
        std::lock_guard<std::mutex> lock(mu_);
        sessions_.erase(id);
        if (byClient) gone = clientGone_;
    }
    if (gone) gone(id);
}

void SignallingPeer::setClientGoneHandler(ClientGoneHandler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    clientGone_ = std::move(handler);
}

std::size_t SignallingPeer::pushToAll(std::uint32_t uri, const Bytes& body) {
    std::vector<std::shared_ptr<ApSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [id, s] : sessions_) sessions.push_back(s);
    }
    std::size_t n = 0;
    for (auto& s : sessions) {
        bool ready;
        {
            std::lock_guard<std::mutex> lock(s->sendMu_);
            ready = s->state_ == ApSession::State::Established;
        }
        if (ready && s->send(uri, body)) ++n;
    }
    return n;
}

std::size_t SignallingPeer::establishedSessions() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t n = 0;
    for (auto& [id, s] : sessions_) n += s->established() ? 1 : 0;
    return n;
}

std::vector<std::shared_ptr<ApSession>> SignallingPeer::sessions() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::shared_ptr<ApSession>> out;
    for (auto& [id, s] : sessions_)
        if (s->established()) out.push_back(s);
    return out;
}

std::vector<SignallingPeer::ReceivedPacket> SignallingPeer::receivedPackets() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
}

std::vector<KeyExchangeRequest> SignallingPeer::keyRequests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return keyRequests_;
}

}  // namespace orvane::testing
