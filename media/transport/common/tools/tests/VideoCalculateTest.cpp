#include "media/transport/common/tools/VideoCalculate.h"

#include <gtest/gtest.h>

#include "media/transport/common/type/StrStream.h"

namespace {

TEST(VideoCalculate, RateDependentParameters) {
    struct Case {
        uint32_t (*fn)(uint32_t);
        uint32_t rate, want;
    };
    const Case cases[] = {
        {VideoCalculate::calculateDownlinkResendLimit, 150000, 150},
        {VideoCalculate::calculateDownlinkResendLimit, 300000, 300},
        {VideoCalculate::calculateResendInterval, 150000, 1000},
        {VideoCalculate::calculateResendInterval, 200000, 1333},
        {VideoCalculate::calculateResendInterval, 600000, 3000},
        {VideoCalculate::calculatePlayJitter, 100, 1000},
        {VideoCalculate::calculatePlayJitter, 450000, 3000},
        {VideoCalculate::calculatePlayJitter, 900000, 4000},
        {VideoCalculate::calculateRecvStatusQueueSize, 150000, 1000},
        {VideoCalculate::calculateRecvStatusQueueSize, 1500000, 10000},
        {VideoCalculate::calculatePublisherCycleCheckInterval, 150000, 6000},
        {VideoCalculate::calculatePublisherCycleCheckInterval, 300000, 9000},
        {VideoCalculate::calculatePublisherCycleCheckInterval, 300001, 12000},
        {VideoCalculate::calculateUnAckSeqGap, 100000, 300},
        {VideoCalculate::calculateUnAckSeqGap, 250000, 750},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.rate), c.want) << c.rate;
}

TEST(VideoCalculate, FlvCheckIntervalTable) {
    EXPECT_EQ(VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(100000), 6000u);
    EXPECT_EQ(VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(200000), 9000u);
    EXPECT_EQ(VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(400000), 12000u);
    VideoCalculate::setPublisherCycleCheckIntervalInFlv(0x0F0A03);
    EXPECT_EQ(VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(100000), 3000u);
    EXPECT_EQ(VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(200000), 10000u);
    EXPECT_EQ(VideoCalculate::calculatePublisherCycleCheckIntervalInFlv(400000), 15000u);
    VideoCalculate::setPublisherCycleCheckIntervalInFlv(0x0C0906);
}

TEST(VideoCalculate, SmallHelpers) {
    struct Case {
        uint32_t a, b, c, want;
    } cases[] = {{932 * 8 * 3, 932, 15, 18},
                 {932 * 8 * 3 - 1, 932, 15, 17},
                 {2000000, 932, 30, 298},
                 {0, 932, 15, 15},
                 {100, 1, 0, 12}};
    for (const Case& x : cases)
        EXPECT_EQ(VideoCalculate::calculateVideoNum(x.a, x.b, x.c), x.want) << x.a << " " << x.b << " " << x.c;
    EXPECT_EQ(VideoCalculate::calcMinBuffer(3000, true), 1000u);
    EXPECT_EQ(VideoCalculate::calcMinBuffer(3000, false), 3000u);
    EXPECT_EQ(VideoCalculate::calcTransCodeFrameRate(30, 15), 15u);
    EXPECT_EQ(VideoCalculate::calcTransCodeFrameRate(30, 0), 30u);
    EXPECT_EQ(VideoCalculate::calcTransCodeFrameRate(30, 40), 30u);
    for (int i = 0; i < 100; ++i) {
        uint16_t p = VideoCalculate::getRandomPort();
        ASSERT_GE(p, 6000);
        ASSERT_LE(p, 32766);
    }
}

TEST(VideoCalculate, ResendRounds) {
    uint32_t expected = 0;
    EXPECT_EQ(VideoCalculate::calculateResendTimes(100, 100, 10, expected), 2u);
    EXPECT_EQ(expected, 11u);
    expected = 9;
    EXPECT_EQ(VideoCalculate::calculateResendTimes(100, 10, 20, expected), 1u);
    EXPECT_EQ(expected, 0u);
    expected = 9;
    EXPECT_EQ(VideoCalculate::calculateResendTimes(100, 0, 20, expected), 1u);
    EXPECT_EQ(expected, 9u);
    expected = 0;
    EXPECT_EQ(VideoCalculate::calculateResendTimes(5000, 10, 10, expected), 10u);  // never falls: capped

    EXPECT_EQ(VideoCalculate::calculateResendTimesWithLossRate(1000, 10, 1), 2u);
    EXPECT_EQ(VideoCalculate::calculateResendTimesWithLossRate(1000, 10, 100), 0u);
    EXPECT_EQ(VideoCalculate::calculateResendTimesWithLossRate(100000, 100, 1), 10u);
}

