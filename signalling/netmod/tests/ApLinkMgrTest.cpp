// Opening behaviour of the access-point link manager with real sockets:
// racing links and their time-out ladder, test link types, open time-outs and
// quality samples.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"

#include "NetTestUtil.h"
#include "platform/foundation/Clock.h"
#include "testing/NoFreeDescriptors.h"
#include "testing/ResettingServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>

using namespace BaseNetMod;
using nettest::waitUntil;
using std::chrono::seconds;

namespace {

struct Counts : IChannelWatcher {
    void onOpenTimeout() override { ++openTimeouts; }
    void onConnecting() override { ++connecting; }
    void onConnecting(ConnectedQuality& q) override {
        lastCode = q.code;
        ++qualityReports;
    }
    void onClosed() override { ++closed; }
    std::atomic<int> openTimeouts{0}, connecting{0}, qualityReports{0}, closed{0}, lastCode{-99};
};

// A listener on every loopback address that accepts and never answers, so
// links stay in their key exchange.
struct MuteServer {
    MuteServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(fd, 64);
        socklen_t l = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~MuteServer() { close(fd); }
    int fd;
    uint16_t port;
};

class Opening : public ::testing::Test {
protected:
    void start(int networkType) {
        NetSettings::reset();
        NetSettings& s = NetSettings::get();
        s.lookupHost = "localhost";
        s.builtinLookupIps = {"127.0.0.9"};
        s.lookupPorts = {9};
        s.apLinkStartSpacingMs = 1;
        ApLinkMgr::resetProcessValues();
        mgr = static_cast<BaseModMgr*>(IBaseMod::createInstance(tl.log, networkType, &prov));
        ch = static_cast<NetChannel*>(mgr->createChannel(1, "cn"));
        ch->watch(&w);
    }
    void TearDown() override {
        {
            AutoLock l(mgr->getLock());
            mgr->deleteChannel(ch);
        }
        mgr->stopInstance();
        IBaseMod::releaseInstance(mgr);
        NetSettings::reset();
        ApLinkMgr::resetProcessValues();
    }
    nettest::TestLog tl{0};
    nettest::TestProvider prov;
    BaseModMgr* mgr = nullptr;
    NetChannel* ch = nullptr;
    Counts w;
};

// The opening manager on a clock of the test's own: its timers fall due only
// when the test moves the clock (sockets and threads stay real).
class PacedOpening : public Opening {
protected:
    void SetUp() override { platform::Clock::install(clock); }
    void TearDown() override {
        Opening::TearDown();
        platform::Clock::install(nullptr);
    }
    // Moves the clock, then lets the task thread run what fell due. Normal
    // tasks run one tick each when posted one after the other; the third
    // runs in a tick that began after the whole second tick, which began
    // after the move, so every timer due by then has run.
    void advance(int64_t ms) {
        clock->advance(ms);
        for (int i = 0; i < 3; ++i) {
            std::promise<void> ran;
            postFunc(
                mgr->getTaskThread(), [&] { ran.set_value(); }, 1);
            ASSERT_EQ(ran.get_future().wait_for(seconds(10)), std::future_status::ready);
        }
    }
    std::shared_ptr<platform::FakeClock> clock =
        std::make_shared<platform::FakeClock>(int64_t(currentSystemTimeMs()), 1000);
};

}  // namespace

// A refusing test address is tried again as soon as the start spacing
// allows: each refusal retires its link (its one port spent), the address is
// taken up again, and the next link starts one spacing after the last one
// started, whoever asked for it meanwhile.
TEST_F(PacedOpening, ARefusingTestAddressIsTriedOnceEveryStartSpacingAndItsKeyGoesWithTheLastLink) {
    ASSERT_EQ(opensslproxy::sharedKeyRefs(), 0);
    const uint64_t generations = opensslproxy::sharedKeyGenerations();
    orvane::testing::ResettingServer gone;
    start(1);
    {
        AutoLock l(mgr->getLock());
        NetSettings::get().apLinkStartSpacingMs = 100;
        ch->open(65, 1, inet_addr("127.0.0.1"), {gone.port()});
    }
    for (size_t attempt = 1; attempt <= 12; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(waitUntil([&] { return gone.attempts() == attempt; }, seconds(10)));
        ASSERT_TRUE(waitUntil([&] { return tl.sink.count("reconnect fail") == attempt; }, seconds(10)));
        // A timer runs once its delay has fully passed.
        advance(99);
        EXPECT_EQ(tl.sink.count("connect one ap ip"), attempt);
        advance(2);
        ASSERT_TRUE(waitUntil([&] { return tl.sink.count("connect one ap ip") == attempt + 1; }, seconds(10)));
    }
    {
        AutoLock l(mgr->getLock());
        EXPECT_EQ(ch->getStatus(), NetChannel::ST_CONNECTING);
        ch->close();
        EXPECT_EQ(ch->linkMgr()->connectingCount(), 0u);
        EXPECT_EQ(ch->linkMgr()->retiredCount(), 0u);
    }
    // One key served every link, and it went with the last of them.
    EXPECT_GE(opensslproxy::sharedKeyGenerations() - generations, 1u);
    EXPECT_EQ(opensslproxy::sharedKeyRefs(), 0);
    EXPECT_EQ(opensslproxy::sharedKey(), nullptr);
}

