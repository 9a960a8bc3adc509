// The access-point link against the media peer's access point over real
// loopback sockets. The test thread plays the transport thread: it drains
// the socket-event queue, the DNS results and the timer pool.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/ISmartDnsProxy.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/ApLinkMsgs.h"
#include "media/transport/links/module/SmLinkModule.h"
#include "media/transport/links/dns/tests/TestHosts.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/StatvoHttpStat.h"
#include "testing/FreePort.h"
#include "testing/media_peer/MediaAccessPoint.h"

using orvane::testing::Millis;
using orvane::testing::media::MediaAccessPoint;

namespace {

constexpr uint32_t kUid = 5151;
constexpr uint32_t kAppId = 77001;

struct Loopback : ISmartDnsProxy {
    void getByName(const std::string&, std::vector<std::string>& out) override { out = {"127.0.0.1"}; }
};

// The link module's side as the access-point link sees it.
struct Parent : ILinkModuleParent, ILinkProtocolHandler, ILinkBaseDBProtocolHandler {
    ILinkSubscribeInfoDelegate* subscribeInfoDelegate() override { return &delegate; }
    ILinkProtocolHandler* protocolHandler() override { return this; }
    ApLinkModule* apLinkModule() override { return ap; }
    AvpLinkModule* avpLinkModule() override { return nullptr; }
    SmLinkModule* smLinkModule() override { return sm; }
    void onApProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t, ILinkBase*) override {
        protocol::media::PApRouteDataRes res;
        res.unmarshal(body);
        routeAnswers.push_back(res);
        (void)uri;
    }
    void onAvpProtocol(uint32_t, mediaSox::Unpack&, uint32_t, ILinkBase*) override {}
    void onLinkStatusChange(ILinkStatus* s) override {
        statuses.push_back(s->code);
        delete s;
    }
    void onFlvStreamData(const uint64_t&, const char*, uint32_t) override {}
    void wakeUpTransThread() override {}
    void onDuplicatedUid(uint32_t) override {}

    ILinkSubscribeInfoDelegate delegate;
    ApLinkModule* ap = nullptr;
    SmLinkModule* sm = nullptr;
    std::vector<protocol::media::PApRouteDataRes> routeAnswers;
    std::vector<uint32_t> statuses;
};

struct Text : mediaSox::Marshallable {
    std::string s;
    void marshal(mediaSox::Pack& p) const override { p << s; }
    void unmarshal(const mediaSox::Unpack&) override {}
};

class ApLinkModuleTest : public ::testing::Test {
protected:
    // The access point's names only, answered by the smart resolver.
    testhosts::Scoped hosts{testhosts::accessPointOnly()};
    void SetUp() override {
        TimeUtils::create();
        TimerPool::create();
        UserInfo::create();
        AppIdInfo::create();
        UserInfo::instance()->setUid(kUid);
        AppIdInfo::instance()->setAppId(kAppId);
        NetModStart();
        LinkBaseDataBuffer::create(&parent);
        ASSERT_TRUE(peer.start());
        ApLinkSettings s;
        s.ports = apPorts();
        s.tickMs = 50;
        s.stepTimeoutMs = 300;
        s.stepExtraMs = 400;
        s.recvTimeoutMs = 900;  // beyond both login steps (300 + 400)
        s.reportPeriodMs = 400;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        DnsManager::create(&dns);
        DnsManager::instance()->startThread();
        parent.sm = new SmLinkModule(&parent);
        parent.ap = new ApLinkModule(&parent);
        ap()->startApLink();
    }
    void TearDown() override {
        delete parent.ap;
        delete parent.sm;
        DnsManager::release();
        peer.stop();
        // As the link module does: the network thread stops before the
        // buffer it hands received data to goes.
        NetModStop();
        LinkBaseDataBuffer::release();
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        AppIdInfo::release();
        UserInfo::release();
        TimerPool::release();
        TimeUtils::release();
    }

    ApLinkModule* ap() { return parent.ap; }
    virtual std::vector<uint16_t> apPorts() { return {peer.port()}; }

