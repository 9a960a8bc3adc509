// Bandwidth estimation: the manager's mode routing and BBR shaping, the
// classic estimator's rules, the loss-and-delay estimator, the viewers'
// full-path limit and the per-kind flow statistics.
#include <gtest/gtest.h>

#include <cmath>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"

#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/BitRateEstimator.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/FullPathBandWidthEstimator.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

// A host that owns the estimation parts and records the encoder switches.
struct EstimationHost : public Host {
    FECStatistics fec{this};
    BandWidthManager bwm{this};
    std::vector<uint32_t> switches;
    bool svc = false;
    uint64_t streamId = 77;
    FECStatistics* getFecStatistics() override { return &fec; }
    BandWidthManager* getBandWidthManager() override { return &bwm; }
    void switchCodeRate(uint32_t b) override {
        switches.push_back(b);
        bitRate = b;
    }
    bool isSvcStream() override { return svc; }
    uint64_t getStreamId() override { return streamId; }
};

struct BandwidthTest : public ::testing::Test {
    uplink_test::World world;
    EstimationHost host;
    void mode(uint32_t m, std::map<uint32_t, uint32_t> extra = {}) {
        std::map<uint32_t, uint32_t> keys{{94, 0}, {90, 1u << 16}};
        if (m == 1) keys[206] = 0;
        if (m == 2) keys[206] = 2;
        if (m == 3) keys[206] = 64;
        if (m == 0) keys.erase(90);
        for (auto& [k, v] : extra) keys[k] = v;
        world.videoKeys(keys);
    }
};

TEST_F(BandwidthTest, ServerBandwidthModeTakesTheLargerFigureLess40Kbps) {
    mode(1);
    struct Case {
        uint32_t bw, server, expect;
    };
    for (Case c : {Case{300, 250, 260000}, Case{30, 20, 30000}, Case{0, 0, 0}}) {
        host.bwm.getBandWidthEstimator()->setBandWidth(0);
        host.bwm.onRecvStreamDataAck(c.bw, c.server, 50, 1000, 2, 950, 0, 0, 1);
        EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), c.bw == 0 ? 0u : c.expect) << c.bw;
    }
}

// n one-second cycles of the given flows, in bits per second.
void flowsOf(FECStatistics& f, uint32_t n, uint32_t normal, uint32_t fecAndResend) {
    for (uint32_t i = 0; i < n; ++i) {
        f.addNormalSendFlow(normal / 8);
        f.addResendFlow(fecAndResend / 8);
        f.calcFlows();
    }
}

TEST_F(BandwidthTest, TheStepRuleRunsEveryFourSecondsAndKeepsHeadroom) {
    mode(1);
    struct Case {
        uint32_t bandWidth, sent, cur, expect;
        bool waitsFourSeconds;
    };
    // Headroom 5 %: +10 kbps; 20 %: +10 % capped at 95 % of the bandwidth;
    // exactly 10 kbps above what is sent increases, 9999 bps does not.
    for (Case c : {Case{1000000, 950000, 900000, 910000, true}, Case{1000000, 800000, 900000, 950000, false},
                   Case{910000, 900000, 800000, 810000, false}, Case{909999, 900000, 800000, 0, false}}) {
        EstimationHost h;
        BandWidthEstimator* e = h.bwm.getBandWidthEstimator();
        uint32_t cur = c.cur;
        e->setBitRateRange(100000, 2000000, cur);
        flowsOf(h.fec, 10, c.sent, 0);
        h.bitRate = c.cur;
        e->setBandWidth(c.bandWidth);
        e->checkBitRate(10000);  // records the stamp only
        if (c.waitsFourSeconds) {
            e->checkBitRate(13999);
            EXPECT_TRUE(h.switches.empty());
        }
        e->checkBitRate(14000);
        ASSERT_EQ(h.switches.size(), c.expect == 0 ? 0u : 1u) << c.bandWidth << " " << c.sent;
        if (c.expect != 0) {
            EXPECT_EQ(h.switches[0], c.expect);
        }
    }
}

