// The media engine's service channel against the signalling peer over the
// real service core: the link status it reports, the broadcast groups it
// subscribes, the channel pushes it hands on and the ones it drops, and how
// it shares the process's service core.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/base/LiveEngineData.h"
#include "media/engine/service/ILiveServiceChannelSink.h"
#include "media/engine/service/LiveServiceChannel.h"
#include "media/engine/service/LiveServiceMsgHandler.h"
#include "media/engine/service/LiveServiceMsgs.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/WaitUntil.h"
#include "testing/signalling_peer/MediaBroadcasts.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace {

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
namespace peer = orvane::testing;

constexpr auto kLong = 30s;
constexpr uint32_t kAppId = 15;

class RecordingSink : public ILiveServiceChannelSink {
public:
    void onServiceLinkStatus(int status) override {
        std::lock_guard<std::mutex> g(mu);
        statuses.push_back(status);
    }
    void onPS3ChannelPushMsg(PS3ChannelPushMsg& msg) override {
        std::lock_guard<std::mutex> g(mu);
        streamLists.push_back(msg);
        order.push_back("streams:" + msg.chanid);
    }
    void onPRTMPStreamNotify2Service(PRTMPStreamNotify2Service& msg) override {
        std::lock_guard<std::mutex> g(mu);
        rtmp.push_back(msg);
        order.push_back("rtmp:" + msg.channelId);
    }
    std::vector<int> statusList() {
        std::lock_guard<std::mutex> g(mu);
        return statuses;
    }
    bool lastStatusIs(int s) {
        std::lock_guard<std::mutex> g(mu);
        return !statuses.empty() && statuses.back() == s;
    }
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> g(mu);
        return order;
    }
    std::mutex mu;
    std::vector<int> statuses;
    std::vector<PS3ChannelPushMsg> streamLists;
    std::vector<PRTMPStreamNotify2Service> rtmp;
    std::vector<std::string> order;
};

std::pair<uint64_t, uint64_t> groupOf(const std::string& channelId) {
    return {peer::kMediaChannelGroupType, peer::mediaChannelGroupId(kAppId, channelId)};
}

class ServiceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(signalling.start());
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = signalling.lookupPorts();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
        LiveEngineData* data = LiveEngineData::instance();
        data->setAppid(kAppId);
        data->setAppVer("Orvane-1.0.7");
        data->setUid("42");
        LiveServiceChannel::create();
        channel = LiveServiceChannel::instance();
        channel->setSink(&sink);
    }
    void TearDown() override {
        LiveServiceChannel::destory();
        signalling.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
        LiveEngineData::instance()->resetEngineData();
    }
    // Starts the channel and waits until the link is up.
    void startConnected() {
        channel->startServiceChannel(kAppId);
        ASSERT_TRUE(channel->isStarted());
        ASSERT_TRUE(waitUntil([&] { return sink.lastStatusIs(1); }, kLong));
    }
    size_t broadcast(const std::pair<uint64_t, uint64_t>& group, const peer::Bytes& packet,
                     const std::string& trace = "sn-1") {
        peer::PushFields f;
        f.data = peer::asText(packet);
        f.traceId = trace;
        return service.broadcast(group.first, group.second, f);
    }

    peer::SignallingPeer signalling;
    peer::ServicePeer service{signalling};
    RecordingSink sink;
    LiveServiceChannel* channel = nullptr;
};

}  // namespace

TEST(ServiceChannelRules, ChannelGroupHash) {
    struct Case {
        std::string text;
        uint32_t hash;
    } cases[] = {
        {"", 0xF1E2D3C4u},
        // '1' (49), '-' (45), '2' (50) added to the doubled hash in turn.
        {"1-2", static_cast<uint32_t>(((0xF1E2D3C4ull * 2 + 49) * 2 + 45) * 2 + 50)},
        {"\xff", 0xE3C5A787u},  // bytes count as signed: 0xFF is -1
    };
    for (const Case& c : cases) EXPECT_EQ(LiveServiceChannel::hashString(c.text), c.hash) << c.text;
    const Service::BroadcastGroup g = LiveServiceChannel::channelGroup(1, "2");
    EXPECT_EQ(g.groupType, 0x80000026u);
    EXPECT_EQ(g.groupId, LiveServiceChannel::hashString("1-2"));
    EXPECT_EQ(g.groupId, peer::mediaChannelGroupId(1, "2"));
}

