// Group and stream subscription, the stream-index mapping and the channel
// stream query, with the downlink root around them and a link module that
// records what would be sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/tests/ScopedConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/subscribe/SubscribeModule.h"
#include "media/transport/subscribe/SubscribeMsgs.h"
#include "media/transport/subscribe/SubscribeTables.h"
#include "testing/WaitUntil.h"
#include "testing/media_room/MediaRoom.h"
#include "media/transport/statistics/tests/ScopedStatModule.h"

using namespace dltest;
using orvane::testing::waitUntil;
using protocol::media::PLiveSubscribe;

namespace {

struct EngineSide : IPlayModuleCallback {
    void onDuplicatedUid(uint32_t r) override { duplicated.push_back(r); }
    void setIsSaveCallBack(bool) override {}
    void onSendVideoStreamDownAck(uint32_t, uint32_t) override {}
    uint32_t getBaseLineUid() override { return 0; }
    bool isBandWidthEnough() override { return true; }
    std::vector<uint32_t> duplicated;
};

class SubscribeTest : public ::testing::Test {
protected:
    void SetUp() override { play = std::make_unique<PlayModuleImp>(&engineSide); }
    void TearDown() override { play.reset(); }
    SubscribeModule& sub() { return *static_cast<SubscribeModule*>(play->subscribe()); }
    void groups(std::vector<std::string> names) {
        QLiveStreamMap none;
        QLiveGroupMap g, empty;
        for (auto& n : names) g[kAppId].insert(QLiveloginGroupInfo{n, {{4, 300}}});
        play->setSubscribeInfo(none, empty, none, g);
    }
    void streams(std::vector<QLiveStreamInfo> list) {
        QLiveStreamMap s, none;
        QLiveGroupMap empty;
        for (auto& i : list) s[kAppId].insert(i);
        play->setSubscribeInfo(none, empty, s, empty);
    }
    std::vector<PLiveSubscribe> sent() { return env.links.decoded<PLiveSubscribe>(PLiveSubscribe::kUri); }
    size_t subscribeStatus(const std::string& name, uint32_t status) {
        size_t n = 0;
        for (auto& d : env.engine.deliveredWithCode(QTransCallZQSdkLiveSubscribeStatus::kCode)) {
            auto* e = static_cast<QTransCallZQSdkLiveSubscribeStatus*>(d.event.get());
            n += e->streamName == name && e->status == status;
        }
        return n;
    }

    Environment env;
    EngineSide engineSide;
    std::unique_ptr<PlayModuleImp> play;
};

}  // namespace

TEST_F(SubscribeTest, GroupRequestsSendOnlyWhatChanged) {
    groups({"a", "b"});
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].groupKeyCfg.size(), 2u);
    EXPECT_EQ(sent()[0].streamKeyCfg.size(), 0u);
    groups({"a", "b"});  // the same again: nothing goes out
    EXPECT_EQ(sent().size(), 1u);
    groups({"b", "c"});
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].subscribe, 0u);  // "a" first leaves
    EXPECT_EQ(s[1].lineSeq, 0xFFFFFFFFu);
    EXPECT_EQ(s[1].groupKeyCfg.count("77_a"), 1u);
    EXPECT_EQ(s[2].subscribe, 1u);
    EXPECT_EQ(s[2].groupKeyCfg.count("77_c"), 1u);
    ASSERT_TRUE(waitUntil([&] { return subscribeStatus("a", 3) == 1; }));
    // The subscribe-manager service hears of groups only when its path is up.
    EXPECT_TRUE(env.links.sent(protocol::media::PLiveSmSubscribeReq::kUri).empty());
    env.links.smReady = true;
    groups({"c"});
    auto sm = env.links.decoded<protocol::media::PLiveSmSubscribeReq>(protocol::media::PLiveSmSubscribeReq::kUri);
    ASSERT_EQ(sm.size(), 1u);
    EXPECT_EQ(sm[0].subscribe, 0u);
    EXPECT_EQ(sm[0].groupKeyCfg.count("77_b"), 1u);
}

// A removal of groups drops their records only when the request itself
// removed them (source 1); any other source leaves the table as it is.
TEST_F(SubscribeTest, OnlyARequestsOwnRemovalDropsGroupRecords) {
    groups({"a", "b"});
    GroupSubscribeInfo& audience = sub().groups().getGroupSubscribeInfo(false);
    ASSERT_TRUE(audience.checkStreamKey("77_a"));
    KeyCfgMap gone;
    gone["77_a"] = {};
    sub().groups().onRemoveStreams(gone, false, 2);
    EXPECT_TRUE(audience.checkStreamKey("77_a"));
    sub().groups().onRemoveStreams(gone, true, 1);  // the other system's table
    EXPECT_TRUE(audience.checkStreamKey("77_a"));
    sub().groups().onRemoveStreams(gone, false, 1);
    EXPECT_FALSE(audience.checkStreamKey("77_a"));
    EXPECT_TRUE(audience.checkStreamKey("77_b"));
    EXPECT_TRUE(sent().size() == 1u) << "a removal sends nothing";
}

