// The whole client stack (module manager, channel, lookup, racing links, key
// exchange, keep-alive) against the loopback signalling peer.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"

#include "NetTestUtil.h"
#include "testing/signalling_peer/SignallingPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace BaseNetMod;
using nettest::waitUntil;
using orvane::testing::SignallingPeer;
using std::chrono::seconds;

namespace {

struct Echo : Marshallable {
    std::string text;
    void marshal(Pack& p) const override { p << text; }
    void unmarshal(const Unpack& u) override { u >> text; }
};

class Watcher : public IChannelWatcher {
public:
    void onOpenTimeout() override { ++openTimeouts; }
    void onConnecting() override { ++connecting; }
    void onConnecting(ConnectedQuality&) override { ++qualityReports; }
    void onConnected(ConnectedQuality& q) override {
        std::lock_guard<std::mutex> g(mu);
        lastQuality = q;
        ++connected;
    }
    void onClosed() override { ++closed; }
    void onData(IProtoPacket* p) override {
        std::lock_guard<std::mutex> g(mu);
        if (p->getUri() == URI_SERVICE_PONG) {
            ++pongs;
            return;
        }
        Echo e;
        p->unpack(e);
        data.push_back({p->getUri(), e.text});
    }
    void onWanArea(NetworkArea& a) override { wanIp = a.wanIp; }
    std::vector<std::pair<uint32_t, std::string>> received() {
        std::lock_guard<std::mutex> g(mu);
        return data;
    }
    std::mutex mu;
    ConnectedQuality lastQuality;
    std::vector<std::pair<uint32_t, std::string>> data;
    std::atomic<int> openTimeouts{0}, connecting{0}, qualityReports{0}, connected{0}, closed{0}, pongs{0};
    std::atomic<uint32_t> wanIp{0};
};

class Stack : public ::testing::Test {
protected:
    void SetUp() override { setUpWith(SignallingPeer::Options{1, 1, 1, 2}); }

    void setUpWith(SignallingPeer::Options o) {
        peer = std::make_unique<SignallingPeer>(o);
        ASSERT_TRUE(peer->start());
        NetSettings& s = NetSettings::get();
        NetSettings::reset();
        s.lookupHost = "localhost";
        s.builtinLookupIps = builtin;
        s.lookupPorts = peer->lookupPorts();
        for (auto p : peer->silentLookupPorts()) s.lookupPorts.push_back(p);
        s.apLinkTimeoutsMs[0] = 400;
        s.apLinkTimeoutsMs[1] = 500;
        s.apLinkTimeoutsMs[2] = 600;
        s.apLinkTimeoutsMs[3] = 700;
        s.apLinkTimeoutBeyondMs = 800;
        s.apLinkStartSpacingMs = 5;
        s.apRemoveDelayMs = 200;
        s.lookupRemoveDelayMs = 200;
        s.lookupUdpTimeoutBaseMs = 300;
        s.lookupUdpTimeoutStepMs = 50;
        s.lookupTcpTimeoutsMs[0] = s.lookupTcpTimeoutsMs[1] = 500;
        ApLinkMgr::resetProcessValues();
        mgr = static_cast<BaseModMgr*>(IBaseMod::createInstance(tl.log, 1, &prov));
        ch = static_cast<NetChannel*>(mgr->createChannel(4242, "cn"));
        ch->watch(&w);
    }

    void TearDown() override {
        if (mgr) {
            {
                AutoLock l(mgr->getLock());
                mgr->deleteChannel(ch);
            }
            mgr->stopInstance();
            IBaseMod::releaseInstance(mgr);
        }
        peer->stop();
        NetSettings::reset();
        ApLinkMgr::resetProcessValues();
    }

    int status() {
        AutoLock l(mgr->getLock());
        return ch->getStatus();
    }
    void open() {
        AutoLock l(mgr->getLock());
        ch->open(0, 1);
    }
    void send(uint32_t uri, const std::string& text) {
        Echo e;
        e.text = text;
        AutoLock l(mgr->getLock());
        ch->send(uri, e);
    }

    std::vector<std::string> builtin{"127.0.0.1"};
    nettest::TestLog tl{0};
    nettest::TestProvider prov;
    std::unique_ptr<SignallingPeer> peer;
    BaseModMgr* mgr = nullptr;
    NetChannel* ch = nullptr;
    Watcher w;
};

}  // namespace

