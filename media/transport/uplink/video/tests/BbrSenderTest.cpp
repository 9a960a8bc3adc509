// The BBR sender over the sent-packet map: round-trip statistics, the
// windowed maximum, and the state machine on a scripted link that delivers
// at a fixed rate, with a capacity that steps down and up again.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

#include "media/transport/uplink/video/HluBbrSender.h"
#include "media/transport/uplink/video/HluUnackedPacketMap.h"
#include "media/transport/uplink/video/RttStats.h"
#include "media/transport/uplink/video/tests/BbrScriptedLink.h"

using namespace HluBwe;
using bbr_test::ScriptedLink;

namespace {

TEST(RttStats, FirstSampleSetsSmoothedAndLaterOnesBlend) {
    RttStats r;
    EXPECT_EQ(r.initialRtt(), 100000);
    r.updateRtt(0, 0, 1);
    r.updateRtt(-5, 0, 1);
    EXPECT_EQ(r.smoothedRtt(), 0) << "non-positive deltas are ignored";
    r.updateRtt(40000, 0, 1);
    EXPECT_EQ(r.smoothedRtt(), 40000);
    EXPECT_EQ(r.meanDeviation(), 20000);
    r.updateRtt(80000, 0, 2);
    EXPECT_EQ(r.previousSrtt(), 40000);
    EXPECT_EQ(r.smoothedRtt(), 35000 + 10000);
    EXPECT_EQ(r.meanDeviation(), 25000);
    EXPECT_EQ(r.minRtt(), 40000);
    r.updateRtt(30000, 5000, 3);
    EXPECT_EQ(r.latestRtt(), 25000) << "the ack delay is taken off";
    EXPECT_EQ(r.minRtt(), 30000);
}

TEST(WindowedFilter, BestAgesOutAfterTheWindow) {
    WindowedFilter<int64_t> f(10, 0);
    f.update(100, 0);
    f.update(50, 3);
    f.update(80, 6);
    EXPECT_EQ(f.getBest(), 100);
    f.update(40, 11);  // 100 is older than ten rounds
    EXPECT_EQ(f.getBest(), 80);
    f.update(200, 12);
    EXPECT_EQ(f.getBest(), 200);
    EXPECT_EQ(f.getThirdBest(), 200);
}

TEST(HluBbrSender, AfterResetStartsAtGainOneAndReportsInitialValues) {
    HluUnackedPacketMap map;
    RttStats rtt;
    auto algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
    auto& b = static_cast<HluBbrSender&>(*algo);
    EXPECT_FLOAT_EQ(b.pacingGain(), 2.773f) << "constructed with the high gain";
    algo->reset();
    EXPECT_EQ(b.mode(), HluBbrSender::STARTUP);
    EXPECT_FLOAT_EQ(b.pacingGain(), 1.0f);
    EXPECT_FLOAT_EQ(b.congestionWindowGain(), 1.0f);
    EXPECT_EQ(algo->getMinRtt(), 100000);
    EXPECT_EQ(algo->getCongestionWindow(), 20u * 1460);
    EXPECT_EQ(algo->pacingRate(0), int64_t{20} * 1460 * 1000000 / 100000 * 8);
    EXPECT_EQ(algo->timeUntilSend(0, 0), 0);
    EXPECT_EQ(algo->timeUntilSend(0, 20 * 1460), kHluInfinite);
    EXPECT_EQ(algo->getDebugState(), "Mode: STARTUP, max Bw: 0, Round trip counter: 0, min rtt: 0ms, appLimited:0");
}

TEST(HluBbrSender, MinRttMovesByWholeMillisecondsAndExpiresAfterTenSeconds) {
    HluUnackedPacketMap map;
    RttStats rtt;
    auto algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
    auto& b = static_cast<HluBbrSender&>(*algo);
    algo->reset();
    // One packet at a time on an idle link: each gives a sample of its own.
    auto probe = [&](uint64_t pn, HluTime sent, HluTimeDelta r, uint64_t bytes) {
        algo->onPacketSent(sent, 0, pn, bytes, HAS_RETRANSMITTABLE_DATA);
        int64_t sendRate = 0;
        algo->onCongestionEvent(true, 0, sent + r, {{pn, 1000}}, {}, sendRate);
    };
    probe(1, 1000000, 40900, 40900);  // 40900 bytes in 40.9 ms: 1000000 B/s
    EXPECT_EQ(algo->getMinRtt(), 40900);
    EXPECT_EQ(algo->bandwidthEstimate(), 8000000);
    EXPECT_EQ(algo->getDebugState(),
              "Mode: STARTUP, max Bw: 1000000, Round trip counter: 1, min rtt: 40ms, appLimited:0");
    probe(2, 2000000, 40200, 1000);
    EXPECT_EQ(algo->getMinRtt(), 40900) << "same millisecond";
    probe(3, 3000000, 39900, 1000);
    EXPECT_EQ(algo->getMinRtt(), 39900);
    probe(4, 3039900 + kMinRttExpiry, 60000, 1000);
    EXPECT_EQ(algo->getMinRtt(), 60000) << "an expired minimum takes the larger sample";
    EXPECT_EQ(b.mode(), HluBbrSender::PROBE_RTT);
}

TEST(HluBbrSender, OnAStableLinkReachesFullBandwidthDrainsAndProbes) {
    ScriptedLink link;
    bool sawDrainOrProbe = false;
    for (int i = 0; i < 60 && !sawDrainOrProbe; ++i) {
        link.runUntil(link.now + 100000);
        sawDrainOrProbe = link.bbr().mode() != HluBbrSender::STARTUP;
    }
    ASSERT_TRUE(sawDrainOrProbe);
    EXPECT_TRUE(link.bbr().isAtFullBandwidth());
    link.runUntil(link.now + 3000000);
    EXPECT_EQ(link.bbr().mode(), HluBbrSender::PROBE_BW);
    ASSERT_FALSE(link.probeEntries.empty());
    for (uint32_t offset : link.probeEntries) EXPECT_NE(offset, 1u) << "never starts on the draining phase";
    // The estimate is the bottleneck's rate, within a tenth.
    EXPECT_NEAR(static_cast<double>(link.algo->bandwidthEstimate()), 2000000.0, 200000.0);
    EXPECT_GE(link.algo->getMinRtt(), 44000) << "40 ms path plus the service time";
    EXPECT_LT(link.algo->getMinRtt(), 50000);
    EXPECT_EQ(link.algo->getCalculateBandWidth(), link.algo->pacingRate(0) / 8);
}

TEST(HluBbrSender, EstimateFollowsTheCapacityDownAndUp) {
    ScriptedLink link;
    link.runUntil(link.now + 5000000);
    ASSERT_NEAR(static_cast<double>(link.algo->bandwidthEstimate()), 2000000.0, 200000.0);
    link.capacityBps = 500000;
    // With a 300-ms standing queue a round trip lasts about 350 ms; the old
    // maximum ages out after ten of them.
    link.runUntil(link.now + 6000000);
    EXPECT_NEAR(static_cast<double>(link.algo->bandwidthEstimate()), 500000.0, 75000.0);
    link.capacityBps = 2000000;
    link.runUntil(link.now + 4000000);
    EXPECT_GT(link.algo->bandwidthEstimate(), 1500000);
}

TEST(HluBbrSender, ExpiredMinRttEntersProbeRttAndLeavesAfter200ms) {
    ScriptedLink link;
    link.runUntil(link.now + 3000000);
    ASSERT_EQ(link.bbr().mode(), HluBbrSender::PROBE_BW);
    // The path gets longer: no sample beats the old minimum, which expires
    // after 10 s and is then replaced by a larger one.
    link.oneWayUs = 40000;
    bool sawProbeRtt = false;
    for (int i = 0; i < 150 && !sawProbeRtt; ++i) {
        link.runUntil(link.now + 100000);
        sawProbeRtt = link.bbr().mode() == HluBbrSender::PROBE_RTT;
    }
    ASSERT_TRUE(sawProbeRtt);
    EXPECT_GT(link.algo->getMinRtt(), 70000);
    EXPECT_FLOAT_EQ(link.bbr().pacingGain(), 1.0f);
    EXPECT_EQ(link.algo->getCongestionWindow(), 1460u) << "the smallest window while probing the RTT";
    link.runUntil(link.now + 400000);
    EXPECT_EQ(link.bbr().mode(), HluBbrSender::PROBE_BW);
}

TEST(HluBbrSender, ThreeRoundsWithoutGrowthMarkFullBandwidthAndLossInRecoveryDoesAtOnce) {
    // One packet per round at a steady pace: the estimate stops growing.
    struct Case {
        bool withLoss;
        uint64_t roundsToFull;
    };
    for (Case c : {Case{false, 3}, Case{true, 1}}) {
        HluUnackedPacketMap map;
        RttStats rtt;
        auto algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
        auto& b = static_cast<HluBbrSender&>(*algo);
        algo->reset();
        int64_t t = 1000000;
        uint32_t seq = 0;
        auto round = [&](bool lose) {
            uint64_t pn = 0, lostPn = 0;
            if (lose) {
                map.addSendPacket(lostPn, seq, static_cast<uint32_t>(t / 1000), kVideoNormal, 1000, 0, true);
                algo->onPacketSent(t, map.bytesInFlight(), lostPn, 1000, HAS_RETRANSMITTABLE_DATA);
                seq += 2;
            }
            map.addSendPacket(pn, seq, static_cast<uint32_t>(t / 1000), kVideoNormal, 1000, 0, true);
            algo->onPacketSent(t, map.bytesInFlight(), pn, 1000, HAS_RETRANSMITTABLE_DATA);
            t += 40000;
            rtt.updateRtt(40000, 0, t);
            HluPacketList acked{{pn, 1000}}, lost;
            if (lose) {
                map.markPacketInfoLossed(lostPn);
                lost.push_back({lostPn, 1000});
            }
            bool matched;
            uint64_t n;
            uint32_t cnt = 0;
            HluPacketList fromMap;
            map.updateAckedPacketInfo(fromMap, matched, n, seq, static_cast<uint32_t>((t - 40000) / 1000), kVideoAny,
                                      true, 0, 0, 1, 0, 0, cnt);
            map.clearDequePacket();
            int64_t rate = 0;
            algo->onCongestionEvent(true, 1000, t, fromMap, lost, rate);
            seq += 2;
        };
        for (int i = 0; i < 3; ++i) round(false);  // the estimate settles
        uint64_t before = b.roundsWithoutBandwidthGain();
        ASSERT_FALSE(b.isAtFullBandwidth());
        uint64_t rounds = 0;
        while (!b.isAtFullBandwidth() && rounds < 10) {
            round(c.withLoss);
            ++rounds;
        }
        EXPECT_EQ(rounds, c.roundsToFull - std::min(before, c.roundsToFull - 1)) << "loss " << c.withLoss;
        EXPECT_TRUE(b.isAtFullBandwidth());
    }
}

TEST(HluBbrSender, ProbeBandwidthWalksTheGainCycleOnePhaseAtATime) {
    ScriptedLink link;
    link.runUntil(link.now + 3000000);
    ASSERT_EQ(link.bbr().mode(), HluBbrSender::PROBE_BW);
    uint32_t offset = link.bbr().cycleCurrentOffset();
    int64_t lastChange = link.now;
    std::set<float> gains{link.bbr().pacingGain()};
    uint32_t advances = 0;
    // Millisecond steps: an advance out of any phase but the draining one
    // needs more than the minimum RTT (over 40 ms), and the draining one
    // follows a phase that lasted that long, so no two fall into one step.
    for (int i = 0; i < 6000 && link.bbr().mode() == HluBbrSender::PROBE_BW; ++i) {
        link.runUntil(link.now + 1000);
        uint32_t now = link.bbr().cycleCurrentOffset();
        if (now == offset) continue;
        EXPECT_EQ(now, (offset + 1) % 8) << "one phase at a time";
        // The draining phase may end as soon as the queue is gone; the
        // others last more than a round trip.
        // (The phase under way when watching began has no known start.)
        if (advances > 0 && offset != 1) {
            EXPECT_GT(link.now - lastChange + 1000, link.algo->getMinRtt()) << offset;
        }
        EXPECT_FLOAT_EQ(link.bbr().pacingGain(), kPacingGain[now]);
        gains.insert(link.bbr().pacingGain());
        offset = now;
        lastChange = link.now;
        ++advances;
    }
    EXPECT_GE(advances, 8u) << "a whole cycle";
    EXPECT_EQ(gains, (std::set<float>{0.75f, 1.0f, 1.25f}));
}

TEST(HluBbrSender, LossEntersConservationGrowsOnARoundStartAndEndsPastTheLastSentPacket) {
    HluUnackedPacketMap map;
    RttStats rtt;
    auto algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
    auto& b = static_cast<HluBbrSender&>(*algo);
    algo->reset();
    int64_t t = 1000000;
    auto send = [&](uint32_t seq) {
        uint64_t pn = 0;
        map.addSendPacket(pn, seq, static_cast<uint32_t>(t / 1000), kVideoNormal, 1000, 0, true);
        algo->onPacketSent(t, map.bytesInFlight(), pn, 1000, HAS_RETRANSMITTABLE_DATA);
        return pn;
    };
    auto event = [&](uint64_t ackedPn, std::vector<uint64_t> lostPns) {
        t += 40000;
        rtt.updateRtt(40000, 0, t);
        HluPacketList acked{{ackedPn, 1000}}, lost;
        map.getHluTransmissionInfo(ackedPn)->acked = true;
        map.removeFromInFlight(*map.getHluTransmissionInfo(ackedPn));
        for (uint64_t pn : lostPns) {
            map.markPacketInfoLossed(pn);
            lost.push_back({pn, 1000});
        }
        int64_t rate = 0;
        algo->onCongestionEvent(true, map.bytesInFlight(), t, acked, lost, rate);
    };
    for (uint32_t i = 0; i < 4; ++i) send(i * 2);  // packets 1 to 4
    event(1, {2});
    EXPECT_EQ(b.recoveryState(), HluBbrSender::CONSERVATION);
    EXPECT_TRUE(algo->inRecovery());
    EXPECT_EQ(b.recoveryWindow(), 2000u + 1000u) << "what is in flight and what was acknowledged";
    event(3, {});
    EXPECT_EQ(b.recoveryState(), HluBbrSender::CONSERVATION) << "4, the last packet sent at the loss, is not past";
    send(8);
    send(10);  // packets 5 and 6
    event(5, {4});
    EXPECT_EQ(b.recoveryState(), HluBbrSender::GROWTH) << "a round start with a fresh loss";
    event(6, {});
    EXPECT_EQ(b.recoveryState(), HluBbrSender::GROWTH);
    send(12);  // packet 7
    event(7, {});
    EXPECT_EQ(b.recoveryState(), HluBbrSender::NOT_IN_RECOVERY);
    EXPECT_FALSE(algo->inRecovery());
}

TEST(HluBbrSender, ApplicationLimitedOnlyBelowTheWindow) {
    HluUnackedPacketMap map;
    RttStats rtt;
    auto algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
    auto& b = static_cast<HluBbrSender&>(*algo);
    algo->reset();
    algo->onApplicationLimited(20 * 1460);
    EXPECT_FALSE(b.sampler().isAppLimited()) << "a full window is not the application's doing";
    algo->onApplicationLimited(20 * 1460 - 1);
    EXPECT_TRUE(b.sampler().isAppLimited());
}

TEST(HluBbrSender, FirstPacingRateComesFromTheInitialWindowAndTheWindowGrowsByWhatIsAcknowledged) {
    HluUnackedPacketMap map;
    RttStats rtt;
    auto algo = HluSendAlgorithmInterface::create(&rtt, &map, 20);
    algo->reset();
    int64_t sendRate = 0;
    // No sample: no estimate, and the pacing rate stays unset.
    algo->onCongestionEvent(true, 0, 500000, {}, {}, sendRate);
    EXPECT_EQ(algo->getCalculateBandWidth(), 0);
    rtt.updateRtt(40000, 0, 1000000);
    // 40900 bytes delivered in 40.9 ms on an idle link: 8 Mbit/s.
    algo->onPacketSent(1000000, 0, 1, 40900, HAS_RETRANSMITTABLE_DATA);
    algo->onCongestionEvent(true, 0, 1040900, {{1, 1000}}, {}, sendRate);
    ASSERT_EQ(algo->bandwidthEstimate(), 8000000);
    EXPECT_EQ(algo->getCalculateBandWidth(), int64_t{20} * 1460 * 1000000 / 40000 * 8 / 8)
        << "the initial window over the smallest RTT seen";
    EXPECT_EQ(algo->getCongestionWindow(), 20u * 1460 + 40900)
        << "below the one-gain target the window grows by the bytes acknowledged";
    // From then on, in the first round trips: the larger of the rate so far
    // and the estimate.
    algo->onPacketSent(2000000, 0, 2, 1000, HAS_RETRANSMITTABLE_DATA);
    algo->onCongestionEvent(true, 0, 2040900, {{2, 1000}}, {}, sendRate);
    EXPECT_EQ(algo->pacingRate(0), 8000000);
    EXPECT_EQ(algo->getCalculateBandWidth(), 1000000);
}

}  // namespace
