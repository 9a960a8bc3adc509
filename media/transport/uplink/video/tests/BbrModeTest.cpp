// The bandwidth manager in the BBR mode over a real video sender: sent
// packets are numbered in the sender's map and reported to the BBR sender,
// acknowledgements (direct, by receive status and of parity) become
// acknowledged packets, the loss sweep finds the packets the proxy skipped,
// and the estimate reaches the video target. Sends and acknowledgements on
// two threads at once (the thread sanitizer run covers it).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/HluBbrSender.h"
#include "media/transport/uplink/video/RttStats.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct BbrHost : public Host {
    VideoSender sender{this};
    FECStatistics fec{this};
    BandWidthManager bwm{this};
    FECStatistics* getFecStatistics() override { return &fec; }
    BandWidthManager* getBandWidthManager() override { return &bwm; }
    VideoSender* getVideoSender() override { return &sender; }
};

struct BbrModeTest : public ::testing::Test {
    uplink_test::World world;
    BbrHost host;
    void SetUp() override {
        world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 64}});
        host.bwm.setBitRateLevel(100000, 5000000, 300000);
        host.bwm.reset();
    }
    const HluBwe::HluUnackedPacketMap& map() { return *host.sender.unackedPacketMap(); }
    HluBwe::HluBbrSender& bbr() { return static_cast<HluBwe::HluBbrSender&>(*host.bwm.senderAlgorithm()); }
};

TEST_F(BbrModeTest, SendsAreNumberedAndAcksFeedTheEstimate) {
    // 1000-byte packets every 4 ms (2 Mbit/s), each acknowledged 40 ms later.
    uint32_t now = 10000;
    for (uint32_t i = 0; i < 400; ++i, now += 4) {
        host.bwm.onSendVideoPacket(now, i * 2, 1000, false);
        if (i >= 10) host.bwm.onRecvStreamDataAck(0, 0, 40, now, (i - 10) * 2, now - 40, 0, 0, 1);
    }
    EXPECT_EQ(map().largestSent(), 400u);
    EXPECT_EQ(map().bytesInFlight(), 10u * 1000);
    EXPECT_NEAR(static_cast<double>(bbr().bandwidthEstimate()), 2000000.0, 200000.0);
    EXPECT_EQ(host.bwm.rttStats()->latestRtt(), 40000);
    EXPECT_GT(host.bwm.lastBbrTarget(), 0u) << "the estimate reached the video target";
    // A publish start or stop starts the numbering and the estimate afresh.
    host.bwm.reset();
    EXPECT_EQ(map().largestSent(), 0u);
    EXPECT_EQ(bbr().bandwidthEstimate(), 0);
}

TEST_F(BbrModeTest, EmptySendsAreNotNumbered) {
    // Nothing went out for a send of 0 bytes, of any kind: the sender's map
    // and the BBR sender hear of none of them.
    const uint32_t now = 10000;
    host.bwm.onSendVideoPacket(now, 0, 0, false);
    host.bwm.onSendVideoPacket(now, 2, 0, true);
    host.bwm.onSendPaddingPacket(now, 4, 0, false);
    host.bwm.onSendRSFECPacket(0, now, 6, 0);
    EXPECT_EQ(map().largestSent(), 0u);
    EXPECT_EQ(map().transmissionCount(), 0u);
    host.bwm.onSendVideoPacket(now, 8, 1000, false);
    EXPECT_EQ(map().largestSent(), 1u) << "the first real send is packet 1";
    EXPECT_EQ(map().bytesInFlight(), 1000u);
}

TEST_F(BbrModeTest, TheLossSweepMarksSkippedPacketsSentWellBeforeTheAckedOne) {
    uint32_t now = 10000;
    for (uint32_t i = 0; i < 20; ++i) host.bwm.onSendVideoPacket(now + i * 10, i * 2, 1000, false);
    // Acks of packets 0..4 settle the RTT (loss delay 10 ms, so the sweep
    // limit is 50 ms); then the proxy acknowledges packet 19 alone.
    for (uint32_t i = 0; i < 5; ++i)
        host.bwm.onRecvStreamDataAck(0, 0, 40, now + i * 10 + 40, i * 2, now + i * 10, 0, 0, 1);
    host.bwm.onRecvStreamDataAck(0, 0, 40, now + 230, 38, now + 190, 0, 0, 1);
    auto& m = const_cast<HluBwe::HluUnackedPacketMap&>(map());
    for (uint64_t pn = 6; pn <= 14; ++pn) EXPECT_TRUE(m.getHluTransmissionInfo(pn)->lost) << pn;
    for (uint64_t pn = 15; pn <= 19; ++pn) EXPECT_FALSE(m.getHluTransmissionInfo(pn)->lost) << pn;
    EXPECT_EQ(host.bwm.ackedSendTimeUs(), 0) << "the sweep acts once per acknowledgement";
}

