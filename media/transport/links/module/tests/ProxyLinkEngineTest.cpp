// The audio/video proxy link inside the running transport engine: the
// proxy list comes over the access point's route data, then TCP login, UDP
// test, UDP login, pings and RTT reports against the media peer's proxy;
// then each fault and its recovery.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/RequestMsgs.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/AvpLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"
#include "media/transport/links/dns/tests/TestHosts.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/FirstAudioStaticsImp.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "testing/FreePort.h"
#include "testing/HttpTestServer.h"
#include "testing/ResettingServer.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using orvane::testing::media::MediaProxy;

namespace {

constexpr uint32_t kUid = 7171;

// A downlink that watches one stream, so that proxies are asked for.
class WatchingPlay : public PlayModule {
public:
    using PlayModule::PlayModule;
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) override {
        out["stream-a"].refStreamKey = "ref-a";
        return true;
    }
};

class ProxyLinkEngineTest : public ::testing::Test {
protected:
    // The access point's names only, answered by the media engine's resolver.
    testhosts::Scoped hosts{testhosts::accessPointOnly()};
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {noAp ? refused.port() : ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        AvpLink::setTimeoutsForTesting(600, 600);
        LinkModuleImp::install();
        PlayModule::setFactory([](IPlayModuleCallback* cb) -> PlayModule* { return new WatchingPlay(cb); });
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 41;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        if (!noAp) {
            ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1 && media.logCount("login ap successful") > 0; }));
        }
    }
    void TearDown() override {
        // The test engine's thread answers HTTPS requests through the
        // transport: it is told the transport is gone before it goes.
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PlayModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        AvpLink::setTimeoutsForTesting(AvpLink::kRecvTimeout, AvpLink::kUdpReopenGap);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    }
    void joinRoom(bool joined) {
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = joined;
        engine->call(&e);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined() == joined; }));
    }
    size_t loginsOn(const MediaProxy& p, bool udp) {
        size_t n = 0;
        for (const auto& l : p.logins()) n += l.udp == udp;
        return n;
    }
    // The proxies the link module counts as forbidden now.
    static std::vector<NetAddr> forbidden() {
        std::vector<NetAddr> out;
        static_cast<LinkModuleImp*>(LinkModule::instance())->avpLinkModule()->getForbiddenProxyInfos(out);
        return out;
    }
    bool bothChannelsUp(const MediaProxy& p) {
        return loginsOn(p, false) >= 1 && loginsOn(p, true) >= 1 && p.count(MediaProxy::avp(30012), true) >= 1;
    }

    // Joins the room, waits for both channels and learns the client's UDP
    // address from the proxy's side; the link then in use comes back too.
    void joinAndLearnClient(sockaddr_in& client, AvpLink*& avp) {
        std::mutex mu;
        bool haveClient = false;
        auto hook = proxy.addPacketHook(
            [&](const orvane::testing::media::Frame&, bool udp, int, const orvane::testing::DatagramPeer* peer) {
                if (!udp || peer == nullptr) return;
                std::lock_guard<std::mutex> g(mu);
                client = peer->address;
                haveClient = true;
            });
        joinRoom(true);
        const bool up = waitUntil([&] { return bothChannelsUp(proxy); }) && waitUntil([&] {
                            std::lock_guard<std::mutex> g(mu);
                            return haveClient;
                        });
        // The hook reads this frame's locals: it goes before they do.
        proxy.removePacketHook(hook);
        ASSERT_TRUE(up);
        avp = static_cast<LinkModuleImp*>(LinkModule::instance())->avpLinkModule()->getAvpLink();
        ASSERT_NE(avp, nullptr);
    }

    bool noAp = false;
    orvane::testing::RefusingPort refused;
    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
};

TEST_F(ProxyLinkEngineTest, ProxyListTcpLoginUdpTestUdpLoginPingsAndRoomStatistics) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    auto logins = proxy.logins();
    ASSERT_GE(logins.size(), 2u);
    EXPECT_FALSE(logins[0].udp);
    EXPECT_EQ(logins[0].commandType, 1u);  // first login on a newly taken proxy
    EXPECT_EQ(logins[0].uid, kUid);
    EXPECT_EQ(logins[0].tcpLoginStamp, 1u);
    EXPECT_TRUE(logins[1].udp);
    EXPECT_EQ(logins[1].commandType, 0u);
    EXPECT_NE(logins[1].localPort, 0u);
    EXPECT_EQ(proxy.count(MediaProxy::avp(30054), true), 1u);  // one UDP test
    // Answered UDP pings are reported back as real RTTs; TCP pings are not.
    // The round trip goes to the audio server's report after the video
    // server's, as a second datagram: the proxy may have counted only the
    // first when the first wait ends.
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30008), true) >= 1; }));
    EXPECT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30069), true) >= 1; }));
    EXPECT_EQ(proxy.count(MediaProxy::avp(30008), false), 0u);
    EXPECT_GE(ap.proxyListRequests(), 1u);
    // Room statistics every second tick, with the proxy's bytes counted.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkRoomStatsNotify::kCode))
            if (static_cast<QTransCallZQSdkRoomStatsNotify*>(d.event.get())->stats.values[1] > 0) return true;
        return false;
    }));
    // Leaving says goodbye on both channels.
    joinRoom(false);
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30003), false) >= 1; }));
    EXPECT_GE(proxy.count(MediaProxy::avp(30004), true), 1u);
}

