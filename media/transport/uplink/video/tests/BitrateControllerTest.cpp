// The send-side bitrate controller: the loss-based estimate, its caps, the
// observers' shares, and the bandwidth manager feeding it in mode 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/BitrateController.h"
#include "media/transport/uplink/video/SendSideBandwidthEstimation.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/tests/LossScriptedLink.h"
#include "media/transport/uplink/video/tests/ModeScriptedLink.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace mediaWebrtc;

namespace {

using bitrate_test::Recorder;

struct ControllerTest : public ::testing::Test {
    uplink_test::World world;
};

// An estimation with no limits that starts at the given estimate.
uint32_t afterOneReport(uint32_t start, uint8_t loss, uint32_t rtt, uint32_t now) {
    SendSideBandwidthEstimation e(false, false);
    e.SetSendBitrate(start);
    e.UpdateReceiverBlock(loss, rtt, now);
    uint32_t b = 0, r = 0;
    uint8_t l = 0;
    e.CurrentEstimate(b, l, r);
    return b;
}

TEST_F(ControllerTest, OneReportMovesTheEstimateByTheLoss) {
    struct Case {
        uint32_t start;
        uint8_t loss;
        uint32_t rtt;
        uint32_t expect;
    };
    for (Case c : {Case{500000, 0, 50, 541000},   // 8 % plus 1 kbps over the lowest of the last second
                   Case{500000, 5, 50, 541000},   // still low
                   Case{500000, 10, 50, 500000},  // the middle band holds
                   Case{500000, 26, 50, 500000},
                   Case{1000000, 51, 100, 900390},   // cut in proportion; the friendly rate (42924) is lower
                   Case{100000, 27, 20, 656064}}) {  // the friendly rate is above the cut and wins
        EXPECT_EQ(afterOneReport(c.start, c.loss, c.rtt, 5000), c.expect) << int(c.loss);
    }
    EXPECT_EQ(SendSideBandwidthEstimation::tcpFriendlyRate(100, 51), 42924u);
    EXPECT_EQ(SendSideBandwidthEstimation::tcpFriendlyRate(0, 51), 0u);
}

TEST_F(ControllerTest, HighLossCutsAtMostOncePerRoundTripAndASecond) {
    SendSideBandwidthEstimation e(false, false);
    e.SetSendBitrate(1000000);
    uint32_t b = 0, r = 0;
    uint8_t l = 0;
    e.UpdateReceiverBlock(51, 100, 5000);
    e.UpdateReceiverBlock(51, 100, 6099);
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, 900390u);
    e.UpdateReceiverBlock(51, 100, 6100);
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, static_cast<uint32_t>(461.0 * 900390 / 512));
    EXPECT_EQ(l, 51);
    EXPECT_EQ(r, 100u);
}

TEST_F(ControllerTest, IncreasesBuildOnTheLowestEstimateOfTheLastSecond) {
    SendSideBandwidthEstimation e(false, false);
    e.SetSendBitrate(500000);
    uint32_t b = 0, r = 0;
    uint8_t l = 0;
    e.UpdateReceiverBlock(0, 50, 1000);  // 541000, history holds 500000
    e.UpdateReceiverBlock(0, 50, 1500);  // still from 500000
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, 541000u);
    e.UpdateReceiverBlock(0, 50, 2000);  // 500000 is a second old: from 541000
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, static_cast<uint32_t>(541000 * 1.08 + 0.5) + 1000);
}

TEST_F(ControllerTest, CapsApplyReceiverEstimateThenLimits) {
    SendSideBandwidthEstimation e(true, true);
    e.SetMinMaxBitrate(100000, 2000000);
    e.SetSendBitrate(500000);
    uint32_t b = 0, r = 0;
    uint8_t l = 0;
    e.UpdateReceiverEstimate(300000);
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, 300000u);
    e.UpdateReceiverEstimate(50000);  // below the minimum: the minimum wins
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, 100000u);
    e.UpdateReceiverEstimate(0);
    e.SetSendBitrate(5000000);
    e.UpdateReceiverBlock(10, 50, 9000);
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, 2000000u);
}