TEST_F(SubscribeTest, AnswersAreReportedOncePerNameAndStopFastAccess) {
    groups({"a"});
    protocol::media::PLiveSubscribeRes res;
    res.subscribe = true;
    res.streamResInfos["77_a"].result = 0;
    res.streamResInfos["77_unknown"].result = 0;
    play->onLiveSubscribeRes(res, 1);
    play->onLiveSubscribeRes(res, 2);
    ASSERT_TRUE(waitUntil([&] { return subscribeStatus("a", 0) == 1; }));
    EXPECT_EQ(subscribeStatus("unknown", 0), 0u);
    // After a successful answer the group asks no fast access again.
    env.links.clear();
    play->onLoginProxySuccess();
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].groupKeyCfg["77_a"][1006], 0u);
    // A refusal is status 2.
    groups({"a", "b"});
    res.streamResInfos.clear();
    res.streamResInfos["77_b"].result = 5;
    play->onLiveSubscribeRes(res, 3);
    ASSERT_TRUE(waitUntil([&] { return subscribeStatus("b", 2) == 1; }));
}

TEST_F(SubscribeTest, StreamIndexesMapAndAreAnnouncedWhenTheyChange) {
    groups({"a"});
    auto push = [&](uint64_t id, uint32_t index) {
        protocol::media::PLiveNotifyStreamStatus s;
        s.streamKeyToId["77_a"] = {id};
        s.status[id] = {{3, 2}, {1012, index}};
        play->onLiveNotifyStreamStatus(s);
    };
    const uint64_t id = 600ull << 32 | 1;
    push(id, 4);
    uint32_t appId = 0, high = 0;
    uint64_t got = 0;
    ASSERT_TRUE(sub().aParseStreamIndexMappingInfo(4, appId, high, got));
    EXPECT_EQ(got, id);
    EXPECT_EQ(high, 600u);
    EXPECT_EQ(appId, kAppId);
    EXPECT_FALSE(sub().aParseStreamIndexMappingInfo(0, appId, high, got));
    // The stream table announces the index too, naming no app (none of its
    // streams carries the id); each table tells only what changed.
    auto told = [&] {
        using protocol::media::PLiveNotifyRecvStreamIndex;
        size_t group = 0, stream = 0;
        for (auto& n : env.links.decoded<PLiveNotifyRecvStreamIndex>(PLiveNotifyRecvStreamIndex::kUri))
            ++(n.streamAppId == kAppId ? group : stream);
        return std::pair<size_t, size_t>(group, stream);
    };
    EXPECT_EQ(told(), std::make_pair(size_t{1}, size_t{1}));
    push(id, 4);  // unchanged: no second notice
    EXPECT_EQ(told(), std::make_pair(size_t{1}, size_t{1}));
    push(id, 9);
    EXPECT_EQ(told(), std::make_pair(size_t{2}, size_t{2}));
    EXPECT_EQ(sub().getStatus(id, 1012, 0), 9u);
}

TEST_F(SubscribeTest, StreamIndexNoticesFollowTheStreamIds) {
    groups({"a"});
    using protocol::media::PLiveNotifyRecvStreamIndex;
    const uint64_t low = 600ull << 32 | 1, mid = 600ull << 32 | 2, high = 600ull << 32 | 3;
    protocol::media::PLiveNotifyStreamStatus s;
    s.streamKeyToId["77_a"] = {low, mid, high};
    // The lowest id holds the highest index; the two higher ids share one.
    s.status[low] = {{3, 2}, {1012, 9}};
    s.status[mid] = {{3, 2}, {1012, 3}};
    s.status[high] = {{3, 2}, {1012, 3}};
    play->onLiveNotifyStreamStatus(s);
    // The stream table's notices come first and name app id 0: no stream of
    // its own carries these ids. The group table's follow.
    auto all = env.links.decoded<PLiveNotifyRecvStreamIndex>(PLiveNotifyRecvStreamIndex::kUri);
    ASSERT_EQ(all.size(), 6u);
    std::vector<PLiveNotifyRecvStreamIndex> told;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].streamAppId, i < 3 ? 0u : kAppId) << i;
        EXPECT_EQ(all[i].streamId, all[i % 3].streamId) << i;
        if (i >= 3) told.push_back(all[i]);
    }
    EXPECT_EQ(told[0].streamId, low);
    EXPECT_EQ(told[0].streamIndex, 9u);
    EXPECT_EQ(told[1].streamId, mid);
    EXPECT_EQ(told[2].streamId, high);
    EXPECT_EQ(told[2].streamIndex, 3u);
    uint32_t appId = 0, idHigh = 0;
    uint64_t got = 0;
    ASSERT_TRUE(sub().aParseStreamIndexMappingInfo(3, appId, idHigh, got));
    EXPECT_EQ(got, high);
}