// Every packet from the proxy is counted per URI and channel in the link's
// flow statistics, whose summary goes to the log once a minute.
TEST_F(ProxyLinkEngineTest, EveryPacketFromTheProxyIsCountedByUriAndChannel) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    AvpLink* link = static_cast<LinkModuleImp*>(LinkModule::instance())->avpLinkModule()->getAvpLink();
    ASSERT_TRUE(waitUntil([&] { return link->flowStatistics().snapshot()[avpUri::PLiveAvpPingRes].udp >= 1; }));
    auto flows = link->flowStatistics().snapshot();
    const auto& login = flows[avpUri::PLiveLoginAvpProxyRes];
    EXPECT_GE(login.tcp, 1u);
    EXPECT_GE(login.udp, 1u);
    EXPECT_GT(login.flow, 10 * (login.tcp + login.udp));  // each counted with its header
    const auto& test = flows[avpUri::PLiveVideoProxyTestRes];
    EXPECT_EQ(test.tcp, 0u);
    EXPECT_GE(test.udp, 1u);
}

// The UDP test goes to the log as the link prints what it sends: with the
// link's tag, on UDP, as a request, in its message's printed form.
TEST_F(ProxyLinkEngineTest, TheUdpTestIsPrintedWithTheLinksTag) {
    struct Form {
        Form() {
            ProtocolPrinter::registerForm(
                avpUri::PLiveVideoProxyTest, [](const mediaSox::Marshallable& m, StrStream& ss) {
                    ss << "udp test of " << static_cast<const protocol::media::PLiveVideoProxyTest&>(m).uid;
                });
        }
        ~Form() { ProtocolPrinter::unregisterForm(avpUri::PLiveVideoProxyTest); }
    } form;
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    EXPECT_EQ(media.logCount("[mediaLink] [UDP-REQ] [P] 30054-8 udp test of " + std::to_string(kUid)), 1u);
}

// What the channel rules send is counted by URI and by the channel it took,
// as many bytes as went out.
TEST_F(ProxyLinkEngineTest, EveryMessageSentThroughTheChannelRulesIsCountedByUriAndChannel) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy) && LinkModule::instance()->isAvpLinkReady(1); }));
    protocol::media::PLiveUpdateToken token;
    token.uid = kUid;
    token.token = "t";
    protocol::media::PLiveLinkStatULSendCnt sendCount;
    sendCount.uid = kUid;
    const struct {
        const char* name;
        uint32_t uri;
        const mediaSox::Marshallable& msg;
        bool udp;
    } rows[] = {{"tcp rule", avpUri::PLiveUpdateToken, token, false},
                {"udp rule", mediaUri::PLiveLinkStatULSendCnt, sendCount, true}};
    AvpLinkModule* avp = static_cast<LinkModuleImp*>(LinkModule::instance())->avpLinkModule();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t bytes = LinkModule::instance()->sendMsg2Avp(r.uri, r.msg, false);
        ASSERT_GT(bytes, 10u);
        auto flow = avp->sendFlowStatistics().snapshot()[r.uri];
        EXPECT_EQ(flow.flow, bytes);
        EXPECT_EQ(flow.udp, r.udp ? 1u : 0u);
        EXPECT_EQ(flow.tcp, r.udp ? 0u : 1u);
    }
    // A message no rule names is not sent; the flow log counts it as a send
    // that failed.
    const uint32_t unlisted = 12345u << 8 | 8;
    EXPECT_EQ(LinkModule::instance()->sendMsg2Avp(unlisted, sendCount, false), 0u);
    auto failed = avp->sendFlowStatistics().snapshot()[unlisted];
    EXPECT_EQ(failed.fail, 1u);
    EXPECT_EQ(failed.flow, 0u);
    // Leaving the room starts the counts afresh.
    joinRoom(false);
    EXPECT_TRUE(waitUntil([&] { return avp->sendFlowStatistics().snapshot().empty(); }));
}

