// The transport's notifications as the engine turns them into media
// notification records, its statistics and its answers to the transport's
// questions. The engine is not started: the events are handed to it the way
// the callback thread hands them.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/nimbo/Nimbo.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/engine/callback/LiveEngineEventCallBacker.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/NotificationSink.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "testing/WaitUntil.h"

namespace {

class LiveEngineEvents : public ::testing::Test {
protected:
    void SetUp() override {
        NotificationSink::take();
        engine.setNotificationCallBack(&NotificationSink::callback);
    }
    template <class T>
    const T& only(uint32_t type) {
        const auto seen = NotificationSink::seen();
        EXPECT_EQ(seen.size(), 1u);
        static T empty;
        if (seen.size() != 1 || seen[0].type != type || !seen[0].copy) return empty;
        return *static_cast<const T*>(seen[0].copy.get());
    }
    LiveEngine engine;
};

struct StatusCase {
    uint32_t eventStatus;
    bool raised;
    uint32_t recordStatus;
};

TEST_F(LiveEngineEvents, PublishStatusMapsAndMarksVideoStream) {
    LogCapture log(LOG_DEBUG);
    for (const StatusCase& c : {StatusCase{0, true, 0}, StatusCase{1, true, 0xFFFFFFFFu}, StatusCase{2, true, 1},
                                StatusCase{3, true, 2}, StatusCase{4, true, 3}, StatusCase{5, false, 0}}) {
        NotificationSink::take();
        QTransCallZQSdkLivePublishStatus e;
        e.streamName = "cam";
        e.status = c.eventStatus;
        engine.onTransEvent(&e);
        const auto seen = NotificationSink::take();
        ASSERT_EQ(seen.size(), c.raised ? 1u : 0u) << c.eventStatus;
        if (!c.raised) continue;
        const auto& r = *static_cast<const ZQNotificationPublishStatus*>(seen[0].copy.get());
        EXPECT_EQ(static_cast<uint32_t>(r.status), c.recordStatus);
        EXPECT_EQ(r.streamName, "cam");
        EXPECT_FALSE(r.bVideo);  // no video is published under that name
    }
    EXPECT_TRUE(log.waitFor("stream cam unknown publish status 5"));
}

TEST_F(LiveEngineEvents, SubscribeStatusMapsAndRejectsUnknown) {
    LogCapture log(LOG_DEBUG);
    for (const StatusCase& c : {StatusCase{0, true, 0}, StatusCase{1, true, 0xFFFFFFFFu}, StatusCase{2, true, 1},
                                StatusCase{3, true, 2}, StatusCase{4, false, 0}}) {
        NotificationSink::take();
        QTransCallZQSdkLiveSubscribeStatus e;
        e.appId = 7;
        e.streamName = "s";
        e.status = c.eventStatus;
        engine.onTransEvent(&e);
        const auto seen = NotificationSink::take();
        ASSERT_EQ(seen.size(), c.raised ? 1u : 0u) << c.eventStatus;
        if (!c.raised) continue;
        const auto& r = *static_cast<const ZQNotificationPlayStatus*>(seen[0].copy.get());
        EXPECT_EQ(r.status, c.recordStatus);
        EXPECT_EQ(r.stream.appId, 7u);
        EXPECT_EQ(r.stream.lineSeq, 0xFFFFFFFFu);
        EXPECT_FALSE(r.stream.bVideo);
    }
    EXPECT_TRUE(log.waitFor("stream s unknown subscribe status 4"));
}

TEST_F(LiveEngineEvents, StreamStatusesCarrySpeakerAndKind) {
    QTransCallZQSdkLiveAudioStreamStatus start;
    start.appId = 3;
    start.streamName = "a";
    start.status = 1;  // starts playing, raises nothing
    engine.onTransEvent(&start);
    EXPECT_TRUE(NotificationSink::take().empty());

    QTransCallZQSdkLiveVideoStreamStatus video;
    video.appId = 3;
    video.streamName = "v";
    video.streamId = (uint64_t{4242} << 32) | 9;
    for (const auto& [status, expected] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {2, 4}, {3, 5}, {9, 0}}) {
        video.status = status;
        engine.onTransEvent(&video);
        const auto seen = NotificationSink::take();
        ASSERT_EQ(seen.size(), 1u);
        const auto& r = *static_cast<const ZQNotificationPlayStatus*>(seen[0].copy.get());
        EXPECT_EQ(r.status, expected);
        EXPECT_EQ(r.stream.uid, 4242u);
        EXPECT_TRUE(r.stream.bVideo);
    }
}

