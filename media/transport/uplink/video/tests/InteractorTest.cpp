// Live interaction: the start and stop requests to the live video gateway,
// their property maps, the heart-beat, the answers and the status folded
// from the own streams' publish status.
#include <gtest/gtest.h>

#include <memory>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/video/VideoInteractor.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace protocol::media;
using uplink_test::World;

namespace {

using video_test::readMsg;

// The gateway's side of the link: what was sent and whether it could wait
// for the link.
struct GatewayLinks : public uplink_test::RecordingLinks {
    bool sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool queue) override {
        std::lock_guard<std::mutex> g(mu);
        sent.push_back({uri, queue, true, mediaCore::Sender::protoToString(uri, msg)});
        return true;
    }
};

// The application's side: events 2105 and 2106.
struct AppEvents : public ITransEngineCallBack {
    std::vector<std::string> status;  // "channel status"
    std::vector<std::map<std::string, std::map<uint32_t, uint32_t>>> streamInfo;
    int32_t invoke(IMediaEvent*) override { return 0; }
    int32_t notify(IMediaEvent* e) override {
        if (e->code == 2105) {
            auto* m = static_cast<QTransCallZQSdkPublishChannelStatus*>(e);
            status.push_back(m->channel + " " + std::to_string(m->status));
        } else if (e->code == 2106) {
            streamInfo.push_back(static_cast<QTransCallZQSdkPublishChannelStreamInfo*>(e)->streams);
        }
        return 0;
    }
};

struct Parent : public IPublishModuleParent {
    std::vector<uint32_t> duplicated;
    void onDuplicatedUid(uint32_t r) override { duplicated.push_back(r); }
    void notifyForwardConfig() override {}
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>&) override {}
    void sendUserBroadCastData(const std::map<uint16_t, uint32_t>&, const std::map<uint32_t, std::string>&) override {}
    void sendUserBroadCastDataUdp(const std::map<uint16_t, uint32_t>&,
                                  const std::map<uint32_t, std::string>&) override {}
    uint64_t getAudioPublishStreamId() override { return 0; }
    std::string getAudioPublishStreamName() override { return std::string(); }
    VideoInteractor* getVideoInteractor() override { return nullptr; }
    SendFlowMonitor* getSendFlowMonitor() override { return nullptr; }
};

struct InteractorTest : public ::testing::Test {
    World world;
    GatewayLinks links;
    AppEvents app;
    BridgeModule bridge{nullptr, &app};
    Parent parent;
    std::unique_ptr<VideoInteractor> vi;

    InteractorTest() {
        LinkModule::setInstance(&links);
        BridgeModule::setInstance(&bridge);
        TimerPool::create();
        UserInfo::instance()->setChannelName("home");
        vi = std::make_unique<VideoInteractor>(&parent);
    }
    ~InteractorTest() override {
        vi.reset();
        TimerPool::release();
        BridgeModule::setInstance(nullptr);
    }
    static ChannelUserInfos seat(const std::string& channel, bool owner) {
        ChannelUserInfos s;
        s.channelId = channel;
        s.owner = owner ? 1 : 0;
        s.micNo = 2;
        s.layoutX = 10;
        s.layoutY = 20;
        s.layoutW = 320;
        s.layoutH = 180;
        s.globalW = 1280;
        s.globalH = 720;
        return s;
    }
    void start(const std::string& channel, bool owner, std::set<uint32_t> speakers = {World::kUid, 5},
               std::map<std::string, StreamAttrMap> streams = {{"cam", {{2, World::kUid}, {3, 1}}}}) {
        vi->startPublishInLive(channel, seat(channel, owner), streams, speakers);
    }
    std::vector<PLiveAnchorStartLive> starts() {
        std::vector<PLiveAnchorStartLive> out;
        for (const auto& s : links.of(mediaUri::PLiveAnchorStartLive))
            out.push_back(readMsg<PLiveAnchorStartLive>(s.body()));
        return out;
    }
    std::vector<PLiveAnchorStopLive> stops() {
        std::vector<PLiveAnchorStopLive> out;
        for (const auto& s : links.of(mediaUri::PLiveAnchorStopLive))
            out.push_back(readMsg<PLiveAnchorStopLive>(s.body()));
        return out;
    }
    uint32_t dueAt() {
        uint32_t due = 0;
        EXPECT_TRUE(TimerPool::instance()->dueOf(vi->heartBeatHandler(), due));
        return due;
    }
    uint32_t dueIn() { return dueAt() - TimeUtils::instance()->getTickCount(); }
    // Fires the heart-beat now.
    void beat() {
        uint32_t due = 0;
        ASSERT_TRUE(TimerPool::instance()->dueOf(vi->heartBeatHandler(), due));
        TimerPool::instance()->onTimeout(due);
    }
    static PLiveAnchorStartLiveRes answer(const std::string& channel, uint32_t result,
                                          std::map<std::string, AnchorStreamInfo> streams = {}) {
        PLiveAnchorStartLiveRes r;
        r.result = result;
        r.channelId = channel;
        r.streams = std::move(streams);
        return r;
    }
    static AnchorStreamInfo stream(uint64_t uid, uint32_t type, uint32_t rate,
                                   std::map<uint32_t, std::string> ext = {}) {
        AnchorStreamInfo s;
        s.uid = uid;
        s.streamType = type;
        s.codeRate = rate;
        s.extend = std::move(ext);
        return s;
    }
};

