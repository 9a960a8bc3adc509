#include "testing/signalling_peer/SignallingPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "testing/signalling_peer/PeerTestClient.h"
#include "testing/WaitUntil.h"

using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

LookupRequest sampleLookup() {
    LookupRequest q;
    q.appId = 42;
    q.fixedCode = 265;
    q.hdid = "device-1";
    q.version = "2019021801";
    q.region = "cn";
    q.props = {{"LbsRetry", "0"}};
    return q;
}

class SignallingPeerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    SignallingPeer peer{SignallingPeer::Options{1, 1, 1, 1}};
};

std::optional<LookupAnswer> lookupOverUdp(std::uint16_t port, Millis timeout = 5000ms) {
    UdpTestClient udp;
    udp.sendTo(port, framePacket(kUriLookup, sampleLookup().encode()));
    auto reply = udp.receive(timeout);
    if (!reply) return std::nullopt;
    auto packet = parsePacket(*reply);
    if (!packet || packet->uri != kUriLookupRes) return std::nullopt;
    return LookupAnswer::decode(packet->body);
}

// TCP lookups are encrypted: the key exchange first, then the request and
// its answer over RC4.
std::optional<LookupAnswer> lookupOverTcp(std::uint16_t port) {
    PeerTestClient client;
    if (!client.connect(port) || client.exchangeKeys(false) != PeerTestClient::Outcome::Ok) return std::nullopt;
    if (!client.send(kUriLookup, sampleLookup().encode())) return std::nullopt;
    auto packet = client.receive();
    if (!packet || packet->uri != kUriLookupRes) return std::nullopt;
    return LookupAnswer::decode(packet->body);
}

}  // namespace

TEST_F(SignallingPeerTest, LookupAnswersOverUdpAndTcpWithItsOwnAccessPoints) {
    auto port = peer.lookupPorts().at(0);
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        auto answer = tcp ? lookupOverTcp(port) : lookupOverUdp(port);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->tcpAps.size(), 1u);
        EXPECT_EQ(answer->tcpAps[0].ip, "127.0.0.1");
        std::vector<std::uint16_t> ports = peer.accessPointPorts();
        ports.push_back(peer.silentAccessPointPorts().at(0));
        EXPECT_EQ(answer->tcpAps[0].ports, ports);
        EXPECT_EQ(answer->myWanIp, "127.0.0.1");
    }
    auto requests = peer.lookupRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].viaTcp);
    EXPECT_TRUE(requests[1].viaTcp);
    EXPECT_EQ(requests[0].hdid, "device-1");
    EXPECT_EQ(requests[0].fixedCode, 265u);
    EXPECT_EQ(requests[0].props.at("LbsRetry"), "0");
    EXPECT_EQ(peer.lookupKeyExchanges(), 1u);
    EXPECT_EQ(peer.keyExchanges(), 0u);  // the access points' count is their own
}

TEST_F(SignallingPeerTest, TcpLookupWantsTheKeyExchangeFirstAndIgnoresAccessPointFaults) {
    auto port = peer.lookupPorts().at(0);
    TcpTestClient plain;
    ASSERT_TRUE(plain.connect(port));
    ASSERT_TRUE(plain.send(framePacket(kUriLookup, sampleLookup().encode())));
    EXPECT_TRUE(plain.waitClosed());
    EXPECT_EQ(peer.lookupRequestCount(), 0u);

    peer.setKeyFault(SignallingPeer::KeyFault::Garbage);
    peer.setCloseAfterPackets(1);
    EXPECT_TRUE(lookupOverTcp(port));
    EXPECT_TRUE(lookupOverTcp(port));

    // UDP alone can be silenced; TCP goes on answering.
    peer.setLookupUdpSilent(true);
    EXPECT_FALSE(lookupOverUdp(port, 100ms));
    EXPECT_TRUE(lookupOverTcp(port));
    peer.setLookupUdpSilent(false);
    EXPECT_TRUE(lookupOverUdp(port));
    EXPECT_EQ(peer.lookupRequestCount(), 4u);
}

