// The links inside the running transport engine, driven by the test media
// engine, against the media peer's access point over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/ApLinkMsgs.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/links/dns/tests/TestHosts.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;

namespace {

constexpr uint32_t kUid = 6161;

class LinkModuleEngineTest : public ::testing::Test {
protected:
    // The access point's names only, answered by the media engine's resolver.
    testhosts::Scoped hosts{testhosts::accessPointOnly()};
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        if (holdFirstLogin) peer.holdLoginAnswers();
        ApLinkSettings s;
        s.ports = {peer.port()};
        s.tickMs = 100;
        // A held login answer must not look like a silent access point.
        if (holdFirstLogin) s.recvTimeoutMs = 600000;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        LinkModuleImp::install();
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 31;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
    }
    void TearDown() override {
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        peer.stop();
    }
    void joinRoom(bool joined) {
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = joined;
        engine->call(&e);
    }

    bool holdFirstLogin = false;
    orvane::testing::media::MediaAccessPoint peer;
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
};

class LinkModuleHeldLoginTest : public LinkModuleEngineTest {
protected:
    LinkModuleHeldLoginTest() { holdFirstLogin = true; }
};

TEST_F(LinkModuleEngineTest, LogsInPingsTranslatesStringUidsAndPingsTheSubscribeManagerInTheRoom) {
    ASSERT_TRUE(waitUntil([&] { return peer.logins() == 1 && peer.pings() >= 2; }));
    EXPECT_EQ(peer.lastLogin().uid, kUid);
    EXPECT_GT(media.logCount("login ap successful"), 0u);

    joinRoom(true);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }));
    peer.setStrUid("alice", 9001);
    QZQSdkCallTransLiveTransformStringUid req;
    req.strUid = "alice";
    engine->call(&req);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkLiveStrUidMap::kCode)) {
            auto* e = static_cast<QTransCallZQSdkLiveStrUidMap*>(d.event.get());
            if (e->uid == 9001 && e->bAdd) return true;
        }
        return false;
    }));
    // The route answer in the room starts the subscribe manager's pings
    // (every third engine tick) through route service 4.
    ASSERT_TRUE(waitUntil([&] { return !peer.routesOf(4, smUri::PLiveSmServerPing).empty(); }));
    EXPECT_EQ(peer.routesOf(4, smUri::PLiveSmServerPing).front().hashKey, "31");
    joinRoom(false);
    ASSERT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }));
    EXPECT_EQ(peer.connections(), 1u);
}

// The server's video settings reach the links through the module's watcher:
// key 93 chooses the analytics reports' connection (0: one per report), a
// non-zero key 129 is a new proxy refetch interval; 129 going to 0 is not one.
TEST_F(LinkModuleEngineTest, VideoSettingsChooseTheReportConnectionAndTheProxyRefetchInterval) {
    auto set = [&](uint32_t key, uint32_t value) {
        QZQSdkCallTransLiveSetNimboConfig e;
        e.configType = 3;  // video
        e.configs[key] = value;
        engine->call(&e);
    };
    struct Case {
        uint32_t key, value;
        const char* line;  // the line that shows the reaction, or null
        size_t count;      // how many of those lines there are by then
    } cases[] = {
        {93, 1, "[http] Statvo Http change to long connection!", 1},
        {93, 0, "[http] Statvo Http change to short connection", 1},
        {129, 7, "[mediaLink] recv new proxy refetch interval 7", 1},
        {129, 0, nullptr, 0},
        {129, 9, "[mediaLink] recv new proxy refetch interval 9", 1},
    };
    for (const Case& c : cases) {
        set(c.key, c.value);
        if (c.line != nullptr) {
            EXPECT_TRUE(waitUntil([&] { return media.logCount(c.line) == c.count; })) << c.key << " " << c.value;
        }
    }
    EXPECT_EQ(media.logCount("recv new proxy refetch interval 0"), 0u);
}