TEST_F(SubscribeTest, StreamIdValidityAndTheBoundOfRecentIds) {
    groups({"a"});
    // Never reported: valid.
    EXPECT_TRUE(sub().isValidStreamId(12345));
    for (uint64_t i = 1; i <= 20; ++i) {
        advance(1);
        protocol::media::PLiveNotifyStreamStatus s;
        s.streamKeyToId["77_a"] = {i << 32 | 1};
        play->onLiveNotifyStreamStatus(s);
    }
    EXPECT_EQ(sub().groups().table().lastStreamIdCount(), 19u);
    EXPECT_TRUE(sub().isValidStreamId(20ull << 32 | 1));
    groups({});  // the group is dropped: its ids are no longer valid
    EXPECT_FALSE(sub().isValidStreamId(20ull << 32 | 1));
}

TEST_F(SubscribeTest, StreamsPairByPairIdAndFollowTheVideoLine) {
    streams({QLiveStreamInfo{"", "v", {{3, 1}, {16, 7}, {14, 2}, {2, 600}}},
             QLiveStreamInfo{"", "s", {{3, 2}, {16, 7}, {2, 600}, {17, 0}}}});
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].streamKeyCfg.size(), 2u);
    EXPECT_EQ(s[0].streamKeyCfg["77_s"][1006], 0u);  // fast access switched off
    EXPECT_EQ(s[0].streamKeyCfg["77_s"][1005], 1u);
    EXPECT_EQ(s[0].streamKeyCfg["77_v"][1005], 2u);
    EXPECT_EQ(UserInfo::instance()->getCurLineSeq(), 2u);
    std::map<std::string, protocol::media::PLiveStreamConfig> fetch;
    EXPECT_TRUE(play->assambleProxyFetchStreamsInfo(fetch));
    ASSERT_EQ(fetch.count("77_v"), 1u);  // video streams only, when there are any
    EXPECT_EQ(fetch.count("77_s"), 0u);
    EXPECT_EQ(fetch["77_v"].refStreamKey, "77_s");
    EXPECT_EQ(fetch["77_v"].properties[1], 600u);
    // Another line resubscribes every stream, the unchanged audio too.
    env.links.clear();
    streams({QLiveStreamInfo{"", "v", {{3, 1}, {16, 7}, {14, 3}}}, QLiveStreamInfo{"", "s", {{3, 2}, {16, 7}}}});
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].streamKeyCfg.size(), 2u);
    EXPECT_EQ(s[0].lineSeq, 3u);
}

TEST_F(SubscribeTest, OnlyAudioAndVideoStreamsPairUp) {
    // A stream of a third type shares the pair id but is neither kind: the
    // audio stream has no video partner and refers to nothing.
    streams({QLiveStreamInfo{"", "x", {{3, 3}, {16, 7}}}, QLiveStreamInfo{"", "s", {{3, 2}, {16, 7}, {2, 600}}}});
    std::map<std::string, protocol::media::PLiveStreamConfig> fetch;
    EXPECT_TRUE(play->assambleProxyFetchStreamsInfo(fetch));
    ASSERT_EQ(fetch.count("77_s"), 1u);
    EXPECT_EQ(fetch["77_s"].refStreamKey, "");
}

TEST_F(SubscribeTest, ChannelQueryAnswerReportsStreamsAndDetectsADuplicatedUid) {
    UserInfo::instance()->setInAnchorSys(true);
    std::string channel = "ch1";
    play->onJoinChannel(channel == "ch1", channel);
    auto q =
        env.links.decoded<protocol::media::PLiveQueryChannelStreams>(protocol::media::PLiveQueryChannelStreams::kUri);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].chanid, "ch1");
    EXPECT_EQ(q[0].fromuid, kOwnUid);
    protocol::media::PLiveQueryChannelStreamsRes res;
    res.channelId = "ch1";
    res.userStreams["77_v"].uid = 600;
    res.userStreams["77_v"].streamType = 1;
    res.userStreams["77_v"].extend = {{12, "alice"}, {4, "25"}};
    res.userStreams["77_a"].uid = 601;
    res.userStreams["77_a"].streamType = 2;
    play->onQueryChannelStreamsRes(res);
    ASSERT_TRUE(
        waitUntil([&] { return !env.engine.deliveredWithCode(QTransCallZQSdkServiceStreamsNotify::kCode).empty(); }));
    auto* e = static_cast<QTransCallZQSdkServiceStreamsNotify*>(
        env.engine.deliveredWithCode(QTransCallZQSdkServiceStreamsNotify::kCode)[0].event.get());
    EXPECT_EQ(e->streams["77_v"][11], 25u);
    EXPECT_EQ(e->streams["77_a"].count(11), 0u);
    std::map<uint32_t, std::string> uids;
    UserInfo::instance()->getMapingUid(uids);
    EXPECT_EQ(uids[600], "alice");
    EXPECT_TRUE(engineSide.duplicated.empty());
    // The own uid listed under another string uid: someone else uses it.
    res.userStreams["77_me"].uid = kOwnUid;
    res.userStreams["77_me"].extend = {{12, "not-me"}};
    play->onQueryChannelStreamsRes(res);
    ASSERT_EQ(engineSide.duplicated.size(), 1u);
    EXPECT_EQ(engineSide.duplicated[0], 3u);
}