TEST_F(InteractorTest, TheStartRequestCarriesSeatStreamsSpeakersAndExtension) {
    vi->updatePublishStreamUrl({"rtmp://b", "rtmp://a"});
    start("home", false, {World::kUid, 5},
          {{"cam", {{2, World::kUid}, {3, 1}}}, {"mic", {{3, 2}, {4, 48}}}, {"odd", {{3, 9}}}});
    auto sent = links.of(mediaUri::PLiveAnchorStartLive);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].flag) << "a first request waits for the link";
    auto req = starts()[0];
    EXPECT_EQ(req.uid, World::kUid);
    EXPECT_EQ(req.appid, World::kAppId);
    EXPECT_EQ(req.ctxId, 0u);
    EXPECT_EQ(req.channelId, "home");
    EXPECT_EQ(req.speakers, (std::set<uint64_t>{5, World::kUid}));
    EXPECT_EQ(req.extend, (PropertyMap{{1, "1"},
                                       {3, UserInfo::instance()->getStringUid()},
                                       {4, std::to_string(UserInfo::instance()->getSdkVersion())}}));
    // Owner false, quality 0: keys 1 to 8 only.
    EXPECT_EQ(req.userInfo.props,
              (PropertyMap{{1, "home"}, {2, "0"}, {3, "0"}, {4, "2"}, {5, "180"}, {6, "320"}, {7, "10"}, {8, "20"}}));
    EXPECT_EQ(req.streams.at("cam").props, (PropertyMap{{1, "cam"},
                                                        {2, "1"},
                                                        {3, "77"},
                                                        {4, "0"},
                                                        {5, "0"},
                                                        {6, "0"},
                                                        {7, "0"},
                                                        {8, "0"},
                                                        {13, "rtmp://a,rtmp://b"}}));
    EXPECT_EQ(req.streams.at("mic").props, (PropertyMap{{1, "mic"}, {2, "2"}, {3, "77"}, {5, "48"}, {8, "0"}}))
        << "no keys 9 and 10 without attributes 7 and 6";
    EXPECT_EQ(req.streams.at("odd").props.size(), 5u);
    EXPECT_EQ(vi->owner(), "home") << "the first request names the owner channel";
    EXPECT_EQ(vi->heartBeat(), 2000u);
    EXPECT_TRUE(world.logs.has("send PLiveAnchorStartLive speakers:[5 1000 ] stream size:3 interactMap size:1"));
}