TEST(ServiceChannelRules, LinkStatusOfEachChannelStatus) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 2}, {5, 2}, {6, 1}, {7, 0}, {255, 0}};
    for (const auto& [channelStatus, link] : cases)
        EXPECT_EQ(LiveServiceChannel::mapLinkStatus(channelStatus), link) << channelStatus;
}

// The media header in front of a push: what is handed on and what is dropped.
TEST(ServiceChannelRules, PushHeaderAndBody) {
    RecordingSink sink;
    LiveServiceMsgHandler handler;
    handler.setSink(&sink);
    peer::ChannelStreamsPush full;
    full.channelId = "room1";
    full.appId = 0x100000007ull;
    full.streams["v_9"] = peer::PeerAnchorStream{9, 1, 800, {{4, "15"}, {12, "nine"}}};
    full.streams["a_9"] = peer::PeerAnchorStream{9, 2, 32, {}};
    const peer::Bytes body = peer::channelStreamsBody(full);
    peer::PeerWriter onlyId;
    onlyId.str16(std::string_view("room2"));
    const peer::Bytes shortBody = onlyId.take();
    const uint32_t fullLength = static_cast<uint32_t>(body.size() + 10);
    struct Case {
        const char* what;
        peer::Bytes data;
        bool handled;
    } cases[] = {
        {"whole push", peer::mediaPushPacket(peer::kUriChannelStreamsPush, body), true},
        {"only the channel id", peer::mediaPushPacket(peer::kUriChannelStreamsPush, shortBody), true},
        {"unknown uri", peer::mediaPushPacket(257105, body), false},
        {"length past the data", peer::mediaPushPacket(peer::kUriChannelStreamsPush, body, fullLength + 1), false},
        {"length inside the header", peer::mediaPushPacket(peer::kUriChannelStreamsPush, body, 9), false},
        {"header cut short", peer::Bytes{0x10, 0, 0, 0, 0x50, 0xec}, false},
        {"compact header", peer::Bytes{0x14, 0x80, 0, 0x80}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handler.onResolveServiceMsg(peer::asText(c.data)), c.handled) << c.what;
    }
    ASSERT_EQ(sink.streamLists.size(), 2u);
    const PS3ChannelPushMsg& m = sink.streamLists[0];
    EXPECT_EQ(m.chanid, "room1");
    EXPECT_EQ(m.appid, 0x100000007ull);
    ASSERT_EQ(m.userStreams.size(), 2u);
    EXPECT_EQ(m.userStreams.at("v_9").uid, 9u);
    EXPECT_EQ(m.userStreams.at("v_9").streamType, 1u);
    EXPECT_EQ(m.userStreams.at("v_9").codeRate, 800u);
    EXPECT_EQ(m.userStreams.at("v_9").extend.at(12), "nine");
    EXPECT_EQ(m.userStreams.at("a_9").streamType, 2u);
    // A body of only the channel id leaves everything else 0 or empty.
    EXPECT_EQ(sink.streamLists[1].chanid, "room2");
    EXPECT_EQ(sink.streamLists[1].appid, 0u);
    EXPECT_TRUE(sink.streamLists[1].userStreams.empty());
}

TEST_F(ServiceChannelTest, LinkStatusIsReportedWhenTheLinkComesUpAndWhenItDrops) {
    startConnected();
    const size_t before = sink.statusList().size();
    signalling.stop();
    // Lost (2) follows; the channel may then go on to reconnect (0).
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<int> all = sink.statusList();
            return std::find(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), 2) != all.end();
        },
        kLong));
    for (int s : sink.statusList()) EXPECT_TRUE(s == 0 || s == 1 || s == 2) << s;
}

