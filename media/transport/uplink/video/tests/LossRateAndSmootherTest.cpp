// The uplink loss-rate calculator's judged window and the upload smoother's
// send numbers and pace adjustment.
#include <gtest/gtest.h>

#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/VideoUploadSmoother.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

TEST(LossRateTest, TheWindowLiesBetweenTwiceTheRtoAndThreeSecondsMore) {
    struct Case {
        uint32_t age;
        bool counted;
    };
    // RTO 150: wait 300, time-out 3300.
    for (Case c : {Case{299, false}, Case{300, true}, Case{3300, true}, Case{3301, false}}) {
        VideoUpLossRateCalctor calc(nullptr);
        uint32_t now = 50000;
        calc.onSendPacket(10, now - c.age);
        calc.calcUpLossRateWithRto(150, now);
        EXPECT_EQ(calc.getUpLossRate(), c.counted ? 10000u : 0u) << c.age;
    }
}

TEST(LossRateTest, DeletedPacketsAreSkippedAndPreparedOnesCountAsDelivered) {
    VideoUpLossRateCalctor calc(nullptr);
    uint32_t now = 50000, t = now - 1000;
    calc.onPacketBeforeSend(2, 12, t);
    for (uint32_t s = 2; s <= 10; s += 2) calc.onSendPacket(s, t);
    calc.onRecvAck(2, now);
    calc.onRecvAck(6, now);
    calc.onDelPacketsByFlowCtrl(8, 8, t);
    // 2 acked, 4 unacked, 6 acked, 8 deleted, 10 unacked; 12 prepared lies
    // above the highest sent and is not walked.
    calc.calcUpLossRateWithRto(150, now);
    EXPECT_EQ(calc.getUpLossRate(), 5000u);
    calc.onRecvAck(1000, now);  // an empty slot: nothing changes
    calc.calcUpLossRateWithRto(150, now);
    EXPECT_EQ(calc.getUpLossRate(), 5000u);
    // A long RTO pushes every packet out of the window: wait = 2 × min(rto, 4000).
    calc.calcUpLossRateWithRto(5000, now);
    EXPECT_EQ(calc.getUpLossRate(), 0u);
}

TEST(LossRateTest, OldSequencesAreIgnoredAndTheWholeRingIsCountedOnce) {
    VideoUpLossRateCalctor calc(nullptr);
    EXPECT_FALSE(calc.isSeqInvalid(2));
    uint32_t now = 100000;
    calc.onPacketBeforeSend(2, 2 + 2 * 4095, now - 1000);
    for (uint32_t i = 0; i < 4096; ++i) calc.onSendPacket(2 + 2 * i, now - 1000);
    calc.calcUpLossRateWithRto(150, now);
    EXPECT_EQ(calc.getUpLossRate(), 10000u);
    calc.onPacketBeforeSend(20000, 20002, now);
    EXPECT_TRUE(calc.isSeqInvalid(20002 - 8192));
    EXPECT_FALSE(calc.isSeqInvalid(20002 - 8191));
}

struct SmootherTest : public ::testing::Test {
    uplink_test::World world;
    Host host;
    VideoSender sender{&host};
};

TEST_F(SmootherTest, SendNumbersFollowBitRateFrameRateAndDoubleSpeed) {
    struct Case {
        uint32_t bitRate, frameRate;
        bool doubleSpeed;
        uint32_t raw, config;
    };
    for (Case c :
         {Case{1000000, 30, false, 164, 164}, Case{1000000, 30, true, 164, 328}, Case{100000, 10, false, 28, 100}}) {
        world.videoKeys({{65, c.doubleSpeed ? 8u : 0u}});
        host.bitRate = c.bitRate;
        host.frameRate = c.frameRate;
        VideoUploadSmoother s(&sender);
        EXPECT_EQ(s.getRawSendNum(), c.raw);
        EXPECT_EQ(s.getConfigSendNum(), c.config);
    }
}

TEST_F(SmootherTest, ALongGrowingQueueRaisesThePaceAndAShortOneLowersIt) {
    world.videoKeys({{65, 0}});
    host.bitRate = 0;
    host.frameRate = 30;
    VideoUploadSmoother s(&sender);  // config send number 100: interval 10 ms
    ASSERT_EQ(s.getSendNum(), 100u);
    uint32_t expect = s.getExpectRemainSize();  // (10 + 600) × 100 / 2000 = 30
    ASSERT_EQ(expect, 30u);
    // 70 queued packets take 700 ms and exceed the expected 30 by 40 ...
    uint32_t t = 1000;
    s.checkSendInterval(70, t);
    s.checkSendInterval(70, t + 3800);
    EXPECT_EQ(s.getSendNum(), 106u);  // min(40000 / 3800, 6)
    EXPECT_EQ(s.getExpectRemainSize(), 70u);
    // ... 80 packets, 10 more than expected: step 2.
    s.checkSendInterval(80, t + 3800);
    s.checkSendInterval(80, t + 7600);
    EXPECT_EQ(s.getSendNum(), 108u);
    // A queue below 10 ms of sending that has not grown lowers by one.
    s.checkSendInterval(0, t + 7600);
    s.checkSendInterval(0, t + 11400);
    EXPECT_EQ(s.getSendNum(), 107u);
    EXPECT_TRUE(world.logs.has("smooth decrease send num 107"));
    // Never above twice the config send number.
    for (uint32_t i = 0; i < 40; ++i) {
        s.checkSendInterval(2000 + 100 * i, t + 11400 + 3800 * i);
        s.checkSendInterval(2000 + 100 * i, t + 11400 + 3800 * (i + 1) - 1);
    }
    EXPECT_LE(s.getSendNum(), 200u);
}

}  // namespace