TEST_F(SignallingPeerTest, ConfiguredLookupAnswersIncludingNoneAndBadPorts) {
    LookupAnswer custom;
    custom.areaType = 4;
    custom.myWanIp = "203.0.113.9";
    custom.props = {{"enableAccessTrans", "1"}};
    custom.tcpAps = {{"127.0.0.1", 5, {0, 1}}};
    custom.transAps = {{"127.0.0.2", 6, {}}};
    peer.setLookupAnswer(custom);
    auto a = lookupOverUdp(peer.lookupPorts().at(0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->areaType, 4u);
    EXPECT_EQ(a->myWanIp, "203.0.113.9");
    EXPECT_EQ(a->props.at("enableAccessTrans"), "1");
    EXPECT_EQ(a->tcpAps.at(0).ports, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(a->transAps.at(0).apTag, 6u);

    peer.setLookupAnswer(LookupAnswer{});
    auto none = lookupOverUdp(peer.lookupPorts().at(0));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->tcpAps.empty());
}

TEST_F(SignallingPeerTest, SilentLookupPortsReadButNeverAnswer) {
    EXPECT_FALSE(lookupOverUdp(peer.silentLookupPorts().at(0), 100ms));
    EXPECT_TRUE(waitUntil([&] { return peer.lookupServer(1).datagramsReceived() == 1; }));
    peer.setLookupSilent(true);
    EXPECT_FALSE(lookupOverUdp(peer.lookupPorts().at(0), 100ms));
    EXPECT_EQ(peer.lookupRequestCount(), 0u);
    peer.setLookupSilent(false);
    EXPECT_TRUE(lookupOverUdp(peer.lookupPorts().at(0)));
}

TEST_F(SignallingPeerTest, KeyExchangeThenEncryptedPingPong) {
    struct Case {
        bool extendedRequest;
        SignallingPeer::AnswerForm form;
        std::uint32_t expectedUri;
    };
    const Case cases[] = {
        {false, SignallingPeer::AnswerForm::AsAsked, kUriExchangeKeyRes},
        {true, SignallingPeer::AnswerForm::AsAsked, kUriExchangeKeyExtRes},
        {false, SignallingPeer::AnswerForm::Extended, kUriExchangeKeyExtRes},
        {true, SignallingPeer::AnswerForm::Basic, kUriExchangeKeyRes},
    };
    peer.setHeartbeatSec(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedUri);
        peer.setAnswerForm(c.form);
        PeerTestClient client;
        ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
        ASSERT_EQ(client.exchangeKeys(c.extendedRequest, "ext-payload"), PeerTestClient::Outcome::Ok);
        EXPECT_EQ(client.answerUri, c.expectedUri);
        EXPECT_EQ(client.sessionKey.size(), 16u);
        EXPECT_EQ(peer.keyRequests().back().modulus.size(), 64u);
        EXPECT_EQ(peer.keyRequests().back().exponent, Bytes{3});
        if (c.extendedRequest) {
            EXPECT_EQ(peer.keyRequests().back().payload, "ext-payload");
        }

        PingRequest ping;
        ping.appId = 42;
        ASSERT_TRUE(client.send(kUriPing, ping.encode()));
        auto pong = client.receive();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->uri, kUriPong);
        auto body = PingAnswer::decode(pong->body);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->heartbeatSec, 30u);
        EXPECT_GT(body->serverTs, 0u);
    }
    EXPECT_EQ(peer.keyExchanges(), 4u);
    EXPECT_EQ(peer.pingsReceived(), 4u);
}