TEST_F(Stack, LooksUpConnectsExchangesKeysAndTalks) {
    peer->setPacketHandler(
        [](orvane::testing::ApSession& s, const orvane::testing::PeerPacket& p) { s.send(p.uri + 1, p.body); });
    const uint64_t openedAt = currentSystemTimeMs();
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(15)));
    EXPECT_EQ(status(), NetChannel::ST_CONNECTED);

    auto reqs = peer->lookupRequests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].appId, 4242u);
    EXPECT_EQ(reqs[0].fixedCode, 265u);
    EXPECT_EQ(reqs[0].id64, 0u);
    EXPECT_EQ(reqs[0].version, "2019021801");
    EXPECT_EQ(reqs[0].hdid, "hdid-1");
    EXPECT_EQ(reqs[0].region, "cn");
    EXPECT_EQ(reqs[0].props.at("LbsRetry"), "0");
    EXPECT_EQ(w.wanIp.load(), ProtoHelper::StrIPv4ToUint32("127.0.0.1"));

    auto keys = peer->keyRequests();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].modulus.size(), 64u);
    EXPECT_EQ(keys[0].exponent, orvane::testing::Bytes{3});
    EXPECT_FALSE(keys[0].extended);

    ASSERT_TRUE(waitUntil([&] { return w.pongs.load() >= 1; }));
    EXPECT_GE(peer->pingsReceived(), 1u);

    // The sample handed over on connection names the lookup server that
    // answered and the access point that connected.
    {
        std::lock_guard<std::mutex> g(w.mu);
        EXPECT_EQ(w.lastQuality.code, 0);
        EXPECT_EQ(w.lastQuality.lbsIps, (std::set<std::string>{"127.0.0.1"}));
        EXPECT_NE(w.lastQuality.lbsCost, 6000);  // 6000 would mean "no answer"
        EXPECT_EQ(w.lastQuality.apIps.count("127.0.0.1"), 1u);
        EXPECT_EQ(w.lastQuality.retryCount, 0);
    }
    // The ping time is when the last ping went out, not the current time.
    uint64_t pingAt;
    {
        AutoLock l(mgr->getLock());
        pingAt = ch->getPingTime();
    }
    EXPECT_GE(pingAt, openedAt);
    ASSERT_TRUE(waitUntil([&] { return currentSystemTimeMs() > pingAt + 2; }));
    {
        AutoLock l(mgr->getLock());
        EXPECT_EQ(ch->getPingTime(), pingAt);
    }

    send(1000, "hello over rc4");
    ASSERT_TRUE(waitUntil([&] { return !w.received().empty(); }));
    EXPECT_EQ(w.received()[0], (std::pair<uint32_t, std::string>{1001, "hello over rc4"}));

    // A push under a URI this layer does not know still reaches the channel;
    // what it means is the service layer's business.
    // Racing links may still be open at the peer until it notices the losers
    // closing, so the push can go out on more than one session; only the
    // kept link delivers it.
    EXPECT_GE(peer->pushToAll(makeUri(9, 99), orvane::testing::Bytes{4, 0, 'p', 'u', 's', 'h'}), 1u);
    ASSERT_TRUE(waitUntil([&] { return w.received().size() == 2; }));
    EXPECT_EQ(w.received()[1], (std::pair<uint32_t, std::string>{makeUri(9, 99), "push"}));

    std::string ip, port;
    {
        AutoLock l(mgr->getLock());
        EXPECT_EQ(ch->getIpStr(ip, port), "127.0.0.1");
    }
    EXPECT_EQ(ip, "127.0.0.1");
    auto answering = peer->accessPointPorts();
    EXPECT_EQ(std::to_string(answering[0]), port);
    // A built-in lookup address is never cached.
    std::lock_guard<std::mutex> g(prov.mu);
    EXPECT_TRUE(prov.stored.empty());
    EXPECT_GE(prov.flushes, 1);
}

// Lookup links over TCP are encrypted like every TCP link: with the UDP
// lookup unanswered, the answer can only come through a TCP lookup link that
// ran the key exchange first. Every access point answers, so the connection
// itself is quick once the lookup has answered.
class StackTcpLookup : public Stack {
protected:
    void SetUp() override { setUpWith(SignallingPeer::Options{1, 1, 1, 0}); }
};

TEST_F(StackTcpLookup, LooksUpOverAnEncryptedTcpLinkWhenUdpIsNotAnswered) {
    peer->setLookupUdpSilent(true);
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(20)));
    EXPECT_EQ(status(), NetChannel::ST_CONNECTED);
    // UDP lookups went out too (to either port) and got no answer.
    EXPECT_GE(peer->lookupServer(0).datagramsReceived() + peer->lookupServer(1).datagramsReceived(), 1u);
    auto reqs = peer->lookupRequests();
    ASSERT_FALSE(reqs.empty());
    for (const auto& r : reqs) EXPECT_TRUE(r.viaTcp);
    EXPECT_EQ(reqs[0].appId, 4242u);
    EXPECT_EQ(reqs[0].hdid, "hdid-1");
    EXPECT_EQ(reqs[0].props.at("LbsRetry"), "0");
    EXPECT_GE(peer->lookupKeyExchanges(), 1u);
    EXPECT_EQ(w.wanIp.load(), ProtoHelper::StrIPv4ToUint32("127.0.0.1"));
    EXPECT_GE(peer->keyExchanges(), 1u);  // the access point's own exchange
}