TEST_F(LiveEngineEvents, StatisticsAndLinkValuesUpdateWithoutCallback) {
    engine.setNotificationCallBack(nullptr);
    QTransCallZQSdkVideoStatToApp stats;
    stats.kind = 0;
    stats.stats = {{311, 1000}, {528, 1000}};
    engine.onTransEvent(&stats);
    EXPECT_EQ(engine.playBitrate(), 8000u);
    stats.stats = {{311, 5}};  // 528 missing: unchanged
    engine.onTransEvent(&stats);
    EXPECT_EQ(engine.playBitrate(), 8000u);
    // Past 2^32 / 8000 bytes the product needs more than 32 bits.
    stats.stats = {{311, 3000000}, {528, 10}};
    engine.onTransEvent(&stats);
    EXPECT_EQ(engine.playBitrate(), 2400000000u);
    stats.stats = {{311, 1000000}, {528, 1}};  // beyond the field: held at its largest
    engine.onTransEvent(&stats);
    EXPECT_EQ(engine.playBitrate(), UINT32_MAX);

    stats.kind = 2;
    stats.stats = {{0, 1}};
    engine.onTransEvent(&stats);
    EXPECT_EQ(engine.playQuality(), 4u);
    stats.kind = 3;
    stats.stats = {};
    engine.onTransEvent(&stats);
    EXPECT_EQ(engine.publishQuality(), 2u);

    QTransCallZQSdkLinkLossRate loss;
    loss.direction = 1;
    loss.lossRate = 12;
    loss.uplinkValue = 80;
    engine.onTransEvent(&loss);
    EXPECT_EQ(engine.linkLossRate(), 12u);
    EXPECT_EQ(engine.linkRtt(), 80u);
    loss.direction = 2;
    loss.lossRate = 99;
    engine.onTransEvent(&loss);
    EXPECT_EQ(engine.linkLossRate(), 12u);

    QTransCallZQSdkAudioChatting chat;
    chat.bChatting = true;
    engine.onTransEvent(&chat);
    EXPECT_TRUE(engine.isLowLatency());
    QTransCallZQSdkPublishRealBitrate real;
    real.bitrate = 640;
    engine.onTransEvent(&real);
    EXPECT_EQ(engine.publishRealBitrate(), 640u);
    QTransCallZQSdkLinkStatus link;
    link.linkStatus = 1;
    engine.onTransEvent(&link);
    EXPECT_EQ(engine.linkStatus(), 1u);
    EXPECT_TRUE(NotificationSink::take().empty());
}

// A stream started on its own forgets the quality measured for the last one;
// a channel publish keeps it: the channel's link is the one it was measured on,
// and only the channel's leave clears it.
TEST_F(LiveEngineEvents, OnlyAStreamPublishForgetsTheMeasuredPublishQuality) {
    engine.setNotificationCallBack(nullptr);
    struct Case {
        bool channelStyle;
        uint32_t quality;
    };
    for (const Case& c : {Case{true, 4}, Case{false, 0}}) {
        QTransCallZQSdkVideoStatToApp stats;
        stats.kind = 3;
        stats.stats = {{0, 1}};
        engine.onTransEvent(&stats);
        ASSERT_EQ(engine.publishQuality(), 4u);
        YPublishVideoConfig video;
        video.encodeResolutionWidth = 640, video.encodeResolutionHeight = 360, video.encodeFrameRate = 15;
        video.encodeBitrate = 600, video.encodeMaxBitrate = 800;
        std::string name = "v_cam";
        if (c.channelStyle) {
            std::string channel = "500";
            YPublishLayoutConfig layout;
            YPublishAudioConfig audio;  // mode 0: no audio part
            ASSERT_EQ(engine.startPublish(channel, video, layout, audio), 0u);
        } else {
            std::set<std::string> groups;
            ASSERT_EQ(engine.startPublishVideo(name, groups, video), 0u);
        }
        EXPECT_EQ(engine.publishQuality(), c.quality) << (c.channelStyle ? "channel" : "stream");
        engine.stopPublishVideo();
    }
}