TEST_F(BandwidthTest, TheShareRuleLeavesRoomForResendsAndFec) {
    mode(2);
    BandWidthEstimator* e = host.bwm.getBandWidthEstimator();
    uint32_t cur = 500000;
    e->setBitRateRange(100000, 1000000, cur);
    flowsOf(host.fec, 10, 750000, 250000);  // ratio 0.25
    e->setBandWidth(800000);
    e->webRTCEstimateCheckBitRate();
    EXPECT_EQ(host.switches.back(), 600000u);
    e->setBandWidth(1200000);
    e->webRTCEstimateCheckBitRate();
    EXPECT_EQ(host.switches.back(), 1000000u);
    // 0.7 of resends counts as 0.5 outside the reduce-delay FEC.
    EstimationHost h;
    flowsOf(h.fec, 3, 300000, 700000);
    EXPECT_FLOAT_EQ(h.bwm.getBandWidthEstimator()->getResendAndFecRation(1000000), 0.5f);
}

TEST_F(BandwidthTest, UnderFlowControlSmallChangesWaitFiveSeconds) {
    mode(1, {{94, 1}});
    BandWidthEstimator* e = host.bwm.getBandWidthEstimator();
    uint32_t cur = 1000000;
    e->setBitRateRange(100000, 3000000, cur);
    for (auto [bw, expectSwitch] : {std::pair{1040000u, false}, std::pair{1050000u, true}}) {
        host.bitRate = 1000000;
        host.switches.clear();
        e->setBandWidth(bw);
        e->setSwitchStamp(1000);
        e->allocAvailBandWidthOnFlowCtrl(3000);
        EXPECT_EQ(!host.switches.empty(), expectSwitch) << bw;
    }
    // The viewers' limit caps the target.
    host.bwm.getFullPathBandWidthEstimator()->onStreamPublish(77);
    protocol::media::PLiveNotifyFullPathBandWidth msg;
    msg.uid = 5;
    msg.bandWidth[77] = 600000;
    host.bwm.getFullPathBandWidthEstimator()->onLiveNotifyFullPathBandWidth(msg, 3000);
    host.switches.clear();
    e->setSwitchStamp(1000);
    e->allocAvailBandWidthOnFlowCtrl(3000);
    ASSERT_EQ(host.switches.size(), 1u);
    EXPECT_EQ(host.switches[0], 600000u);
}

TEST_F(BandwidthTest, LossAndDelayDecideInModeZero) {
    mode(0);
    struct Case {
        uint32_t sent, resent, delay, ping;
        bool linkReady;
        int32_t change;  // expected change of the bit rate
    };
    // range10 = 100000.
    for (Case c :
         {Case{100, 36, 0, 0, true, -100000}, Case{100, 51, 0, 0, true, -150000}, Case{100, 35, 0, 0, true, 0},
          Case{80, 45, 0, 0, true, 0}, Case{100, 0, 700, 0, true, -15000}, Case{100, 0, 900, 0, true, -30000},
          Case{100, 0, 500, 0, true, 30000}, Case{100, 0, 0, 900, false, -30000}, Case{100, 0, 0, 900, true, 30000}}) {
        BitRateEstimator b(&host);
        b.setBitRateLevel(200000, 1200000, 800000);
        b.setSwitchStamp(1000);
        for (uint32_t i = 0; i < c.sent - c.resent; ++i) b.addSent();
        for (uint32_t i = 0; i < c.resent; ++i) b.addResent();
        b.addAckDelay(c.delay);
        b.onTcpPing(c.ping);
        EXPECT_TRUE(b.checkBitRate(c.linkReady, 5000)) << c.sent << "/" << c.resent << " " << c.delay;
        EXPECT_EQ(static_cast<int32_t>(b.curBitRate()) - 800000, c.change)
            << c.sent << "/" << c.resent << " " << c.delay << " " << c.ping;
    }
    // The decreases leave a threshold near which increases slow down.
    BitRateEstimator b(&host);
    b.setBitRateLevel(100000, 2000000, 1000000);
    b.onUnAck();
    b.checkBitRate(true, 1);
    b.checkBitRate(true, 2);  // first call only stamps; the burst does not wait
    EXPECT_EQ(b.curBitRate(), 1000000u - 285000u);
    EXPECT_EQ(b.threshold(), BitRateEstimator::kNoThreshold);
}