TEST_F(ControllerTest, TheBelowMinimumWarningComesOnceInTenSeconds) {
    const char* kLine = "is below configured min bitrate";
    SendSideBandwidthEstimation e(true, false);
    e.SetMinMaxBitrate(200000, 0);
    e.SetSendBitrate(500000);
    for (int i = 0; i < 3; ++i) e.UpdateReceiverEstimate(100000);
    EXPECT_EQ(world.logs.count(kLine), 1u);
    EXPECT_TRUE(world.logs.has("Estimated available bandwidth 100 kbps is below configured min bitrate 200 kbps."));
}

TEST_F(ControllerTest, OneObserverGetsTheEstimateWithinItsLimits) {
    struct Case {
        bool enforceMax;
        uint32_t estimate, expect;
    };
    for (Case c : {Case{true, 1000000, 800000}, Case{false, 1000000, 1000000}, Case{true, 100000, 100000}}) {
        BitrateControllerImpl ctl(true, c.enforceMax);
        Recorder obs;
        ctl.SetBitrateObserver(&obs, c.estimate, 100000, 800000);
        EXPECT_TRUE(obs.targets.empty()) << "registration alone reports nothing";
        std::unique_ptr<RtcpBandwidthObserver> in(ctl.CreateRtcpBandwidthObserver());
        in->OnReceivedRtcpReceiverReport(10, 40, 5000);  // the middle band: the estimate stays
        ASSERT_EQ(obs.targets.size(), 1u);
        EXPECT_EQ(obs.targets[0], c.expect) << c.estimate << " " << c.enforceMax;
        EXPECT_EQ(obs.loss, 10);
        EXPECT_EQ(obs.rtt, 40u);
    }
}

TEST_F(ControllerTest, SharesGoByMaximumAndPassOnWhatACappedObserverLeaves) {
    BitrateControllerImpl ctl(true, true);
    Recorder big, small;
    ctl.SetBitrateObserver(&big, 1000000, 100000, 2000000);  // the first start sets the estimate
    ctl.SetBitrateObserver(&small, 500000, 100000, 300000);
    ctl.OnReceivedRtcpReceiverReport(10, 40, 5000);
    ASSERT_EQ(small.targets.size(), 1u);
    ASSERT_EQ(big.targets.size(), 1u);
    EXPECT_EQ(small.targets[0], 300000u);
    EXPECT_EQ(big.targets[0], 700000u);
    // The same figures again reach nobody.
    ctl.OnReceivedRtcpReceiverReport(10, 40, 5100);
    EXPECT_EQ(big.targets.size(), 1u);
    uint32_t avail = 0;
    ctl.SetReservedBitrate(200000);
    EXPECT_TRUE(ctl.AvailableBandwidth(avail));
    EXPECT_EQ(avail, 800000u);
    EXPECT_EQ(big.targets.back() + small.targets.back(), 800000u);
}

TEST_F(ControllerTest, LowAllocationGivesMinimumsOrWhatIsLeft) {
    {
        BitrateControllerImpl ctl(true, true);
        Recorder a, b;
        ctl.SetBitrateObserver(&a, 100000, 100000, 300000);
        ctl.SetBitrateObserver(&b, 50000, 100000, 300000);
        ctl.OnReceivedEstimatedBitrate(120000);  // raised to the enforced minimum, 200000: not above the sum
        ASSERT_FALSE(a.targets.empty());
        EXPECT_EQ(a.targets.back(), 100000u);
        EXPECT_EQ(b.targets.back(), 100000u);
    }
    {
        BitrateControllerImpl ctl(false, true);
        Recorder a, b;
        ctl.SetBitrateObserver(&a, 100000, 30000, 300000);
        ctl.SetBitrateObserver(&b, 0, 20000, 300000);
        ctl.OnReceivedEstimatedBitrate(40000);
        ASSERT_FALSE(a.targets.empty());
        EXPECT_EQ(a.targets.back(), 30000u);
        EXPECT_EQ(b.targets.back(), 10000u);
        uint32_t avail = 0;
        EXPECT_TRUE(ctl.AvailableBandwidth(avail));
        EXPECT_EQ(avail, 40000u);
        // Without minimum enforcement nothing holds the estimate up.
        ctl.OnReceivedEstimatedBitrate(5000);
        EXPECT_EQ(a.targets.back(), 5000u);
        EXPECT_EQ(b.targets.back(), 0u);
    }
}

