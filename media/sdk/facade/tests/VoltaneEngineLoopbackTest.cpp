// The whole road on loopback: the facade joins a Brisca room with string
// uids through the bridge, the media engine and the transport; the access
// point maps the own string uid and answers the room's streams; the facade
// reports the users, subscribes their streams (the proxy receives the
// subscription) and reports the join once. Leaving, a leave before the
// room's streams arrive, and a rejoin that waits for its own uid mapping.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include <set>

#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/transport/info/UserInfo.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"

using namespace facade_test;
using orvane::testing::waitUntil;
namespace peer = orvane::testing::media;

namespace {

class FacadeLoopback : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
        engine->setRoomConfig(1, 1);
    }
    void pushStreams(const std::vector<PeerStream>& list) { room.listStreams("500", 4242, list); }
    size_t subscribesAtProxy() { return proxy.count(kSubscribeUri, false) + proxy.count(kSubscribeUri, true); }
};

TEST_F(FacadeLoopback, JoinReportsUsersSubscribesAndReportsTheJoinOnce) {
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    // The own string uid becomes numeric through the transport.
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
    const uint32_t me = engine->myUid();
    EXPECT_EQ(recorder->countPrefix("join:"), 0u);  // no streams notification yet
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    pushStreams({{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}, {"15_me_a", me, 2, "alice"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
    EXPECT_EQ(recorder->count("audioStopped:0:bob"), 1u);
    EXPECT_EQ(recorder->count("videoStopped:0:bob"), 1u);
    EXPECT_EQ(UidMap::getIntUid("bob"), 7u);
    ASSERT_EQ(engine->subscribeStreams().size(), 2u);  // the own stream is not subscribed
    EXPECT_TRUE(waitUntil([&] { return subscribesAtProxy() >= 1; }, kLong));
    // The same list again: nothing new, the join is not reported again.
    auto userEvents = [&] {
        return recorder->countPrefix("audioStopped") + recorder->countPrefix("videoStopped") +
               recorder->countPrefix("join");
    };
    const size_t events = userEvents();
    {
        // The facade has handled the repeated list once it finds nothing
        // new to subscribe.
        LogCapture log(LOG_DEBUG);
        pushStreams({{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}, {"15_me_a", me, 2, "alice"}});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return log.contains("rtcEngine, warning!!! subscribe null."); },
                                                  kLong));
    }
    EXPECT_EQ(userEvents(), events);
    // Bob's audio off: the stream leaves the subscription.
    EXPECT_EQ(engine->stopRemoteAudioStream("bob", true), 0);
    EXPECT_EQ(engine->subscribeStreams().size(), 1u);

    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_EQ(recorder->count("leave"), 1u);
    EXPECT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }, kLong));

    // A rejoin with another string uid: bob's audio choice survived the leave.
    // The room the service answers the rejoin's query with is bob's alone.
    room.setStreams("500", {{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}});
    recorder->clear();
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice2"), 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
    pushStreams({{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice2") == 1; }, kLong));
    ASSERT_EQ(engine->subscribeStreams().size(), 1u);
    EXPECT_TRUE(engine->subscribeStreams()[0]->bVideo);
}

// The own mapping of one room does not count for the next: the rejoin is
// reported only when its own uid has its number, whichever comes last.
TEST_F(FacadeLoopback, RejoinWaitsForItsOwnUidMapping) {
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
    streams("500", {stream(7, "a7", false, "bob")});
    ASSERT_EQ(recorder->count("join:500:alice"), 1u);
    ASSERT_EQ(engine->leaveRoom(), 0);
    platform::drainMainQueue();

    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice3"), 0);
    // The room's streams come before the transport's mapping is handled.
    streams("500", {stream(7, "a7", false, "bob")});
    EXPECT_EQ(recorder->countPrefix("join:500:alice3"), 0u);
    EXPECT_EQ(engine->myUid(), 0u);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice3") == 1; }, kLong));
    EXPECT_NE(engine->myUid(), 0u);
}

// Switching the own audio on in the room publishes the microphone: the
// media peer receives the publication and its audio.
TEST_F(FacadeLoopback, TheOwnAudioIsPublishedFromTheMicrophone) {
    auto device = enginetest::defaultVirtualDevice("Facade publish device");
    device->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    pushStreams({{"15_bob_a", 7, 2, "bob"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
    ASSERT_EQ(engine->stopLocalAudioStream(false), 0);
    EXPECT_TRUE(engine->isAudioPublishing());
    EXPECT_TRUE(engine->getPublishChannel()->isPublishingAudio());
    ASSERT_TRUE(waitUntil([&] { return !uplink.publishes(peer::MediaProxy::avp(30009)).empty(); }, kLong));
    ASSERT_TRUE(waitUntil([&] { return uplink.audio().size() >= 10; }, kLong));
    EXPECT_EQ(engine->stopLocalAudioStream(true), 0);
    EXPECT_FALSE(engine->getPublishChannel()->isPublishingAudio());
}

// In the room group's mode the transport's own link is the connection:
// up when the media proxy answers, lost once it has been down for the
// delay.
TEST_F(FacadeLoopback, TheMediaLinkDownForTheDelayIsReportedLost) {
    VoltaneEngine::setConnectionLostDelayForTesting(std::chrono::milliseconds(300));
    ASSERT_EQ(engine->setMediaMode(2), 0);
    engine->setUse64bitUid(false);
    ASSERT_EQ(engine->joinRoom("media-token", "500", "4242"), 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("connection:1") >= 1; }, kLong));
    EXPECT_EQ(engine->voltaneLinkStatus(), 1);
    EXPECT_FALSE(engine->hasPendingLinkCheck());
    proxy.stop();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("lost") == 1; }, kLong));
    EXPECT_GE(recorder->count("connection:2"), 1u);
    EXPECT_FALSE(engine->hasPendingLinkCheck());
}

