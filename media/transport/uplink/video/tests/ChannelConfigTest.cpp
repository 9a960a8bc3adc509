// Channel metadata of the application's channels and the channel
// configurations of the speaker stream configuration built from them or
// from the server's transcode levels.
#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/video/ChannelMetaDataManager.h"
#include "media/transport/uplink/video/ULStreamConfiger.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using protocol::media::ChannelMetaData;
using protocol::media::PChannelConfig;

namespace {

const uint32_t kApp = uplink_test::World::kAppId;
const uint32_t kNone = ChannelMetaDataManager::kNoChannel;

struct ChannelConfigTest : public ::testing::Test {
    uplink_test::World world;
    ChannelMetaDataManager mgr;
    std::map<uint32_t, PChannelConfig> cfgs;
    StrStream text;

    // The metadata stored for a channel, read back from its bytes.
    std::map<uint16_t, uint32_t> metaOf(uint32_t channel) {
        auto it = cfgs.find(channel);
        EXPECT_NE(it, cfgs.end()) << channel;
        if (it == cfgs.end()) return {};
        const std::string& bytes = it->second.configs.at(ULStreamConfiger::kChannelMetaData);
        mediaSox::Unpack up(bytes.data(), bytes.size());
        ChannelMetaData m;
        m.unmarshal(up);
        EXPECT_FALSE(up.hasError());
        EXPECT_EQ(m.version, 0);
        return m.metaData;
    }
};

TEST_F(ChannelConfigTest, TheApplicationsChannelsAreClassified) {
    ChannelMetaTable channels{
        {10, {{80, 1}, {120, 9}}},  // original (key 120 is not application-defined)
        {20, {{1, 0}, {81, 2}}},    // original too: the larger id wins
        {30, {{1, 400}, {2, 15}, {3, 640u << 16 | 360}, {4, 1}, {90, 3}}},  // transcoded
        {31, {{1, 200}}},            // transcoded without frame rate, resolution or flag
        {40, {{5, 20}, {100, 7}}},   // copy of the original
        {41, {{5, 31}}},             // copy of a transcoded channel
        {42, {{5, 99}}},             // copy of nothing: dropped
        {43, {{5, kNone}, {1, 0}}},  // no source named: an original
    };
    EXPECT_TRUE(mgr.setChannelMetaDataByApp(kApp, channels));
    EXPECT_TRUE(mgr.isAppConfigChannelMetaData(kApp));
    EXPECT_EQ(mgr.getOriginalChannelId(kApp), 43u);
    ChannelMetaMap orig;
    mgr.getOriginalChannelConfig(kApp, 10, orig);
    EXPECT_EQ(orig, (ChannelMetaMap{{80, 1}}));
    ChannelMetaTable trans, copies;
    mgr.getTransChannelIds(kApp, trans);
    EXPECT_EQ(trans[30], (ChannelMetaMap{{7, 400},
                                         {8, 400},
                                         {9, 400},
                                         {10, 400},
                                         {38, 400},
                                         {11, 640u << 16 | 360},
                                         {12, 15},
                                         {46, 1},
                                         {49, 1},
                                         {90, 3}}));
    EXPECT_EQ(trans[31][12], 0u);
    EXPECT_EQ(trans[31][11], 0u);
    EXPECT_EQ(trans[31][49], 0u);
    mgr.getCopyChannelIds(kApp, copies);
    // 40 names 20, no longer the original (43 is); 41 names a transcoded channel; 42 names nothing known.
    EXPECT_EQ(copies, (ChannelMetaTable{{41, {{50, 31}}}}));
    EXPECT_TRUE(world.logs.has("[streamCfg] 77 origChannelId 43"));
    EXPECT_TRUE(world.logs.has("app config metaData appId 77 [channelId 10 metaDatas: 80 - 1 120 - 9  ]"));
}

TEST_F(ChannelConfigTest, CopiesNeedAKnownSourceAndRepeatsChangeNothing) {
    ChannelMetaTable channels{
        {10, {{80, 1}}}, {30, {{1, 400}}}, {40, {{5, 10}, {100, 7}}}, {41, {{5, 30}}}, {42, {{5, 99}}}};
    EXPECT_TRUE(mgr.setChannelMetaDataByApp(kApp, channels));
    ChannelMetaTable copies;
    mgr.getCopyChannelIds(kApp, copies);
    EXPECT_EQ(copies, (ChannelMetaTable{{40, {{50, 10}, {100, 7}}}, {41, {{50, 30}}}}));
    EXPECT_FALSE(mgr.setChannelMetaDataByApp(kApp, channels));
    channels[41][81] = 5;
    EXPECT_TRUE(mgr.setChannelMetaDataByApp(kApp, channels));
    EXPECT_TRUE(mgr.setChannelMetaDataByApp(kApp, {}));
    EXPECT_FALSE(mgr.isAppConfigChannelMetaData(kApp));
    EXPECT_EQ(mgr.getOriginalChannelId(kApp), kNone);
    EXPECT_EQ(mgr.getOriginalChannelId(12345), kNone);
}

TEST_F(ChannelConfigTest, AnEmptyManagerAddsNothing) {
    ChannelMetaMap meta{{7, 500000}, {105, 1}};
    ULStreamConfiger::assembleChannelCfgs(cfgs, meta, mgr, text);
    EXPECT_TRUE(cfgs.empty());
    EXPECT_STREQ(text.str(), "] server config");
}

TEST_F(ChannelConfigTest, ApplicationChannelsCarryTheirKindAndValues) {
    mgr.setChannelMetaDataByApp(
        kApp,
        {{10, {{80, 1}, {12, 99}}}, {30, {{1, 400}, {2, 15}}}, {40, {{5, 10}, {80, 2}}}, {41, {{5, 30}, {85, 4}}}});
    ChannelMetaMap stream{{7, 900000}, {11, 1280u << 16 | 720}, {12, 30}, {80, 100}, {105, 1}};
    ULStreamConfiger::assembleChannelCfgs(cfgs, stream, mgr, text);
    ASSERT_EQ(cfgs.size(), 4u);
    auto orig = metaOf(10);
    EXPECT_EQ(orig[47], 0u);
    EXPECT_EQ(orig[80], 1u) << "the application's value wins";
    EXPECT_EQ(orig[7], 900000u);
    EXPECT_EQ(orig[12], 30u) << "only application-defined keys are kept for the original";
    auto trans = metaOf(30);
    EXPECT_EQ(trans[47], 1u);
    EXPECT_EQ(trans[7], 400u);
    EXPECT_EQ(trans[12], 15u);
    auto copyOfOrig = metaOf(40);
    EXPECT_EQ(copyOfOrig[47], 2u);
    EXPECT_EQ(copyOfOrig[50], 10u);
    EXPECT_EQ(copyOfOrig[80], 2u) << "its own application-defined values";
    EXPECT_EQ(copyOfOrig[7], 900000u) << "the original's values for keys 7 to 49";
    EXPECT_EQ(copyOfOrig.count(105), 0u);
    auto copyOfTrans = metaOf(41);
    EXPECT_EQ(copyOfTrans[7], 400u);
    EXPECT_EQ(copyOfTrans[85], 4u);
    std::string t = text.str();
    EXPECT_NE(t.find("orig: 10 meta size: "), std::string::npos) << t;
    EXPECT_NE(t.find("trans: 30 transMeData:[7-400 "), std::string::npos) << t;
    EXPECT_NE(t.find("copy: 40 copyMeData:["), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 12), "] app config");
}