TEST_F(ControllerTest, AnObserverMayLeaveFromItsCallback) {
    BitrateControllerImpl ctl(false, false);
    struct Leaver : Recorder {
        BitrateControllerImpl* ctl = nullptr;
        void OnNetworkChanged(unsigned int t, unsigned char l, unsigned int r) override {
            Recorder::OnNetworkChanged(t, l, r);
            ctl->RemoveBitrateObserver(this);
        }
    } leaver;
    leaver.ctl = &ctl;
    Recorder stays;
    ctl.SetBitrateObserver(&leaver, 10000, 50000, 100000);
    ctl.SetBitrateObserver(&stays, 10000, 50000, 100000);
    ctl.OnReceivedEstimatedBitrate(60000);
    EXPECT_EQ(leaver.targets.size(), 1u);
    EXPECT_EQ(stays.targets.size(), 1u);
    ctl.OnReceivedEstimatedBitrate(30000);
    EXPECT_EQ(leaver.targets.size(), 1u);
    EXPECT_EQ(stays.targets.size(), 2u);
}

// A link whose capacity steps from 2 Mbit/s to 500 kbit/s and back.
TEST_F(ControllerTest, TheLossBasedEstimateFollowsACapacityStep) {
    bitrate_test::LossScriptedLink link(2000000);
    link.in->OnReceivedRtcpReceiverReport(10, 80, link.now);
    ASSERT_EQ(link.current(), 2000000u);
    // Down to 500 kbit/s: cuts at most every 1080 ms until the loss falls into the middle band.
    uint32_t down = link.runUntilWithin(500000, 450000, 560000, 10000);
    EXPECT_LE(down, 10000u);
    // It then holds there: a loss of 2 to 10 % changes nothing.
    EXPECT_EQ(link.runUntilWithin(500000, 0, 449999, 3000), 3001u);
    EXPECT_EQ(link.runUntilWithin(500000, 560001, 0xFFFFFFFFu, 3000), 3001u);
    // Back up to 2 Mbit/s: about 8 % a second from the lowest of the last second.
    uint32_t up = link.runUntilWithin(2000000, 1800000, 3000000, 30000);
    EXPECT_LE(up, 30000u);
    EXPECT_GT(up, 10000u) << "increases are bounded by the last second's lowest estimate";
}

TEST_F(ControllerTest, ModeTwoAcknowledgementsReachTheEstimator) {
    world.videoKeys({{90, 1u << 16}, {206, 2}, {94, 0}});
    struct Host : video_test::Host {
        BandWidthManager bwm{this};
        BandWidthManager* getBandWidthManager() override { return &bwm; }
    } host;
    uint32_t cur = 300000;
    host.bwm.init();
    host.bwm.setBitRateLevel(100000, 3000000, cur);
    // No loss: 8 % plus 1 kbps over 300 kbit/s, less the 40-kbps audio reserve.
    host.bwm.onRecvStreamDataAck(2000, 0, 80, 10000, 2, 9920, 0, 0, 1);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 325000u - 40000u);
    // The proxy's bandwidth figure caps the estimate with the same acknowledgement.
    host.bwm.onRecvStreamDataAck(200, 0, 80, 10100, 4, 10020, 0, 0, 1);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 160000u);
    // In mode 1 the controller is not consulted.
    world.videoKeys({{90, 1u << 16}, {206, 0}, {94, 0}});
    host.bwm.onRecvStreamDataAck(2000, 0, 80, 10200, 6, 10120, 0, 0, 1);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), 1960000u);
}

}  // namespace