// In login-and-subscribe mode, with only the proxy's UDP link up, each
// request also goes five times over UDP; with TCP up it does not.
TEST_F(SubscribeTest, LoginAndSubscribeModeRepeatsRequestsOverUdpWhileTcpIsDown) {
    ConfigModule::create(nullptr);
    struct Release {
        ~Release() { ConfigModule::release(); }
    } release;
    ConfigModule::instance()->global()->setLoginAndSubscribeMode(true);
    ConfigModule::instance()->video()->setLoginAndSubscribeMode(true);
    auto udpCopies = [&] {
        size_t n = 0;
        for (const auto& s : env.links.sent(PLiveSubscribe::kUri)) n += s.udp;
        return n;
    };
    streams({QLiveStreamInfo{"", "s1", {}}});
    EXPECT_EQ(udpCopies(), 0u);  // both links up: TCP only
    env.links.tcpReady = false;
    streams({QLiveStreamInfo{"", "s1", {}}, QLiveStreamInfo{"", "s2", {}}});
    EXPECT_EQ(udpCopies(), 5u);
    groups({"g1"});  // the streams go (a removal) and the group comes
    EXPECT_EQ(udpCopies(), 15u);
    streams({});  // the group goes
    EXPECT_EQ(udpCopies(), 20u);
    ConfigModule::instance()->global()->setLoginAndSubscribeMode(false);
    ConfigModule::instance()->video()->setLoginAndSubscribeMode(false);
    groups({"g1", "g2"});
    EXPECT_EQ(udpCopies(), 20u);
}

TEST_F(SubscribeTest, AVideoLineChangeResubscribesOnceAndALineDroppedTwiceIsNoChange) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Step {
        uint32_t line;  // kNone: the request names no line
        size_t subscribesSent;
        uint32_t currentLine;
    };
    const Step steps[] = {
        {2, 1, 2},          // the first request subscribes in any case
        {2, 0, 2},          // same line, same stream: nothing to send
        {5, 1, 5},          // another line: everything again
        {kNone, 1, kNone},  // the line is dropped: a change once
        {kNone, 0, kNone},  // and not again
        {5, 1, 5},
    };
    for (const Step& st : steps) {
        env.links.clear();
        std::map<uint32_t, uint32_t> cfg{{3, 1}, {2, 600}};
        if (st.line != kNone) cfg[14] = st.line;
        streams({QLiveStreamInfo{"", "v", cfg}});
        EXPECT_EQ(sent().size(), st.subscribesSent) << "line " << st.line;
        EXPECT_EQ(UserInfo::instance()->getCurLineSeq(), st.currentLine) << "line " << st.line;
    }
}

// The first-video statistics time a subscription on the transport's tick, as
// they time every other step of the first picture: each stamp reads the
// clock and leaves the cached tick at that reading, so the steps timed from
// the cached tick afterwards agree with it. The clock has moved since the
// cached tick was last refreshed, and the jitter buffers' clock (the test's
// own here) is another clock altogether.
// A group's recent stream ids are stamped with the transport's cached tick,
// not a fresh clock reading: ids reported within one tick tie, and of tied
// stamps the smallest id goes first. Reported from the largest id down, the
// twentieth report (id 1) is the one the bound takes out again.
TEST_F(SubscribeTest, RecentGroupStreamIdsAreStampedWithTheCachedTick) {
    TimeUtils::create();
    TimeUtils::setTickSourceForTesting([] { return 5000u; });
    TimeUtils::instance()->getTickCount();
    groups({"a"});
    for (uint64_t i = 20; i >= 1; --i) {
        advance(1);
        protocol::media::PLiveNotifyStreamStatus s;
        s.streamKeyToId["77_a"] = {i << 32 | 1};
        play->onLiveNotifyStreamStatus(s);
    }
    std::string key;
    EXPECT_EQ(sub().groups().table().lastStreamIdCount(), 19u);
    EXPECT_TRUE(sub().getGroupKeyByLastStreamId(20ull << 32 | 1, key));
    EXPECT_EQ(key, "77_a");
    EXPECT_FALSE(sub().getGroupKeyByLastStreamId(1ull << 32 | 1, key));
    TimeUtils::setTickSourceForTesting(nullptr);
    TimeUtils::release();
}