TEST_F(ChannelConfigTest, ServerLevelsFollowTheMaskOrTheProxy) {
    std::map<uint32_t, TransCodeConfig> levels{
        {1, {101, 7, 600, 960u << 16 | 540, 20, 0, false}},
        {2, {102, 8, 400, 640u << 16 | 360, 15, 1, false}},
        {3, {103, 9, 200, 320u << 16 | 180, 10, 1, false}},
    };
    mgr.setTranscodeLevelIdToConfig(kApp, levels);
    ChannelMetaMap stream{{7, 1500000}, {11, 1280u << 16 | 720}, {12, 30}, {105, 1}, {111, 5}};
    ULStreamConfiger::assembleChannelCfgs(cfgs, stream, mgr, text);
    EXPECT_EQ(cfgs.count(101), 1u);
    EXPECT_EQ(cfgs.count(102), 0u);
    EXPECT_EQ(cfgs.count(103), 1u);
    EXPECT_STREQ(text.str(), "101 103 ] server config");
    auto l1 = metaOf(101);
    EXPECT_EQ(l1[7], 600000u);
    EXPECT_EQ(l1[38], 600000u);
    EXPECT_EQ(l1[12], 20u);
    EXPECT_EQ(l1[46], 1u);
    EXPECT_EQ(l1[47], 1u);
    EXPECT_EQ(l1[49], 0u);
    EXPECT_EQ(l1[11], VideoCalculate::calculateTransVideoResolution(1280, 720, 960, 540, false, 600000, false));
    auto l3 = metaOf(103);
    EXPECT_EQ(l3[11], 320u << 16 | 180);
    EXPECT_EQ(l3[49], 1u);
    EXPECT_EQ(l3[12], 10u) << "each level starts from what the one before left";
    EXPECT_EQ(stream[7], 200000u) << "the caller's metadata is changed in place";

    // Without a mask the proxy's transcode ids decide; without key 105 only levels without a bit rate go.
    cfgs.clear();
    world.videoKeys({{170, 8}});
    ChannelMetaMap noMask{{7, 1500000}, {12, 30}, {105, 1}};
    StrStream t2;
    ULStreamConfiger::assembleChannelCfgs(cfgs, noMask, mgr, t2);
    EXPECT_STREQ(t2.str(), "102 ] server config");
    levels[4] = {104, 0, 0, 0, 0, 0, false};
    mgr.setTranscodeLevelIdToConfig(kApp, levels);
    cfgs.clear();
    ChannelMetaMap off{{7, 1500000}};
    StrStream t3;
    ULStreamConfiger::assembleChannelCfgs(cfgs, off, mgr, t3);
    EXPECT_STREQ(t3.str(), "104 ] server config");
    EXPECT_EQ(metaOf(104)[7], 1500000u) << "a level without a bit rate sends the metadata unchanged";
}

TEST_F(ChannelConfigTest, ClearingForgetsEverything) {
    mgr.setChannelMetaDataByApp(kApp, {{10, {{80, 1}}}, {30, {{1, 400}}}});
    mgr.setTranscodeLevelIdToConfig(kApp, {{1, {101, 7, 600, 0, 20, 0, false}}});
    mgr.clearChannelMetaData();
    EXPECT_FALSE(mgr.isAppConfigChannelMetaData(kApp));
    std::map<uint32_t, TransCodeConfig> levels;
    mgr.getTranscodeLevelIdToConfig(kApp, levels);
    EXPECT_TRUE(levels.empty());
    EXPECT_TRUE(world.logs.has("[streamCfg] clear channel metaData"));
}

}  // namespace