// A member who sends nothing (microphone and camera off, as a join starts)
// still waits on the media link for the room's pictures and voices. When the
// proxy takes the connection and never answers the login, the check reports
// the connection lost (the application's "network error, join again") once
// the login has timed out; with the proxy answering, the link comes up and
// the check goes.
TEST_F(FacadeLoopback, StreamsWaitingOnAProxyThatHoldsTheLoginAreReportedLost) {
    struct Case {
        bool proxyHolds;
        std::chrono::milliseconds delay;
    };
    for (const Case& c :
         {Case{true, std::chrono::milliseconds(1000)}, Case{false, VoltaneEngine::kConnectionLostDelay}}) {
        SCOPED_TRACE(c.proxyHolds ? "proxy holds the login" : "proxy answers");
        VoltaneEngine::setConnectionLostDelayForTesting(c.delay);
        recorder->clear();
        proxy.setAnswerLogin(!c.proxyHolds);
        ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
        // The signalling service is up (its channel is left out here): with
        // nothing to send, that alone says connected.
        post(kVoltaneAPINotification_ServiceLinkStatus, VoltaneNotificationServiceLinkStatus{1});
        EXPECT_EQ(engine->voltaneLinkStatus(), 1);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
        pushStreams({{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
        EXPECT_FALSE(engine->isAudioPublishing());
        EXPECT_FALSE(engine->isVideoPublishing());
        ASSERT_EQ(engine->subscribeStreams().size(), 2u);
        if (c.proxyHolds) {
            EXPECT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("lost") == 1; }, kLong));
            EXPECT_GE(proxy.tcpConnections(), 1u);  // the proxy was reached and held
        } else {
            EXPECT_TRUE(platform::drainMainQueueUntil([&] { return !engine->hasPendingLinkCheck(); }, kLong));
            EXPECT_EQ(recorder->count("lost"), 0u);
            EXPECT_GE(proxy.logins().size(), 1u);
        }
        EXPECT_EQ(engine->leaveRoom(), 0);
        EXPECT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
        platform::drainMainQueue();
    }
}