TEST_F(SubscribeTest, SubscriptionStampsAreTakenOnTheTransportTick) {
    TimeUtils::create();
    StatModuleImp::install();
    StatModule::create();
    LogCapture log;
    const struct {
        const char* line;
        std::function<void()> subscribe;
    } cases[] = {
        {"on app call trans subscribe func stamp ",
         [&] {
             streams({QLiveStreamInfo{"", "v", {{3, 1}, {2, 600}}}});
         }},
        {"on subscribe stamp ", [&] { sub().onLoginProxySuccess(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const uint32_t cached = TimeUtils::instance()->getTickCount();
        ASSERT_TRUE(waitUntil([&] { return TimeUtils::readTick() != cached; }));
        const uint32_t before = TimeUtils::readTick();
        c.subscribe();
        const uint32_t after = TimeUtils::readTick();
        uint32_t stamp = 0;
        for (const auto& [level, line] : log.lines())
            if (auto at = line.find(c.line); at != std::string::npos)
                stamp =
                    static_cast<uint32_t>(std::strtoul(line.c_str() + at + std::string(c.line).size(), nullptr, 10));
        ASSERT_NE(stamp, 0u) << "no stamp logged";
        EXPECT_TRUE(TimeUtils::isAtOrAfter(stamp, before) && TimeUtils::isAtOrAfter(after, stamp))
            << stamp << " is not a reading between " << before << " and " << after;
        // Other steps may read the clock in between, never before the stamp.
        const uint32_t cachedNow = TimeUtils::instance()->getLocalTickCount();
        EXPECT_TRUE(TimeUtils::isAtOrAfter(cachedNow, stamp) && TimeUtils::isAtOrAfter(cachedNow, before))
            << "the cached tick was left at " << cachedNow << ", before the stamp " << stamp;
    }
    StatModule::release();
    StatModule::setFactory(nullptr);
    TimeUtils::release();
}

// The live service's list as the loopback service writes it, read by the
// subscription side: a stream's code rate, its codec and a video's frame
// rate, width and height become the configuration the engine hears of (4,
// 5, 11, 12 and 13); an audio stream gets no picture keys, and what was not
// described reads as 0.
TEST_F(SubscribeTest, TheChannelsStreamListGivesEachStreamItsCodingAndPicture) {
    using Config = std::map<uint32_t, uint32_t>;
    const struct {
        orvane::testing::media::RoomStream stream;
        Config config;
    } cases[] = {
        {{"77_v", 600, 1, "alice", 900, 1, 15, 640, 360},
         {{2, 600}, {3, 1}, {4, 900}, {5, 1}, {11, 15}, {12, 640}, {13, 360}}},
        {{"77_a", 601, 2, "alice", 32, 3, 15, 640, 360}, {{2, 601}, {3, 2}, {4, 32}, {5, 3}}},
        {{"77_w", 602, 1, "bob"}, {{2, 602}, {3, 1}, {4, 0}, {5, 0}, {11, 0}, {12, 0}, {13, 0}}},
    };
    UserInfo::instance()->setInAnchorSys(true);
    std::vector<orvane::testing::media::RoomStream> list;
    for (const auto& c : cases) list.push_back(c.stream);
    const std::string packet = orvane::testing::media::channelStreamsAnswer("ch1", list, kAppId);
    protocol::media::PLiveQueryChannelStreamsRes res;
    mediaSox::Unpack up(packet.data() + 10, packet.size() - 10);
    res.unmarshal(up);
    ASSERT_FALSE(up.hasError());
    play->onQueryChannelStreamsRes(res);
    ASSERT_TRUE(
        waitUntil([&] { return !env.engine.deliveredWithCode(QTransCallZQSdkServiceStreamsNotify::kCode).empty(); }));
    auto* e = static_cast<QTransCallZQSdkServiceStreamsNotify*>(
        env.engine.deliveredWithCode(QTransCallZQSdkServiceStreamsNotify::kCode)[0].event.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream.key);
        EXPECT_EQ(e->streams[c.stream.key], c.config);
    }
}

// Meetings one after another, each in a room of its own: the same member's
// video stream comes under the new room's key with the ids it had before.
// What a stream was before its last id report is kept for the meeting it
// belongs to: once media is joined again an id is not answered with an
// earlier room's key, nor do earlier rooms' records pile up.
TEST_F(SubscribeTest, AMeetingJoinedAfterAnotherKnowsNoneOfTheEarlierRoomsStreams) {
    constexpr uint64_t kFirstId = 5ull << 32 | 1, kSecondId = 5ull << 32 | 2;
    for (int meeting = 0; meeting < 3; ++meeting) {
        SCOPED_TRACE(meeting);
        const std::string name = "v" + std::to_string(meeting), key = std::to_string(kAppId) + "_" + name;
        sub().resetMediaSubscriber();
        std::string found;
        EXPECT_FALSE(sub().streams().table().getChangedVideoStreamKeyByStreamId(kFirstId, found)) << found;
        streams({QLiveStreamInfo{"", name, {{3, 1}, {16, 7}}}});
        for (uint64_t id : {kFirstId, kSecondId}) {
            advance(1);
            protocol::media::PLiveNotifyStreamStatus s;
            s.streamKeyToId[key] = {id};
            play->onLiveNotifyStreamStatus(s);
        }
        ASSERT_TRUE(sub().streams().table().getChangedVideoStreamKeyByStreamId(kFirstId, found));
        EXPECT_EQ(found, key);
    }
}

// The frame rate a video stream was subscribed with, found by its current
// stream id; each look-up is logged with the key it found (none for an id no
// video stream carries).
TEST_F(SubscribeTest, TheFrameRateOfAVideoStreamIsFoundByItsIdAndLogged) {
    streams({QLiveStreamInfo{"", "v", {{3, 1}, {11, 15}}}, QLiveStreamInfo{"", "s", {{3, 2}, {11, 30}}}});
    const uint64_t video = static_cast<uint64_t>(4242) << 32 | 8, audio = static_cast<uint64_t>(4242) << 32 | 9;
    protocol::media::PLiveNotifyStreamStatus status;
    status.streamKeyToId["77_v"] = {video};
    status.streamKeyToId["77_s"] = {audio};
    status.status[video] = {{3, 1}};
    status.status[audio] = {{3, 2}};
    play->onLiveNotifyStreamStatus(status);
    LogCapture log;
    uint32_t rate = 0;
    EXPECT_TRUE(sub().getFrameRateByStreamId(video, rate));
    EXPECT_EQ(rate, 15u);
    EXPECT_FALSE(sub().getFrameRateByStreamId(audio, rate));  // an audio stream's rate is not asked for
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(log.count("getFrameRateByStreamId streamid:4242-8 streamkey:77_v frameRate:15"), 1u);
    EXPECT_EQ(log.count("getFrameRateByStreamId streamid:4242-9 streamkey: frameRate:0"), 1u);
}

// Both subscription requests have printed forms, and the request to the
// subscribe-manager service is printed when it is sent.
TEST_F(SubscribeTest, SubscriptionRequestsArePrinted) {
    LogCapture log;
    env.links.smReady = true;
    groups({"a"});
    EXPECT_TRUE(log.contains("[subscribe] [TCP-REQ] [P] 81060-10 PLiveSmSubscribeReq:subscribe 1 appid 77 uid "));
    EXPECT_TRUE(log.contains(" UserType 2(audience) streamKeyCfg(0) groupKeyCfg(1) {77_a ["));
    ASSERT_EQ(sent().size(), 1u);
    StrStream ss;
    EXPECT_TRUE(ProtocolPrinter::protocolToString(PLiveSubscribe::kUri, sent()[0], ss));
    EXPECT_NE(std::string(ss.str()).find("PLiveSubscribe:subscribe 1 appid 77 uid "), std::string::npos) << ss.str();
    EXPECT_NE(std::string(ss.str()).find(" streamKeyCfg(0) groupKeyCfg(1) {77_a ["), std::string::npos) << ss.str();
}

TEST_F(SubscribeTest, AVideoStreamReplacedByANewIdIsStillKnownToTheVideoModuleUnderItsOldKey) {
    // The downlink with its real video side, as the engine builds it.
    play.reset();
    FrameUtils::create();
    VideoPlayModule::install();
    play = std::make_unique<PlayModuleImp>(&engineSide);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    streams({QLiveStreamInfo{"", "v", {{3, 1}, {14, 2}}}});
    const uint64_t first = 600ull << 32 | 1, second = 600ull << 32 | 2;
    for (uint64_t id : {first, second}) {
        advance(1);
        protocol::media::PLiveNotifyStreamStatus s;
        s.streamKeyToId["77_v"] = {id};
        play->onLiveNotifyStreamStatus(s);
    }
    auto* video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
    ASSERT_NE(video, nullptr);
    std::string key;
    // The current table knows only the new id; the close notice of the old
    // one needs the key it had before the report.
    EXPECT_TRUE(video->getChangedVideoStreamKeyByStreamId(first, key));
    EXPECT_EQ(key, "77_v");
    key.clear();
    EXPECT_FALSE(video->getChangedVideoStreamKeyByStreamId(second, key));
    EXPECT_TRUE(sub().getStreamKeyByLastStreamId(second, key));
    EXPECT_EQ(key, "77_v");
}

// The proxy's answer for a video stream is the first-video statistics' step
// after the subscription, stamped when the answer came in; an answer that
// names only audio streams is no such step.
TEST_F(SubscribeTest, AVideoStreamsSubscribeAnswerIsTheFirstVideoStepStampedOnReceipt) {
    ScopedStatModule statistics;
    LogCapture log;
    streams({QLiveStreamInfo{"", "v", {{3, 1}, {2, 600}}}, QLiveStreamInfo{"", "s", {{3, 2}, {2, 600}}}});
    protocol::media::PLiveSubscribeRes res;
    res.subscribe = true;
    res.streamResInfos["77_s"].result = 0;
    play->onLiveSubscribeRes(res, 4321);
    EXPECT_EQ(log.count("recv subscribe res 4321 spent"), 0u) << "an audio stream's answer";
    res.streamResInfos["77_v"].result = 0;
    play->onLiveSubscribeRes(res, 4400);
    EXPECT_EQ(log.count("[new sys] recv subscribe res 4400 spent"), 1u);
}

// The stream table's index lines name the side they belong to: a video
// stream's the video receive side, an audio stream's the audio one.
TEST_F(SubscribeTest, StreamIndexLinesNameTheVideoOrTheAudioSide) {
    ScopedConfigModule config;
    ConfigChangeMap changes;
    ConfigModule::instance()->global()->proxy()->onLiveGlobalConfig({{106, 1}}, changes);
    streams({QLiveStreamInfo{"", "v", {{3, 1}, {2, 600}}}, QLiveStreamInfo{"", "s", {{3, 2}, {2, 600}}}});
    const uint64_t video = 600ull << 32 | 1, audio = 600ull << 32 | 2;
    protocol::media::PLiveNotifyStreamStatus s;
    s.streamKeyToId["77_v"] = {video};
    s.streamKeyToId["77_s"] = {audio};
    s.status[video] = {{3, 1}, {1012, 5}};
    s.status[audio] = {{3, 2}, {1012, 6}};
    LogCapture log;
    play->onLiveNotifyStreamStatus(s);
    const struct {
        const char* tag;
        uint64_t id;
        uint32_t index;
        size_t notices;  // the group table announces every audio index as well
    } rows[] = {{"[videoRecv]", video, 5, 1}, {"[audioRecv]", audio, 6, 2}};
    for (const auto& r : rows) {
        const std::string set = std::string(r.tag) + " 600 set streamId:" + std::to_string(r.id) + " streamIndex " +
                                std::to_string(r.index) + ", streamAppId " + std::to_string(kAppId);
        EXPECT_EQ(log.count(set), 1u) << set;
        const std::string notice = std::string(r.tag) + " notify recv streamIndex " + std::to_string(r.index);
        EXPECT_EQ(log.count(notice), r.notices) << notice;
    }
}

// The request to the subscribe-manager service is printed before it goes out,
// so a log shows it even when sending it is what goes wrong.
TEST_F(SubscribeTest, TheSubscribeManagerRequestIsPrintedBeforeItIsSent) {
    LogCapture log;
    struct Links : RecordingLinks {
        LogCapture* log = nullptr;
        bool printedFirst = false;
        bool sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool route) override {
            printedFirst = log->contains("PLiveSmSubscribeReq:subscribe 1 appid 77");
            return RecordingLinks::sendMsg2Sm(uri, msg, route);
        }
    } links;
    links.log = &log;
    links.smReady = true;
    LinkModule::setInstance(&links);
    groups({"a"});
    LinkModule::setInstance(&env.links);
    EXPECT_EQ(links.sent(protocol::media::PLiveSmSubscribeReq::kUri).size(), 1u);
    EXPECT_TRUE(links.printedFirst);
}

// Each status notice replaces the whole status a table holds: streams
// reported again take their new figures, new ones come in wherever they
// fall among the held ones, and streams or keys left out are gone.
TEST(SubscribeTables, EachStatusNoticeReplacesTheWholeStatus) {
    const StatusMap notices[] = {
        {{20, {{3, 2}, {1012, 7}}}, {40, {{3, 1}, {1012, 8}}}},
        {{10, {{3, 2}}}, {20, {{3, 2}, {1012, 9}, {5, 1}}}, {30, {{1012, 4}}}, {40, {{3, 1}, {1012, 8}}}},
        {{20, {{1012, 9}}}, {50, {{3, 2}, {1012, 3}}}},
        {},
        {{60, {{3, 1}, {1012, 11}}}},
    };
    GroupSubscribeInfo table;
    for (size_t n = 0; n < std::size(notices); ++n) {
        table.updateStatus(notices[n]);
        for (uint64_t id : {10, 20, 30, 40, 50, 60})
            for (uint16_t key : {3, 5, 1012}) {
                auto s = notices[n].find(id);
                uint32_t want = 99;
                if (s != notices[n].end() && s->second.count(key) != 0) want = s->second.at(key);
                EXPECT_EQ(table.getStatus(id, key, 99), want) << "notice " << n << " stream " << id << " key " << key;
            }
    }
}

namespace {

// The video side as the subscription sees it: what it is told of stream ids.
struct RecordedVideo : IVideoDownlink {
    static inline std::vector<std::set<uint64_t>> removed, deleted;
    void onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>&, const std::set<uint64_t>& r,
                                  const std::set<uint64_t>&) override {
        removed.push_back(r);
    }
    void deleteStreamIdsInLive(const std::set<uint64_t>& ids) override {
        if (!ids.empty()) deleted.push_back(ids);
    }
    static std::unique_ptr<IVideoDownlink> make(IPlayModuleParent*) { return std::make_unique<RecordedVideo>(); }
};

}  // namespace