// Lookup addresses found through the system resolver ("localhost"), with a
// built-in address nobody answers on.
class StackDns : public Stack {
protected:
    void SetUp() override {
        builtin = {"127.0.0.9"};
        setUpWith(SignallingPeer::Options{1, 1, 1, 2});
    }
};

TEST_F(StackDns, ResolvedLookupAddressIsCached) {
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(15)));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> g(prov.mu);
        return prov.stored == std::vector<std::string>{"127.0.0.1"};
    }));
}

// A packet the access point folds into its key-exchange answer reaches the
// channel: the link is the connected one by the time it is handed over, so
// it is not dropped as data of a link still being tried.
TEST_F(Stack, APacketInsideTheKeyExchangeAnswerReachesTheChannel) {
    peer->setAnswerForm(SignallingPeer::AnswerForm::Extended);
    Echo e;
    e.text = "folded in";
    const std::string body = ProtoHelper::ProtoToString(makeUri(77, 1), e);
    peer->setOobPacket(orvane::testing::Bytes(body.begin(), body.end()));
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(15)));
    ASSERT_TRUE(waitUntil([&] { return !w.received().empty(); }));
    EXPECT_EQ(w.received()[0], (std::pair<uint32_t, std::string>{makeUri(77, 1), "folded in"}));
}

TEST_F(Stack, ReconnectsWhenThePeerCloses) {
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(15)));
    peer->accessPointServer(0).closeAll();
    ASSERT_TRUE(waitUntil([&] { return w.closed.load() >= 1; }, seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() >= 2; }, seconds(20)));
    EXPECT_GE(peer->keyExchanges(), 2u);
    EXPECT_EQ(status(), NetChannel::ST_CONNECTED);
}

TEST_F(Stack, SilentPeerTriggersKeepAliveFailure) {
    DefaultKeepAliveInterval = 100;
    DefaultKeepAliveTimeout = 400;
    peer->setAnswerPings(false);
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() >= 1; }, seconds(15)));
    ASSERT_TRUE(waitUntil([&] { return w.closed.load() >= 1; }, seconds(10)));
    EXPECT_TRUE(tl.sink.has("not recv data in alive time: 400"));
    peer->setAnswerPings(true);
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() >= 2; }, seconds(20)));
}

TEST_F(Stack, PongHeartbeatChangesKeepAliveOnlyWithinBounds) {
    DefaultKeepAliveInterval = 50;
    peer->setHeartbeatSec(14);
    open();
    ASSERT_TRUE(waitUntil([&] { return w.pongs.load() >= 2; }, seconds(15)));
    peer->setHeartbeatSec(61);
    int seen = w.pongs.load();
    ASSERT_TRUE(waitUntil([&] { return w.pongs.load() >= seen + 2; }));
    EXPECT_EQ(DefaultKeepAliveTimeout.load(), 60000u);
    EXPECT_EQ(DefaultKeepAliveInterval.load(), 50u);
    peer->setHeartbeatSec(16);
    // The link's thread sets the time-out, then the interval, then says so:
    // the line is the last of the three.
    ASSERT_TRUE(waitUntil([&] { return tl.sink.count("change heartbeat timeout: 16 5000") > 0; }));
    EXPECT_EQ(DefaultKeepAliveTimeout.load(), 16000u);
    EXPECT_EQ(DefaultKeepAliveInterval.load(), 5000u);  // 16 / 3 = 5 s
    EXPECT_EQ(tl.sink.count("change heartbeat timeout: 16 5000"), 1u);
    // A pong that ends after its heartbeat is complete: the heartbeat counts.
    peer->setPongEndsAfterHeartbeat(true);
    peer->setHeartbeatSec(30);
    ASSERT_TRUE(waitUntil([&] { return tl.sink.count("change heartbeat timeout: 30 10000") > 0; }, seconds(15)));
    EXPECT_EQ(DefaultKeepAliveTimeout.load(), 30000u);
    EXPECT_FALSE(tl.sink.has("unpack failed:uri="));
}

struct FaultCase {
    SignallingPeer::KeyFault fault;
    const char* logLine;
};

