// The BBR mode's bandwidth sampler, its packet-number-indexed queue and the
// sent-packet map that turns acknowledgements into acknowledged packets.
#include <gtest/gtest.h>

#include "media/transport/uplink/video/HluBandwidthSampler.h"
#include "media/transport/uplink/video/HluPacketNumberIndexedQueue.h"
#include "media/transport/uplink/video/HluUnackedPacketMap.h"

using namespace HluBwe;

namespace {

TEST(HluPacketNumberIndexedQueue, GapsAreAbsentAndRemovingTheFrontSkipsThem) {
    HluPacketNumberIndexedQueue<int> q;
    EXPECT_TRUE(q.emplace(5, 50));
    EXPECT_TRUE(q.emplace(7, 70));
    EXPECT_FALSE(q.emplace(7, 71));
    EXPECT_FALSE(q.emplace(4, 40));
    EXPECT_EQ(q.entryCount(), 3u);
    EXPECT_EQ(q.numberOfPresentEntries(), 2u);
    EXPECT_EQ(q.getEntry(6), nullptr);
    EXPECT_FALSE(q.remove(6));
    EXPECT_TRUE(q.remove(5));
    EXPECT_EQ(q.firstPacket(), 7u);
    EXPECT_EQ(*q.getEntry(7), 70);
    EXPECT_TRUE(q.remove(7));
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.firstPacket(), 0u);
    EXPECT_FALSE(q.remove(7));
}

struct SamplerFixture : public ::testing::Test {
    HluBandwidthSampler s;
    int64_t rate = -1;
    uint64_t inFlight = 0;
    void send(HluTime t, uint64_t pn, uint64_t bytes = 1000) {
        s.onPacketSent(t, pn, bytes, inFlight, HAS_RETRANSMITTABLE_DATA);
        inFlight += bytes;
    }
    HluBandwidthSample ack(HluTime t, uint64_t pn, uint64_t bytes = 1000) {
        inFlight -= bytes;
        return s.onPacketAcknowledged(t, pn, rate);
    }
};

TEST_F(SamplerFixture, PacketsSentBeforeAnyAckOrIdleStartGiveNoSample) {
    // Packet 1 starts an idle period (nothing in flight), so it has an
    // interval; packet 2 was sent with 1 outstanding and none acknowledged.
    inFlight = 500;
    send(1000, 1);
    send(2000, 2);
    HluBandwidthSample a = ack(50000, 1);
    EXPECT_EQ(a.bandwidth, 0);
    EXPECT_EQ(a.rtt, 0);
    EXPECT_EQ(s.totalBytesAcked(), 1000u);
}

TEST_F(SamplerFixture, SampleIsTheSmallerOfSendAndAckRate) {
    send(1000, 1);  // idle start: interval from 1000 µs
    send(11000, 2);
    send(21000, 3);
    HluBandwidthSample a1 = ack(41000, 1);
    // Same send time as its own interval start: infinite send rate, so the
    // ack rate counts: 1000 bytes over 40 ms = 25000 B/s.
    EXPECT_EQ(a1.bandwidth, 25000 * 8);
    EXPECT_EQ(a1.rtt, 40000);
    EXPECT_EQ(rate, -1) << "no send rate without a send interval";
    HluBandwidthSample a2 = ack(51000, 2);
    // send rate: 1000 bytes over 10 ms = 100000 B/s; ack rate: 2000 bytes over 50 ms.
    EXPECT_EQ(rate, 100000);
    EXPECT_EQ(a2.bandwidth, 40000 * 8);
    EXPECT_EQ(a2.rtt, 40000);
    EXPECT_EQ(s.connectionStates().numberOfPresentEntries(), 1u);
}

TEST_F(SamplerFixture, AckOfAnUnknownOrLostPacketChangesNothing) {
    send(1000, 1);
    send(2000, 2);
    s.onPacketLost(2);
    HluBandwidthSample a = ack(9000, 2);
    EXPECT_EQ(a.bandwidth, 0);
    EXPECT_EQ(s.totalBytesAcked(), 0u);
    s.removeObsoletePackets(2);
    EXPECT_TRUE(s.connectionStates().empty());
}

TEST_F(SamplerFixture, AppLimitedPhaseEndsWithTheAckOfAPacketSentAfterIt) {
    for (uint64_t pn = 1; pn <= 40; ++pn) send(static_cast<HluTime>(pn) * 1000, pn);
    s.onAppLimited();
    EXPECT_EQ(s.endOfAppLimitedPhase(), 40u);
    send(41000, 41);
    send(42000, 42);
    EXPECT_TRUE(ack(60000, 40).isAppLimited == false);
    EXPECT_TRUE(s.isAppLimited()) << "40 is not after the phase began";
    HluBandwidthSample a = ack(70000, 41);
    EXPECT_TRUE(a.isAppLimited) << "41 was sent inside the phase";
    EXPECT_FALSE(s.isAppLimited());
}

