// The publisher loss notifier's broadcast and loss decisions, the publisher
// broadcast it triggers, and the key-frame waiter's waits and requests.
#include <gtest/gtest.h>

#include "media/transport/uplink/video/PublishRateCalctor.h"
#include "media/transport/uplink/video/PublisherLossNotifier.h"
#include "media/transport/uplink/video/VideoIFrameWaiter.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct NotifierHost : public Host {
    VideoSender sender{this};
    std::vector<uint32_t> broadcasts;
    VideoSender* getVideoSender() override { return &sender; }
    void sendBroadcastMsg(uint32_t now) override { broadcasts.push_back(now); }
};

struct NotifierTest : public ::testing::Test {
    uplink_test::World world;
    NotifierHost host;
    PublisherLossNotifier n{&host};
    void rate(uint32_t acked, uint32_t unacked) {
        PublishRateCalctor* c = host.sender.getPublishRateCalctor();
        c->resetPublishRateCalctor();
        uint32_t seq = 2;
        for (uint32_t i = 0; i < acked; ++i, seq += 2) c->onPacketAck(seq, 0);
        for (uint32_t i = 0; i < unacked; ++i, seq += 2) c->onPacketUnack(seq, 0);
    }
    std::vector<std::string> states() { return world.engine.of(1028); }
};

TEST_F(NotifierTest, ADropRightAfterAQuietBroadcastSendsAtOnceButNotTwice) {
    rate(90, 10);
    n.onTimeout(10000);  // stamps only
    n.onTimeout(15000);  // five seconds: the regular broadcast
    ASSERT_EQ(host.broadcasts.size(), 1u);
    n.addDropFrameCnt();
    n.onTimeout(17000);
    ASSERT_EQ(host.broadcasts.size(), 2u);  // trouble: at once
    n.addDropFrameCnt();
    n.onTimeout(18000);
    EXPECT_EQ(host.broadcasts.size(), 2u);  // still within 5 s of a troubled one
    EXPECT_EQ(n.rgetDropFrameCnt5s(), 2u);
    EXPECT_EQ(n.rgetDropFrameCnt5s(), 0u);
}

TEST_F(NotifierTest, LossIsTroubleOnlyWithLowRatesOrAZeroPublishRate) {
    struct Case {
        uint32_t lowRates;
        bool drop;
        uint32_t acked, unacked;
        bool trouble;
    };
    // The minimum is 300 kbit/s without key 98.
    world.videoKeys({{94, 0}});
    for (Case c : {Case{4, false, 90, 10, false}, Case{2, true, 90, 10, false}, Case{0, false, 0, 10, true},
                   Case{3, true, 90, 10, true}}) {
        PublisherLossNotifier p(&host);
        rate(c.acked, c.unacked);
        for (uint32_t i = 0; i < 5; ++i) p.updateCurEncodeBitRate(i < c.lowRates ? 200000 : 900000);
        p.onTimeout(1000);  // stamps
        if (c.drop) p.addDropFrameCnt();
        world.engine.clear();
        p.onTimeout(7000);
        EXPECT_EQ(p.lastNotifiedTrouble(), c.trouble) << c.lowRates << " " << c.drop << " " << c.acked;
        ASSERT_EQ(states().size(), 1u);
    }
}

TEST_F(NotifierTest, GapsAndFrameCountsOfTheLastFiveSeconds) {
    uint32_t fps[] = {25, 30, 24, 30, 29};
    uint32_t t = 1000;
    for (uint32_t s = 0; s < 5; ++s) {
        for (uint32_t f = 0; f < fps[s]; ++f) n.onUploadFrame(t += 1000 / fps[s]);
        n.onTimeout(t);
    }
    EXPECT_EQ(n.getMinFrameRate(), 24u);
    EXPECT_EQ(n.getMaxCaptureGap(t + 5000), 5000u);  // the time since the last frame
}

