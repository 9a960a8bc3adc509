#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/transport/common/tools/StreamRater.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"

namespace {

TEST(VideoLinkQuality, RttIsSmoothedByAnEighthAndHugeSamplesIgnored) {
    VideoLinkQualityImp q;
    EXPECT_EQ(q.getRtt(), 0u);
    q.updateRtt(80);
    EXPECT_EQ(q.getRtt(), 80u);
    q.updateRtt(160);
    EXPECT_EQ(q.getRtt(), 90u);
    q.updateRtt(600001);
    EXPECT_EQ(q.getRtt(), 90u);
    q.updateRtt(600000);
    EXPECT_EQ(q.getRtt(), (600000u + 7u * 90u) / 8u);
}

TEST(VideoLinkQuality, CycleWindowsKeepTenSecondsOfTheNewest) {
    VideoLinkQualityImp q;
    q.updateDownlinkLossInfo(100, 10, 0);
    q.updateDownlinkLossInfo(100, 20, 5000);
    q.updateDownlinkLossInfo(100, 30, 10000);
    EXPECT_EQ(q.getDownlinkSent(), 300u);
    EXPECT_EQ(q.getDownlinkRecv(), 240u);
    q.updateDownlinkLossInfo(100, 0, 10001);  // evicts the one at 0
    uint32_t sent = 0;
    uint32_t lost = 0;
    q.getDownLinkLossInfo(sent, lost);
    EXPECT_EQ(sent, 300u);
    EXPECT_EQ(lost, 50u);
    // The clock went back: nothing is evicted.
    q.updateDownlinkLossInfo(100, 0, 4000);
    EXPECT_EQ(q.getDownlinkSent(), 400u);
    // More lost than sent counts no loss.
    q.updateUplinkLossInfo(50, 60, 1000);
    EXPECT_EQ(q.getUplinkSent(), 50u);
    EXPECT_EQ(q.getUplinkRecv(), 50u);
}

TEST(VideoLinkQuality, HighDownlinkLossNeedsEightyPacketsAndMoreThanThirtyPercent) {
    struct Case {
        uint32_t sent, lost;
        bool high;
    };
    for (const Case& c : {Case{80, 25, true}, Case{80, 24, false}, Case{79, 79, false}, Case{1000, 301, true}}) {
        VideoLinkQualityImp q;
        q.updateDownlinkLossInfo(c.sent, c.lost, 1);
        EXPECT_EQ(q.isHighDownlinkLossRate(), c.high) << c.sent << "/" << c.lost;
    }
}

TEST(VideoLinkQuality, ReceiveCountQueueReadsBackTheNewestCoveringTheMinimum) {
    VideoLinkQualityImp q;
    q.addUplinkLossInfo(150, 140, 0);
    q.addUplinkLossInfo(100, 90, 0);
    uint32_t s = 0;
    uint32_t r = 0;
    q.getUplinkLossInfo(200, s, r);
    EXPECT_EQ(s, 250u);
    EXPECT_EQ(r, 230u);
    q.getUplinkLossInfo(300, s, r);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(r, 0u);
    EXPECT_DOUBLE_EQ(q.getUplinkLossRate(200), 20.0 / 250.0);
    EXPECT_DOUBLE_EQ(q.getUplinkLossRate(300), 0.0);
    // The newest alone covers 100: the walk stops there.
    q.getUplinkLossInfo(100, s, r);
    EXPECT_EQ(s, 100u);
    // Received above sent is cut to sent.
    q.addUplinkLossInfo(300, 400, 0);
    q.getUplinkLossInfo(200, s, r);
    EXPECT_EQ(s, 300u);
    EXPECT_EQ(r, 300u);
    for (int i = 0; i < 201; ++i) q.addUplinkLossInfo(1, 1, 0);
    EXPECT_EQ(q.receiveCountSize(), 200u);
}

TEST(VideoLinkQuality, LinkScoreOncePerTwoHundredPacketsAndOnlyWithAnRtt) {
    VideoLinkQualityImp q;
    q.addUplinkLossInfo(150, 150, 50);
    EXPECT_EQ(q.linkScoreSize(), 0u);
    EXPECT_EQ(q.pendingSent(), 150u);
    // No RTT: no score, the packets stay pending.
    q.addUplinkLossInfo(100, 50, 0);
    EXPECT_EQ(q.linkScoreSize(), 0u);
    EXPECT_EQ(q.pendingSent(), 250u);
    q.addUplinkLossInfo(10, 10, 100);
    ASSERT_EQ(q.linkScoreSize(), 1u);
    EXPECT_EQ(q.pendingSent(), 0u);
    // The score of the read-back window (10+100+150 sent, 10+50+150 got).
    const uint32_t score = StreamRater::calcScore(10100, 260, 210);
    EXPECT_TRUE(q.isLinkScoreTooBad(1, score));
    EXPECT_FALSE(q.isLinkScoreTooBad(1, score + 1));
    EXPECT_FALSE(q.isLinkScoreTooBad(0, 0));
}

TEST(VideoLinkQuality, BadScoreLooksAtTheNewestCountScores) {
    VideoLinkQualityImp q;
    EXPECT_FALSE(q.isLinkScoreTooBad(6, 0));
    q.pushLinkScoreToQueue(30000, 100, 10);  // bad
    q.pushLinkScoreToQueue(10000, 100, 100);
    q.pushLinkScoreToQueue(10000, 100, 100);
    const uint32_t bad = StreamRater::calcScore(30000, 100, 10);
    EXPECT_FALSE(q.isLinkScoreTooBad(1, bad));
    EXPECT_FALSE(q.isLinkScoreTooBad(2, bad));
    EXPECT_TRUE(q.isLinkScoreTooBad(6, bad));  // three scores, all looked at
    for (int i = 0; i < 10; ++i) q.pushLinkScoreToQueue(10000, 100, 100);
    EXPECT_EQ(q.linkScoreSize(), 10u);
    EXPECT_FALSE(q.isLinkScoreTooBad(10, bad));  // the bad one was pushed out
}

TEST(VideoLinkQuality, ResendRoundsNeedEightyPacketsPerDirection) {
    VideoLinkQualityImp q;
    q.updateDownlinkLossInfo(79, 20, 1);
    q.updateUplinkLossInfo(79, 20, 1);
    EXPECT_EQ(q.getResendTimes(500), 0u);
    EXPECT_EQ(q.getResendPacketCnt(500), 0u);
    q.updateDownlinkLossInfo(21, 0, 2);  // 100 sent, 20 lost
    uint32_t counter = 0;
    const uint32_t down = VideoCalculate::calculateResendTimes(500, 100, 20, counter);
    EXPECT_EQ(q.getResendTimes(500), down);
    EXPECT_EQ(q.getUplinkResendTimes(500), 0u);
    q.updateUplinkLossInfo(21, 0, 2);
    // Both directions share one counter.
    counter = 0;
    uint32_t both = VideoCalculate::calculateResendTimes(500, 100, 20, counter);
    both += VideoCalculate::calculateResendTimes(500, 100, 20, counter);
    EXPECT_EQ(q.getResendTimes(500), both);
    uint32_t up = 0;
    EXPECT_EQ(q.getUplinkResendTimes(500), VideoCalculate::calculateResendTimes(500, 100, 20, up));
    EXPECT_EQ(q.getResendPacketCnt(500), up);
    EXPECT_GT(up, 0u);
    q.reset();
    EXPECT_EQ(q.getResendTimes(500), 0u);
    EXPECT_EQ(q.getRtt(), 0u);
    EXPECT_EQ(q.receiveCountSize(), 0u);
}

// The send path reads while the transport thread writes.
TEST(VideoLinkQuality, ReadersOnOtherThreadsWhileTheHandlersFeed) {
    VideoLinkQualityImp q;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                (void)q.isLinkScoreTooBad(6, 1000);
                (void)q.getUplinkLossRate(200);
                (void)q.getResendTimes(100);
            }
        });
    for (uint32_t i = 0; i < 5000; ++i) {
        q.addUplinkLossInfo(20, 18, 40);
        q.updateDownlinkLossInfo(100, 5, i * 10);
        q.updateRtt(40 + i % 7);
        if (i % 1000 == 999) q.reset();
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_LE(q.receiveCountSize(), 200u);
}

}  // namespace