TEST_F(BbrModeTest, ParityAndRecoveredDataAcknowledgements) {
    uint32_t now = 20000;
    host.bwm.onSendVideoPacket(now, 100, 1000, false);
    host.bwm.onSendVideoPacket(now, 102, 1000, false);
    host.bwm.onSendRSFECPacket(300, now, 100, 0);
    host.bwm.onSendRSFECPacket(300, now, 100, 1);
    EXPECT_EQ(map().bytesInFlight(), 2600u);
    host.bwm.onRecvRSFecDataAck(40, now + 40, 100, now, 0x2, 0, 0);
    EXPECT_EQ(map().bytesInFlight(), 2000u) << "both parity packets of the group";
    host.bwm.onRecvStreamDataAckByRecover(100, now);
    host.bwm.onRecvStreamDataAck(0, 0, 40, now + 41, 102, now, 0x01, 0, 1);
    EXPECT_EQ(map().bytesInFlight(), 1000u) << "recovered data is not credited by status bits";
}

TEST_F(BbrModeTest, PacketsSentBeforeTheFirstAckGiveNoSamples) {
    // The bytes in flight handed to the BBR sender include the packet just
    // added, so a burst sent before any acknowledgement has no interval start:
    // its acknowledgements settle the RTT but give no bandwidth sample.
    for (uint32_t i = 0; i < 50; ++i) host.bwm.onSendVideoPacket(10000 + i, i * 2, 1000, false);
    for (uint32_t i = 0; i < 50; ++i) host.bwm.onRecvStreamDataAck(0, 0, 30, 10030 + i, i * 2, 10000 + i, 0, 0, 1);
    EXPECT_EQ(bbr().bandwidthEstimate(), 0);
    EXPECT_EQ(host.bwm.rttStats()->latestRtt(), 30000);
    // Packets sent after an acknowledgement are measured.
    for (uint32_t i = 50; i < 100; ++i) {
        host.bwm.onSendVideoPacket(10000 + i, i * 2, 1000, false);
        host.bwm.onRecvStreamDataAck(0, 0, 30, 10030 + i, i * 2, 10000 + i, 0, 0, 1);
    }
    EXPECT_GT(bbr().bandwidthEstimate(), 0);
}

// With the flow-control log on, the BBR sender's state is logged with the
// figures of each estimate, and an acknowledgement that gives no estimate
// logs neither.
TEST_F(BbrModeTest, TheBbrStateIsLoggedOnlyWithAnEstimate) {
    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 64}, {10002, 1u << 2}});
    LogCapture log;
    for (uint32_t i = 0; i < 50; ++i) host.bwm.onSendVideoPacket(10000 + i, i * 2, 1000, false);
    for (uint32_t i = 0; i < 50; ++i) host.bwm.onRecvStreamDataAck(0, 0, 30, 10030 + i, i * 2, 10000 + i, 0, 0, 1);
    ASSERT_EQ(bbr().bandwidthEstimate(), 0);
    EXPECT_EQ(log.count("[upFlowCtrl] [debug] bbr info:"), 0u);
    for (uint32_t i = 50; i < 100; ++i) {
        host.bwm.onSendVideoPacket(10000 + i, i * 2, 1000, false);
        host.bwm.onRecvStreamDataAck(0, 0, 30, 10030 + i, i * 2, 10000 + i, 0, 0, 1);
    }
    const size_t estimates = log.count("[upFlowCtrl] [debug] BBR BW gain ");
    EXPECT_GT(estimates, 0u);
    EXPECT_EQ(log.count("[upFlowCtrl] [debug] bbr info:"), estimates);
}