TEST_F(InteractorTest, AnOwnerSeatMovesTheOwnerChannelAndAddsTheGlobalSize) {
    start("a", false);
    ChannelUserInfos s = seat("b", true);
    s.quality = 3;
    vi->startPublishInLive("b", s, {}, {World::kUid, 5});
    EXPECT_EQ(vi->owner(), "b");
    auto req = starts().back();
    EXPECT_EQ(req.userInfo.props.at(9), "720");
    EXPECT_EQ(req.userInfo.props.at(10), "1280");
    EXPECT_EQ(req.userInfo.props.at(16), "3");
    // Two channels with the same speakers: both kept, the heart-beat sends both, a first.
    ASSERT_EQ(vi->interactions().size(), 2u);
    const uint64_t versionA = starts().front().version, versionB = req.version;
    links.clear();
    beat();
    auto sent = links.of(mediaUri::PLiveAnchorStartLive);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].flag) << "heart-beats are not queued";
    EXPECT_EQ(starts()[0].channelId, "a");
    EXPECT_EQ(starts()[1].channelId, "b");
    EXPECT_EQ(starts()[0].version, versionA) << "re-sent unchanged";
    EXPECT_EQ(starts()[1].version, versionB);
}

TEST_F(InteractorTest, FewerSpeakersStopTheOtherChannelsAndMoreDropThemQuietly) {
    start("a", true, {World::kUid, 5, 6});
    start("b", false, {World::kUid, 5, 6});
    start("c", false, {World::kUid, 5});  // fewer: stops for a and b
    auto st = stops();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].channelId, "a");
    EXPECT_EQ(st[1].channelId, "b");
    EXPECT_EQ(st[0].streamNames, (std::set<std::string>{"cam"}));
    EXPECT_EQ(st[0].extend.at(1), "1") << "the stored seat's owner flag";
    EXPECT_EQ(vi->interactions().size(), 1u);
    start("d", false, {World::kUid, 5, 6, 7});  // more: dropped without stops
    EXPECT_EQ(stops().size(), 2u);
    ASSERT_EQ(vi->interactions().size(), 1u);
    EXPECT_EQ(vi->interactions().begin()->first, "d");
}

TEST_F(InteractorTest, TheHeartBeatProbesEveryTwoSecondsUntilAccepted) {
    start("home", true);
    EXPECT_NEAR(dueIn(), 2000, 500);
    // A failed answer keeps probing; result 4 goes to the facade as a duplicated uid.
    auto dup = answer("home", 4);
    vi->onLiveStartPublishRes(dup);
    EXPECT_EQ(parent.duplicated, std::vector<uint32_t>{2});
    EXPECT_EQ(vi->heartBeat(), 2000u);
    EXPECT_TRUE(world.logs.has("home(stream size:0) recv duplicated uid, result 4"));
    auto refused = answer("home", 7);
    vi->onLiveStartPublishRes(refused);
    EXPECT_EQ(parent.duplicated.size(), 1u);
    EXPECT_TRUE(world.logs.has("home(stream size:0) fail to interact result 7"));
    EXPECT_EQ(app.status, (std::vector<std::string>{"home 4", "home 7"}));
    // Accepted: every 6 s.
    auto ok = answer("home", 0);
    vi->onLiveStartPublishRes(ok);
    EXPECT_EQ(vi->heartBeat(), 6000u);
    EXPECT_NEAR(dueIn(), 6000, 500);
    links.clear();
    uint32_t first = dueAt();
    beat();
    EXPECT_EQ(links.count(mediaUri::PLiveAnchorStartLive), 1u);
    EXPECT_EQ(dueAt() - first, 6000u) << "the pool keeps the period";
    // A refresh probes again.
    vi->updatePublishStreamUrl({"rtmp://x"});
    EXPECT_EQ(vi->heartBeat(), 2000u);
    EXPECT_EQ(starts().back().streams.at("cam").props.at(13), "rtmp://x");
}