// Each login's log line carries the printed login: its fields, the tokens
// by their lengths only.
TEST_F(ProxyLinkEngineTest, TheLoginLinesCarryThePrintedLogin) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    const std::string uid = " uid " + std::to_string(kUid) + " ";
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& l : media.logLines())
            if (l.find("send media login tcp") != std::string::npos &&
                l.find("[P] 30001-8 PLiveLoginAvpProxy:clientType 3 commandType 1" + uid) != std::string::npos &&
                l.find(" tcpLoginStamp 1") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& l : media.logLines())
            if (l.find("send media login udp") != std::string::npos &&
                l.find("PLiveLoginAvpProxy:clientType 3 commandType 0" + uid) != std::string::npos &&
                l.find(" apToken 0 vpToken 0 tcpLoginStamp 0") != std::string::npos)
                return true;
        return false;
    }));
}

// The proxy-list request is printed as it is sent, and so is every message
// the proxy link sends through its channels (the per-packet traffic aside).
TEST_F(ProxyLinkEngineTest, TheProxyListRequestAndTheMessagesSentToTheProxyArePrinted) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    EXPECT_TRUE(waitUntil(
        [&] { return media.logCount("[mediaProxyFetch] [TCP-REQ] [P] 82000-2 PLiveGetAvpProxyList: cdn ") >= 1; }));
    protocol::media::PLiveUpdateToken update;
    update.uid = kUid;
    update.token = std::string(40, 't');
    ASSERT_TRUE(LinkModule::instance()->sendPacket2Avp(avpUri::PLiveUpdateToken, update, 0));
    // The transport log reaches the engine on its own thread.
    EXPECT_TRUE(waitUntil([&] {
        return media.logCount(
                   "[mediaLink] [TCP-REQ] [P] 30111-8 PLiveUpdateToken: appid:0 uid:7171 token size:40 "
                   "bizAuthExtInfo size:0") == 1;
    }));
}

TEST_F(ProxyLinkEngineTest, AProxyThatCannotBeReachedIsLeftForTheNextOne) {
    // Nothing listens on 127.0.0.2: the connection is refused.
    auto dead = proxy.entry();
    dead.ip = htonl(0x7F000002);
    ap.setProxyList({dead, proxy.entry()});
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    // The dead proxy was tried, failed as a connection (reason 5) and was
    // never taken for connected: no login went into its dead socket. The
    // log reaches the engine on its own thread; the good proxy's login
    // comes after every line of the dead one.
    ASSERT_TRUE(waitUntil([&] { return media.logCount("media tcp channel login successful") >= 1; }));
    EXPECT_GE(media.logCount("open media tcp channel ip [127.0.0.2] "), 1u);
    EXPECT_GE(media.logCount("on avp tcp link closed, reason 5,"), 1u);
    EXPECT_EQ(media.logCount("tcp connected to media proxy [127.0.0.2] "), 0u);
    for (const auto& l : media.logLines())
        EXPECT_FALSE(l.find("send media login") != std::string::npos && l.find("[127.0.0.2]") != std::string::npos)
            << l;
}

TEST_F(ProxyLinkEngineTest, ARejectedProxyIsTriedTwiceThenDropped) {
    proxy.setReject(3);
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return loginsOn(proxy, false) >= 2; }));
    // Give the link every chance to come back: the transport ticks several
    // times (pings of the access point go on) and no third login comes.
    size_t apPings = ap.pings();
    ASSERT_TRUE(waitUntil([&] { return ap.pings() >= apPings + 8; }));
    EXPECT_EQ(loginsOn(proxy, false), 2u);
    EXPECT_EQ(loginsOn(proxy, true), 0u);
}

TEST_F(ProxyLinkEngineTest, AProxyGoneMidSessionIsKnockedOnTwicePerListThenWaitsForTheNextList) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    // The proxy's process dies; its TCP port still counts who knocks.
    const uint16_t port = proxy.port();
    proxy.stop();
    orvane::testing::ResettingServer gone(port);
    ASSERT_TRUE(gone.started());
    constexpr uint32_t kListRequest = 82000 << 8 | 2;
    const size_t listsBefore = ap.routesOf(1, kListRequest).size();
    auto lists = [&] { return ap.routesOf(1, kListRequest).size() - listsBefore; };
    // The list fetched at once, then the first refetch of the ladder (5 s);
    // then transport ticks enough for any further try to show.
    ASSERT_TRUE(waitUntil([&] { return lists() >= 2; }, 30s));
    const size_t apPings = ap.pings();
    ASSERT_TRUE(waitUntil([&] { return ap.pings() >= apPings + 10; }));
    const size_t n = lists();
    // Every list names the one proxy: it gets its two tries, the session
    // that broke adds its own retries of the address (it had logged in),
    // and nothing more comes between the lists.
    EXPECT_GE(gone.attempts(), 2 * n);
    EXPECT_LE(gone.attempts(), 2 * n + 3) << n << " lists";
}