TEST_F(LiveEngineEvents, StreamInfoTranslatesLevelsAndLaterLevelWins) {
    // Levels 1 and 2 both translate to 5; 3 stays itself.
    std::string map = R"({"1":5,"2":5})";
    nimbo::kv_item item{"PlayTranscodingMap", map.c_str()};
    INimboServiceManager::instance()->startNimboService();
    dynamic_cast<nimbo::Completion*>(INimboServiceManager::instance())->onNimboQuery("t", 200, "", &item, 1);

    QTransCallZQSdkStreamInfoStatus e;
    e.value1 = 2;
    e.value2 = 15;
    e.name = "room";
    e.value3 = 1;
    QTransStreamInfo s1{"cam-low", 11, "u11", {{3, 1}}, ""};
    QTransStreamInfo s2{"cam-high", 12, "u12", {{3, 1}}, ""};
    e.levels[1].lines[7].streams = {s1};
    e.levels[2].lines[8].streams = {s2};
    e.levels[3].lines[9].streams = {s1, s2};
    e.lines[8] = QTransStreamLineBasicInfo{80, 81, 82, 1, 4, ""};
    engine.onTransEvent(&e);

    const auto& r = only<ZQNotificationStreamInfoStatus>(kZQNotifyStreamInfoStatus);
    EXPECT_EQ(r.curLine, 2u);
    EXPECT_EQ(r.appId, 15u);
    EXPECT_EQ(r.channelId, "room");
    ASSERT_EQ(r.levels.size(), 2u);
    const auto& five = r.levels.at(5).lines;
    ASSERT_EQ(five.size(), 1u);
    const YStreamLineInfo& line8 = five.at(8);
    EXPECT_EQ(line8.lineSeq, 80u);
    EXPECT_TRUE(line8.isCdn);
    EXPECT_EQ(line8.extraFlag, 4);
    ASSERT_EQ(line8.streams.size(), 1u);
    EXPECT_EQ(line8.streams.begin()->strUid, "u12");
    const YStreamLineInfo& line9 = r.levels.at(3).lines.at(9);
    EXPECT_EQ(line9.lineSeq, 0u);  // no basic information for the line
    EXPECT_EQ(line9.streams.size(), 2u);
    INimboServiceManager::instance()->stopNimboService();
}

TEST_F(LiveEngineEvents, SimpleRecordsCarryTheirPayload) {
    QTransCallZQSdkUserOffline off;
    off.uid = "alice";
    off.reason = 2;
    engine.onTransEvent(&off);
    const auto& r = only<ZQNotificationUserOffline>(kZQNotifyUserOffline);
    EXPECT_EQ(r.uid, "alice");
    EXPECT_EQ(r.reason, 2u);

    NotificationSink::take();
    QTransCallZQSdkRoomStatsNotify stats;
    for (uint32_t i = 0; i < 6; ++i) stats.stats.values[i] = 10 * (i + 1);
    engine.onTransEvent(&stats);
    const auto& s = only<ZQNotificationRoomStats>(kZQNotifyRoomStats);
    EXPECT_EQ(s.txBitrate, 10u);
    EXPECT_EQ(s.rxVideoBitrate, 60u);

    NotificationSink::take();
    QTransCallZQSdkServiceStreamsNotify streams;
    streams.appId = 15;
    streams.channel = "room";
    streams.streams = {{"cam", {{3, 1}}}};
    streams.extra = {{"cam", "bob"}};
    engine.onTransEvent(&streams);
    const auto& n = only<ZQNotificationStreamsNotify>(kZQNotifyStreamsNotify);
    EXPECT_EQ(n.channelId, "room");
    EXPECT_EQ(n.uids.at("cam"), "bob");

    NotificationSink::take();
    QTransCallZQSdkNimboResNotify ignored;
    engine.onTransEvent(&ignored);
    EXPECT_TRUE(NotificationSink::take().empty());
}

// The mixed audio's speaker volumes and an authorisation result reach the
// application; the result's stream is a played stream's record, no line.
TEST_F(LiveEngineEvents, MixedAudioVolumesAndAuthorisationResultsAreRaised) {
    QTransCallZQSdkMixAudioExtraInfo mix;
    mix.uid = 7;
    mix.infos = {{"alice", 40}, {"bob", 90}};
    engine.onTransEvent(&mix);
    const auto& m = only<ZQNotificationMixAudioExtraInfo>(kZQNotifyMixAudioExtraInfo);
    EXPECT_EQ(m.uid, 7u);
    ASSERT_EQ(m.infos.size(), 2u);
    EXPECT_EQ(m.infos.front().uid, "alice");
    EXPECT_EQ(m.infos.back().volume, 90u);

    NotificationSink::take();
    QTransCallZQSdkBizAuthResNotify auth;
    auth.value1 = 12;
    auth.text1 = "v_7";
    auth.text2 = "g_room";
    auth.bPublish = true;
    auth.bizAuthResult = 3;
    engine.onTransEvent(&auth);
    const auto& a = only<ZQNotificationBizAuthResult>(kZQNotifyBizAuthResult);
    EXPECT_EQ(a.stream.appId, 12u);
    EXPECT_EQ(a.stream.streamName, "v_7");
    EXPECT_EQ(a.stream.lineSeq, 0xFFFFFFFFu);
    EXPECT_EQ(a.group.groupName, "g_room");
    EXPECT_TRUE(a.bPublish);
    EXPECT_EQ(a.result, 3u);
}