TEST_F(SignallingPeerTest, TrafficAfterTheExchangeIsNotInTheClear) {
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(client.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    ASSERT_TRUE(client.send(kUriPing, PingRequest{}.encode()));
    Bytes raw = client.tcp.receiveSome();
    ASSERT_GE(raw.size(), 4u);
    // The clear header would start with the packet length and carry the pong URI.
    Bytes plain = raw;
    client.recvCipher->apply(plain);
    EXPECT_EQ(parsePacket(plain)->uri, kUriPong);
    EXPECT_NE(raw, plain);
}

TEST_F(SignallingPeerTest, ExtendedAnswerCarriesTheOutOfBandPacket) {
    auto oob = framePacket(777, Bytes{1, 2});
    peer.setOobPacket(oob);
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(client.exchangeKeys(true), PeerTestClient::Outcome::Ok);
    EXPECT_TRUE(client.answer.withOob);
    EXPECT_EQ(client.answer.oobPacket, oob);

    peer.setOobPacket({}, false);
    PeerTestClient bare;
    ASSERT_TRUE(bare.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(bare.exchangeKeys(true), PeerTestClient::Outcome::Ok);
    EXPECT_FALSE(bare.answer.withOob);
}

TEST_F(SignallingPeerTest, KeyExchangeFaults) {
    using KF = SignallingPeer::KeyFault;
    using O = PeerTestClient::Outcome;
    const std::pair<KF, O> cases[] = {
        {KF::Undecryptable, O::Undecryptable}, {KF::ShortKey, O::WrongKeyLength}, {KF::LongKey, O::WrongKeyLength},
        {KF::WrongUri, O::WrongUri},           {KF::Garbage, O::CorruptAnswer},   {KF::NoAnswer, O::NoAnswer},
    };
    for (auto [fault, outcome] : cases) {
        SCOPED_TRACE(static_cast<int>(fault));
        peer.setKeyFault(fault);
        PeerTestClient client;
        ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
        EXPECT_EQ(client.exchangeKeys(false, {}, 200ms), outcome);
    }
    EXPECT_EQ(peer.keyExchanges(), 0u);
}

TEST_F(SignallingPeerTest, OtherUrisGoToTheHandlerAndPushesReachTheClient) {
    peer.setPacketHandler([](ApSession& s, const PeerPacket& p) {
        Bytes reply = p.body;
        reply.push_back(0xEE);
        s.send(p.uri + (1u << 8), reply);  // the answer is the next message number
    });
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(client.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    const std::uint32_t rpc = (5661u << 8) | 88;
    ASSERT_TRUE(client.send(rpc, Bytes{1, 2, 3}));
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->uri, (5662u << 8) | 88);
    EXPECT_EQ(answer->body, (Bytes{1, 2, 3, 0xEE}));

    ASSERT_TRUE(waitUntil([&] { return peer.establishedSessions() == 1; }));
    EXPECT_EQ(peer.pushToAll(999, Bytes{7}), 1u);
    auto pushed = client.receive();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->uri, 999u);
    auto received = peer.receivedPackets();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].uri, rpc);
}