// A stream's first id report replaces the id 0 the record held until then:
// that 0 is the id that went, for the video side and for the audio side.
// A stream dropped before any report goes with its id 0 as well.
TEST_F(SubscribeTest, AStreamsFirstIdReportAndItsDropNameTheIdZeroThatWent) {
    play.reset();
    RecordedVideo::removed.clear();
    RecordedVideo::deleted.clear();
    PlayModuleImp::setVideoDownlinkFactory(&RecordedVideo::make);
    play = std::make_unique<PlayModuleImp>(&engineSide);
    PlayModuleImp::setVideoDownlinkFactory(nullptr);
    streams({QLiveStreamInfo{"", "v", {{3, 1}}}, QLiveStreamInfo{"", "s", {{3, 2}}}});
    const uint64_t video = 600ull << 32 | 1, audio = 600ull << 32 | 2;
    LogCapture log;
    protocol::media::PLiveNotifyStreamStatus s;
    s.streamKeyToId["77_v"] = {video};
    s.streamKeyToId["77_s"] = {audio};
    play->onLiveNotifyStreamStatus(s);
    EXPECT_EQ(log.count("vAddSize:1, vDelteSize:1, aAddSize:1, aDelete:1"), 1u);
    EXPECT_EQ(log.count("0-0 delete audio receiver, as the audio streamId has changed."), 1u);
    ASSERT_EQ(RecordedVideo::removed.size(), 1u);
    EXPECT_EQ(RecordedVideo::removed[0], std::set<uint64_t>{0});
    // A video stream the server never reported, dropped by the next request.
    streams(
        {QLiveStreamInfo{"", "v", {{3, 1}}}, QLiveStreamInfo{"", "s", {{3, 2}}}, QLiveStreamInfo{"", "w", {{3, 1}}}});
    RecordedVideo::deleted.clear();
    streams({QLiveStreamInfo{"", "v", {{3, 1}}}, QLiveStreamInfo{"", "s", {{3, 2}}}});
    ASSERT_EQ(RecordedVideo::deleted.size(), 1u);
    EXPECT_EQ(RecordedVideo::deleted[0], std::set<uint64_t>{0});
}