// A member alone in the room, or with nobody publishing yet, microphone and
// camera off: nothing is listed and nothing is sent, yet the others'
// pictures and voices will come over the room's proxy. He logs in to it all
// the same, so a proxy that takes the connection and holds the login is
// reported lost (the application's "network error, join again") once the
// login has timed out and the delay has passed; a proxy that answers keeps
// him in the room with no such word, well past both.
TEST_F(FacadeLoopback, AMemberWithNothingListedLogsInToTheProxyAndIsToldWhenItHoldsTheLogin) {
    const auto delay = std::chrono::milliseconds(1000);
    VoltaneEngine::setConnectionLostDelayForTesting(delay);
    for (const bool proxyHolds : {true, false}) {
        SCOPED_TRACE(proxyHolds ? "proxy holds the login" : "proxy answers");
        recorder->clear();
        proxy.setAnswerLogin(!proxyHolds);
        const size_t loginsBefore = proxy.logins().size(), connectionsBefore = proxy.tcpConnections();
        ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
        post(kVoltaneAPINotification_ServiceLinkStatus, VoltaneNotificationServiceLinkStatus{1});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
        ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        EXPECT_FALSE(engine->isAudioPublishing());
        EXPECT_FALSE(engine->isVideoPublishing());
        EXPECT_TRUE(engine->subscribeStreams().empty());
        if (proxyHolds) {
            EXPECT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("lost") == 1; }, kLong));
            EXPECT_GT(proxy.tcpConnections(), connectionsBefore);  // the proxy was reached and held
        } else {
            ASSERT_TRUE(waitUntil([&] { return proxy.logins().size() > loginsBefore; }, kLong));
            // Past the login's time-out and the delay: still no word.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5) + 3 * delay;
            platform::drainMainQueueUntil([&] { return std::chrono::steady_clock::now() >= until; }, kLong);
            EXPECT_EQ(recorder->count("lost"), 0u);
            EXPECT_FALSE(engine->hasPendingLinkCheck());
        }
        EXPECT_EQ(engine->leaveRoom(), 0);
        EXPECT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
        platform::drainMainQueue();
    }
}

TEST_F(FacadeLoopback, LeavingBeforeTheFirstStreamsLeavesTheChannel) {
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    EXPECT_FALSE(engine->isBriscaJoin());
    EXPECT_EQ(engine->joinRoom("media-token", "500", "alice"), -3);  // the pending join is a room
    // A mode switch now would make the leave take the room group's way,
    // which has no group to leave.
    EXPECT_EQ(engine->setMediaMode(2), -1);
    EXPECT_EQ(engine->setRoomConfig(2, 1), -1);
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_EQ(recorder->count("leave"), 1u);
    EXPECT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
    EXPECT_EQ(engine->leaveRoom(), -2);
    EXPECT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    EXPECT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
}

// Voice positions are refused in an active room only: a join still waiting
// for the room's first streams has not made the room active yet.
TEST_F(FacadeLoopback, VoicePositionIsRefusedOnlyOnceTheRoomIsActive) {
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    ASSERT_FALSE(engine->isBriscaJoin());
    EXPECT_EQ(engine->enableVoicePosition(true), 0);
    pushStreams({{"15_bob_a", 7, 2, "bob"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->isBriscaJoin(); }, kLong));
    EXPECT_EQ(engine->enableVoicePosition(false), -1);
    EXPECT_EQ(engine->leaveRoom(), 0);
    EXPECT_TRUE(waitUntil([] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
}

TEST_F(FacadeLoopback, DestroyLeavesTheRoomAndANewEngineJoinsAgain) {
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    engine.reset();
    VoltaneEngine::destroyEngine();
    EXPECT_EQ(recorder->count("leave"), 1u);
    EXPECT_EQ(VoltaneAPI::sharedInstance(), nullptr);
    const size_t logins = ap.logins();
    auto second = std::make_shared<Recorder>();
    engine = VoltaneEngine::createEngine("15", 3, second);
    ASSERT_TRUE(waitUntil([&] { return ap.logins() > logins; }, kLong));
    engine->setRoomConfig(1, 1);
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    pushStreams({{"15_bob_a", 7, 2, "bob"}, {"15_me_a", 4242, 2, "alice"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return second->count("join:500:alice") == 1; }, kLong));
    EXPECT_TRUE(recorder->countPrefix("join:") == 0u);
}

// A user of another room, added to the subscriptions: of that room's list
// only his streams are kept and subscribed; removing him, the room's last
// such user, stops them.
TEST_F(FacadeLoopback, AnotherRoomsUserIsSubscribedUntilRemoved) {
    ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
    ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    pushStreams({{"15_bob_a", 7, 2, "bob"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
    ASSERT_EQ(engine->subscribeStreams().size(), 1u);

    EXPECT_EQ(engine->addSubscribe("", "carol"), -1);
    ASSERT_EQ(engine->addSubscribe("600", "carol"), 0);
    room.listStreams("600", 4242, {{"15_carol_a", 8, 2, "carol"}, {"15_dave_a", 9, 2, "dave"}});
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("audioStopped:0:carol") == 1; }, kLong));
    EXPECT_EQ(recorder->count("audioStopped:0:dave"), 0u);
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& s : engine->subscribeStreams()) out.insert(s->streamName);
        return out;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"15_bob_a", "15_carol_a"}));

    EXPECT_EQ(engine->removeSubscribe("600", "carol"), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"15_bob_a"}));
}

}  // namespace