// A silent test address: four links race, started one spacing apart, each
// timing out along the ladder (5, 9, 15, 25 s); each one that times out is
// replaced by a new link on the address at once, with the slot it freed.
TEST_F(PacedOpening, ASilentTestAddressRacesFourLinksAndEachThatTimesOutIsReplaced) {
    MuteServer server;
    start(1);
    auto attempts = [&] { return tl.sink.count("connect one ap ip"); };
    auto racing = [&] {
        AutoLock l(mgr->getLock());
        return ch->linkMgr()->connectingCount();
    };
    {
        AutoLock l(mgr->getLock());
        ch->open(65, 1, inet_addr("127.0.0.1"), {server.port});
    }
    // The race fills one start spacing (1 ms here) at a time; a timer runs
    // once its delay has fully passed.
    for (int i = 0; i < 3; ++i) advance(2);
    EXPECT_EQ(attempts(), 4u);
    EXPECT_EQ(racing(), 4u);
    advance(5000);
    EXPECT_EQ(attempts(), 5u);
    EXPECT_EQ(racing(), 4u);
    EXPECT_EQ(tl.sink.count("timeout/ip/port= 5000 127.0.0.1"), 2u);
    advance(4010);
    EXPECT_EQ(attempts(), 6u);
    EXPECT_EQ(racing(), 4u);
    EXPECT_EQ(tl.sink.count("timeout/ip/port= 9000 127.0.0.1"), 2u);
}

TEST_F(Opening, EmptyPoolStartsTheLookup) {
    start(1);
    AutoLock l(mgr->getLock());
    EXPECT_TRUE(ch->open(0, 1));
    EXPECT_EQ(ch->getStatus(), NetChannel::ST_CONNECTING);
    EXPECT_TRUE(tl.sink.has("lbs link open end"));
    EXPECT_TRUE(tl.sink.has("start open lbs link"));
    EXPECT_EQ(w.connecting.load(), 1);
    EXPECT_TRUE(ch->open(0, 1));  // already connecting: nothing changes
    EXPECT_EQ(w.connecting.load(), 1);
}

// Starting the lookup leaves the process's C library generator where it was:
// other parts draw their ids from it, and two starts within one second must
// not set it back to the same sequence.
TEST_F(Opening, StartingTheLookupLeavesTheProcessRandomSequenceAlone) {
    start(1);
    ::srandom(7);
    const long first = ::random(), second = ::random();
    ::srandom(7);
    EXPECT_EQ(::random(), first);
    AutoLock l(mgr->getLock());
    ASSERT_TRUE(ch->open(0, 1));
    ASSERT_TRUE(tl.sink.has("start open lbs link"));
    EXPECT_EQ(::random(), second);
}

// The lookup request goes out on a new UDP lookup link whatever its connect
// gave, and both results are reported: a link whose socket cannot be made
// reports the failed send beside the failed connect, not a made-up success.
TEST_F(Opening, ALookupLinkThatCannotConnectStillReportsItsRequest) {
    start(1);
    ipaddr_union none;
    std::memset(&none, 0, sizeof(none));  // no family: no socket can be made for it
    ProtoIPInfo addr(none, {9}, 1);
    AutoLock l(mgr->getLock());
    ch->linkMgr()->lookup()->openOneLink(false, &addr);
    EXPECT_TRUE(tl.sink.has("[LbsLinkMgr::getAPInfo] tryTimes/lastError/isTcp/connId 0 -1 0 -1"));
    EXPECT_EQ(tl.sink.count("[ApLinkMgr::setNetError] last net error: -1"), 2u);
    EXPECT_FALSE(tl.sink.has("[ApLinkMgr::setNetError] last net error: 0"));
    EXPECT_TRUE(tl.sink.has("open udp lbs link fail!!!"));
    EXPECT_EQ(ch->linkMgr()->lookup()->linkCount(), 0u);
}