    // Transport passes until the condition holds (bounded).
    template <class F>
    bool pumpUntil(F cond, int ms = 5000) {
        for (int i = 0; i < ms; ++i) {
            uint32_t now = TimeUtils::instance()->getTickCount();
            DnsManager::instance()->onTransRun();
            LinkBaseDataBuffer::instance()->onTransRun(now);
            TimerPool::instance()->onTimeout(now);
            if (cond()) return true;
            usleep(1000);
        }
        return cond();
    }
    bool ready() {
        return pumpUntil([&] { return ap()->state() == ApLinkModule::kReady; });
    }

    Loopback dns;
    Parent parent;
    MediaAccessPoint peer;
};

TEST_F(ApLinkModuleTest, LogsInPingsAndReportsTheLinkQuality) {
    ASSERT_TRUE(ready());
    auto login = peer.lastLogin();
    EXPECT_EQ(login.uid, kUid);
    EXPECT_EQ(login.appId, kAppId);
    EXPECT_EQ(login.clientType, 3u);
    EXPECT_EQ(ap()->currentIp(), htonl(0x7F000001));
    ASSERT_TRUE(pumpUntil([&] { return peer.pings() >= 3; }));
    ASSERT_TRUE(pumpUntil([&] { return ap()->lastReport().count(4) && ap()->lastReport().at(4) > 0; }));
    auto r = ap()->lastReport();
    EXPECT_EQ(r.at(0), 3u);           // state
    EXPECT_EQ(r.at(2), peer.port());  // port
    EXPECT_EQ(r.at(3), 0x0100007Fu);  // WAN address from the login result
    EXPECT_EQ(r.at(11), 0u);          // login result
    EXPECT_EQ(r.at(10), 2u);          // login mode
    EXPECT_GE(r.at(15), 400u);        // duration
    EXPECT_GT(r.at(17), 0u);          // bytes received
    EXPECT_EQ(peer.connections(), 1u);
}

TEST_F(ApLinkModuleTest, ResultTwoIsSuccessAndOtherResultsReconnect) {
    peer.setLoginResult(7);
    ASSERT_TRUE(pumpUntil([&] { return peer.logins() >= 2; }));
    EXPECT_NE(ap()->state(), ApLinkModule::kReady);
    EXPECT_EQ(ap()->loginResult(), 7u);
    peer.setLoginResult(2);
    ASSERT_TRUE(ready());
    EXPECT_EQ(ap()->loginResult(), 0u);
}

TEST_F(ApLinkModuleTest, ALoginIsAwaitedWhileTcpIsUpAndOnlySilenceEndsIt) {
    // The access-point link counts as up once TCP is: a slow login answer
    // beyond the step time-out is still taken on the same connection.
    peer.setLoginDelay(Millis(500));
    ASSERT_TRUE(ready());
    EXPECT_EQ(peer.logins(), 1u);
    EXPECT_EQ(peer.connections(), 1u);
    // A login that is never answered ends with the silence rule.
    peer.setAnswerLogin(false);
    peer.closeAll();
    ASSERT_TRUE(pumpUntil([&] { return peer.logins() >= 3; }));
    EXPECT_GE(peer.connections(), 3u);
}

TEST_F(ApLinkModuleTest, SilenceAndACloseMidSessionReopenTheLink) {
    ASSERT_TRUE(ready());
    peer.setAnswerPings(false);
    ASSERT_TRUE(pumpUntil([&] { return peer.connections() >= 2 && ap()->state() == ApLinkModule::kReady; }));
    peer.setAnswerPings(true);
    size_t before = peer.connections();
    peer.closeAll();
    ASSERT_TRUE(pumpUntil([&] { return ap()->state() == ApLinkModule::kDisconnected || peer.connections() > before; }));
    ASSERT_TRUE(pumpUntil([&] { return peer.connections() > before && ap()->state() == ApLinkModule::kReady; }));
}

// A stop closes the link; the timer goes on and reopens it at its next tick.
TEST_F(ApLinkModuleTest, AStoppedLinkIsReopenedByTheNextTick) {
    ASSERT_TRUE(ready());
    ap()->stopApLink();
    EXPECT_EQ(ap()->state(), ApLinkModule::kStopped);
    size_t seen = peer.connections();
    ASSERT_TRUE(ready());
    EXPECT_EQ(peer.connections(), seen + 1);
}

