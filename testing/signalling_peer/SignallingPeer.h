#pragma once
// The server side of the signalling wire protocol on loopback, for tests and
// the demonstration program: lookup servers (UDP and TCP on one port number)
// that answer the access-point lookup, and access points (TCP) that run the
// RSA/RC4 key exchange, answer keep-alive pings and hand every other packet to
// a pluggable handler. Every TCP link is encrypted, so a TCP lookup runs the
// same key exchange before its request; UDP lookups stay in the clear. Faults
// can be switched on while it runs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "testing/LoopbackServer.h"
#include "testing/signalling_peer/PeerCodec.h"
#include "testing/signalling_peer/PeerCrypto.h"
#include "testing/signalling_peer/PeerMessages.h"

namespace orvane::testing {

class SignallingPeer;

// One established (or establishing) encrypted connection: an access point's,
// or a TCP lookup's.
class ApSession {
public:
    int id() const { return id_; }  // unique within the peer
    // Frames and sends one packet, RC4-encrypted once the key exchange is done.
    bool send(std::uint32_t uri, const Bytes& body, std::uint16_t result = kPeerResultOk);
    // Sends bytes as they are (encrypted after the exchange), e.g. a broken packet.
    bool sendRaw(const Bytes& plain);
    // Sends the first `n` bytes of the plain packet and nothing on this
    // session ever after (later sends are dropped): a server stuck halfway
    // through an answer, its connection still open.
    bool sendPartThenHold(const Bytes& plain, std::size_t n);
    bool held() const { return held_; }
    void close() { conn_.close(); }
    bool established() const { return state_ == State::Established; }
    const Bytes& sessionKey() const { return key_; }
    const KeyExchangeRequest& keyRequest() const { return request_; }

private:
    friend class SignallingPeer;
    friend class ApHandler;
    friend class LookupStreamHandler;
    enum class State { AwaitingKey, Established, Failed };
    // A lookup session answers lookup requests only, and the access-point
    // faults (key faults, packet limits, garbage) do not apply to it.
    enum class Role { AccessPoint, Lookup };
    ApSession(SignallingPeer* peer, StreamConn conn, int id, Role role = Role::AccessPoint)
        : peer_(peer), conn_(conn), id_(id), role_(role) {}
    void onBytes(std::span<const std::uint8_t> bytes);
    void handleKeyRequest(const PeerPacket& packet);
    void handlePacket(const PeerPacket& packet);

    SignallingPeer* peer_;
    StreamConn conn_;
    int id_;
    Role role_;
    std::mutex sendMu_;
    std::atomic<State> state_{State::AwaitingKey};
    PacketCutter cutter_;
    Bytes key_;
    KeyExchangeRequest request_;
    std::unique_ptr<Rc4Stream> sendCipher_;
    std::unique_ptr<Rc4Stream> recvCipher_;
    std::size_t packets_ = 0;
    std::atomic<bool> held_{false};
};

class SignallingPeer {
public:
    struct Options {
        int lookupServers = 1;        // answering lookup ports
        int silentLookupServers = 0;  // lookup ports that read and never answer
        int accessPoints = 1;         // answering access-point ports
        int silentAccessPoints = 0;   // access-point ports that accept and never answer
    };

    // How the key exchange is answered.
    enum class KeyFault {
        None,
        Undecryptable,  // random bytes in place of the encrypted key
        ShortKey,       // a 15-byte key, properly encrypted
        LongKey,        // a 17-byte key, properly encrypted
        WrongUri,       // a well-formed answer under a URI that is not an answer
        Garbage,        // a packet whose length field is corrupt (3)
        NoAnswer,       // the request is read and never answered
    };
    enum class AnswerForm { AsAsked, Basic, Extended };

    struct ReceivedPacket {
        int session;
        std::uint32_t uri;
        std::uint16_t result;
        Bytes body;
    };
    // Called for every packet after the key exchange that is not a ping (or
    // every ping too, when pings are not answered). Runs on the access point's thread.
    using PacketHandler = std::function<void(ApSession&, const PeerPacket&)>;

    SignallingPeer();
    explicit SignallingPeer(Options options);
    ~SignallingPeer();

    // False when a port cannot be bound or the crypto provider is missing.
    // After stop(), start() brings the same servers back on the same ports.
    bool start();
    void stop();

    std::vector<std::uint16_t> lookupPorts() const;
    std::vector<std::uint16_t> silentLookupPorts() const;
    std::vector<std::uint16_t> accessPointPorts() const;
    std::vector<std::uint16_t> silentAccessPointPorts() const;