TEST_F(ServiceChannelTest, SubscriptionsNameEveryGroupAndRepeatNothing) {
    startConnected();
    using Groups = std::set<std::pair<uint64_t, uint64_t>>;
    auto calls = [&] { return service.subscribeCalls(); };
    channel->subscribeBroadcast("room1", "42");
    channel->subscribeBroadcast("room1", "42");  // already in: nothing is sent
    channel->subscribeBroadcast("room2", "42");
    channel->unSubscribeBroadcast("never");  // not in: nothing is sent
    channel->unSubscribeBroadcast("room1");
    ASSERT_TRUE(waitUntil([&] { return calls().size() >= 3; }, kLong));
    channel->unSubscribeAllBroadcast();
    ASSERT_TRUE(waitUntil([&] { return calls().size() >= 4; }, kLong));
    channel->unSubscribeAllBroadcast();  // nothing left: nothing is sent
    channel->subscribeBroadcast("room3", "42");
    ASSERT_TRUE(waitUntil([&] { return calls().size() >= 5; }, kLong));
    const auto c = calls();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].subscribe, (Groups{groupOf("room1")}));
    EXPECT_EQ(c[1].subscribe, (Groups{groupOf("room1"), groupOf("room2")}));
    EXPECT_EQ(c[2].unsubscribe, (Groups{groupOf("room1")}));
    EXPECT_TRUE(c[2].subscribe.empty());
    EXPECT_EQ(c[3].unsubscribe, (Groups{groupOf("room2")}));
    EXPECT_EQ(c[4].subscribe, (Groups{groupOf("room3")}));
    EXPECT_EQ(service.groups(), (Groups{groupOf("room3")}));
    // Each subscription and single unsubscription names the user to the
    // service log; leaving everything does not.
    ASSERT_TRUE(waitUntil([&] { return service.rpcCalls().size() >= 4; }, kLong));
    const auto rpcs = service.rpcCalls();
    ASSERT_EQ(rpcs.size(), 4u);
    for (const auto& r : rpcs) {
        EXPECT_EQ(r.serverName, "svcLog");
        EXPECT_EQ(r.functionName, "42");
    }
}

TEST_F(ServiceChannelTest, PushesOfSubscribedGroupsReachTheSinkInOrder) {
    startConnected();
    channel->subscribeBroadcast("room1", "42");
    ASSERT_TRUE(waitUntil([&] { return service.groups().count(groupOf("room1")) == 1; }, kLong));

    peer::ChannelStreamsPush streams;
    streams.channelId = "room1";
    streams.appId = kAppId;
    streams.timestamp = 777;
    streams.streams["v_9"] = peer::PeerAnchorStream{9, 1, 800, {{4, "15"}, {6, "360"}, {7, "640"}, {8, "2000"}}};
    streams.speakers = {9};
    const peer::Bytes streamsPacket =
        peer::mediaPushPacket(peer::kUriChannelStreamsPush, peer::channelStreamsBody(streams));
    peer::RtmpStreamStatusPush rtmp{3, "rtmp://live/a", "task1", "room1", 9};
    const peer::Bytes rtmpPacket =
        peer::mediaPushPacket(peer::kUriRtmpStreamStatusPush, peer::rtmpStreamStatusBody(rtmp));

    peer::ChannelStreamsPush other = streams;
    other.channelId = "dropped";
    const peer::Bytes droppedPacket =
        peer::mediaPushPacket(peer::kUriChannelStreamsPush, peer::channelStreamsBody(other));
    ASSERT_EQ(broadcast(groupOf("room2"), droppedPacket), 1u);      // a group not subscribed
    ASSERT_EQ(broadcast(groupOf("room1"), droppedPacket, ""), 1u);  // no serial text
    ASSERT_EQ(broadcast(groupOf("room1"), streamsPacket), 1u);
    ASSERT_EQ(broadcast(groupOf("room1"), rtmpPacket), 1u);
    ASSERT_TRUE(waitUntil([&] { return sink.received().size() >= 2; }, kLong));
    // Pushes on one link arrive in order: had the dropped ones been handed
    // on they would be first.
    ASSERT_TRUE(channel->waitDelivered(kLong));
    EXPECT_EQ(sink.received(), (std::vector<std::string>{"streams:room1", "rtmp:room1"}));
    std::lock_guard<std::mutex> g(sink.mu);
    const PS3ChannelPushMsg& m = sink.streamLists.at(0);
    EXPECT_EQ(m.appid, kAppId);
    EXPECT_EQ(m.timestamp, 777u);
    EXPECT_EQ(m.speakers, (std::set<uint64_t>{9}));
    EXPECT_EQ(m.userStreams.at("v_9").extend.at(8), "2000");
    const PRTMPStreamNotify2Service& r = sink.rtmp.at(0);
    EXPECT_EQ(r.action, 3u);
    EXPECT_EQ(r.url, "rtmp://live/a");
    EXPECT_EQ(r.taskName, "task1");
    EXPECT_EQ(r.uid, 9u);
}