// A close of the connection that is handled after the stop (its event was
// queued before) marks the link disconnected, as a close of a logged-in
// link does; one still connecting or logging in keeps its state.
TEST_F(ApLinkModuleTest, ACloseOfALoggedInOrStoppedLinkDisconnectsIt) {
    ASSERT_TRUE(ready());
    ap()->onChannelClosed(ap()->link());
    EXPECT_EQ(ap()->state(), ApLinkModule::kDisconnected);
    ASSERT_TRUE(ready());
    ap()->stopApLink();
    ap()->onChannelClosed(ap()->link());
    EXPECT_EQ(ap()->state(), ApLinkModule::kDisconnected);
    EXPECT_FALSE(ap()->isApLinkReady());
    peer.setAnswerLogin(false);
    ASSERT_TRUE(pumpUntil([&] { return ap()->state() == ApLinkModule::kLoggingIn; }));
    ap()->onChannelClosed(ap()->link());
    EXPECT_EQ(ap()->state(), ApLinkModule::kLoggingIn);
}

// Frames read before a stop may be handled after it; a login answer among
// them belongs to the session that ended and must not log the link in.
TEST_F(ApLinkModuleTest, ALoginAnswerHandledAfterTheStopLeavesTheLinkStopped) {
    peer.setAnswerLogin(false);
    ASSERT_TRUE(pumpUntil([&] { return peer.logins() == 1; }));
    ap()->stopApLink();
    protocol::media::PApLoginRes res;
    res.appId = kAppId;
    res.uid = kUid;
    mediaSox::Buffer buf;
    mediaSox::Pack pack(buf);
    res.marshal(pack);
    const std::string late = orvane::testing::media::packet(apUri::PApLoginRes, std::string(pack.data(), pack.size()));
    ap()->handle(late.data(), static_cast<uint32_t>(late.size()), 0, ap()->link(), 0);
    EXPECT_EQ(ap()->state(), ApLinkModule::kStopped);
    EXPECT_FALSE(ap()->isApLinkReady());
    Text m;
    m.s = "after the stop";
    EXPECT_FALSE(ap()->sendMsg2Vg(1000 << 8 | 2, m, false));
    // The next start logs in as ever.
    peer.setAnswerLogin(true);
    ap()->startApLink();
    ASSERT_TRUE(ready());
}

// Only a logged-in link keeps its address when a DNS answer still holds it;
// a link still logging in starts again.
TEST_F(ApLinkModuleTest, ADnsAnswerLeavesOnlyALoggedInLinkOnItsAddress) {
    peer.setAnswerLogin(false);
    ASSERT_TRUE(pumpUntil([&] { return peer.logins() == 1; }));
    ASSERT_EQ(ap()->state(), ApLinkModule::kLoggingIn);
    ap()->onDnsResolved("other.invalid", {htonl(0x7F000002)});  // another host: nothing
    ap()->onDnsResolved(ap()->host(), {});                      // no address: nothing
    EXPECT_EQ(ap()->state(), ApLinkModule::kLoggingIn);
    EXPECT_EQ(peer.connections(), 1u);
    ap()->onDnsResolved(ap()->host(), {htonl(0x7F000001)});
    EXPECT_EQ(ap()->state(), ApLinkModule::kConnecting);
    ASSERT_TRUE(pumpUntil([&] { return peer.connections() == 2; }));
    peer.setAnswerLogin(true);
    // The login sent before the peer answered logins may time out first and
    // the link go round its other addresses: counted from here on.
    ASSERT_TRUE(ready());
    const size_t connected = peer.connections();
    ap()->onDnsResolved(ap()->host(), {htonl(0x7F000001)});
    EXPECT_EQ(ap()->state(), ApLinkModule::kReady);
    // An answer without the address in use reopens even a logged-in link.
    ap()->onDnsResolved(ap()->host(), {htonl(0x7F000002)});
    EXPECT_EQ(ap()->state(), ApLinkModule::kConnecting);
    ASSERT_TRUE(pumpUntil([&] { return peer.connections() > connected; }));
}