// --- sent-packet map ----------------------------------------------------

struct MapFixture : public ::testing::Test {
    HluUnackedPacketMap m;
    uint64_t add(uint32_t seq, uint32_t stamp, SendPacketType type = kVideoNormal, uint32_t size = 1000,
                 uint32_t fecIndex = 0, bool first = true) {
        uint64_t pn = 0;
        m.addSendPacket(pn, seq, stamp, type, size, fecIndex, first);
        return pn;
    }
    struct Ack {
        HluPacketList acked;
        bool matched = false;
        uint64_t pn = 0;
        uint32_t count = 0;
    };
    Ack ack(uint32_t seq, uint32_t stamp, SendPacketType type = kVideoAny, uint8_t flags = 0, uint64_t mask = 0,
            uint8_t step = 1, uint32_t index = 0, uint32_t base = 0) {
        Ack a;
        m.updateAckedPacketInfo(a.acked, a.matched, a.pn, seq, stamp, type, true, flags, mask, step, index, base,
                                a.count);
        return a;
    }
};

TEST_F(MapFixture, NumbersStartAtOneAndBytesInFlightFollowAcks) {
    EXPECT_EQ(m.leastUnacked(), 1u);
    EXPECT_EQ(m.largestSent(), 0u);
    EXPECT_EQ(add(100, 10), 1u);
    EXPECT_EQ(add(102, 10, kVideoNormal, 500), 2u);
    EXPECT_EQ(m.bytesInFlight(), 1500u);
    Ack a = ack(102, 10);
    EXPECT_TRUE(a.matched);
    EXPECT_EQ(a.pn, 2u);
    ASSERT_EQ(a.acked.size(), 1u);
    EXPECT_EQ(a.acked[0], (std::pair<uint64_t, uint16_t>{2, 500}));
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(m.bytesInFlight(), 1000u);
    // A second acknowledgement of the same packet adds nothing.
    EXPECT_TRUE(ack(102, 10).acked.empty());
    m.reset();
    EXPECT_EQ(add(7, 1), 1u);
}

TEST_F(MapFixture, StatusFlagsAndMaskAcknowledgeBySequenceTwoApart) {
    add(82, 5);
    add(98, 5);
    add(100, 5);
    Ack a = ack(100, 5, kVideoAny, 0x01, 0x1, 1);
    ASSERT_EQ(a.acked.size(), 3u);
    EXPECT_EQ(a.acked[0].first, 3u);
    EXPECT_EQ(a.acked[1].first, 2u) << "flag bit 0 stands for 98";
    EXPECT_EQ(a.acked[2].first, 1u) << "mask bit 0 stands for 82";
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(m.bytesInFlight(), 0u);
}

TEST_F(MapFixture, RecoveredDataIsNotCreditedByStatusBitsButByADirectAck) {
    add(98, 5);
    add(100, 5);
    m.onRecvStreamDataAckByRecover(98, 5);
    EXPECT_EQ(ack(100, 5, kVideoAny, 0x01).acked.size(), 1u);
    Ack direct = ack(98, 5);
    EXPECT_TRUE(direct.matched);
    EXPECT_EQ(direct.acked.size(), 1u);
}

TEST_F(MapFixture, ResentVideoMatchesTypeZeroAndFecMatchesItsIndex) {
    add(10, 1);
    uint64_t resent = add(10, 3, kVideoResend, 900, 0, false);
    uint64_t fec0 = add(10, 3, kFec, 300, 0, false);
    uint64_t fec1 = add(10, 3, kFec, 300, 1, false);
    Ack v = ack(10, 3);
    EXPECT_EQ(v.pn, resent);
    EXPECT_EQ(v.count, 0u) << "only first sends count";
    // A parity ack of index 0 with mask bit 1 credits index 1 of the group too.
    Ack f = ack(10, 3, kFec, 0, 0x2, 1, 0, 0);
    ASSERT_EQ(f.acked.size(), 2u);
    EXPECT_EQ(f.acked[0].first, fec0);
    EXPECT_EQ(f.acked[1].first, fec1);
}

TEST_F(MapFixture, LossSettlesVideoButNotFecAndClearDropsSettledFront) {
    uint64_t v = add(20, 1);
    uint64_t f = add(40, 1, kFec, 200, 2, false);
    add(22, 2);
    m.markPacketInfoLossed(f);
    EXPECT_FALSE(m.seqEntry(40)->seqSettled);
    m.markPacketInfoLossed(v);
    EXPECT_TRUE(m.seqEntry(20)->seqSettled);
    EXPECT_EQ(m.bytesInFlight(), 1000u);
    m.clearDequePacket();
    EXPECT_EQ(m.leastUnacked(), 3u);
    EXPECT_EQ(m.transmissionCount(), 1u);
    EXPECT_EQ(m.getHluTransmissionInfo(2), nullptr);
    // An ack of a dropped record only settles its sequence number.
    Ack a = ack(20, 1);
    EXPECT_FALSE(a.matched);
    EXPECT_EQ(a.pn, 1u);
}

