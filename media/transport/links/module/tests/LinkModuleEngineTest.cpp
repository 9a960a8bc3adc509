// The links inside the running transport engine, driven by the test media
// engine, against the media peer's access point over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/ApLinkMsgs.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;

namespace {

constexpr uint32_t kUid = 6161;

class LinkModuleEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        ApLinkSettings s;
        s.ports = {peer.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTest(100);
        LinkModuleImp::install();
        TransEngine::setTickPeriodForTest(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 31;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
    }
    void TearDown() override {
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTest(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTest(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        peer.stop();
    }
    void joinRoom(bool joined) {
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = joined;
        engine->call(&e);
    }

    orvane::testing::media::MediaAccessPoint peer;
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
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

TEST_F(LinkModuleEngineTest, AClosedAccessPointIsReconnectedByTheModulesTimer) {
    ASSERT_TRUE(waitUntil([&] { return peer.logins() == 1; }));
    peer.closeAll();
    ASSERT_TRUE(waitUntil([&] { return peer.logins() == 2 && peer.connections() == 2; }));
}

}  // namespace