// A link walks the ports of its own copy of the address, each once; every
// attempt names itself in the log as a first connect or a reconnect.
TEST_F(Opening, ALinkReconnectsOnEachRemainingPortOnceThenHasNoPorts) {
    start(1);
    ProtoIPInfo addr(inet_addr("127.0.0.1"), {7001, 7002, 7003}, 1);
    AutoLock l(mgr->getLock());
    auto* link = new ApLink(ch->linkMgr()->lookup(), ch, CONN_UDP, 0);
    std::set<std::string> ports;
    ASSERT_EQ(link->connect(&addr, 3000), 0);
    ports.insert(link->getConnPortStr());
    for (int i = 0; i < 2; ++i) {
        int old = link->getConnId();
        ASSERT_EQ(link->reconnect(3000), 0);
        EXPECT_NE(link->getConnId(), old);
        mgr->getNetmod()->ConnClose(old);
        ports.insert(link->getConnPortStr());
    }
    EXPECT_EQ(ports, (std::set<std::string>{"7001", "7002", "7003"}));
    EXPECT_EQ(addr.getPortsSize(), 3u);  // the caller's record keeps its ports
    EXPECT_EQ(link->reconnect(3000), -1);
    EXPECT_EQ(tl.sink.count("[ApLink::connect] timeout/ip/port= 3000 127.0.0.1 700"), 1u);
    EXPECT_EQ(tl.sink.count("[ApLink::reconnect] timeout/ip/port= 3000 127.0.0.1 700"), 2u);
    EXPECT_EQ(tl.sink.count("[ApLink::reconnect] success connId="), 2u);
    EXPECT_TRUE(tl.sink.has("[ApLink::reconnect] no ports!!! "));
    delete link;
}

// Each step of a link's life names itself in its log line before the
// connection id, so a reader can follow one link through the log.
TEST_F(Opening, ALinkNamesEachStepOfItsLifeInTheLog) {
    start(1);
    ProtoIPInfo addr(inet_addr("127.0.0.1"), {7001}, 1);
    AutoLock l(mgr->getLock());
    auto* link = new ApLink(ch->linkMgr()->lookup(), ch, CONN_UDP, 0);
    ASSERT_EQ(link->connect(&addr, 3000), 0);
    const std::string id = std::to_string(link->getConnId());
    link->onConnected();
    link->onInvalid();
    delete link;
    for (const char* step : {"onConnected", "onInvalid", "~ApLink"}) {
        const std::string line = std::string("[ApLink::") + step + "] " + step + " connId= " + id;
        EXPECT_EQ(tl.sink.count(line), 1u) << line;
    }
}