// Opening the TCP channel counts the proxy as forbidden (the list goes to the
// directory with the next proxy request) until it answers; once it answers it
// leaves the list, outage after outage, so that the only proxy of a list is
// not asked away for good.
TEST_F(ProxyLinkEngineTest, AProxyThatAnswersAgainAfterEachOutageIsNotForbidden) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    ASSERT_TRUE(waitUntil([&] { return forbidden().empty(); }, 3s));
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        // Down: connections are taken but no login is answered, and the
        // directory answers no list meanwhile (a list arriving just after
        // the link opened the proxy would clear the forbidden ones before
        // they could be seen, and the list and the reopening follow the
        // same close within a millisecond).
        ap.setProxyList({});
        proxy.setAnswerLogin(false);
        const size_t connections = proxy.tcpConnections();
        proxy.closeTcp();
        ASSERT_TRUE(waitUntil([&] { return proxy.tcpConnections() > connections; }, 10s));
        // Unanswered, the link gives the proxy up and opens it again: opened
        // again, it counts as forbidden.
        std::vector<NetAddr> seen;
        ASSERT_TRUE(waitUntil(
            [&] {
                seen = forbidden();
                return seen.size() == 1;
            },
            40s));
        EXPECT_EQ(seen[0].m_ip, proxy.entry().ip);
        ap.setProxyList({proxy.entry()});
        // Back: the next login is answered, and the proxy is no longer forbidden.
        const size_t logins = loginsOn(proxy, false);
        proxy.setAnswerLogin(true);
        proxy.closeTcp();
        ASSERT_TRUE(waitUntil([&] { return loginsOn(proxy, false) > logins; }, 10s));
        EXPECT_TRUE(waitUntil([&] { return forbidden().empty(); }, 3s));
    }
}

// Five outages in a row (the proxy's ports gone 3 s, as a killed server
// process's, then back): once the link has logged in again after the last,
// the forbidden list is empty and stays so while the proxy answers, and the
// link stays on its connection.
TEST_F(ProxyLinkEngineTest, OnceTheProxyLoggedInAgainAfterFiveOutagesTheForbiddenListStaysEmpty) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    for (int outage = 1; outage <= 5; ++outage) {
        SCOPED_TRACE(outage);
        const size_t logins = loginsOn(proxy, false);
        proxy.stop();
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(proxy.start());
        ASSERT_TRUE(waitUntil([&] { return loginsOn(proxy, false) > logins; }, 40s));
    }
    ASSERT_TRUE(waitUntil([&] { return forbidden().empty(); }, 3s));
    const size_t connections = proxy.tcpConnections();
    const size_t pings = proxy.count(MediaProxy::avp(30012), false);
    while (proxy.count(MediaProxy::avp(30012), false) < pings + 30) {
        ASSERT_TRUE(forbidden().empty()) << "the proxy that answers is forbidden again";
        ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30012), false) > pings; }, 10s));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(forbidden().empty());
    EXPECT_EQ(proxy.tcpConnections(), connections) << "the link left a proxy that answers";
}

TEST_F(ProxyLinkEngineTest, AUidLoggedInElsewhereRecoversWithANewUid) {
    proxy.setReject(5);
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return loginsOn(proxy, false) >= 1; }));
    proxy.setReject(0);
    ASSERT_TRUE(waitUntil([&] { return media.logCount("onDuplicatedUid: result 1") > 0; }));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& l : proxy.logins())
            if (!l.udp && l.uid != kUid) return true;
        return false;
    }));
}

TEST_F(ProxyLinkEngineTest, ASilentTcpChannelReconnectsAloneWhileUdpCarriesData) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    size_t udpTests = proxy.count(MediaProxy::avp(30054), true);
    proxy.setTcpSilent(true);
    ASSERT_TRUE(waitUntil([&] { return proxy.tcpConnections() >= 2; }));
    proxy.setTcpSilent(false);
    ASSERT_TRUE(waitUntil([&] { return loginsOn(proxy, false) >= 2; }));
    // The UDP channel was kept: no new UDP test went out.
    EXPECT_EQ(proxy.count(MediaProxy::avp(30054), true), udpTests);
}