// Near the threshold left by earlier decreases an increase takes small
// steps, and never more than a tenth of the range.
TEST_F(BandwidthTest, AnIncreaseNearTheThresholdStaysWithinATenthOfTheRange) {
    mode(0);
    const struct {
        uint32_t min, max, cur;
        uint32_t afterDecrease, afterIncrease;
    } cases[] = {
        {100000, 150000, 120000, 115000, 120000},  // 10000 step, range10 5000
        {100000, 290000, 200000, 181000, 200000},  // 20000 step, range10 19000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cur);
        BitRateEstimator b(&host);
        b.setBitRateLevel(c.min, c.max, c.cur);
        b.setSwitchStamp(1000);
        for (int i = 0; i < 100; ++i) b.addSent();
        b.addAckDelay(900);
        ASSERT_TRUE(b.checkBitRate(true, 5000));
        ASSERT_EQ(b.curBitRate(), c.afterDecrease);
        for (int i = 0; i < 100; ++i) b.addSent();
        ASSERT_TRUE(b.checkBitRate(true, 9000));
        EXPECT_EQ(b.threshold(), c.cur);
        EXPECT_EQ(b.curBitRate(), c.afterIncrease);
    }
}

TEST_F(BandwidthTest, FullPathLimitTakesTheSlowestFreshViewer) {
    FullPathBandWidthEstimator f(&host);
    EXPECT_EQ(f.getVideoDLEncodeBitrate(9, 100000, 1000000, 1000), 1000000u);  // nothing known
    f.onStreamPublish(9);
    protocol::media::PLiveNotifyFullPathBandWidth a, b;
    a.uid = 1;
    a.bandWidth[9] = 800000;
    a.bandWidth[10] = 1;  // not ours
    b.uid = 2;
    b.bandWidth[9] = 1200000;
    f.onLiveNotifyFullPathBandWidth(a, 1000);
    f.onLiveNotifyFullPathBandWidth(b, 2000);
    EXPECT_EQ(f.getVideoDLEncodeBitrate(9, 100000, 2000000, 4000), 800000u);
    EXPECT_EQ(f.getVideoDLEncodeBitrate(9, 100000, 2000000, 4001), 1200000u);  // 3001 ms old: gone
    EXPECT_EQ(f.viewerCount(9), 1u);
    // Layered stream: base layer at 60 %.
    host.svc = true;
    struct Case {
        uint32_t bw;
        uint16_t status;
        bool capable;
        uint32_t expect;
    };
    for (Case c : {Case{500000, 0, true, 833333}, Case{700000, 0, true, 1000000}, Case{500000, 1, true, 833333},
                   Case{500000, 0, false, 500000}}) {
        f.onStreamPublish(9);
        protocol::media::PLiveNotifyFullPathBandWidth m;
        m.uid = 3;
        m.bandWidth[9] = c.bw;
        if (c.status != 0) m.status[9] = c.status;
        m.flags = c.capable ? 1 : 0;
        f.onLiveNotifyFullPathBandWidth(m, 5000);
        EXPECT_EQ(f.getVideoDLEncodeBitrate(9, 100000, 1000000, 5000), c.expect) << c.bw << " " << c.status;
    }
}

TEST_F(BandwidthTest, FlowStatisticsKeepTwentySecondsAndCountLateAcks) {
    FECStatistics s(&host);
    host.bitRate = 100;
    for (int i = 0; i < 4; ++i) {
        s.addNormalSendFlow(1000);
        s.calcFlows();
    }
    EXPECT_EQ(s.getLatestFlowByTimes(5).getTotal(), 0u);
    EXPECT_EQ(s.getBitRateByTimes(5), 8000u);
    host.bitRate = 9000;
    EXPECT_EQ(s.getBitRateByTimes(5), 9000u);
    for (int i = 0; i < 25; ++i) {
        s.addNormalSendFlow(static_cast<uint32_t>(i));
        s.calcFlows();
    }
    EXPECT_EQ(s.getLatestFlowByTimes(20).normal, 8u * (5 + 24) * 20 / 2);
    EXPECT_EQ(s.getLatestFlowByTimes(21).normal, 0u);
    for (uint32_t d : {600u, 601u, 599u}) s.recvAckInterval(d);
    EXPECT_EQ(s.getInvalidAckIntervalTimes(10), 1u);
    s.addNormalSendFlow(125);  // 1000 bits
    s.addFecFlow(25);
    s.addResendFlow(37);
    s.addResendFlow(0);
    EXPECT_NEAR(s.getResendAndFECToNormalFlowRatio(), 0.496f, 0.001f);
}