// A reconnect whose connection cannot be made leaves the link under the id of
// its last connection: the link's later log lines and its clean-up still
// name that connection.
TEST_F(Opening, AReconnectThatCannotMakeItsConnectionKeepsTheLinkId) {
    start(1);
    ProtoIPInfo addr(inet_addr("127.0.0.1"), {7001, 7002}, 1);
    AutoLock l(mgr->getLock());
    auto* link = new ApLink(ch->linkMgr()->lookup(), ch, CONN_UDP, 0);
    ASSERT_EQ(link->connect(&addr, 3000), 0);
    const int id = link->getConnId();
    ASSERT_GT(id, 0);
    int r = 0;
    {
        orvane::testing::NoFreeDescriptors none;
        r = link->reconnect(3000);
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(link->getConnId(), id);
    delete link;
    EXPECT_EQ(tl.sink.count("[ApLink::~ApLink] ~ApLink connId= " + std::to_string(id)), 1u);
}

TEST_F(Opening, FourLinksRaceOnTheTimeoutLadder) {
    start(1);
    MuteServer server;
    APIPMgr* pool = ch->linkMgr()->pool();
    {
        AutoLock l(mgr->getLock());
        for (int i = 1; i <= 5; ++i) {
            std::string a = "127.0.0." + std::to_string(i);
            ASSERT_TRUE(pool->addApIp(new ProtoIPInfo(inet_addr(a.c_str()), {server.port}, 1)));
        }
        EXPECT_TRUE(ch->open(0, 1));
        // The first link starts at once; the task thread is not held up for
        // the others, which start from timers one spacing apart.
        EXPECT_EQ(ch->linkMgr()->connectingCount(), 1u);
    }
    ASSERT_TRUE(waitUntil([&] {
        AutoLock l(mgr->getLock());
        return ch->linkMgr()->connectingCount() == 4u;
    }));
    AutoLock l(mgr->getLock());
    EXPECT_EQ(ch->linkMgr()->connectingCount(), 4u);
    for (uint32_t t : {5000u, 9000u, 15000u, 25000u})
        EXPECT_TRUE(tl.sink.has("timeout/ip/port= " + std::to_string(t) + " 127.0.0."));
    EXPECT_FALSE(tl.sink.has("timeout/ip/port= 30000"));
    EXPECT_FALSE(pool->apList()[4]->used);
    EXPECT_TRUE(pool->apList()[3]->used);
}

TEST_F(Opening, TestTransitAddressGivesUpAfterTwentyOneAttempts) {
    prov.useTrans = true;
    start(1);
    AutoLock l(mgr->getLock());
    // TCP to the broadcast address is refused by the kernel before anything
    // is sent, so every link start fails at once.
    ch->open(66, 1, 0xFFFFFFFFu, {4000});
    EXPECT_TRUE(tl.sink.has("Straight Test Trans AP linkType: 66"));
    EXPECT_EQ(ch->linkMgr()->connectingCount(), 0u);
    EXPECT_EQ(tl.sink.count("connect one ap ip"), 21u);
    EXPECT_TRUE(tl.sink.has("open fix ip too much fail"));
    EXPECT_EQ(ch->getStatus(), NetChannel::ST_OPEN_FAILED);
}

// A transit test address while transit is not allowed: the plain list the
// link then takes from is empty and re-arming it finds nothing, so the open
// ends as one with too many failures instead of going round for ever on the
// task thread.
TEST_F(Opening, ATestTransitAddressWithoutTransitGivesUpInsteadOfLoopingForEver) {
    prov.useTrans = false;
    start(1);
    AutoLock l(mgr->getLock());
    ch->open(66, 1, inet_addr("127.0.0.1"), {4000});
    EXPECT_TRUE(tl.sink.has("Straight Test Trans AP linkType: 66"));
    EXPECT_EQ(tl.sink.count("connect one ap ip"), 0u);
    EXPECT_TRUE(tl.sink.has("open fix ip too much fail"));
    EXPECT_EQ(ch->getStatus(), NetChannel::ST_OPEN_FAILED);
}

TEST_F(Opening, WithoutNetworkTheOpenGivesUpAfterFourPeriods) {
    start(0);
    NetSettings::get().apOpenTimeoutMs = 60;
    {
        AutoLock l(mgr->getLock());
        ch->open(0, 0);
    }
    ASSERT_TRUE(waitUntil([&] { return w.openTimeouts.load() == 1; }, seconds(10)));
    EXPECT_EQ(tl.sink.count("try connect ap time out"), 4u);
    AutoLock l(mgr->getLock());
    EXPECT_EQ(ch->getStatus(), NetChannel::ST_CLOSED);
}

TEST_F(Opening, QualitySamplesAreReportedOnOpenTimeout) {
    start(1);
    NetSettings::get().apOpenTimeoutMs = 400;
    NetSettings::get().apReportIntervalMs = 50;
    {
        AutoLock l(mgr->getLock());
        ch->open(0, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return w.qualityReports.load() >= 1; }, seconds(10)));
    EXPECT_TRUE(tl.sink.has("add a quality,code:"));
    EXPECT_TRUE(tl.sink.has("report fail quality,code:"));
    EXPECT_EQ(w.openTimeouts.load(), 0);  // with a network it never gives up
}

TEST_F(Opening, NetworkChangeLeavesAConnectingChannelToItsLinks) {
    start(1);
    AutoLock l(mgr->getLock());
    ch->open(0, 1);
    mgr->onSystemNetworkChanged(2);
    EXPECT_EQ(ch->getStatus(), NetChannel::ST_CONNECTING);
    EXPECT_EQ(w.closed.load(), 0);
    EXPECT_EQ(ch->getNetworkType(), 2);
    mgr->onSystemNetworkChanged(0);
    EXPECT_EQ(ch->getStatus(), NetChannel::ST_CLOSED);
    EXPECT_EQ(w.closed.load(), 1);
    EXPECT_TRUE(tl.sink.has("oldType/newType= 2 0"));
}
