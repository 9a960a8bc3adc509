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

// What the proxy counts as lost includes what flow control deleted. It
// notices a deleted sequence when a packet above it arrives, so the share
// counts each deleted sequence with the first send that steps over it, not
// at its deletion, which after a backlog can be seconds earlier.
TEST(LossRateTest, ADeletedSequenceCountsWithTheSendThatStepsOverIt) {
    VideoUpLossRateCalctor calc(nullptr);
    const uint32_t now = 100000;
    // 2.5 s ago: 10 sent; 22 to 40 deleted from the queue then.
    for (uint32_t i = 0; i < 10; ++i) calc.onSendPacket(2 + 2 * i, now - 2500);
    calc.onDelPacketsByFlowCtrl(22, 40, now - 2500);
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now - 1400, 0), 0u) << "nothing above them has left yet";
    // 0.5 s ago: 42 to 100 leave, the first stepping over the 10 deleted.
    for (uint32_t i = 0; i < 30; ++i) calc.onSendPacket(42 + 2 * i, now - 500);
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 0), 2500u);  // 10 of 40
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 600), 0u);   // before the send that showed them
    // Deleting packets already sent leaves no gap at the proxy.
    calc.onDelPacketsByFlowCtrl(42, 50, now - 400);
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 0), 2500u);
    // 102 to 110 wait while 112 leaves: no gap counted yet, as they may
    // still follow. Deleted later, they count at their deletion.
    calc.onPacketBeforeSend(102, 110, now - 300);
    calc.onSendPacket(112, now - 300);
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 0), 10u * 10000 / 41);
    calc.onDelPacketsByFlowCtrl(102, 110, now - 200);
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 0), 15u * 10000 / 46);
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now + 3300, 0), 0u);  // long gone
    calc.resetVideoUpLossRateCalctor();
    EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 0), 0u);
}

// The proxy's window is about a second, longer where little arrived: the
// share is the largest over the windows from 1 s to 2 s ending the lag (the
// one-way delay) ago, so a burst of gaps just past the last second still
// comes out of the proxy's figure.
TEST(LossRateTest, TheDeletedShareIsTheLargestOverWindowsOfOneToTwoSeconds) {
    struct Case {
        uint32_t burstAge;  // ms before now of the send that shows 20 gaps
        uint32_t share;
    };
    // 40 more packets leave 200 ms ago: 20 deleted of 61 sequences.
    for (Case c :
         {Case{900, 20 * 10000 / 61}, Case{1300, 20 * 10000 / 61}, Case{1900, 20 * 10000 / 61}, Case{2100, 0}}) {
        VideoUpLossRateCalctor calc(nullptr);
        const uint32_t now = 100000;
        calc.onSendPacket(2, now - 3000);
        calc.onDelPacketsByFlowCtrl(4, 42, now - 3000);
        calc.onSendPacket(44, now - c.burstAge);
        for (uint32_t i = 0; i < 40; ++i) calc.onSendPacket(46 + 2 * i, now - 200);
        EXPECT_EQ(calc.getFlowCtrlDeletedRate(now, 0), c.share) << c.burstAge;
    }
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