TEST_F(ProxyLinkEngineTest, ASilentUdpChannelClosesAloneAndStaysClosed) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    proxy.setUdpSilent(true);
    ASSERT_TRUE(waitUntil([&] { return media.logCount("check udp link receive timeout") > 0; }));
    size_t tests = proxy.count(MediaProxy::avp(30054), true);
    // Well past the reopen gap: a UDP channel closed for silence is not
    // reopened on the same proxy, and TCP stays.
    size_t tcpPings = proxy.count(MediaProxy::avp(30012), false);
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30012), false) >= tcpPings + 12; }));
    EXPECT_EQ(proxy.count(MediaProxy::avp(30054), true), tests);
    EXPECT_EQ(proxy.tcpConnections(), 1u);
}

// Datagrams from a sender other than the proxy do not keep the UDP channel
// alive: they are dropped, counted and told in a summary line, not one line
// each, and the silent proxy's channel times out as it would without them.
TEST_F(ProxyLinkEngineTest, DatagramsFromAnotherSenderNeitherReachTheLinkNorKeepItAlive) {
    sockaddr_in client{};
    AvpLink* avp = nullptr;
    ASSERT_NO_FATAL_FAILURE(joinAndLearnClient(client, avp));

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    // A ping answer in the proxy's own layout, the kind that shows a
    // channel alive.
    const std::string answer = orvane::testing::media::packet(MediaProxy::avp(30013), std::string(12, '\0'));
    proxy.setUdpSilent(true);
    size_t sent = 0;
    const bool timedOut = waitUntil(
        [&] {
            ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
            ++sent;
            return media.logCount("check udp link receive timeout") > 0;
        },
        10s);
    ::close(fd);
    ASSERT_TRUE(timedOut) << sent << " datagrams sent";
    ASSERT_TRUE(waitUntil([&] { return media.logCount("udp datagrams not from the proxy") > 0; }));
    EXPECT_GT(avp->foreignDatagrams(), 20u);
    EXPECT_LT(media.logCount("udp datagrams not from the proxy") * 20, avp->foreignDatagrams());
}

// The proxy may answer from any UDP port of its entry, not only from the one
// the channel opened to: those datagrams are the proxy's and reach the link.
TEST_F(ProxyLinkEngineTest, DatagramsFromAnotherPortOfTheProxyReachTheLinkAndKeepItAlive) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in second{};
    second.sin_family = AF_INET;
    second.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof second;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&second), sizeof second), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&second), &len), 0);
    auto entry = proxy.entry();
    entry.udpPorts.push_back(ntohs(second.sin_port));
    ap.setProxyList({entry});

    sockaddr_in client{};
    AvpLink* avp = nullptr;
    ASSERT_NO_FATAL_FAILURE(joinAndLearnClient(client, avp));

    const std::string answer = orvane::testing::media::packet(MediaProxy::avp(30013), std::string(12, '\0'));
    proxy.setUdpSilent(true);
    // Five silence time-outs long, the proxy's own port silent all along.
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        std::this_thread::sleep_for(50ms);
    }
    ::close(fd);
    EXPECT_EQ(avp->foreignDatagrams(), 0u);
    EXPECT_EQ(media.logCount("check udp link receive timeout"), 0u);
    EXPECT_TRUE(LinkModule::instance()->isAvpLinkReady(1));
}

TEST_F(ProxyLinkEngineTest, AForcedReconnectMovesToTheProxyItNames) {
    MediaProxy second;
    ASSERT_TRUE(second.start());
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    // Naming the proxy in use changes nothing.
    proxy.pushForceReconnect(0, 1, {proxy.entry()}, 2);
    proxy.pushForceReconnect(0, 1, {second.entry()}, 3);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(second); }));
    EXPECT_EQ(proxy.tcpConnections(), 1u);
}

TEST_F(ProxyLinkEngineTest, LoginAndSubscribeModeLogsInOnBothChannelsAndRepeatsOnUdpUntilAnswered) {
    // Attribute 8 of a proxy entry switches the login-and-subscribe mode on.
    ap.setProxyList({proxy.entry({{8, 1}})});
    proxy.setUdpSilent(true);
    // Each together-login asks the proxy to subscribe as well.
    std::mutex mu;
    size_t withoutSubscribeFlag = 0;
    auto hook = proxy.addPacketHook(
        [&](const orvane::testing::media::Frame& f, bool, int, const orvane::testing::DatagramPeer*) {
            if (f.uri != MediaProxy::avp(30116)) return;
            protocol::media::PLiveLoginAndSubscribeTogether login;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            login.unmarshal(up);
            std::lock_guard<std::mutex> g(mu);
            withoutSubscribeFlag += up.hasError() || !login.togetherFlag;
        });
    joinRoom(true);
    auto together = [&](bool udp) {
        size_t n = 0;
        for (const auto& l : proxy.logins()) n += l.together && l.udp == udp;
        return n;
    };
    // The UDP login is repeated while UDP stays unanswered; TCP logs in once.
    ASSERT_TRUE(waitUntil([&] { return together(true) >= 3 && together(false) == 1; }));
    EXPECT_EQ(proxy.count(MediaProxy::avp(30054), true), 0u);  // no UDP test in this mode
    proxy.removePacketHook(hook);
    EXPECT_EQ(withoutSubscribeFlag, 0u);
    proxy.setUdpSilent(false);
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30012), true) >= 1; }));
    size_t settled = together(true);
    size_t udpPings = proxy.count(MediaProxy::avp(30012), true);
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30012), true) >= udpPings + 6; }));
    EXPECT_LE(together(true), settled + 1);  // the repeat stopped with the UDP answer
}