// The trailing fields of the two requests are read whenever any byte remains
// after the field before them; a tail too short for them reads as far as it
// goes, with the reader's error flag up.
TEST(SubscribeMsgs, TrailingFieldsAreReadWheneverBytesRemain) {
    protocol::media::PLiveSubscribe sub;
    sub.groupKeyCfg["77_a"] = {{4, 300}};
    mediaSox::Buffer fullBuffer;
    mediaSox::Pack full(fullBuffer);
    sub.lineSeq = 0x01020304;
    sub.reserved = 9;
    sub.marshal(full);
    const std::string whole(full.data(), full.size());
    protocol::media::PLiveSmSubscribeReq sm;
    sm.sceneId = 0x0A0B0C0D;
    mediaSox::Buffer smBuffer;
    mediaSox::Pack smFull(smBuffer);
    sm.marshal(smFull);
    const std::string smWhole(smFull.data(), smFull.size());
    const struct {
        size_t cut;
        uint32_t lineSeq, reserved;
        bool error;
    } cases[] = {
        {8, 0xFFFFFFFFu, 0, false},  // without the tail
        {4, 0x01020304u, 0, true},   // the line sequence alone
        {6, 0u, 0, true},            // two bytes of it
        {0, 0x01020304u, 9, false},  // both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        protocol::media::PLiveSubscribe read;
        mediaSox::Unpack up(whole.data(), whole.size() - c.cut);
        read.unmarshal(up);
        EXPECT_EQ(read.lineSeq, c.lineSeq);
        EXPECT_EQ(read.reserved, c.reserved);
        EXPECT_EQ(up.hasError(), c.error);
    }
    for (size_t cut : {4u, 2u}) {
        SCOPED_TRACE(cut);
        protocol::media::PLiveSmSubscribeReq read;
        mediaSox::Unpack up(smWhole.data(), smWhole.size() - cut);
        read.unmarshal(up);
        EXPECT_EQ(read.sceneId, 0u);
        EXPECT_EQ(up.hasError(), cut == 2u);
    }
}