TEST_F(MapFixture, DequeGrowsPastItsTrimSizeWhileTheFrontIsUnsettled) {
    for (uint32_t i = 0; i < 3000; ++i) add(i * 2, 1);
    add(6000, 2);
    EXPECT_EQ(m.transmissionCount(), 3001u);
    ack(2, 1);  // not the front
    add(6002, 2);
    EXPECT_EQ(m.transmissionCount(), 3002u);
    ack(0, 1);
    add(6004, 2);
    EXPECT_EQ(m.transmissionCount(), 3002u) << "a settled front leaves once the deque is full";
    EXPECT_EQ(m.leastUnacked(), 2u);
}

TEST_F(MapFixture, TimeoutDropsOnlyRecordsOlderThanTheLimitAcrossTheWrap) {
    const uint32_t now = 5000;  // stamps before it wrap below zero
    add(1, now - 10001);
    add(3, now - 10000);
    m.checkTimeoutHluUnackedPacketDeq(now, 10000);
    EXPECT_EQ(m.transmissionCount(), 1u);
    EXPECT_EQ(m.leastUnacked(), 2u);
    EXPECT_EQ(m.bytesInFlight(), 1000u);
    EXPECT_NE(m.seqEntry(1), nullptr) << "index records stay";
}

TEST_F(MapFixture, IndexClearingStopsAtTheFirstSequenceNotBeforeTheGivenOne) {
    add(0xFFFFFFFEu, 1);
    add(2, 1);
    add(10, 1);
    // Plain order puts 2 and 10 first; wrap-aware, both are after 0xFFFFFFFE.
    m.clearHluSendPacketNumberIndexMap(6);
    EXPECT_EQ(m.seqEntry(2), nullptr);
    EXPECT_NE(m.seqEntry(10), nullptr);
    EXPECT_NE(m.seqEntry(0xFFFFFFFEu), nullptr);
}

TEST_F(MapFixture, NumberingStaysConsecutiveThroughTrimsTimeoutsAndLosses) {
    // Every number handed out is recorded, whatever clean-up runs between
    // sends, so the estimate never loses sight of the packets.
    const uint32_t errorsBefore = HluUnackedPacketMap::numberingErrorCount();
    uint64_t expect = 1;
    for (uint32_t round = 0; round < 20; ++round) {
        for (uint32_t i = 0; i < 200; ++i) {
            uint32_t seq = (round * 200 + i) * 2;
            uint64_t pn = add(seq, round * 1000);
            ASSERT_EQ(pn, expect++);
            ASSERT_NE(m.getHluTransmissionInfo(pn), nullptr);
            if (i % 7 == 0) m.markPacketInfoLossed(pn);
        }
        m.clearDequePacket();
        m.checkTimeoutHluUnackedPacketDeq(round * 1000, 10000);
        m.clearHluSendPacketNumberIndexMap(round * 400);
    }
    EXPECT_EQ(m.largestSent(), expect - 1);
    EXPECT_EQ(HluUnackedPacketMap::numberingErrorCount(), errorsBefore);
}

}  // namespace

namespace HluBwe {
struct HluUnackedPacketMapTestAccess {
    static void skipNumbers(HluUnackedPacketMap& m, uint64_t n) { m.m_lastAssignedNumber += n; }
};
}  // namespace HluBwe

namespace {

TEST_F(MapFixture, NumberingOutOfStepWithTheRecordsHandsOutNumbersButRecordsNothing) {
    add(10, 1);
    add(12, 1);
    HluUnackedPacketMapTestAccess::skipNumbers(m, 5);
    const uint32_t errorsBefore = HluUnackedPacketMap::numberingErrorCount();
    // Each send still gets the next number of the numbering; none is
    // recorded, and each is counted.
    EXPECT_EQ(add(14, 1), 8u);
    EXPECT_EQ(add(16, 1), 9u);
    EXPECT_EQ(m.getHluTransmissionInfo(8), nullptr);
    EXPECT_EQ(m.largestSent(), 2u);
    EXPECT_EQ(m.bytesInFlight(), 2000u);
    EXPECT_EQ(HluUnackedPacketMap::numberingErrorCount(), errorsBefore + 2);
    EXPECT_FALSE(ack(14, 1).matched);
}

}  // namespace