TEST_F(InteractorTest, StreamInfoOfOtherUsersIsPostedOnceForTheOwnerChannel) {
    start("home", true);
    auto res = answer("home", 0,
                      {{"cam", stream(World::kUid, 1, 900)},
                       {"v2", stream(0x100000022ull, 1, 600, {{1, "264"}})},
                       {"v3", stream(35, 1, 500)},
                       {"a2", stream(34, 2, 48, {{1, "9"}})}});
    vi->onLiveStartPublishRes(res);
    ASSERT_EQ(app.streamInfo.size(), 1u);
    auto& info = app.streamInfo[0];
    EXPECT_EQ(info.count("cam"), 0u) << "the own stream is not reported";
    EXPECT_EQ(info.at("v2"), (std::map<uint32_t, uint32_t>{{2, 0x22}, {3, 1}, {4, 600}, {5, 264}}));
    EXPECT_EQ(info.at("v3").count(5), 0u);
    EXPECT_EQ(info.at("a2").count(5), 0u);
    EXPECT_EQ(app.status, std::vector<std::string>{"home 0"});
    // The same stream names again: nothing posted, the status left alone.
    vi->onLiveStartPublishRes(res);
    EXPECT_EQ(app.streamInfo.size(), 1u);
    EXPECT_EQ(app.status.size(), 1u);
    // Another channel's answer never posts stream info.
    start("other", false);
    auto foreign = answer("other", 0, {{"x", stream(9, 1, 1)}});
    vi->onLiveStartPublishRes(foreign);
    EXPECT_EQ(app.streamInfo.size(), 1u);
}

TEST_F(InteractorTest, TheStatusWaitsForEveryStreamItWasToldToCheck) {
    start("home", true);
    vi->setNeedCheckStream(1);
    vi->setNeedCheckStream(2);
    vi->updateCheckStreamStatus(1, 0);
    auto ok = answer("home", 0, {{"v", stream(9, 1, 1)}});
    vi->onLiveStartPublishRes(ok);
    EXPECT_TRUE(app.status.empty()) << "the audio status is still missing";
    EXPECT_TRUE(world.logs.has("syncAnchorLiveStatus 4294967295"));
    vi->updateCheckStreamStatus(2, 3);
    EXPECT_EQ(app.status, std::vector<std::string>{"home 3"}) << "the largest of video, audio and result";
    // Reported: the next answer alone decides.
    auto refused = answer("home", 5);
    vi->onLiveStartPublishRes(refused);
    EXPECT_EQ(app.status.back(), "home 5");
}

TEST_F(InteractorTest, StopsResetTheInteractionOrKeepItForARestart) {
    // Idle: check calls are ignored and nothing is sent.
    vi->setNeedCheckStream(1);
    vi->tryStopPublishInLive();
    EXPECT_TRUE(stops().empty());
    start("home", true);
    start("guest", false);
    UserInfo::instance()->setChannelName("home");
    auto ok = answer("home", 0);
    vi->onLiveStartPublishRes(ok);
    // Pause: stops for both without the reset, requests kept without the user among the speakers.
    vi->stopPublishSaveInteractInfo();
    ASSERT_EQ(stops().size(), 2u);
    EXPECT_TRUE(vi->interacting());
    uint32_t due = 0;
    EXPECT_FALSE(TimerPool::instance()->dueOf(vi->heartBeatHandler(), due)) << "no heart-beat while paused";
    for (const auto& [channel, req] : vi->interactions()) EXPECT_EQ(req.speakers.count(World::kUid), 0u) << channel;
    links.clear();
    vi->startPublishByInteractInfo();
    auto again = starts();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].speakers.count(World::kUid), 1u);
    EXPECT_NE(again[0].version, again[1].version);
    EXPECT_EQ(again[0].version / 1000000, again[1].version / 1000000) << "same second, next counter";
    EXPECT_EQ(vi->heartBeat(), 6000u);
    // The application's stop for a non-owner channel still resets the whole interaction.
    vi->stopPublishInLive("guest", {"cam"}, true);
    EXPECT_FALSE(vi->interacting());
    EXPECT_TRUE(vi->owner().empty());
    EXPECT_EQ(vi->heartBeat(), 0u);
    EXPECT_EQ(vi->interactions().size(), 2u) << "kept until the next start or a try-stop";
    links.clear();
    vi->stopPublishInLive("home", {"cam"}, true);
    EXPECT_TRUE(stops().empty()) << "nothing to reset";
    vi->tryStopPublishInLive();
    EXPECT_TRUE(stops().empty()) << "no owner channel any more";
    EXPECT_EQ(vi->interactions().size(), 2u);
}