// The low-latency syncer sizes its target from these counts: 20 s of packets
// at the loss rate it measured, against its level's threshold. 2000 x 0.1^3
// is exactly the threshold 2: two resends, not three.
TEST(VideoCalculate, ResendTimesForALossRateStopAtTheThreshold) {
    struct Case {
        uint32_t packets, loss, threshold, expect;
    };
    const Case cases[] = {
        {2000, 10, 1, 2}, {1000, 10, 1, 2},   {1000, 10, 100, 0}, {100000, 100, 1, 10},
        {0, 50, 1, 0},    {20000, 50, 50, 4}, {2000, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoCalculate::calculateResendTimesWithLossRate(c.packets, c.loss, c.threshold), c.expect)
            << c.packets << " " << c.loss << " " << c.threshold;
}

TEST(VideoCalculate, TranscodeResolution) {
    struct Case {
        uint32_t w, h, tw, th;
        bool fixed;
        uint32_t rate;
        bool shrinkOnly;
        uint32_t ww, wh;
    };
    const Case cases[] = {
        {1280, 720, 0, 0, false, 1000, false, 960, 540},  {1278, 719, 0, 0, false, 500, false, 640, 360},
        {1280, 720, 0, 0, false, 1500, false, 1280, 720}, {640, 360, 0, 0, false, 1500, false, 1280, 720},
        {1280, 720, 0, 360, false, 0, false, 640, 360},   {1280, 720, 33, 17, true, 0, false, 33, 17},
        {640, 360, 0, 720, false, 0, true, 640, 360},  // no growing
        {1920, 1080, 0, 540, false, 0, true, 960, 540},
    };
    for (const Case& c : cases) {
        uint32_t got =
            VideoCalculate::calculateTransVideoResolution(c.w, c.h, c.tw, c.th, c.fixed, c.rate, c.shrinkOnly);
        EXPECT_EQ(got >> 16, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(got & 0xffff, c.wh) << c.w << "x" << c.h;
    }
}

TEST(VideoCalculate, MetadataCopyInRange) {
    std::map<uint8_t, uint32_t> from = {{1, 10}, {5, 50}, {9, 90}};
    std::map<uint16_t, uint32_t> to = {{5, 1}, {100, 7}};
    StrStream text;
    VideoCalculate::assembleMetaData(from, to, 2, 9, &text);
    EXPECT_STREQ(text.str(), "5:50,9:90,");
    EXPECT_EQ(to, (std::map<uint16_t, uint32_t>{{5, 50}, {9, 90}, {100, 7}}));
    std::map<uint32_t, uint32_t> wide = {{70000, 1}}, wideTo;
    VideoCalculate::assembleMetaData(wide, wideTo, 0, 0xffffffffu);
    EXPECT_EQ(wideTo.at(70000), 1u);
    EXPECT_FALSE(VideoCalculate::isSpecialRTMP(to));
    to[55] = 0;
    EXPECT_FALSE(VideoCalculate::isSpecialRTMP(to));
    to[55] = 2;
    EXPECT_TRUE(VideoCalculate::isSpecialRTMP(to));
}

TEST(VideoCalculate, BroadcastGroupAndForwardKey) {
    std::string g = VideoCalculate::assembleBroadcastGroup(1, 0x01020304, 0xffffffffu);
    ASSERT_EQ(g.size(), 12u);
    EXPECT_EQ(g.substr(4, 4), std::string("\x04\x03\x02\x01", 4));
    uint32_t a = 0, b = 0, c = 0;
    VideoCalculate::parseBroadcastGroup(a, b, c, g);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0x01020304u);
    EXPECT_EQ(c, 0xffffffffu);
    EXPECT_EQ(VideoCalculate::unpackBroadcastGroup(g), "1_16909060_4294967295");
    a = b = c = 7;
    VideoCalculate::parseBroadcastGroup(a, b, c, g.substr(0, 11));
    EXPECT_EQ(a + b + c, 21u);
    EXPECT_EQ(VideoCalculate::unpackBroadcastGroup(g.substr(0, 11)), "");
    EXPECT_EQ(VideoCalculate::assembleForwardKey(3, 0, 4000000000u), "3_0_4000000000");
}

}  // namespace