// Behind a CDN proxy the subscribe manager's ping answers set the client's
// clock to the server's: the answer's stamp (12345 from the peer) plus half
// the round trip. Not behind one they leave it alone.
TEST_F(LinkModuleEngineTest, BehindACdnProxyTheSubscribeManagersAnswersSetTheServerClock) {
    ASSERT_TRUE(waitUntil([&] { return peer.logins() == 1; }));
    joinRoom(true);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }));
    // A route answer in the room starts the subscribe manager's pings.
    peer.setStrUid("alice", 9001);
    QZQSdkCallTransLiveTransformStringUid req;
    req.strUid = "alice";
    engine->call(&req);
    uint32_t serverTime = 0, at = 0;
    auto clock = [&] {
        TimeSyncImp::instance()->getNtpInfoByUid(kUid, serverTime, at);
        return serverTime;
    };
    ASSERT_TRUE(waitUntil([&] { return peer.routesOf(4, smUri::PLiveSmServerPing).size() >= 2; }));
    EXPECT_EQ(clock(), 0u);

    ConfigModule::instance()->video()->updateInnerTransMode(2);
    ASSERT_TRUE(waitUntil([&] { return clock() != 0; }));
    EXPECT_GE(serverTime, 12345u);
    EXPECT_LE(serverTime, 12345u + 300000u);  // half of a round trip the clock accepts
    ConfigModule::instance()->video()->updateInnerTransMode(0);
    joinRoom(false);
}

TEST_F(LinkModuleEngineTest, AClosedAccessPointIsReconnectedByTheModulesTimer) {
    ASSERT_TRUE(waitUntil([&] { return peer.logins() == 1; }));
    peer.closeAll();
    ASSERT_TRUE(waitUntil([&] { return peer.logins() == 2 && peer.connections() == 2; }));
}

// The room is joined, and the user's uid becomes the hash of his text uid,
// while the access point still has the first login (made with the start's
// uid) unanswered: when its answer comes, the link logs in again with the
// uid the user has now, on the same connection, rather than staying logged
// in as somebody else.
TEST_F(LinkModuleHeldLoginTest, AUidChangedWhileTheLoginIsAnsweredLogsInAgainWithTheNewUid) {
    ASSERT_TRUE(waitUntil([&] { return peer.heldLoginAnswers() == 1; }));
    EXPECT_EQ(peer.lastLogin().uid, kUid);
    const uint32_t wire = UserInfo::getHashValue("alice");
    ASSERT_NE(wire, kUid);
    engine->setUid(std::string("alice"));
    engine->setUseStringUid(true);
    ASSERT_EQ(UserInfo::instance()->getUid(), wire);
    joinRoom(true);
    // A second join is refused once the first is done with the links.
    joinRoom(true);
    ASSERT_TRUE(waitUntil([&] { return media.logCount("onJoinMedia already joined") >= 1; }));
    EXPECT_EQ(peer.logins(), 1u);

    peer.releaseLoginAnswers();
    EXPECT_TRUE(waitUntil([&] { return peer.logins() == 2; })) << peer.logins();
    EXPECT_EQ(peer.lastLogin().uid, wire);
    ASSERT_TRUE(waitUntil([&] { return media.logCount("login ap successful") >= 1 && peer.pings() >= 1; }));
    EXPECT_EQ(peer.logins(), 2u);
    EXPECT_EQ(peer.connections(), 1u);
}

}  // namespace

// The engine installs its delegate while the transport thread may already
// have taken the default one; that reader still gets its answers, so the
// default outlives the replacement (a freed one is caught by the address
// sanitizer build).
TEST(LinkModuleDelegateTest, TheDefaultDelegateStillAnswersAReaderAfterItIsReplaced) {
    LinkModuleImp links(nullptr);
    ILinkSubscribeInfoDelegate* held = links.subscribeInfoDelegate();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->isDefault());
    ILinkSubscribeInfoDelegate mine;
    links.setLinkDelegate(&mine);
    EXPECT_EQ(links.subscribeInfoDelegate(), &mine);
    EXPECT_TRUE(held->isDefault());
    EXPECT_FALSE(held->isSubscribed());
    links.setLinkDelegate(nullptr);  // refused: the links always have one to ask
    EXPECT_EQ(links.subscribeInfoDelegate(), &mine);
}