TEST_F(ApLinkModuleTest, ForcedRouteDataWaitsForTheLoginAndGoesOutInOrder) {
    peer.setAnswerLogin(false);
    ASSERT_TRUE(pumpUntil([&] { return peer.logins() == 1; }));
    Text m;
    for (int i = 0; i < 101; ++i) {
        m.s = std::to_string(i);
        EXPECT_TRUE(ap()->sendMsg2Vg(1000 << 8 | 2, m, true));
    }
    EXPECT_EQ(ap()->pendingCount(), 100u);  // the oldest was pushed out
    EXPECT_FALSE(ap()->sendMsg2Vg(1000 << 8 | 2, m, false));
    EXPECT_FALSE(ap()->sendMsg2P2p(1001 << 8 | 2, m, 9));
    EXPECT_FALSE(ap()->sendMsg2Nimbo(1002 << 8 | 2, "raw", "key"));
    EXPECT_EQ(ap()->droppedCount(), 3u);
    peer.setAnswerLogin(true);
    ASSERT_TRUE(ready());
    ASSERT_TRUE(pumpUntil([&] { return peer.routesOf(1, 1000 << 8 | 2).size() == 100; }));
    auto routes = peer.routesOf(1, 1000 << 8 | 2);
    // The inner packet carries the text; the first kept one is "1".
    EXPECT_EQ(routes.front().payload.substr(12), "1");
    EXPECT_EQ(routes.back().payload.substr(12), "100");
    EXPECT_EQ(routes.front().uid, kUid);
    EXPECT_EQ(ap()->pendingCount(), 0u);
}

TEST_F(ApLinkModuleTest, RouteDataCarriesTheFlagsAndKeysOfItsService) {
    UserInfo::instance()->setSid(42);
    ASSERT_TRUE(ready());
    Text m;
    m.s = "x";
    EXPECT_TRUE(ap()->sendMsg2Sm(1 << 8 | 10, m, false));
    EXPECT_TRUE(ap()->sendMsg2P2p(2 << 8 | 10, m, 0x1122334455ull));
    EXPECT_TRUE(ap()->sendMsg2FlvP2p(3 << 8 | 10, m, 77));
    EXPECT_TRUE(ap()->sendMsg2Nimbo(4 << 8 | 10, "raw-bytes", "hk"));
    ASSERT_TRUE(pumpUntil([&] { return peer.routes().size() >= 4; }));
    auto sm = peer.routesOf(4, 1 << 8 | 10);
    ASSERT_EQ(sm.size(), 1u);
    EXPECT_EQ(sm[0].flags, 0x2);
    EXPECT_EQ(sm[0].hashKey, "42");
    auto p2p = peer.routesOf(2, 2 << 8 | 10);
    ASSERT_EQ(p2p.size(), 1u);
    EXPECT_EQ(p2p[0].serviceId, 0x1122334455ull);
    EXPECT_EQ(peer.routesOf(9, 3 << 8 | 10).at(0).allocId, 77u);
    auto nimbo = peer.routesOf(6, 4 << 8 | 10);
    ASSERT_EQ(nimbo.size(), 1u);
    EXPECT_EQ(nimbo[0].payload, "raw-bytes");
    EXPECT_EQ(nimbo[0].hashKey, "hk");
}

TEST_F(ApLinkModuleTest, RouteAnswersGoToTheProtocolHandlerAndStartTheSubscribeManagerPings) {
    UserInfo::instance()->setMediaJoined(true);
    ASSERT_TRUE(ready());
    std::string inner = orvane::testing::media::packet(777 << 8 | 1, "abc");
    peer.pushRouteAnswer(1, kAppId, kUid, inner);
    ASSERT_TRUE(pumpUntil([&] { return parent.routeAnswers.size() == 1; }));
    EXPECT_EQ(parent.routeAnswers[0].payload, inner);
    EXPECT_EQ(parent.routeAnswers[0].payloadUri, 777u << 8 | 1);
    EXPECT_TRUE(parent.sm->isHasSmServerRes());
    // Seconds 3, 6 … ping the subscribe manager through route service 4.
    uint32_t now = TimeUtils::instance()->getTickCount();
    parent.sm->onTimeout(3, now);
    ASSERT_TRUE(pumpUntil([&] { return parent.routeAnswers.size() == 2; }));
    EXPECT_EQ(peer.routesOf(4, smUri::PLiveSmServerPing).size(), 1u);
    UserInfo::instance()->setMediaJoined(false);
}