// One datagram of the UDP channel's way in lost: the test, its answer, the
// login or the login's answer. The test goes once for each open of the
// channel; the channel times out its login and comes up on its next open.
struct LostDatagram {
    const char* name;
    uint32_t uri;
    bool answer;
};
void PrintTo(const LostDatagram& l, std::ostream* os) { *os << l.name; }

class UdpLoginUnderLoss : public ProxyLinkEngineTest, public ::testing::WithParamInterface<LostDatagram> {
protected:
    bool udpReady() { return LinkModule::instance()->isAvpLinkReady(1); }
};

TEST_P(UdpLoginUnderLoss, OneLostDatagramOfTheUdpLoginWaitsForTheChannelsNextOpen) {
    proxy.loseUdp(MediaProxy::avp(GetParam().uri), GetParam().answer);
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return udpReady(); }, 15s));
    EXPECT_EQ(media.logCount("try reconnect media udp link"), 1u);
    EXPECT_EQ(media.logCount("open media udp channel"), 2u);
    EXPECT_EQ(media.logCount("send udp test to media proxy"), 2u);
    EXPECT_LE(loginsOn(proxy, true), 2u);
}

INSTANTIATE_TEST_SUITE_P(EachStep, UdpLoginUnderLoss,
                         ::testing::Values(LostDatagram{"TestLost", 30054, false},
                                           LostDatagram{"TestAnswerLost", 30054, true},
                                           LostDatagram{"LoginLost", 30001, false},
                                           LostDatagram{"LoginAnswerLost", 30001, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A person joining on a network that loses a tenth of all datagrams, both
// ways, from the first one: the UDP channel comes up, on a later open when a
// try loses one of its datagrams (each seed is another run of chance).
class UdpLoginUnderRandomLoss : public ProxyLinkEngineTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    bool udpReady() { return LinkModule::instance()->isAvpLinkReady(1); }
};

TEST_P(UdpLoginUnderRandomLoss, TheUdpChannelComesUpUnderTenPercentLossFromTheStart) {
    proxy.server().setDatagramLoss(10, GetParam());
    joinRoom(true);
    EXPECT_TRUE(waitUntil([&] { return udpReady(); }, 40s))
        << "lost in " << proxy.server().datagramsLostIn() << ", out " << proxy.server().datagramsLostOut();
}

INSTANTIATE_TEST_SUITE_P(Seeds, UdpLoginUnderRandomLoss, ::testing::Range<uint32_t>(1, 9));

// Without an access point the proxy list comes from the directory, over
// HTTPS made by the media engine (plain HTTP against the test server).
class ProxyDirectoryTest : public ProxyLinkEngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.start());
        ProxyDirectorySettings d;
        d.secureDomesticUrl = "https://127.0.0.1:" + std::to_string(directory.port()) + "/livesystem";
        ProxyDirectorySettings::set(d);
        noAp = true;
        ProxyLinkEngineTest::SetUp();
    }
    void TearDown() override {
        ProxyLinkEngineTest::TearDown();
        ProxyDirectorySettings::set(ProxyDirectorySettings());
        directory.stop();
    }
    orvane::testing::HttpTestServer directory;
};

TEST_F(ProxyDirectoryTest, TheDirectoryAnswersWithAProxyListPacketAndTheLinkComesUp) {
    orvane::testing::HttpResponse answer;
    answer.body = orvane::testing::media::MediaAccessPoint::proxyListPacket({proxy.entry()}, 2, 0, 0, 0, 2, 3, 41);
    directory.respond("GET", "/livesystemstream-a.url", answer);
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    auto reqs = directory.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].queryParams.at("org"), "zqmob");
    EXPECT_EQ(reqs[0].queryParams.at("ex_rstream"), "ref-a");
    EXPECT_EQ(reqs[0].queryParams.at("uid"), std::to_string(kUid));
    EXPECT_EQ(reqs[0].queryParams.at("ex_user"), "2");
}