namespace {

// The bandwidth manager in estimate mode 2 on its own, its sender's uplink
// loss set by hand: each acknowledgement is one report to the controller.
struct ModeTwoRig {
    explicit ModeTwoRig(uplink_test::World& world, bool flowControl, uint32_t min, uint32_t max, uint32_t cur) {
        if (flowControl)
            world.videoKeys({{90, 1u << 16}, {206, 2}, {94, 1}});
        else
            world.videoKeys({{90, 1u << 16}, {206, 2}, {94, 0}});
        host.bwm.init();
        host.bwm.setBitRateLevel(min, max, cur);
    }
    mode_test::LinkHost host;
    uint32_t now = 10000;

    // The sender's measured uplink loss: of ten packets sent a second ago,
    // `acked` came through.
    void ownLoss(uint32_t acked) {
        VideoUpLossRateCalctor* calc = host.sender.getVideoUpLossRateCalctor();
        calc->resetVideoUpLossRateCalctor();
        for (uint32_t s = 2; s <= 20; s += 2) calc->onSendPacket(s, now - 1000);
        for (uint32_t s = 2; s < 2 + 2 * acked; s += 2) calc->onRecvAck(s, now);
        calc->calcUpLossRateWithRto(150, now);
    }
    void ack(uint32_t bwKbps, uint32_t serverValue) {
        host.bwm.onRecvStreamDataAck(bwKbps, serverValue, 80, now, 2, now - 80, 0, 0, 1);
    }
    // One video packet of 1000 bytes sent, then an acknowledgement.
    void sendAndAck(uint32_t bwKbps, uint32_t serverValue) {
        host.bwm.onSendVideoPacket(now - 80, 2, 1000, false);
        ack(bwKbps, serverValue);
    }
    uint32_t figure() { return host.bwm.getBandWidthEstimator()->getBandWidth(); }
};

// This client's figure counts the packets whose acknowledgements were lost,
// the proxy's the sequences that never reached it, flow control's deletions
// too: the loss reported is the smaller of the two.
TEST_F(ControllerTest, TheLossReportedIsTheSmallerOfTheClientsAndTheProxysFigure) {
    struct Case {
        uint32_t acked;        // of ten
        uint32_t serverValue;  // the proxy's loss in 0.01 %
        uint32_t expect;       // estimate after one report from 1 Mbit/s, less the 40-kbps reserve
    };
    // A loss fraction f (of 255) above 10 % cuts to (512 - f) / 512; below
    // 2 % the estimate rises by 8 % and 1 kbit/s; in between it holds.
    // 80 % is 204/255, 50 % 127/255, 3.58 % 9/255.
    for (Case c : {Case{2, 358, 1000000 - 40000}, Case{2, 0, 1081000 - 40000}, Case{10, 8000, 1081000 - 40000},
                   Case{10, 0, 1081000 - 40000}, Case{2, 8000, 601562 - 40000}, Case{2, 5000, 751953 - 40000},
                   Case{5, 8000, 751953 - 40000}}) {
        ModeTwoRig g(world, false, 100000, 3000000, 1000000);
        g.ownLoss(c.acked);
        g.ack(0, c.serverValue);
        EXPECT_EQ(g.figure(), c.expect) << c.acked << " " << c.serverValue;
    }
}

// A receiver's estimate caps every later estimate until another one comes,
// however long ago it came; acknowledgements, however many, do not bound
// the estimate by what they show arriving.
// With the flow-control log on, each acknowledgement of mode 2 is logged with
// the figures it reports: bandwidth, round trip, the loss fraction, and the
// proxy's and this client's loss in percent.
TEST_F(ControllerTest, WithTheFlowControlLogOnAModeTwoAcknowledgementIsLogged) {
    ModeTwoRig g(world, false, 100000, 3000000, 1000000);
    world.videoKeys({{90, 1u << 16}, {206, 2}, {94, 0}, {10002, 1u << 2}});
    LogCapture log;
    g.ownLoss(10);
    g.ack(300, 0);
    const auto lines = log.lines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](auto& l) {
        return l.second.find("[upFlowCtrl] [debug] bw ") != std::string::npos;
    });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->second.substr(line->second.find("[upFlowCtrl]")),
              "[upFlowCtrl] [debug] bw 300 kb actRtt 80 lossRate 0 serverLossRate 0% actualLossRate 0%");
}