// The uplink root's stop ends its own interactor's interaction as a try-stop
// does: the owner channel's stop goes out and the stored requests go.
TEST_F(InteractorTest, StoppingThePublishModuleTriesToStopItsInteraction) {
    PublishModuleImp root{nullptr};
    VideoInteractor& own = *root.getVideoInteractor();
    std::map<std::string, StreamAttrMap> streams = {{"cam", {{2, World::kUid}, {3, 1}}}};
    own.startPublishInLive("home", seat("home", true), streams, {World::kUid});
    ASSERT_TRUE(own.interacting());
    links.clear();
    root.stopPublishModule();
    auto st = stops();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].channelId, "home");
    EXPECT_EQ(st[0].streamNames, (std::set<std::string>{"cam"}));
    EXPECT_FALSE(own.interacting());
    EXPECT_TRUE(own.interactions().empty());
}

TEST_F(InteractorTest, TryStopSendsTheOwnerChannelTheResetAndEmptiesTheMap) {
    start("a", false);
    start("b", true, {World::kUid, 5}, {{"cam", {{3, 1}}}, {"mic", {{3, 2}}}});
    links.clear();
    vi->tryStopPublishInLive();
    auto st = stops();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].channelId, "a");
    EXPECT_EQ(st[0].streamNames, (std::set<std::string>{"cam"})) << "the first entry's names go with every stop";
    EXPECT_EQ(st[1].streamNames, (std::set<std::string>{"cam"}));
    EXPECT_TRUE(vi->interactions().empty());
    EXPECT_FALSE(vi->interacting());
    EXPECT_TRUE(world.logs.has("send PLiveAnchorStopLive channelId b, bNeedRest 1 owner 1."));
}

TEST_F(InteractorTest, TranscodingTasksCarryLayoutsByUserKey) {
    TranscodingParams task;
    task.avConfig = "cfg";
    task.streamUrls = {"u1", "u2"};
    task.extendInfo = {{"exinput", "in"}, {"other", "x"}};
    TranscodingUser a, b, c, d;
    a.uid = "100";
    a.channelId = "home";
    a.layoutX = 1;
    a.alpha = 0.5f;
    b.uid = "200";
    b.channelId = "home";
    b.bStandard = true;
    b.alpha = 1.0f;
    c.uid = "300";
    c.channelId = "away";
    c.bCrop = true;
    c.cropW = 64;
    d.uid = "abc";
    d.channelId = "home";
    task.users = {a, b, c, d};
    start("home", true);
    vi->updateTranscodingParams({{"t1", task}});
    auto req = starts().back();
    const ChannelTranscoding& t = req.transcodings.at("t1");
    EXPECT_EQ(t.props, (PropertyMap{{1, "cfg"}, {20, "u1,u2"}, {23, "in"}}));
    EXPECT_TRUE(world.logs.has("chorus: no such extendinfo:[other->x]"));
    uint64_t away = uint64_t{UserInfo::getHashValue("away")} << 32;
    ASSERT_EQ(t.layouts.size(), 4u);
    EXPECT_EQ(t.layouts.at(100).props.at(11), "0.5");
    EXPECT_EQ(t.layouts.at(200).props.at(11), "1");
    EXPECT_EQ(t.layouts.at(200).props.at(12), "1");
    EXPECT_EQ(t.layouts.at(away + 300).props.at(6), "1");
    EXPECT_EQ(t.layouts.at(away + 300).props.at(9), "64");
    EXPECT_EQ(t.layouts.count(0), 1u) << "a uid text that is no number";
    EXPECT_TRUE(world.logs.has("assembleChannelTranscoding, getUidByStrUid return 0, strUid=abc"));
    EXPECT_EQ(vi->getBaseLineUid(), 200u);
    EXPECT_EQ(vi->heartBeat(), 2000u);
}

