#include "media/transport/info/AppIdInfo.h"

#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/info/UserInfo.h"

namespace {

class AppIdInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        AppIdInfo::create();
    }
    void TearDown() override {
        AppIdInfo::release();
        UserInfo::release();
    }
    static AppIdInfo& app() { return *AppIdInfo::instance(); }
    static std::string printable() {
        std::string g;
        app().getBroadcastGroup(g);
        return VideoCalculate::unpackBroadcastGroup(g);
    }
};

TEST_F(AppIdInfoTest, GroupIdAndBroadcastGroup) {
    EXPECT_EQ(printable(), "0_0_0");
    UserInfo::instance()->setSubSid(3);
    app().setAppIdAndGroupId(7);
    EXPECT_EQ(app().getGroupId(), 0x0000000300000007ull);
    EXPECT_EQ(printable(), "3_7_0");
    EXPECT_EQ(app().getOldAppId(), app().getAppId());
    app().setSubSid(9);
    EXPECT_EQ(app().getGroupId(), 0x0000000900000007ull);
    EXPECT_EQ(printable(), "9_7_0");
    EXPECT_EQ(UserInfo::instance()->getSubSid(), 3u);
    app().setAppId(8);
    EXPECT_EQ(printable(), "3_8_0");
    EXPECT_EQ(app().getGroupId(), 0x0000000900000007ull);
}

TEST_F(AppIdInfoTest, ChecksLogMismatches) {
    LogCapture capture;
    app().setAppId(5);
    EXPECT_TRUE(app().checkAppId(5, "f"));
    EXPECT_FALSE(app().checkAppId(6, "onFoo"));
    EXPECT_TRUE(capture.contains("[appIdInfo] in func onFoo invalid appId 6, myAppId 5"));
    EXPECT_TRUE(app().checkChannelId(0, "f"));
    EXPECT_FALSE(app().checkChannelId(1, "onBar"));
    EXPECT_TRUE(capture.contains("[appIdInfo] in func onBar invalid channelId 1, myChannelId 0"));
    std::string g;
    app().getBroadcastGroup(g);
    EXPECT_TRUE(app().checkBroadcastGroup(g, "f"));
    EXPECT_FALSE(app().checkBroadcastGroup(g.substr(0, 11), "onGroup"));
    EXPECT_TRUE(capture.contains("in func onGroup invalid broadcastGroup"));
    UserInfo::instance()->setUid(77u);
    EXPECT_TRUE(app().checkUidAndAppId(77, 5));
    EXPECT_FALSE(app().checkUidAndAppId(78, 5));
    EXPECT_FALSE(app().checkUidAndAppId(77, 4));
}

TEST_F(AppIdInfoTest, StreamsAndPublishers) {
    app().setStreamIds({0x0000000500001234ull, 0x0000000500009999ull, 0x0000000600000001ull});
    EXPECT_TRUE(app().isValidPublisher(5));
    EXPECT_FALSE(app().isValidPublisher(7));
    std::set<uint32_t> uids = {99};
    app().getPublisherUids(uids);
    EXPECT_EQ(uids, (std::set<uint32_t>{5, 6}));
    app().setStreamIdsInLive({42}, {42, 0x0000000600000001ull});
    std::set<uint64_t> ids = {1};
    app().getStreamIds(ids);
    EXPECT_EQ(ids, (std::set<uint64_t>{1, 42, 0x0000000500001234ull, 0x0000000500009999ull}));
    app().setStreamKeyToStreamId({{10, 20}});
    EXPECT_EQ(app().getStreamIdByStreamKey(10), 20u);
    EXPECT_EQ(app().getStreamIdByStreamKey(11), 0xFFFFFFFFFFFFFFFFull);
}

TEST_F(AppIdInfoTest, RtmpAndReset) {
    EXPECT_EQ(app().getRtmpStatus(), 0xFFFFFFFFu);
    app().setRtmpStream(true, {{"a", "1"}});
    EXPECT_EQ(app().getRtmpStatus(), 1u);
    std::map<std::string, std::string> cdn = {{"a", "keep"}};
    app().getRtmpCdn(cdn);
    EXPECT_EQ(cdn.at("a"), "keep");
    app().setAppId(3);
    app().setLastUploadStreamId(55);
    app().setUploadStreamId(56);
    app().resetAppIdInfo();
    EXPECT_EQ(app().getAppId(), 0u);
    EXPECT_EQ(app().getUploadStreamId(), 0u);
    EXPECT_EQ(app().getLastUploadStreamId(), 55u);
    EXPECT_EQ(app().getRtmpStatus(), 0xFFFFFFFFu);
    std::string g = "x";
    app().getBroadcastGroup(g);
    EXPECT_EQ(g, "");
    EXPECT_TRUE(app().checkBroadcastGroup("", "f"));
}

}  // namespace