TEST_F(ControllerTest, AReceiverEstimateCapsUntilTheNextOne) {
    ModeTwoRig g(world, false, 100000, 3000000, 1000000);
    g.ownLoss(10);
    g.ack(300, 0);  // the proxy's 300 kbit/s caps the estimate
    EXPECT_EQ(g.figure(), 300000u - 40000u);
    // Then ten seconds of acknowledgements without a figure, no loss, one
    // sent packet of 1000 bytes each 100 ms (80 kbit/s acknowledged).
    for (uint32_t t = 100; t <= 10000; t += 100) {
        g.now = 10000 + t;
        g.sendAndAck(0, 0);
        ASSERT_EQ(g.figure(), 300000u - 40000u) << t << " ms after the receiver's estimate";
    }
    // A higher one lets the estimate rise by 8 % a second up to it, far
    // above what the acknowledgements show.
    g.ack(3000, 0);
    for (uint32_t t = 100; t <= 15000; t += 100) {
        g.now += 100;
        g.sendAndAck(0, 0);
    }
    EXPECT_GT(g.figure(), 600000u);
}

// Under send flow control too the loss cuts stop at the encoder's minimum:
// the figure is then that minimum less the audio reserve.
TEST_F(ControllerTest, UnderSendFlowControlTheFigureStopsAtTheEncodersMinimum) {
    ModeTwoRig g(world, true, 750000, 1500000, 1000000);
    for (int i = 0; i < 6; ++i) {
        g.now += 1100;  // one cut per round trip and a second
        g.ownLoss(5);   // 50 % lost, as the proxy sees too
        g.ack(0, 5000);
    }
    EXPECT_EQ(g.figure(), 750000u - 50000u);
}

// Without the configured floor the loss cuts go on down to the TCP-friendly
// rate, whatever the acknowledgements show arriving: twenty cuts of a
// quarter each (50 % loss, one per round trip and a second) from 1 Mbit/s.
TEST_F(ControllerTest, WithoutTheFloorCutsGoDownToTheTcpFriendlyRate) {
    SendSideBandwidthEstimation e(false, false);
    e.SetSendBitrate(1000000);
    uint32_t now = 10000, b = 0, r = 0;
    uint8_t l = 0;
    uint32_t expected = 1000000;
    for (int i = 0; i < 20; ++i) {
        now += 1100;
        e.UpdateReceiverBlock(128, 80, now);
        expected = std::max(static_cast<uint32_t>((512.0 - 128) * expected / 512.0),
                            SendSideBandwidthEstimation::tcpFriendlyRate(80, 128));
    }
    e.CurrentEstimate(b, l, r);
    EXPECT_EQ(b, expected);
    EXPECT_LT(b, 10000u);
    // The bandwidth manager's controller has the encoder's minimum as its
    // floor, under send flow control too, each acknowledgement also
    // acknowledging a sent packet of 1000 bytes: the cuts stop there.
    ModeTwoRig g(world, true, 750000, 1500000, 1000000);
    for (uint32_t t = 100; t <= 25000; t += 100) {
        g.now += 100;
        g.ownLoss(5);  // 50 % lost, as the proxy sees too
        g.sendAndAck(0, 5000);
    }
    EXPECT_EQ(g.figure(), 750000u - 50000u);
}

}  // namespace
