#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/common/streaminfo/LiveStreamInfo.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"

namespace {

TEST(StreamInfoHelper, ParseKeySplitsAtTheFirstUnderscore) {
    struct Case {
        std::string key;
        uint32_t appId;
        std::string name;
    };
    const Case cases[] = {
        {"123_abc_d", 123, "abc_d"}, {"_abc", 0, "abc"}, {"7_", 7, ""}, {"x_y", 0, "y"}, {"abc", 99, "keep"}};
    for (const Case& c : cases) {
        uint32_t appId = 99;
        std::string name = "keep";
        StreamInfoHelper::parseKey(c.key, appId, name);
        EXPECT_EQ(appId, c.appId) << c.key;
        EXPECT_EQ(name, c.name) << c.key;
    }
}

TEST(StreamInfoHelper, GenKeyRoundTrips) {
    std::string key;
    StreamInfoHelper::genKey(0, "", key);
    EXPECT_EQ(key, "0_");
    StreamInfoHelper::genKey(4294967295u, "cam_1", key);
    EXPECT_EQ(key, "4294967295_cam_1");
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(key, appId, name);
    EXPECT_EQ(appId, 4294967295u);
    EXPECT_EQ(name, "cam_1");
}

TEST(LiveStreamInfo, KeyFollowsAppIdAndName) {
    LiveStreamInfo s;
    EXPECT_EQ(s.getStreamKey(), "0_");
    s.setAppId(12);
    s.setStreamName("main");
    EXPECT_EQ(s.getStreamKey(), "12_main");
    LiveStreamInfo t(5, "x");
    EXPECT_EQ(t.getStreamKey(), "5_x");
    t.resetLiveStreamInfo();
    EXPECT_EQ(t.getStreamKey(), "");
    EXPECT_EQ(t.getAppId(), 0u);
}

TEST(LiveStreamInfo, ConfigValuesAndDefaults) {
    LiveStreamInfo s(1, "a");
    EXPECT_EQ(s.getPairId(), 0xFFFFFFFFu);
    EXPECT_EQ(s.getPublishId(), 0u);
    EXPECT_EQ(s.getStreamType(), 0u);
    EXPECT_EQ(s.getLiveConfigValue(LiveStreamInfo::kFrameRate), 0xFFFFFFFFu);
    s.setLiveStreamConfigs({{3, 2}, {4, 5}});
    s.setLiveStreamConfigs({{3, 1}});
    std::map<uint32_t, uint32_t> all;
    s.getLiveStreamConfig(all);
    EXPECT_EQ(all, (std::map<uint32_t, uint32_t>{{3, 1}}));
    s.setLiveStreamConfigValue(16, 9);
    s.setLiveStreamConfigValue(2, 77);
    EXPECT_EQ(s.getPairId(), 9u);
    EXPECT_EQ(s.getUid(), 77u);

    LiveStreamInfo w;
    w.setLiveStreamConfigs({{5, 1}, {65541, 2}});
    std::map<uint16_t, uint32_t> narrow;
    w.getLiveStreamConfig(narrow);
    EXPECT_EQ(narrow, (std::map<uint16_t, uint32_t>{{5, 1}}));
    std::map<uint32_t, uint32_t> out = {{5, 42}};
    w.getLiveStreamConfig(out);
    EXPECT_EQ(out.at(5), 42u);
    EXPECT_EQ(out.at(65541), 2u);
}

TEST(LiveStreamInfo, StreamIndexLogsOnlyChanges) {
    LogCapture capture;
    LiveStreamInfo s(1, "a");
    s.setStreamIndex(0);
    EXPECT_FALSE(capture.contains("stream index"));
    s.setStreamIndex(3);
    EXPECT_TRUE(capture.contains("update video stream index from 0 to 3"));
    s.setLiveStreamConfigValue(3, 2);
    s.setStreamIndex(4);
    EXPECT_TRUE(capture.contains("update audio stream index from 3 to 4"));
    EXPECT_EQ(s.getStreamIndex(), 4u);
}

TEST(LiveStreamInfo, RefKeysAndPrint) {
    LogCapture capture;
    LiveStreamInfo s(9, "v");
    std::string first = "none";
    s.getFirstRefStreamKey(first);
    EXPECT_EQ(first, "none");
    s.setRefStreamKeys({"9_b", "9_a"});
    s.getFirstRefStreamKey(first);
    EXPECT_EQ(first, "9_a");
    s.setLiveStreamConfigs({{3, 1}, {4, 800}});
    s.printLiveStreamInfo();
    EXPECT_TRUE(capture.contains("[subscribe] live stream info 9_v video configs[3:1 4:800 ] ref[9_a9_b]"));
    LiveStreamInfo u;
    u.printLiveStreamInfo();
    EXPECT_TRUE(capture.contains("[subscribe] live stream info 0_ unknow stream configs[] ref[]"));
}

TEST(LiveGroupInfo, MergesConfigsAndTracksStreams) {
    LogCapture capture;
    LiveGroupInfo g;
    EXPECT_EQ(g.getGroupKey(), "");
    EXPECT_EQ(g.getStreamType(), 2u);
    g.setAppId(3);
    g.setGroupName("grp");
    EXPECT_EQ(g.getGroupKey(), "3_grp");
    g.setLiveGroupConfigValue(3, 2);
    g.setLiveGroupConfigs({{3, 1}, {4, 64}});
    EXPECT_EQ(g.getStreamType(), 2u);
    EXPECT_EQ(g.getCodeRate(), 64u);
    g.setStreamIds({1, 2});
    EXPECT_TRUE(g.checkStreamId(2));
    EXPECT_FALSE(g.checkStreamId(3));
    std::set<uint64_t> ids = {7};
    g.getStreamIds(ids);
    EXPECT_EQ(ids, (std::set<uint64_t>{1, 2}));
    g.printLiveGroupInfo();
    EXPECT_TRUE(capture.contains("[subscribe] live group info 3_grp configs[3:2 4:64 ]"));
    g.resetLiveGroupInfo();
    EXPECT_EQ(g.getGroupKey(), "");
    EXPECT_FALSE(g.checkStreamId(1));
}

}  // namespace