TEST_F(ServiceChannelTest, StoppingForgetsTheGroupsWithoutLeavingThem) {
    startConnected();
    channel->subscribeBroadcast("room1", "42");
    ASSERT_TRUE(waitUntil([&] { return service.subscribeCalls().size() == 1; }, kLong));
    channel->stopServiceChannel();
    EXPECT_FALSE(channel->isStarted());
    EXPECT_TRUE(channel->subscribedGroups().empty());
    // While stopped nothing is subscribed.
    channel->subscribeBroadcast("room2", "42");
    EXPECT_TRUE(channel->subscribedGroups().empty());
    EXPECT_EQ(Service::ServiceCore::sInstance, nullptr);
    EXPECT_EQ(service.subscribeCalls().size(), 1u);
}

namespace {
// Another kit's status listener on the service core, registered for the
// length of a test: it notes when the core's link comes up.
struct KitStatus : Service::IServiceStatusNotify {
    KitStatus() { Service::g_statusListener.SetUIListener(this); }
    ~KitStatus() { Service::g_statusListener.SetUIListener(nullptr); }
    int OnStatus(int status) override {
        if (status == Service::ST_CONNECTED) connected = true;
        return 0;
    }
    void OnSyncServiceTime(uint64_t) override {}
    std::atomic<bool> connected{false};
};
}  // namespace

// Another kit of the process (the login kit) started the service core first:
// the engine's start and stop count against it and the core stays.
TEST_F(ServiceChannelTest, TheCoreOfAnotherKitSurvivesTheStop) {
    KitStatus kitStatus;
    auto kit = ZQServiceCore::initCoreWithLogger(kAppId, 0, "orvane", "1.0", "sdk", nullptr);
    ASSERT_NE(kit, nullptr);
    ASSERT_EQ(ZQServiceCore::initRefCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return kitStatus.connected.load(); }, kLong));
    // The link is up before the engine starts: it still hears of it.
    startConnected();
    EXPECT_EQ(ZQServiceCore::initRefCount(), 2);
    channel->stopServiceChannel();
    EXPECT_EQ(ZQServiceCore::initRefCount(), 1);
    EXPECT_NE(Service::ServiceCore::sInstance, nullptr);
    EXPECT_EQ(ZQServiceCore::getInstance(), kit);
    EXPECT_EQ(ZQServiceCore::deInit(), 0);
    EXPECT_EQ(Service::ServiceCore::sInstance, nullptr);
}