TEST_F(SignallingPeerTest, ClosesAfterTheConfiguredNumberOfPackets) {
    peer.setCloseAfterPackets(3);  // the key request and two pings
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(client.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    ASSERT_TRUE(client.send(kUriPing, PingRequest{}.encode()));
    ASSERT_TRUE(client.receive());
    ASSERT_TRUE(client.send(kUriPing, PingRequest{}.encode()));
    ASSERT_TRUE(client.receive());
    EXPECT_TRUE(client.tcp.waitClosed());
}

TEST_F(SignallingPeerTest, GarbageAfterTheExchangeDecryptsToACorruptHeader) {
    peer.setGarbageAfterExchange(true);
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(client.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    EXPECT_FALSE(client.receive());
    EXPECT_TRUE(client.cutter.corrupt());
}

TEST_F(SignallingPeerTest, SilentAccessPointAndProtocolViolations) {
    PeerTestClient silent;
    ASSERT_TRUE(silent.connect(peer.silentAccessPointPorts().at(0)));
    EXPECT_EQ(silent.exchangeKeys(false, {}, 100ms), PeerTestClient::Outcome::NoAnswer);

    // A ping before any key exchange: the access point hangs up.
    TcpTestClient rude;
    ASSERT_TRUE(rude.connect(peer.accessPointPorts().at(0)));
    ASSERT_TRUE(rude.send(framePacket(kUriPing, PingRequest{}.encode())));
    EXPECT_TRUE(rude.waitClosed());
}

TEST_F(SignallingPeerTest, RequestSplitAcrossWritesIsStillUnderstood) {
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    KeyExchangeRequest q;
    q.modulus = client.keys->modulus();
    q.exponent = client.keys->exponent();
    auto bytes = framePacket(kUriExchangeKey, q.encode());
    for (std::size_t i = 0; i < bytes.size(); i += 5) {
        ASSERT_TRUE(client.tcp.send(
            std::span<const std::uint8_t>(bytes).subspan(i, std::min<std::size_t>(5, bytes.size() - i))));
    }
    EXPECT_TRUE(waitUntil([&] { return peer.keyExchanges() == 1; }));
}

TEST_F(SignallingPeerTest, AnOutageClosesEverySessionAndAnswersNothingUntilItEnds) {
    PeerTestClient before;
    ASSERT_TRUE(before.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(before.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    ASSERT_TRUE(waitUntil([&] { return peer.establishedSessions() == 1; }));

    peer.setOutage(true);
    EXPECT_TRUE(peer.inOutage());
    EXPECT_TRUE(before.tcp.waitClosed());
    EXPECT_TRUE(waitUntil([&] { return peer.establishedSessions() == 0; }));
    // Connections are taken and their key requests go unanswered; lookups
    // over UDP and TCP are read and not answered either.
    PeerTestClient during;
    ASSERT_TRUE(during.connect(peer.accessPointPorts().at(0)));
    EXPECT_EQ(during.exchangeKeys(false, {}, 200ms), PeerTestClient::Outcome::NoAnswer);
    EXPECT_FALSE(lookupOverUdp(peer.lookupPorts().at(0), 200ms));
    PeerTestClient lookupDuring;
    ASSERT_TRUE(lookupDuring.connect(peer.lookupPorts().at(0)));
    EXPECT_EQ(lookupDuring.exchangeKeys(false, {}, 200ms), PeerTestClient::Outcome::NoAnswer);
    const std::size_t exchanges = peer.keyExchanges();

    // Its end cuts what connected meanwhile, and the road answers again.
    peer.setOutage(false);
    EXPECT_FALSE(peer.inOutage());
    EXPECT_TRUE(during.tcp.waitClosed());
    EXPECT_TRUE(lookupDuring.tcp.waitClosed());
    PeerTestClient after;
    ASSERT_TRUE(after.connect(peer.accessPointPorts().at(0)));
    ASSERT_EQ(after.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    EXPECT_EQ(peer.keyExchanges(), exchanges + 1);
    EXPECT_TRUE(lookupOverUdp(peer.lookupPorts().at(0)));
    EXPECT_TRUE(lookupOverTcp(peer.lookupPorts().at(0)));
}

// Only a session whose client ends its connection is told as the client
// gone: not one the peer cuts (an outage), nor one stop() drops. The access
// point handles its connections one after the other, so a later client's
// end told means every earlier close has been handled.
TEST_F(SignallingPeerTest, OnlyASessionWhoseClientEndsItIsToldAsTheClientGone) {
    std::mutex mu;
    std::vector<int> told;
    peer.setClientGoneHandler([&](int session) {
        std::lock_guard<std::mutex> g(mu);
        told.push_back(session);
    });
    const auto toldOf = [&](int session) {
        std::lock_guard<std::mutex> g(mu);
        return std::count(told.begin(), told.end(), session) > 0;
    };
    // A client connected with its key exchange done, and its session's id.
    const auto connected = [&](PeerTestClient& c, int& session) {
        if (!c.connect(peer.accessPointPorts().at(0)) || c.exchangeKeys(false) != PeerTestClient::Outcome::Ok)
            return false;
        session = 0;
        for (const auto& s : peer.sessions()) session = std::max(session, s->id());
        return session > 0;
    };
    int leavingSession = 0, cutSession = 0, afterCutSession = 0, droppedSession = 0;
    PeerTestClient leaving, cut, afterCut, dropped;
    ASSERT_TRUE(connected(leaving, leavingSession));
    leaving.tcp.close();
    ASSERT_TRUE(waitUntil([&] { return toldOf(leavingSession); }));

    ASSERT_TRUE(connected(cut, cutSession));
    peer.setOutage(true);
    EXPECT_TRUE(cut.tcp.waitClosed());
    peer.setOutage(false);
    ASSERT_TRUE(connected(afterCut, afterCutSession));
    afterCut.tcp.close();
    ASSERT_TRUE(waitUntil([&] { return toldOf(afterCutSession); }));
    EXPECT_FALSE(toldOf(cutSession)) << "a session the peer cut was told as its client gone";

    ASSERT_TRUE(connected(dropped, droppedSession));
    peer.stop();
    EXPECT_TRUE(dropped.tcp.waitClosed());
    ASSERT_TRUE(peer.start());
    EXPECT_FALSE(toldOf(droppedSession)) << "a session stop() dropped was told as its client gone";
    peer.setClientGoneHandler(nullptr);
}

TEST_F(SignallingPeerTest, SilentLookupsAskedForDuringAnOutageStaySilentAfterIt) {
    peer.setOutage(true);
    peer.setLookupSilent(true);
    peer.setOutage(false);
    EXPECT_FALSE(lookupOverUdp(peer.lookupPorts().at(0), 200ms));
    PeerTestClient client;
    ASSERT_TRUE(client.connect(peer.accessPointPorts().at(0)));
    EXPECT_EQ(client.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    peer.setLookupSilent(false);
    EXPECT_TRUE(lookupOverUdp(peer.lookupPorts().at(0)));
}