TEST_F(ApLinkModuleTest, TheSubscribeManagerTimesOutFifteenSecondsAfterItsLastAnswerAndRepeats) {
    UserInfo::instance()->setMediaJoined(true);
    ASSERT_TRUE(ready());
    peer.setSmAnswer(false);
    peer.pushRouteAnswer(1, kAppId, kUid, orvane::testing::media::packet(777 << 8 | 1, "abc"));
    ASSERT_TRUE(pumpUntil([&] { return parent.sm->isHasSmServerRes(); }));
    uint32_t t0 = TimeUtils::instance()->getTickCount();
    parent.sm->onTimeout(3, t0);  // a ping goes out
    ASSERT_TRUE(pumpUntil([&] { return peer.routesOf(4, smUri::PLiveSmServerPing).size() == 1; }));
    parent.sm->onTimeout(4, t0 + 14999);
    EXPECT_TRUE(parent.statuses.empty());
    parent.sm->onTimeout(5, t0 + 15000);
    parent.sm->onTimeout(7, t0 + 16000);
    EXPECT_EQ(parent.statuses, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(parent.sm->timeouts(), 2u);
    UserInfo::instance()->setMediaJoined(false);
}

// The subscribe manager's statistics line, every 20 s, is built in a text
// builder of the shared pool: an empty pool is left holding the one builder
// the line took.
TEST_F(ApLinkModuleTest, TheSubscribeManagerStatisticsLineTakesItsBuilderFromThePool) {
    auto* builders = new MemPacketPool<StrStream>(0, 8);
    MemPacketPool<StrStream>::m_pInstance = builders;
    const uint32_t t0 = TimeUtils::instance()->getTickCount();
    parent.sm->onTimeout(1, t0);
    parent.sm->onTimeout(2, t0 + 20000);
    EXPECT_EQ(builders->freeCount(), 1u);
    MemPacketPool<StrStream>::m_pInstance = nullptr;
    delete builders;
}

TEST_F(ApLinkModuleTest, PushesAreCheckedAndCompactPacketsAreDispatched) {
    ASSERT_TRUE(ready());
    peer.pushServiceStatus(3, 1);
    peer.pushBroadcast(kAppId, kUid, 900 << 8 | 1, orvane::testing::media::packet(900 << 8 | 1, "b"), {"g"});
    peer.pushBroadcast(kAppId, kUid, 901 << 8 | 1, orvane::testing::media::packet(900 << 8 | 1, "b"), {"g"});
    peer.pushRaw(orvane::testing::media::compactPacket(6, std::string(12, 'c')));
    peer.pushRaw(orvane::testing::media::packet(4242 << 8 | 77, ""));
    // Everything is read without harm and the link stays up.
    ASSERT_TRUE(pumpUntil([&] { return ap()->link()->getLinkStatics()->getTotalRecv() >= 6; }));
    EXPECT_EQ(ap()->state(), ApLinkModule::kReady);
}

// An embedded packet too short for its header is read as far as it goes
// (its reader marked failed); only a URI that differs from the payload URI
// field stops the broadcast, so a payload URI of 0 matches the 0 read from
// an empty payload and the broadcast goes on to the handler look-up.
TEST_F(ApLinkModuleTest, ABroadcastWithAShortPayloadIsDroppedOnlyForADifferentUri) {
    ASSERT_TRUE(ready());
    LogCapture log;
    peer.pushBroadcast(kAppId, kUid, 0, "", {"g"});
    peer.pushBroadcast(kAppId, kUid, 900 << 8 | 1, "abc", {"g"});
    ASSERT_TRUE(pumpUntil([&] { return log.contains("payloadUri 230401"); }));
    EXPECT_TRUE(log.contains("[apLink] recv broadcast msg uri: 0 - 0, size 0"));
    EXPECT_TRUE(log.contains("[apLink] on ap broadcast data cant't handler, uri 0, bcMsgHandlers size 0"));
    EXPECT_FALSE(log.contains("payloadUri 0"));
    EXPECT_TRUE(log.contains("[apLink] onApBroadcastData invalid uri 0, payloadUri 230401"));
}

// The 20-second quality report leaves as the access-point analytics report,
// and a service notice with status 1 is the first-video measurement's proxy
// fetch result 18 (no service-status handler is needed for either).
TEST_F(ApLinkModuleTest, TheQualityReportAndAServiceNoticeReachTheStatistics) {
    struct ReportLink : LinkModule {
        void sendMsg2Statvo(const std::string& path) override {
            std::lock_guard<std::mutex> g(mu);
            paths.push_back(path);
        }
        size_t reports(const std::string& act) {
            std::lock_guard<std::mutex> g(mu);
            return static_cast<size_t>(std::count_if(paths.begin(), paths.end(), [&](const std::string& p) {
                return p.rfind("/c.gif?act=" + act + "&", 0) == 0;
            }));
        }
        std::mutex mu;
        std::vector<std::string> paths;
    } link;
    struct ReportStats : StatModule {
        void notifyApLinkQualityStatic(const std::map<uint32_t, uint32_t>& stats) override {
            statvo.notifyApLinkQualityStatic(stats);
        }
        StatvoHttpStat statvo;
    } stats;
    std::unique_ptr<FirstVideoStatics> first(FirstVideoStaticsImp::make());
    LinkModule::setInstance(&link);
    StatModule::setInstance(&stats);
    FirstVideoStatics::setInstance(first.get());
    auto* fv = FirstVideoStaticsImp::get();

    // The report line's text comes from the shared pool of text builders:
    // an empty pool is left holding the one builder the report made.
    auto* builders = new MemPacketPool<StrStream>(0, 8);
    MemPacketPool<StrStream>::m_pInstance = builders;

    ASSERT_TRUE(ready());
    const uint32_t fresh = fv->proxyFetchResult();
    const uint32_t received = ap()->link()->getLinkStatics()->getTotalRecv();
    peer.pushServiceStatus(3, 0);
    ASSERT_TRUE(pumpUntil([&] { return ap()->link()->getLinkStatics()->getTotalRecv() > received; }));
    EXPECT_EQ(fv->proxyFetchResult(), fresh);  // status 0 is not a fetch result
    peer.pushServiceStatus(3, 1);
    EXPECT_TRUE(pumpUntil([&] { return fv->proxyFetchResult() == 18u; }));
    EXPECT_TRUE(pumpUntil([&] { return link.reports("paplinkstatic") >= 1; }));
    EXPECT_EQ(builders->freeCount(), 1u);
    MemPacketPool<StrStream>::m_pInstance = nullptr;
    delete builders;

    FirstVideoStatics::setInstance(nullptr);
    StatModule::setInstance(nullptr);
    LinkModule::setInstance(nullptr);
}

TEST_F(ApLinkModuleTest, BatchJoinWaitsForTheLoginAndIsRepeatedAfterEachLogin) {
    peer.setAnswerLogin(false);
    ASSERT_TRUE(pumpUntil([&] { return peer.logins() == 1; }));
    EXPECT_TRUE(ap()->sendBatchJoinGroup({"a", "b"}));
    peer.setAnswerLogin(true);
    ASSERT_TRUE(ready());
    const uint32_t join = 7 << 8 | 77;
    auto joins = [&] {
        size_t n = 0;
        for (uint32_t u : peer.uris()) n += u == join;
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return joins() == 1; }));
    peer.closeAll();
    ASSERT_TRUE(pumpUntil([&] { return joins() == 2 && ap()->state() == ApLinkModule::kReady; }));
}

}  // namespace