// A directory request names who asks and how many streams before its URL.
TEST_F(ProxyDirectoryTest, TheDirectoryRequestIsLoggedWithTheIdentityItCarries) {
    joinRoom(true);
    const std::string uid = "uid " + std::to_string(kUid) + ", roomId 41, ";
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& l : media.logLines())
            if (l.find("[mediaProxyFetch] Http sendToFetchAVPProxyInLive FetchType 4, appid ") != std::string::npos &&
                l.find(uid) != std::string::npos && l.find("streamSize 1, anchorSys false") != std::string::npos)
                return true;
        return false;
    }));
}

TEST_F(ProxyDirectoryTest, AFurtherPlainHttpUrlIsFetchedByTheTransportItself) {
    // The engine's HTTPS answer names a further URL; the transport's own
    // client fetches it and finds the proxy list there.
    directory.respond("GET", "/livesystemstream-a.url",
                      orvane::testing::HttpResponse::text(directory.url("/next?hop=2")));
    orvane::testing::HttpResponse list;
    list.body = orvane::testing::media::MediaAccessPoint::proxyListPacket({proxy.entry()}, 2, 0, 0, 0, 2, 3, 41);
    directory.respond("GET", "/next", list);
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    auto reqs = directory.requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, "/next?hop=2");
    EXPECT_EQ(reqs[1].version, "HTTP/1.0");  // the transport's client, not the engine's
    EXPECT_EQ(reqs[1].header("Accept-Encoding"), "gzip,deflate");
}

// The further URL's answers as the transport's own client meets them: a
// redirect and a chunked list still bring the link up; a missing page or
// an empty answer is reported and leaves the room without proxies.
struct FurtherUrlCase {
    const char* name;
    int status;  // of the further URL's answer
    bool chunked;
    bool hasList;        // the answer (or the redirect's target) carries the proxy list
    const char* logged;  // empty: the link comes up
};

class FurtherUrlTest : public ProxyDirectoryTest, public ::testing::WithParamInterface<FurtherUrlCase> {};

TEST_P(FurtherUrlTest, AnswersAndFaults) {
    using orvane::testing::HttpResponse;
    const FurtherUrlCase& c = GetParam();
    HttpResponse list;
    list.body = orvane::testing::media::MediaAccessPoint::proxyListPacket({proxy.entry()}, 2, 0, 0, 0, 2, 3, 41);
    list.chunked = c.chunked;
    HttpResponse further = HttpResponse::withStatus(c.status);
    if (c.status == 302) {
        further.headers.push_back({"Location", directory.url("/list")});
        directory.respond("GET", "/list", list);
    } else if (c.hasList) {
        further = list;
    }
    directory.respond("GET", "/next", further);
    directory.respond("GET", "/livesystemstream-a.url", HttpResponse::text(directory.url("/next")));
    joinRoom(true);
    if (*c.logged == 0) {
        EXPECT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
        if (c.status == 302) {
            bool followed = false;
            for (const auto& r : directory.requests()) followed = followed || r.path == "/list";
            EXPECT_TRUE(followed);
        }
    } else {
        EXPECT_TRUE(waitUntil([&] { return media.logCount(c.logged) > 0; }));
        EXPECT_EQ(loginsOn(proxy, false), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProxyDirectory, FurtherUrlTest,
    ::testing::Values(FurtherUrlCase{"redirect", 302, false, true, ""}, FurtherUrlCase{"chunked", 200, true, true, ""},
                      FurtherUrlCase{"notFound", 404, false, false, "proxy url resource Not Found. statusCode:404"},
                      FurtherUrlCase{"empty", 200, false, false,
                                     "URLProxyFetcher::onHttpResponse statuscode:200, datalen=0"}),
    [](const ::testing::TestParamInfo<FurtherUrlCase>& i) { return std::string(i.param.name); });

// The engine with its real statistics module, both first-play measurements
// started as a join starts them.
class ProxyLinkStatisticsTest : public ProxyLinkEngineTest {
protected:
    void SetUp() override {
        StatModuleImp::install();
        ProxyLinkEngineTest::SetUp();
        const uint32_t now = TimeUtils::instance()->getTickCount();
        FirstVideoStaticsImp::get()->startFirstMediaStatics(now, true, 1);
        FirstAudioStaticsImp::get()->startFirstMediaStatics(now, true, 1);
    }
    void TearDown() override {
        ProxyLinkEngineTest::TearDown();
        StatModule::setFactory(nullptr);
    }
};

// The fetch statistics count every proxy the list names, also one that
// cannot be used (no UDP port here), and a list that names any proxy is a
// fetch that brought proxies; whether they can be used shows in the login
// results.
TEST_F(ProxyLinkStatisticsTest, TheAudioProxyCountIsThatOfTheListsEntries) {
    orvane::testing::media::ProxyEntry unusable = proxy.entry();
    unusable.ip = htonl(0x7F000002);
    unusable.udpPorts.clear();
    ap.setProxyList({proxy.entry(), unusable});
    joinRoom(true);
    auto* audio = dynamic_cast<AudioGlobalStaticsImp*>(AudioGlobalStatics::instance());
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(waitUntil([&] { return audio->audioProxyCount() != 0; }));
    EXPECT_EQ(audio->audioProxyCount(), 2u);
    EXPECT_EQ(FirstAudioStaticsImp::get()->proxyFetchResult(), 0u);
}

TEST_F(ProxyLinkStatisticsTest, AListOfUnusableProxiesIsStillAFetchThatBroughtProxies) {
    orvane::testing::media::ProxyEntry unusable = proxy.entry();
    unusable.udpPorts.clear();
    ap.setProxyList({unusable});
    joinRoom(true);
    auto* audio = dynamic_cast<AudioGlobalStaticsImp*>(AudioGlobalStatics::instance());
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(waitUntil([&] { return audio->audioProxyCount() != 0; }));
    EXPECT_EQ(audio->audioProxyCount(), 1u);
    EXPECT_EQ(FirstAudioStaticsImp::get()->proxyFetchResult(), 0u);
    EXPECT_EQ(FirstVideoStaticsImp::get()->proxyFetchResult(), 0u);
}

// Each proxy taken is followed port by port by both first-play
// measurements: one whose login goes unanswered stays at "login sent".
TEST_F(ProxyLinkStatisticsTest, BothFirstPlayMeasurementsFollowTheProxysPortToTheLogin) {
    proxy.setAnswerLogin(false);
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return FirstAudioStaticsImp::get()->proxyLoginResult() == 104; }));
    EXPECT_EQ(FirstVideoStaticsImp::get()->proxyLoginResult(), 104u);
}