// Every parity packet sent in the BBR mode logs its packet number; one in a
// hundred sequences also logs the flight it joins, as it stood before the
// packet went in.
TEST_F(BbrModeTest, ParitySendsLogTheirNumberAndTheFlightTheyJoin) {
    LogCapture log;
    const uint32_t now = 30000;
    host.bwm.onSendVideoPacket(now, 98, 1000, false);
    host.bwm.onSendRSFECPacket(300, now, 100, 0);
    host.bwm.onSendRSFECPacket(200, now, 102, 1);
    EXPECT_EQ(log.count("BBR_LOG onPacketSent now:"), 3u) << "the tagged line once, the number line for each";
    EXPECT_EQ(log.count("[upFlowCtrl] BBR_LOG onPacketSent now:30000, bytesInFlight:1000, seq:100, size:300, "
                        "HAS_RETRANSMITTABLE_DATA(1)."),
              1u);
    EXPECT_EQ(log.count("BBR_LOG onPacketSent now:30000000 sendPacketNumber 2 seq 100"), 1u);
    EXPECT_EQ(log.count("BBR_LOG onPacketSent now:30000000 sendPacketNumber 3 seq 102"), 1u);
    EXPECT_EQ(map().bytesInFlight(), 1500u);
}

// Parity acknowledgements feed the BBR estimate only in the BBR mode. Once
// the mode has changed (a configuration update), the estimate the BBR
// sender still holds must not overwrite the bandwidth that the proxy's
// figures now set, nor add a bandwidth of its own to the statistics.
TEST_F(BbrModeTest, ParityAcksOutsideTheBbrModeLeaveTheBandwidthAlone) {
    uint32_t now = 10000;
    for (uint32_t i = 0; i < 400; ++i, now += 4) {
        host.bwm.onSendVideoPacket(now, i * 2, 1000, false);
        host.bwm.onSendRSFECPacket(300, now, i * 2, 0);
        if (i >= 10) host.bwm.onRecvStreamDataAck(0, 0, 40, now, (i - 10) * 2, now - 40, 0, 0, 1);
    }
    ASSERT_GT(bbr().bandwidthEstimate(), 0);

    world.videoKeys({{94, 0}, {90, 1u << 16}, {206, 0}});  // the proxy's bandwidth (mode 1)
    host.bwm.onRecvStreamDataAck(300, 250, 40, now, 800, now - 40, 0, 0, 1);
    const uint32_t proxyBandwidth = host.bwm.getBandWidthEstimator()->getBandWidth();
    const int64_t rtt = host.bwm.rttStats()->latestRtt();
    for (uint32_t i = 0; i < 20; ++i, now += 4) host.bwm.onRecvRSFecDataAck(90, now, 700 + i * 2, now - 90, 0x1, 0, 0);
    EXPECT_EQ(host.bwm.getBandWidthEstimator()->getBandWidth(), proxyBandwidth);
    EXPECT_EQ(host.bwm.rttStats()->latestRtt(), rtt) << "no BBR round trip is taken either";
}

TEST_F(BbrModeTest, SendsAndAcksOnTwoThreads) {
    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> acked{0};
    std::atomic<bool> done{false};
    std::thread media([&] {
        for (uint32_t i = 0; i < 3000; ++i) {
            {
                std::lock_guard<std::recursive_mutex> g(host.sender.mutex());
                host.bwm.onSendVideoPacket(10000 + i, i * 2, 1000, i % 10 == 9);
                sent.store(i + 1);
            }
            // Only packets sent after an acknowledgement are measured, so the
            // first one is acknowledged before the rest race with the acks.
            while (i == 0 && acked.load() == 0) std::this_thread::yield();
        }
        done.store(true);
    });
    while (!done.load() || acked.load() < sent.load()) {
        uint32_t upTo = sent.load();
        uint32_t a = acked.load();
        for (; a < upTo; ++a) host.bwm.onRecvStreamDataAck(0, 0, 30, 10030 + a, a * 2, 10000 + a, 0, 0, 1);
        acked.store(a);
        if (a % 500 == 0) host.sender.onTimeout(a, 10030 + a);
        std::this_thread::yield();
    }
    media.join();
    EXPECT_EQ(map().largestSent(), 3000u);
    EXPECT_GT(bbr().bandwidthEstimate(), 0);
}

}  // namespace