// The receive statistics as the subscribe manager's answers reach them.
struct FlowCounts : StatModule, VideoStatics, P2PStatics {
    VideoStatics* video() override { return this; }
    P2PStatics* getP2PStatics() override { return this; }
    void statAllRecvFlow(unsigned int type, uint32_t bytes) override { flows.emplace_back(type, bytes); }
    std::vector<std::pair<unsigned, uint32_t>> flows;
};

// The transport log, kept line by line.
struct LogLines : ILoggerCallback {
    void mediaLog(unsigned int, const char* line) override {
        std::lock_guard<std::mutex> g(mu);
        lines.emplace_back(line);
    }
    std::vector<std::string> matching(const std::string& text) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

// An access point whose every port refuses the connection.
class RefusedApLinkModuleTest : public ApLinkModuleTest {
protected:
    void SetUp() override {
        previous = Logger::m_instance.loggerCallback();
        Logger::m_instance.setLoggerCallback(&log);
        ApLinkModuleTest::SetUp();
    }
    void TearDown() override {
        ApLinkModuleTest::TearDown();
        Logger::m_instance.setLoggerCallback(previous);
    }
    std::vector<uint16_t> apPorts() override { return {first.port(), second.port()}; }

    orvane::testing::RefusingPort first, second;
    LogLines log;
    ILoggerCallback* previous = nullptr;
};

// A refused connect is never taken for a connected one: no login goes into
// the dead socket, the module stays connecting, and each reopen comes from
// the connect step's time-out (the second one longer), the address being
// given up after two.
TEST_F(RefusedApLinkModuleTest, ARefusedAccessPointIsNeverLoggedIntoAndIsReopenedByTheConnectTimeOut) {
    ASSERT_TRUE(pumpUntil([&] { return !log.matching("[apLink] switch ap ip").empty(); }));
    EXPECT_NE(ap()->state(), ApLinkModule::kLoggingIn);
    EXPECT_NE(ap()->state(), ApLinkModule::kReady);
    EXPECT_EQ(log.matching("connect to ap successful"), std::vector<std::string>());
    EXPECT_EQ(log.matching("[apLink] login ap ("), std::vector<std::string>());
    EXPECT_EQ(log.matching("State Change:(1->2)"), std::vector<std::string>());
    // Both ports are tried on each open before the link gives up on it.
    const auto closes = log.matching("[apLink] disconnect from ap");
    ASSERT_FALSE(closes.empty());
    for (const auto& l : closes) EXPECT_NE(l.find(", state 1"), std::string::npos) << l;
    EXPECT_GE(log.matching("[apLink] addFailPort").size(), 2 * closes.size());
    const auto timeouts = log.matching("connect or login timeout, reopen alpink.");
    ASSERT_GE(timeouts.size(), 2u);
    EXPECT_NE(timeouts[0].find("state 1 Increment 0"), std::string::npos) << timeouts[0];
    EXPECT_NE(timeouts[1].find("state 1 Increment 400"), std::string::npos) << timeouts[1];
}

TEST(SmLinkModuleAnswers, EveryPingAnswerCountsItsBytesAsSignallingWhateverItSays) {
    TimeUtils::create();
    UserInfo::create();
    AppIdInfo::create();
    Parent parent;
    SmLinkModule sm(&parent);
    FlowCounts stats;
    StatModule::setInstance(&stats);
    protocol::media::PLiveSmServerPingRes res;
    res.smId = 9001;
    mediaSox::Buffer buf;
    mediaSox::Pack pack(buf);
    res.marshal(pack);
    const std::string full(pack.data(), pack.size());
    struct Case {
        uint32_t resCode;
        std::string body;
        uint64_t serverIdAfter;
    };
    for (const Case& c : {Case{200, full, 9001}, Case{404, full, 0}, Case{200, full.substr(0, 5), 0}}) {
        SCOPED_TRACE(testing::Message() << c.resCode << " with " << c.body.size() << " bytes");
        stats.flows.clear();
        sm.setSmServerId(0);
        mediaSox::Unpack up(c.body.data(), c.body.size());
        sm.onLiveMediaApSmServerPingRes(up, c.resCode, nullptr);
        EXPECT_EQ(stats.flows,
                  (std::vector<std::pair<unsigned, uint32_t>>{{unsigned(FlowSignal), uint32_t(c.body.size() + 10)}}));
        EXPECT_EQ(sm.getSmServerId(), c.serverIdAfter);
    }
    StatModule::setInstance(nullptr);
    AppIdInfo::release();
    UserInfo::release();
    TimeUtils::release();
}

// The optional fields of the ping and its answer are read when any byte is
// left for them: a tail too short for the field is a broken message, not a
// missing field.
TEST(SmLinkModuleAnswers, OptionalFieldsAreReadWheneverBytesRemain) {
    protocol::media::PLiveSmServerPingRes res;
    res.timeStamps = 1;
    res.status = 1;
    res.stamps = 3;
    res.smId = 4;
    protocol::media::PLiveSmServerPing ping;
    ping.timeStamp = 1;
    ping.pingValue = 2;
    ping.pingFlag = 1;
    auto packed = [](const mediaSox::Marshallable& m) {
        mediaSox::Buffer buf;
        mediaSox::Pack pack(buf);
        m.marshal(pack);
        return std::string(pack.data(), pack.size());
    };
    const std::string fullRes = packed(res), fullPing = packed(ping);
    ASSERT_EQ(fullRes.size(), 20u);
    ASSERT_EQ(fullPing.size(), 9u);
    struct Case {
        bool answer;
        size_t bytes;
        bool broken;
    };
    for (const Case& c : {Case{true, 8, false}, Case{true, 10, true}, Case{true, 12, false}, Case{true, 16, true},
                          Case{true, 20, false}, Case{false, 4, false}, Case{false, 6, true}, Case{false, 8, false},
                          Case{false, 9, false}}) {
        SCOPED_TRACE(testing::Message() << (c.answer ? "answer" : "ping") << " of " << c.bytes << " bytes");
        const std::string body = (c.answer ? fullRes : fullPing).substr(0, c.bytes);
        mediaSox::Unpack up(body.data(), body.size());
        if (c.answer) {
            protocol::media::PLiveSmServerPingRes read;
            read.unmarshal(up);
        } else {
            protocol::media::PLiveSmServerPing read;
            read.unmarshal(up);
        }
        EXPECT_EQ(up.hasError(), c.broken);
    }
}

// The subscribe manager's ping answer prints by its own form once the module
// exists (the printer still keeps it out of the log, as a per-ping message).
TEST(SmLinkModuleAnswers, ThePingAnswerHasItsPrintedForm) {
    Parent parent;
    SmLinkModule sm(&parent);
    protocol::media::PLiveSmServerPingRes res;
    res.timeStamps = 1234;
    res.status = 1;
    res.stamps = 56;
    res.smId = 9001;
    StrStream ss;
    EXPECT_TRUE(ProtocolPrinter::protocolToString(smUri::PLiveSmServerPingRes, res, ss));
    EXPECT_EQ(std::string(ss.str()),
              "[P] 81069-10 PLiveSmServerPingRes: status: 1 (0-normal 1-notexist) timeStamps: 1234 stamps: 56 "
              "smId: 9001");
}

// The quality line closes a window of at least 20 s; a window start that
// lies ahead of the tick in wrap-around order (less than 2^31 - 1 ahead)
// waits, and one further back than that is an elapsed window.
TEST(SmLinkModuleAnswers, TheQualityLineClosesAWindowOfTwentySeconds) {
    Parent parent;
    SmLinkModule sm(&parent);
    LogLines log;
    ILoggerCallback* previous = Logger::m_instance.loggerCallback();
    Logger::m_instance.setLoggerCallback(&log);
    struct Case {
        uint32_t elapsed;
        bool line;
    };
    for (const Case& c : {Case{19999, false}, Case{20000, true}, Case{0x7FFFFFFEu, true}, Case{0x7FFFFFFFu, true},
                          Case{0x80000001u, true}, Case{0x80000002u, false}, Case{0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed);
        sm.resetAll();
        log.lines.clear();
        sm.printSmLinkQualityStatics(1000);
        sm.printSmLinkQualityStatics(1000 + c.elapsed);
        const auto lines = log.matching("[smManager]   SmLinkModule Statics ");
        EXPECT_EQ(lines.size(), c.line ? 1u : 0u);
        if (c.line && !lines.empty())
            EXPECT_NE(lines[0].find("smServerId:0ApIpAddr:" + MediaUtils::ipToString(0) +
                                    "port:0rtt:0disconnTime:0duration:" + std::to_string(c.elapsed)),
                      std::string::npos)
                << lines[0];
    }
    Logger::m_instance.setLoggerCallback(previous);
}