TEST_F(InteractorTest, OtherUsersStreamsAccumulateAndKeepTheDescriptorsFirstSent) {
    start("home", true);
    QLiveStreamMap m;
    m[World::kAppId] = {{"away", "s1", {{2, 41}, {3, 1}, {4, 500}}}, {"home", "s2", {{2, 42}, {3, 2}}}};
    m[99] = {{"x", "ignored", {{2, 1}}}};
    vi->updateOtherStreams(m);
    auto req = starts().back();
    uint64_t awayKey = (uint64_t{UserInfo::getHashValue("away")} << 32) | 41;
    ASSERT_EQ(req.otherUserStreams.size(), 2u);
    EXPECT_EQ(
        req.otherUserStreams.at(awayKey).at("s1").props,
        (PropertyMap{{1, "s1"}, {2, "1"}, {3, "77"}, {4, "0"}, {5, "500"}, {6, "0"}, {7, "0"}, {8, "0"}, {12, "0"}}));
    EXPECT_EQ(req.otherUserStreams.at(42).at("s2").props.at(9), "0") << "another user's audio always has 9 and 10";
    EXPECT_EQ(req.otherUserStreams.at(42).at("s2").props.at(10), "0");
    // The refresh adds to the stored request: a stream already described
    // keeps its first descriptor, a stream a later call does not name stays,
    // and a new one joins.
    m[World::kAppId] = {{"away", "s1", {{2, 41}, {3, 1}, {4, 800}}}, {"home", "s3", {{2, 43}, {3, 2}}}};
    vi->updateOtherStreams(m);
    req = starts().back();
    ASSERT_EQ(req.otherUserStreams.size(), 3u);
    EXPECT_EQ(req.otherUserStreams.at(awayKey).at("s1").props.at(5), "500");
    EXPECT_EQ(req.otherUserStreams.at(42).count("s2"), 1u);
    EXPECT_EQ(req.otherUserStreams.at(43).count("s3"), 1u);
}

TEST(InteractMessages, TheStartRequestsTailIsOptionalButNotItsCount) {
    PLiveAnchorStartLive m;
    m.uid = 1;
    m.channelId = "c";
    m.speakers = {7};
    m.extend = {{16, "b"}, {10, "a"}};
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    std::string full(buf.data(), buf.size());
    // The two empty maps of the tail are two zero counts at the end.
    ASSERT_GE(full.size(), 8u);
    EXPECT_EQ(full.substr(full.size() - 8), std::string(8, '\0'));
    // The speaker is a 64-bit value.
    EXPECT_NE(full.find(std::string("\x01\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00", 12)), std::string::npos);
    std::string noTail = full.substr(0, full.size() - 8);
    {
        mediaSox::Unpack up(noTail.data(), noTail.size());
        PLiveAnchorStartLive back;
        back.unmarshal(up);
        EXPECT_FALSE(up.hasError());
        EXPECT_EQ(back.extend, m.extend);
        EXPECT_TRUE(back.transcodings.empty());
    }
    std::string cut = full.substr(0, full.size() - 2);  // ends inside the last count
    mediaSox::Unpack up(cut.data(), cut.size());
    PLiveAnchorStartLive back;
    back.unmarshal(up);
    EXPECT_TRUE(up.hasError());
}

}  // namespace

// The start request prints under its own name, and each of the own streams
// as its key, "->[" and its properties.
TEST(InteractorPrintTest, TheStartRequestPrintsItsNameAndEachStreamAsKeyAndConfiguration) {
    registerInteractPrintForms();
    PLiveAnchorStartLive m;
    m.uid = 1000;
    m.appid = 77;
    m.version = 3;
    m.ctxId = 9;
    m.channelId = "home";
    m.streams["cam"].props = {{1, "cam"}, {2, "1"}};
    m.streams["mic"].props = {{1, "mic"}};
    StrStream ss;
    ASSERT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveAnchorStartLive, m, ss));
    const std::string text = ss.str();
    EXPECT_EQ(text.rfind("[P] 1000-80 PLiveAnchorStartLive: uid:1000 appid:77 version:3 ctxId:9 channelId:home", 0), 0u)
        << text;
    EXPECT_NE(text.find(" chorus: streams:[cam->[1:cam 2:1 ] mic->[1:mic ] ] chorus: PLiveAnchorStartLive end."),
              std::string::npos)
        << text;
}