TEST_F(BandwidthTest, BbrShapingSmoothsGainsAndPenalisesQueueing) {
    mode(3);
    uint32_t cur = 300000;
    host.bwm.setBitRateLevel(100000, 5000000, cur);
    host.bwm.onBbrBandwidthEstimate(100000, 50, 10000);
    EXPECT_EQ(host.bwm.smoothedVideoBw(), 100000u);
    // 100000 B/s: 800000 - 120000 buffer = 680000, a stable first round adds 1 %.
    EXPECT_NEAR(host.bwm.lastBbrTarget(), 680000u, 680000u / 100 + 1);
    // Queueing: the 1-s RTT minimum far above the 10-s minimum halves.
    BandWidthManager q(&host);
    q.setBitRateLevel(100000, 5000000, cur);
    q.onBbrBandwidthEstimate(100000, 50, 1000);
    q.onBbrBandwidthEstimate(100000, 220, 3000);
    EXPECT_EQ(q.lastBbrTarget(), 340000u);
    BandWidthManager r(&host);
    r.setBitRateLevel(100000, 5000000, cur);
    r.onBbrBandwidthEstimate(100000, 50, 1000);
    r.onBbrBandwidthEstimate(100000, 170, 3000);
    EXPECT_EQ(r.lastBbrTarget(), 510000u);
    // Smoothing moves an eighth of the way.
    BandWidthManager s(&host);
    s.setBitRateLevel(100000, 5000000, cur);
    s.onBbrBandwidthEstimate(2000, 50, 1000);
    s.onBbrBandwidthEstimate(1000, 50, 2000);
    EXPECT_EQ(s.smoothedVideoBw(), 1875u);
    EXPECT_EQ(BandWidthManager::lossDetectDelayFor(100000, 5000), 25000);
    EXPECT_EQ(BandWidthManager::lossDetectDelayFor(30000, 20000), 70000);
}

// With the flow-control log on, each BBR estimate is logged with the
// figures it went through: the bandwidth and flow control, the round trips,
// audio's share, the target, the video rate and its averages, the
// smoothing step, the acknowledgements' own flow, the buffer and the floor
// (no acknowledgement yet: the round trips are 0, the sender's minimum its
// initial 100 ms).
TEST_F(BandwidthTest, WithTheFlowControlLogOnABbrEstimateIsLoggedWithItsFigures) {
    mode(3, {{10002, 1u << 2}});
    LogCapture log;
    uint32_t cur = 300000;
    host.bwm.setBitRateLevel(100000, 5000000, cur);
    host.bwm.onBbrBandwidthEstimate(100000, 50, 10000);
    const uint32_t target = host.bwm.lastBbrTarget();
    EXPECT_EQ(log.count("[upFlowCtrl] [debug] onRecvAckOnBbrMode bw 850kbps, flowctl " +
                        std::to_string((target + 50000) / 1000) +
                        "kbps, rtt (0,0, 0, 0, 100000) audioBw (50 0 0)kbps videoBw " + std::to_string(target / 1000) +
                        "kbps. bw 800[800 800] delta 0 nakFlow 0kbps bwBuffer 120000 minBit 100000"),
              1u);
    EXPECT_EQ(log.count("[upFlowCtrl] [debug] BBR BW gain "), 1u);
}

struct AllLoss : public VideoGlobalStatics {
    void getLossRate(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t) override { a = b = c = 100; }
};

TEST_F(BandwidthTest, AHundredPercentLossKeepsTheGainFinite) {
    mode(3, {{10002, 1u << 2}});
    AllLoss stats;
    VideoGlobalStatics::setInstance(&stats);
    LogCapture log;
    uint32_t cur = 300000;
    host.bwm.setBitRateLevel(100000, 5000000, cur);
    host.bwm.onBbrBandwidthEstimate(100000, 50, 10000);
    EXPECT_TRUE(std::isfinite(host.bwm.bbrGain()));
    EXPECT_LT(host.bwm.lastBbrTarget(), 1000000u);
    // The loss then sets no cap: the gain is the stable round's own.
    EXPECT_FLOAT_EQ(host.bwm.bbrGain(), 1.01f);
    EXPECT_EQ(log.count("[upFlowCtrl] [debug] BBR BW gain 1.010000 1.010000 inf AckRTT"), 1u);
    VideoGlobalStatics::setInstance(nullptr);
}

TEST_F(BandwidthTest, TheSendSideTargetIsSharedWithAudio) {
    mode(2);
    host.bwm.OnNetworkChanged(40000, 0, 50);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 40000u);
    host.bwm.OnNetworkChanged(40001, 0, 50);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 1u);
    mode(2, {{94, 1}});
    host.bwm.OnNetworkChanged(120000, 0, 50);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 70000u);
    host.bwm.OnNetworkChanged(40000, 0, 50);  // below the audio reserve: all of it to video
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 40000u);
}

}  // namespace