TEST(KeyFrameWaiterTest, FlowControlWaitsAskAtMostOncePerFiveSeconds) {
    uplink_test::World world;
    struct Delegate : public IVideoPublishDelegate {
        int encoder = 0, flow = 0;
        bool ready = true;
        void statEncoderOutput(QVideoUploadData*, uint32_t) override { ++encoder; }
        void statFrameDiscardForFlowCtrl(QVideoUploadData*, uint32_t) override { ++flow; }
        bool isVideoChannelReady() override { return ready; }
    } d;
    VideoIFrameWaiter w;
    QVideoUploadData p, k;
    p.frameType = 1;
    k.frameType = 0;
    const uint32_t t = 100000;
    EXPECT_FALSE(w.checkWaitIFrame(&p, &d, t));  // no wait
    w.setWaitIFrame(kWaitFlowCtrlDrop, t + 1000);
    EXPECT_EQ(world.engine.of(1045).size(), 1u);
    w.setWaitIFrame(kWaitFlowCtrlDrop, t + 1500);
    EXPECT_TRUE(world.logs.has("setWaitIFrame already set in 101000 for reason 3, now 101500."));
    EXPECT_TRUE(w.checkWaitIFrame(&p, &d, t + 1600));
    EXPECT_EQ(d.encoder, 1);
    EXPECT_EQ(d.flow, 1);
    EXPECT_FALSE(w.checkWaitIFrame(&k, &d, t + 1700));  // the key frame ends the wait
    w.setWaitIFrame(kWaitFlowCtrlDrop, t + 3000);       // within 5 s of the last request: no new one
    EXPECT_EQ(world.engine.of(1045).size(), 1u);
    EXPECT_TRUE(w.checkWaitIFrame(&p, &d, t + 6000));
    EXPECT_EQ(world.engine.of(1045).size(), 1u);
    EXPECT_TRUE(w.checkWaitIFrame(&p, &d, t + 6001));  // now it asks
    EXPECT_EQ(world.engine.of(1045).size(), 2u);
    // Channel waits discard key frames too until a request was made.
    VideoIFrameWaiter c;
    d.ready = false;
    c.setWaitIFrame(kWaitChannelNotReady, 100);
    EXPECT_TRUE(c.checkWaitIFrame(&k, &d, 200));
    EXPECT_FALSE(c.requested());
    d.ready = true;
    EXPECT_TRUE(c.checkWaitIFrame(&p, &d, 300));
    EXPECT_TRUE(c.requested());
    EXPECT_FALSE(c.checkWaitIFrame(&k, &d, 400));
}

// An at-once wait asks at once and again at once after a key frame ended it;
// the frames it discards are counted by the waiter alone: the delegate is
// told of them neither as encoder output nor as flow control's drops.
TEST(KeyFrameWaiterTest, AnAtOnceWaitAsksAtOnceAndTellsTheDelegateNothingOfItsDiscards) {
    uplink_test::World world;
    struct Delegate : public IVideoPublishDelegate {
        int encoder = 0, flow = 0;
        void statEncoderOutput(QVideoUploadData*, uint32_t) override { ++encoder; }
        void statFrameDiscardForFlowCtrl(QVideoUploadData*, uint32_t) override { ++flow; }
        bool isVideoChannelReady() override { return true; }
    } d;
    VideoIFrameWaiter w;
    QVideoUploadData p, k;
    p.frameType = 1;
    k.frameType = 4;
    w.setWaitIFrame(kWaitAtOnce, 1000);
    EXPECT_EQ(world.engine.of(1045).size(), 1u);
    EXPECT_TRUE(w.checkWaitIFrame(&p, &d, 1010));
    EXPECT_TRUE(w.checkWaitIFrame(&p, &d, 1020));
    EXPECT_EQ(world.engine.of(1045).size(), 1u);
    EXPECT_EQ(w.discarded(), 2u);
    EXPECT_EQ(d.encoder, 0);
    EXPECT_EQ(d.flow, 0);
    EXPECT_FALSE(w.checkWaitIFrame(&k, &d, 1030));
    EXPECT_EQ(w.reason(), kWaitNone);
    w.setWaitIFrame(kWaitAtOnce, 1040);  // no spacing for this wait
    EXPECT_EQ(world.engine.of(1045).size(), 2u);
}

}  // namespace