// A core running without a channel object of the start-up count (started
// by hand, as test stacks do): the engine's start there is counted like any
// other start on a running core, and hands it no channel. The count is
// lowered only by stops of a core the count started, so the next core of
// the process needs one stop more before it ends.
TEST_F(ServiceChannelTest, AStartOnACoreRunningWithoutAChannelObjectIsCountedAndOpensNoChannel) {
    struct Quiet : Service::IServiceLog {
        void OnLog(const char*) override {}
    } quiet;
    Service::ServiceCore::init(kAppId, "orvane", "1.0", "sdk-1", "cn", &quiet, false, false, 0);
    ASSERT_NE(Service::ServiceCore::sInstance, nullptr);
    Service::ServiceCore::sInstance->StartWorker(0, 1);
    ASSERT_NE(Service::ServiceCore::sInstance->NewChannel(0, 1), nullptr);

    channel->startServiceChannel(kAppId);
    EXPECT_FALSE(channel->isStarted());
    EXPECT_EQ(ZQServiceCore::initRefCount(), 1);
    EXPECT_EQ(ZQServiceCore::getInstance(), nullptr);
    // Nothing of the count runs: a stop changes nothing.
    EXPECT_EQ(ZQServiceCore::deInit(), -2);
    EXPECT_EQ(ZQServiceCore::initRefCount(), 1);
    // The engine goes; its log sink and listener go with a native stop.
    Service::deInitSDK();
    LiveServiceChannel::destory();
    channel = nullptr;
    Service::ServiceCore::sInstance->StopWorker(0);
    Service::ServiceCore::deInit();
    ASSERT_EQ(Service::ServiceCore::sInstance, nullptr);

    KitStatus kitStatus;
    auto kit = ZQServiceCore::initCoreWithLogger(kAppId, 0, "orvane", "1.0", "sdk", nullptr);
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(ZQServiceCore::initRefCount(), 2);
    EXPECT_TRUE(waitUntil([&] { return kitStatus.connected.load(); }, kLong));
    EXPECT_EQ(ZQServiceCore::deInit(), 1);
    EXPECT_NE(Service::ServiceCore::sInstance, nullptr);
    EXPECT_EQ(ZQServiceCore::deInit(), 0);
    EXPECT_EQ(Service::ServiceCore::sInstance, nullptr);
}

// The sink takes the engine lock for each push, and the engine subscribes
// while it holds that lock. A push whose handler waits for the engine lock
// does not hold the signalling library up meanwhile: a subscription made
// under the engine lock goes through, and the push is handed on after.
TEST_F(ServiceChannelTest, APushWaitingForTheEngineLockDoesNotHoldASubscriptionUp) {
    struct LockingSink : RecordingSink {
        std::recursive_mutex* engineLock = nullptr;
        std::atomic<bool> entered{false};
        void onPS3ChannelPushMsg(PS3ChannelPushMsg& msg) override {
            entered = true;
            std::lock_guard<std::recursive_mutex> g(*engineLock);
            RecordingSink::onPS3ChannelPushMsg(msg);
        }
    };
    std::recursive_mutex engineLock;
    LockingSink locking;
    locking.engineLock = &engineLock;
    channel->setSink(&locking);
    channel->startServiceChannel(kAppId);
    ASSERT_TRUE(waitUntil([&] { return locking.lastStatusIs(1); }, kLong));
    channel->subscribeBroadcast("room1", "42");
    ASSERT_TRUE(waitUntil([&] { return service.groups().count(groupOf("room1")) == 1; }, kLong));

    peer::ChannelStreamsPush streams;
    streams.channelId = "room1";
    streams.appId = kAppId;
    streams.streams["v_9"] = peer::PeerAnchorStream{9, 1, 800, {{4, "15"}}};
    const peer::Bytes packet = peer::mediaPushPacket(peer::kUriChannelStreamsPush, peer::channelStreamsBody(streams));
    // The engine's thread holds its lock while the push comes and the sink
    // waits for it; then, still holding it, the engine subscribes.
    auto pushed = std::make_shared<std::atomic<bool>>(false);
    auto subscribed = std::make_shared<std::atomic<bool>>(false);
    std::thread engine([&engineLock, &locking, ch = channel, pushed, subscribed] {
        std::lock_guard<std::recursive_mutex> g(engineLock);
        *pushed = true;
        if (!waitUntil([&] { return locking.entered.load(); }, kLong)) return;
        ch->subscribeBroadcast("room2", "42");
        *subscribed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return pushed->load(); }, kLong));
    ASSERT_EQ(broadcast(groupOf("room1"), packet), 1u);
    const bool through = waitUntil([&] { return subscribed->load(); }, std::chrono::seconds(10));
    if (!through) {
        engine.detach();  // its subscription waits on the library forever
        FAIL() << "a subscription under the engine lock waited on a push waiting for that lock";
    }
    engine.join();
    ASSERT_TRUE(waitUntil([&] { return locking.received().size() == 1; }, kLong));
    EXPECT_TRUE(waitUntil([&] { return service.groups().count(groupOf("room2")) == 1; }, kLong));
    channel->stopServiceChannel();
    channel->setSink(&sink);
}