class KeyFaults : public Stack, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(KeyFaults, ExchangeFailsAndStackRecovers) {
    peer->setKeyFault(GetParam().fault);
    open();
    ASSERT_TRUE(waitUntil([&] { return tl.sink.has(GetParam().logLine); }, seconds(15)));
    EXPECT_EQ(w.connected.load(), 0);
    peer->setKeyFault(SignallingPeer::KeyFault::None);
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() >= 1; }, seconds(25)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KeyFaults,
    ::testing::Values(FaultCase{SignallingPeer::KeyFault::Undecryptable, "num/SESSIONKEY_LENGTH -1 16"},
                      FaultCase{SignallingPeer::KeyFault::ShortKey, "num/SESSIONKEY_LENGTH 15 16"},
                      FaultCase{SignallingPeer::KeyFault::LongKey, "num/SESSIONKEY_LENGTH 17 16"},
                      FaultCase{SignallingPeer::KeyFault::WrongUri, "receive exchange error"},
                      FaultCase{SignallingPeer::KeyFault::Garbage, "tryPartitionPkt: wrong length"}));

TEST_F(Stack, GarbageAfterExchangeDropsLinkAndRecovers) {
    peer->setGarbageAfterExchange(true);
    open();
    ASSERT_TRUE(waitUntil([&] { return w.closed.load() >= 1 || tl.sink.has("TCP Fxxk"); }, seconds(15)));
    EXPECT_TRUE(tl.sink.has("TCP Fxxk!!!wrong length of a packet"));
    peer->setGarbageAfterExchange(false);
    ASSERT_TRUE(
        waitUntil([&] { return w.connected.load() >= 1 && status() == NetChannel::ST_CONNECTED; }, seconds(25)));
}

TEST_F(Stack, LookupAnswerWithoutUsableAddressesIsIgnored) {
    orvane::testing::LookupAnswer empty;
    peer->setLookupAnswer(empty);
    open();
    ASSERT_TRUE(waitUntil([&] { return peer->lookupRequestCount() >= 3; }, seconds(15)));
    EXPECT_TRUE(tl.sink.has("tcp ap size/trans ap size/enable trans 0 0 false"));
    EXPECT_EQ(w.connected.load(), 0);
    // Bad ports: an access point whose only port is 0 never connects.
    orvane::testing::LookupAnswer badPorts;
    badPorts.tcpAps.push_back({"127.0.0.1", 0xFFFFFFFFu, {0}});
    peer->setLookupAnswer(badPorts);
    size_t before = peer->lookupRequestCount();
    ASSERT_TRUE(waitUntil([&] { return peer->lookupRequestCount() >= before + 3; }, seconds(15)));
    EXPECT_EQ(w.connected.load(), 0);
    peer->resetLookupAnswer();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() >= 1; }, seconds(20)));
}

TEST_F(Stack, NetworkLossClosesAndRegainReopens) {
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(15)));
    {
        AutoLock l(mgr->getLock());
        mgr->onSystemNetworkChanged(0);
        mgr->onSystemNetworkChanged(0);
    }
    EXPECT_EQ(w.closed.load(), 1);
    EXPECT_EQ(status(), NetChannel::ST_CLOSED);
    {
        AutoLock l(mgr->getLock());
        mgr->onSystemNetworkChanged(1);
    }
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 2; }, seconds(15)));
}

TEST_F(Stack, TransitAccessPointIsUsedWhenAllowed) {
    prov.useTrans = true;
    auto ans = peer->lookupAnswer();
    ans.props["enableAccessTrans"] = "1";
    // The transit access point answers on its own port alone. The peer's
    // default entry also lists its two silent ports, and each attempt takes
    // one of an entry's ports at random: one run in some thirty spent the
    // test's 15 s on silent ones and never reached the answering port.
    ans.transAps = ans.tcpAps;
    for (auto& ap : ans.transAps) ap.ports = peer->accessPointPorts();
    ans.tcpAps.clear();
    ans.tcpAps.push_back({"127.0.0.2", 0xFFFFFFFFu, {1}});
    peer->setLookupAnswer(ans);
    open();
    ASSERT_TRUE(waitUntil([&] { return w.connected.load() == 1; }, seconds(15)));
    {
        std::lock_guard<std::mutex> g(w.mu);
        // 13 when the lookup state was still "enabled" at connection; a new
        // lookup started by the race may have reset it to unknown (10).
        EXPECT_NE(w.lastQuality.atrans, 14);
    }
    AutoLock l(mgr->getLock());
    EXPECT_TRUE(ch->linkMgr()->pool()->apList().empty());
    EXPECT_TRUE(ch->linkMgr()->activeLink()->isTransAp());
}