TEST_F(LiveEngineEvents, EventsArriveInOrderOnTheCallbackThread) {
    LiveEngineEventCallBacker* backer = LiveEngineEventCallBacker::instance();
    backer->startThread();
    for (int i = 0; i < 20; ++i) {
        QTransCallZQSdkUserJoined e;
        e.uid = "u" + std::to_string(i);
        backer->notify(&e);  // copied by the callback thread; ours goes out of scope
    }
    backer->wakeUp();
    ASSERT_TRUE(orvane::testing::waitUntil([] { return NotificationSink::count(kZQNotifyUserJoined) == 20; },
                                           std::chrono::seconds(10)));
    const auto seen = NotificationSink::take();
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(static_cast<const ZQNotificationUserJoined*>(seen[i].copy.get())->uid, "u" + std::to_string(i));
        EXPECT_NE(seen[i].thread, std::this_thread::get_id());
    }
    backer->stopThread();
}

TEST_F(LiveEngineEvents, QuestionsWithoutAudioEngineAnswerNothing) {
    QTransCallZQSdkInvokeIsSupportCodec yes;
    yes.answerYes = true;
    EXPECT_EQ(engine.onTransInvokeSdk(&yes), 0);
    EXPECT_TRUE(yes.supported);
    QTransCallZQSdkInvokeIsSupportCodec ask;
    ask.netCodec = 99;
    engine.onTransInvokeSdk(&ask);
    EXPECT_FALSE(ask.supported);
    QTransCallZQSdkInvokeGetAudioDataDuration duration;
    const char bytes[4] = {};
    duration.data = bytes;
    duration.dataLen = 4;
    duration.durationMs = 77;
    engine.onTransInvokeSdk(&duration);
    EXPECT_EQ(duration.durationMs, 0u);

    QTransCallZQSdkInvokeGetLogFileInfo files;
    engine.onTransInvokeSdk(&files);
    EXPECT_EQ(files.logPath, LiveEngineLogger::instance()->getLogPath());
}

TEST(LiveEngineVersion, SixFieldsWithTrailingBlank) {
    const std::string v = ILiveEngine::getSdkVersion();
    EXPECT_EQ(v.rfind("0.9.5(bbcddee1)|90500121|", 0), 0u) << v;
    EXPECT_EQ(std::count(v.begin(), v.end(), '|'), 5);
    EXPECT_EQ(v.back(), ' ');
    EXPECT_EQ(ILiveEngine::getSdkVersionInt(), 90500121u);
    ILiveEngine::releaseLiveEngine();
}

// The channel publish event carries the layout entry of the publish: every
// field but the entry's own channel id and quality, with the layout's
// version and speakers; the channel id names the channel twice.
TEST_F(LiveEngineEvents, TheChannelPublishEventCarriesTheLayoutAndItsVersion) {
    YPublishVideoConfig video;
    video.playType = 0;
    video.publishMode = 3;
    YPublishLayoutConfig layout;
    layout.channelId = "not used";
    layout.owner = true;
    layout.micNo = 2;
    layout.layoutx = 10, layout.layouty = 20, layout.layoutw = 320, layout.layouth = 180;
    layout.globalw = 1280, layout.globalh = 720;
    layout.quality = 9;
    layout.version = 0x1234567890ull;
    layout.speakers = {5, 6};
    QZQSdkCallTransLiveStartPublish e;
    engine.fillChannelPublish(e, "778899", video, layout);
    EXPECT_EQ(e.channelid, "778899");
    EXPECT_EQ(e.userInfos.channelId, "778899");
    EXPECT_EQ(e.userInfos.owner, 1);
    EXPECT_EQ(e.userInfos.uniq, 0);
    EXPECT_EQ(e.userInfos.micNo, 2u);
    EXPECT_EQ(e.userInfos.layoutX, 10u);
    EXPECT_EQ(e.userInfos.layoutY, 20u);
    EXPECT_EQ(e.userInfos.layoutW, 320u);
    EXPECT_EQ(e.userInfos.layoutH, 180u);
    EXPECT_EQ(e.userInfos.globalW, 1280u);
    EXPECT_EQ(e.userInfos.globalH, 720u);
    EXPECT_EQ(e.userInfos.quality, 0u);  // the built-in ladder's transcoding key, not the layout's quality
    EXPECT_EQ(e.version, 0x1234567890ull);
    EXPECT_EQ(e.m_speakers, (std::set<uint32_t>{5, 6}));
}

}  // namespace