    // Lookup. The default answer lists 127.0.0.1 with every access-point port
    // (answering ones first, then silent ones).
    void setLookupAnswer(LookupAnswer answer);
    void resetLookupAnswer();
    LookupAnswer lookupAnswer() const;
    void setLookupSilent(bool silent);  // every lookup port stops answering
    // The answering lookup ports stop answering over UDP only (TCP still answers).
    void setLookupUdpSilent(bool silent);
    std::vector<LookupRequest> lookupRequests() const;
    std::size_t lookupRequestCount() const;

    // Access point.
    void setKeyFault(KeyFault fault);
    void setAnswerForm(AnswerForm form);
    void setOobPacket(Bytes packet, bool withField = true);  // extended answers only
    void setCloseAfterPackets(std::size_t n);                // 0: never; counts every packet, the key request included
    void setGarbageAfterExchange(bool on);                   // follow the answer with an (encrypted) corrupt packet
    void setAnswerPings(bool on);
    void setHeartbeatSec(std::uint32_t seconds);
    void setPongEndsAfterHeartbeat(bool on);  // pongs without their property map
    // The server time the pongs carry runs this far ahead of the machine's
    // clock (behind when negative): a server whose clock differs from the
    // client's.
    void setServerClockOffsetMs(std::int64_t ms) { serverClockOffsetMs_ = ms; }
    void setPacketHandler(PacketHandler handler);
    // Told of every access-point session whose client ended its connection
    // (closed it, or its process went), on the access point's thread; not
    // of those the peer closes itself, nor of those stop() drops.
    using ClientGoneHandler = std::function<void(int session)>;
    void setClientGoneHandler(ClientGoneHandler handler);
    // An outage of the signalling road as a client meets a lost network path:
    // every connection to the access points and lookup servers is closed at
    // once, and while it lasts they accept and read but never answer, so a
    // client's reconnection runs into its own time-outs. Ending it closes
    // what connected meanwhile (those key requests went into the silence) and
    // answers again; lookups keep what setLookupSilent asked for.
    void setOutage(bool on);
    bool inOutage() const { return outage_; }
    // Sends one packet to every established session; returns how many got it.
    std::size_t pushToAll(std::uint32_t uri, const Bytes& body);

    std::size_t keyExchanges() const { return exchanges_; }  // access points only
    std::size_t lookupKeyExchanges() const { return lookupExchanges_; }
    std::size_t pingsReceived() const { return pings_; }
    std::size_t establishedSessions() const;
    // The established sessions, to send to one of them.
    std::vector<std::shared_ptr<ApSession>> sessions() const;
    std::vector<ReceivedPacket> receivedPackets() const;
    std::vector<KeyExchangeRequest> keyRequests() const;

    // The servers underneath, for stream faults and counters.
    LoopbackServer& lookupServer(std::size_t i) { return *lookup_.at(i); }
    LoopbackServer& accessPointServer(std::size_t i) { return *ap_.at(i); }

private:
    friend class ApSession;
    friend class ApHandler;
    friend class LookupStreamHandler;
    Bytes answerLookup(const Bytes& request, bool viaTcp);
    std::shared_ptr<ApSession> openSession(StreamConn conn);
    void closeSession(int id, bool byClient);

    Options options_;
    std::vector<std::unique_ptr<LoopbackServer>> lookup_;
    std::vector<std::unique_ptr<LoopbackServer>> ap_;

    mutable std::mutex mu_;
    std::optional<LookupAnswer> answer_;
    std::vector<LookupRequest> lookupRequests_;
    KeyFault keyFault_ = KeyFault::None;
    AnswerForm form_ = AnswerForm::AsAsked;
    Bytes oob_;
    bool oobField_ = true;
    std::size_t closeAfter_ = 0;
    bool garbageAfter_ = false;
    bool answerPings_ = true;
    std::uint32_t heartbeatSec_ = 0;
    bool pongWithoutProps_ = false;
    std::atomic<std::int64_t> serverClockOffsetMs_{0};
    PacketHandler handler_;
    ClientGoneHandler clientGone_;
    // Calls of the handler under way: replacing it waits for them, so that
    // whoever set it may go once it is replaced.
    int handlerCalls_ = 0;
    std::condition_variable handlerIdle_;
    std::vector<ReceivedPacket> received_;
    std::vector<KeyExchangeRequest> keyRequests_;
    std::map<int, std::shared_ptr<ApSession>> sessions_;
    int nextSession_ = 1;

    std::atomic<bool> lookupUdpSilent_{false};
    std::atomic<bool> lookupSilent_{false};
    std::atomic<bool> outage_{false};
    std::atomic<std::size_t> exchanges_{0};
    std::atomic<std::size_t> lookupExchanges_{0};
    std::atomic<std::size_t> pings_{0};
};

}  // namespace orvane::testing