// A ready channel's losses reach the viewer report's five-minute counts,
// by channel: the proxy closing TCP mid-session is one TCP loss and no UDP
// one.
TEST_F(ProxyLinkStatisticsTest, ALostTcpChannelCountsInTheFiveMinuteReport) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy); }));
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    ASSERT_NE(global, nullptr);
    uint32_t tcpLosses = 0, udpLosses = 0;
    auto readFiveMinutes = [&] {
        std::map<uint32_t, uint32_t> report;
        global->assembleViewerStatics(report, 300, true, TimeUtils::instance()->getTickCount());
        tcpLosses += report[533];
        udpLosses += report[534];
    };
    readFiveMinutes();
    ASSERT_EQ(tcpLosses, 0u);
    proxy.closeTcp();
    ASSERT_TRUE(waitUntil([&] { return loginsOn(proxy, false) >= 2; }));
    // The room's viewer report takes the channels' counts every 20 ticks.
    EXPECT_TRUE(waitUntil([&] {
        readFiveMinutes();
        return tcpLosses >= 1;
    }));
    EXPECT_EQ(tcpLosses, 1u);
    EXPECT_EQ(udpLosses, 0u);
}

// Video data the channel rules send counts as sent video for the speaker
// report; other messages on the same channels do not.
TEST_F(ProxyLinkStatisticsTest, VideoDataSentThroughTheChannelRulesCountsAsSentVideo) {
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return bothChannelsUp(proxy) && LinkModule::instance()->isAvpLinkReady(1); }));
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    ASSERT_NE(global, nullptr);
    protocol::media::PLiveLinkStatULSendCnt body;
    const struct {
        uint32_t uri;
        uint32_t counted;
    } rows[] = {{30025u << 8 | 8, 1},   // video stream data
                {10040u << 8 | 2, 1},   // video data for service 2
                {30230u << 8 | 8, 1},   // simple video FEC data
                {30037u << 8 | 8, 0},   // merged resend: same channels, not video data
                {30005u << 8 | 8, 0}};  // subscribe, over TCP
    for (const auto& r : rows) {
        SCOPED_TRACE(r.uri >> 8);
        const uint32_t before = global->snapshot().sentCount;
        ASSERT_GT(LinkModule::instance()->sendMsg2Avp(r.uri, body, false), 0u);
        EXPECT_EQ(global->snapshot().sentCount - before, r.counted);
    }
}

}  // namespace
