// Resend requests of one video stream: pacing (10 ms, 11 messages a
// check), what one request names (the packet due, recent repeats,
// out-of-status packets; at most 6), packets the proxy does not hold yet,
// acknowledgement-carried requests (each named by exactly 4 acks), the
// floor below which nothing is asked, and the request wire forms.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Pack.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/video/DownlinkResender.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/downlink/video/tests/VideoDownlinkTestOwner.h"

using namespace protocol::media;
using vdltest::Sent;
using vdltest::TestOwner;

namespace {

class DownlinkResenderTest : public ::testing::Test {
protected:
    TestOwner owner;
    DownlinkResender resender{&owner};
};

TEST_F(DownlinkResenderTest, ChecksAreTenMillisecondsApartAndSendAtMostElevenMessages) {
    resender.onCheckResend(1000);
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_EQ(resender.lastCheckStamp(), 0u);  // an empty queue does not move the gate

    for (uint32_t i = 0; i < 30; ++i) resender.pushToResendQueue(100 + 2 * i, 1);
    resender.onCheckResend(1000);
    EXPECT_EQ(owner.sent.size(), 11u);
    resender.onCheckResend(1009);
    EXPECT_EQ(owner.sent.size(), 11u);
    resender.onCheckResend(1010);
    EXPECT_EQ(owner.sent.size(), 22u);
    for (const Sent& s : owner.sent) {
        EXPECT_EQ(s.uri, mediaUri::PLiveReSendStreamDataExtend);
        EXPECT_LE(s.seqs.size(), 6u);
        EXPECT_NE(s.stampc, 0u);
    }
    EXPECT_EQ(owner.counted.size(), 22u);
    EXPECT_GT(owner.bytesSent, 0u);
}

TEST_F(DownlinkResenderTest, ARequestRepeatsTheLastFourAndCarriesOutOfStatusPackets) {
    for (uint32_t s : {10u, 12u, 14u, 16u, 18u}) resender.pushToResendQueue(s, 1);
    resender.sendDownlinkResend(1000);
    ASSERT_EQ(owner.sent.size(), 5u);
    // The fifth names itself and the four before it.
    EXPECT_EQ(owner.sent[4].seqs, (std::map<uint32_t, uint32_t>{{10, 1}, {12, 1}, {14, 1}, {16, 1}, {18, 1}}));

    // Out-of-status packets fill the remaining place; the packet due keeps
    // its own count even when it is also out of status.
    owner.outOfStatus = {30, 32, 40};
    ResendItem a, b, c;
    a.seq = 30;
    b.seq = 32;
    c.seq = 40;
    resender.pushPendingSeq(&a);
    resender.pushPendingSeq(&b);
    resender.pushPendingSeq(&c);
    resender.pushPendingSeq(&c);  // parked again while out of status
    EXPECT_EQ(c.resendCount, 1);
    EXPECT_EQ(resender.getPendingSeqNakTimes(40), 1u);
    resender.pushToResendQueue(40, 3);
    resender.sendDownlinkResend(1000);
    ASSERT_EQ(owner.sent.size(), 6u);
    const auto& last = owner.sent.back().seqs;
    EXPECT_EQ(last.size(), 6u);
    EXPECT_EQ(last.at(40), 3u);
    EXPECT_EQ(last.count(30) + last.count(32), 1u);  // one place left after four repeats
}

// At most 64 out-of-status packets are kept: the first in carry order
// (fewest carries, then lowest number) makes room, a newcomer that would be
// first included, and each keeps its count through every move.
// What each request of a run names, where the repeats, the out-of-status
// packets and the packet due overlap: a repeat of a packet asked for twice
// carries its latest count, a repeat or the packet due that is also out of
// status carries its own count, and out-of-status packets take what room
// the repeats leave (at least one place).
TEST_F(DownlinkResenderTest, OverlappingRepeatsAndOutOfStatusPacketsNameEachPacketOnce) {
    using Seqs = std::map<uint32_t, uint32_t>;
    owner.outOfStatus = {12, 16, 18, 22};
    ResendItem parked[4];
    uint32_t k = 0;
    for (uint32_t seq : {12u, 16u, 18u, 22u}) {
        parked[k].seq = seq;
        resender.pushPendingSeq(&parked[k]);
        resender.pushPendingSeq(&parked[k++]);  // parked again: counted once more
    }
    for (const auto& [seq, times] :
         std::vector<std::pair<uint32_t, uint32_t>>{{10, 1}, {12, 1}, {10, 2}, {14, 1}, {16, 3}, {22, 2}, {30, 1}})
        resender.pushToResendQueue(seq, times);
    resender.sendDownlinkResend(1000);
    std::vector<Seqs> sent;
    for (const Sent& s : owner.sent) sent.push_back(s.seqs);
    const std::vector<Seqs> expected = {
        {{10, 1}, {12, 1}, {16, 1}, {18, 1}, {22, 1}},           // no repeats: all four out of status
        {{10, 1}, {12, 1}, {16, 1}, {18, 1}, {22, 1}},           // 12 due and out of status: its own count
        {{10, 2}, {12, 1}, {16, 1}, {18, 1}, {22, 1}},           // 10 due again, repeated as 12 only
        {{10, 2}, {12, 1}, {14, 1}, {16, 1}, {18, 1}},           // 10 repeated with its latest count
        {{10, 2}, {12, 1}, {14, 1}, {16, 3}, {22, 1}},           // 16 due: 3, not its out-of-status 1
        {{10, 2}, {12, 1}, {14, 1}, {16, 3}, {22, 2}},           // 22 due: 2
        {{10, 2}, {14, 1}, {16, 3}, {18, 1}, {22, 2}, {30, 1}},  // four repeats, one place left
    };
    EXPECT_EQ(sent, expected);
}

TEST_F(DownlinkResenderTest, OutOfStatusPacketsAreCappedInCarryOrder) {
    std::vector<ResendItem> items(70);
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i].seq = 1000 + 2 * i;
        owner.outOfStatus.insert(items[i].seq);
    }
    for (int round = 0; round < 2; ++round)
        for (ResendItem& item : items) resender.pushPendingSeq(&item);
    EXPECT_EQ(resender.outOfStatusSize(), 64u);
    EXPECT_EQ(resender.getPendingSeqNakTimes(1010), 0u);  // dropped, and dropped again when parked again
    EXPECT_EQ(resender.getPendingSeqNakTimes(1012), 1u);
    EXPECT_EQ(resender.getPendingSeqNakTimes(1138), 1u);

    // The three carried go behind the others.
    std::map<uint32_t, uint32_t> carried;
    resender.getOutofStatusPendingSeqs(carried, 3);
    EXPECT_EQ(carried, (std::map<uint32_t, uint32_t>{{1012, 1}, {1014, 1}, {1016, 1}}));
    ResendItem low, high;
    low.seq = 990;
    high.seq = 2000;
    owner.outOfStatus.insert({990, 2000});
    resender.pushPendingSeq(&low);   // would be first: dropped at once
    resender.pushPendingSeq(&high);  // pushes out 1018, now the first
    EXPECT_EQ(resender.outOfStatusSize(), 64u);
    std::map<uint32_t, uint32_t> all;
    resender.getOutofStatusPendingSeqs(all, 100);
    EXPECT_EQ(all.size(), 64u);
    EXPECT_EQ(all.count(990) + all.count(1018), 0u);
    EXPECT_EQ(all.at(2000), 0u);
    EXPECT_EQ(all.at(1012), 1u);
    EXPECT_EQ(all.at(1020), 1u);
    resender.onRecvVideo(1020);
    EXPECT_EQ(resender.outOfStatusSize(), 63u);
    EXPECT_EQ(resender.getPendingSeqNakTimes(1020), 0u);
}

TEST_F(DownlinkResenderTest, ParkedPacketsAreQueuedWhenTheProxyReportsThem) {
    EXPECT_EQ(resender.onServerRecvSeq(50, 2000), 0u);  // never parked
    EXPECT_EQ(resender.queueSize(), 0u);

    ResendItem item;
    item.seq = 50;
    item.lossStamp = 2000;
    resender.pushPendingSeq(&item);
    EXPECT_EQ(resender.onServerRecvSeq(50, 2000), 1u);  // same millisecond: interval 1, queued
    EXPECT_EQ(resender.queueSize(), 1u);

    // Waited long with double resends on: queued twice.
    owner.setConfig({{65, 1u << 20}});
    item.seq = 52;
    item.lossStamp = 2000;
    resender.pushPendingSeq(&item);
    EXPECT_EQ(resender.onServerRecvSeq(52, 2200), 2u);
    EXPECT_EQ(resender.queueSize(), 3u);

    owner.udpTimeout = true;
    EXPECT_FALSE(resender.pushToResendQueue(54, 1));
}

// The parked packets keep their own loss time through the bound: the
// oldest goes when a 2201st is parked, one parked again after the proxy
// held it waits from its new loss, and one arriving is no longer parked.
TEST_F(DownlinkResenderTest, ParkedPacketsKeepTheirLossTimeThroughTheBound) {
    ResendItem item;
    for (uint32_t i = 0; i <= DownlinkResender::kMaxPending; ++i) {
        item.seq = 1000 + 2 * i;
        item.lossStamp = 5000 + i;
        resender.pushPendingSeq(&item);
    }
    EXPECT_EQ(resender.pendingSize(), DownlinkResender::kMaxPending);
    EXPECT_EQ(resender.getPendingInterval(1000, 9000), 0u);     // the oldest went
    EXPECT_EQ(resender.getPendingInterval(1002, 9000), 3999u);  // taken off as it is measured
    EXPECT_EQ(resender.getPendingInterval(1002, 9000), 0u);

    item.seq = 1002;
    item.lossStamp = 8000;
    resender.pushPendingSeq(&item);
    item.seq = 1004;
    item.lossStamp = 1;  // already parked: keeps its first loss time
    resender.pushPendingSeq(&item);
    resender.onRecvVideo(1006);
    EXPECT_EQ(resender.getPendingInterval(1002, 9000), 1000u);
    EXPECT_EQ(resender.getPendingInterval(1004, 9000), 3998u);
    EXPECT_EQ(resender.getPendingInterval(1006, 9000), 0u);
    EXPECT_EQ(resender.pendingSize(), DownlinkResender::kMaxPending - 3);
}

TEST_F(DownlinkResenderTest, AcknowledgementsCarryEachRequestFourTimes) {
    owner.setConfig({{94, 1u << 16}});
    for (uint32_t i = 0; i < 12; ++i) resender.pushToResendQueue(200 + 2 * i, 1);
    owner.refused = {202};

    // A standalone request waits 30 ms for an acknowledgement to take it.
    resender.onCheckResend(owner.now + 29);
    EXPECT_TRUE(owner.sent.empty());

    std::map<uint32_t, int> carried;
    for (int ack = 0; ack < 10; ++ack) {
        PLiveVideoStreamDataDownAck m;
        bool took = resender.getIncidentNakResendInfo(m, 1100 + ack);
        EXPECT_EQ(took, ack < 8) << ack;
        EXPECT_LE(m.seqs.size(), 11u);
        EXPECT_EQ(m.stampc, took ? 1100u + ack : 0u);
        for (const auto& kv : m.seqs) ++carried[kv.first];
    }
    EXPECT_EQ(owner.limited, std::vector<uint32_t>{202});
    EXPECT_EQ(carried.count(202), 0u);
    // The first ack took ten; the eleventh and twelfth waited for room.
    for (uint32_t s = 200; s <= 220; s += 2) {
        if (s == 202) continue;
        EXPECT_EQ(carried[s], 4) << s;
    }
    EXPECT_EQ(carried[222], 4);
    EXPECT_EQ(resender.queueSize(), 0u);
}

// An acknowledgement takes at most as many queued packets as bring the
// carried ones to ten, counting each packet it takes, also one that is
// still carried (asked for again before its four acknowledgements ran out).
TEST_F(DownlinkResenderTest, APacketCarriedAgainUsesUpTheAcknowledgementsRoom) {
    owner.setConfig({{94, 1u << 16}});
    for (uint32_t i = 0; i < 9; ++i) resender.pushToResendQueue(300 + 2 * i, 1);
    PLiveVideoStreamDataDownAck first;
    ASSERT_TRUE(resender.getIncidentNakResendInfo(first, 1100));
    ASSERT_EQ(first.seqs.size(), 9u);

    resender.pushToResendQueue(300, 2);
    resender.pushToResendQueue(400, 1);
    PLiveVideoStreamDataDownAck second;
    ASSERT_TRUE(resender.getIncidentNakResendInfo(second, 1101));
    EXPECT_EQ(second.seqs.at(300), 2u);
    EXPECT_EQ(second.seqs.count(400), 0u);
    EXPECT_TRUE(resender.isQueued(400));
    EXPECT_EQ(resender.queueSize(), 1u);
}

TEST_F(DownlinkResenderTest, NothingIsAskedBelowTheFloorExceptFastAccessPulls) {
    for (uint32_t s : {100u, 102u, 104u, 300u}) resender.pushToResendQueue(s, 1);
    ResendItem item;
    item.seq = 90;
    resender.pushPendingSeq(&item);
    owner.fastPull = {102};
    owner.floor = 104;
    resender.onCheckResend(1000);
    std::set<uint32_t> asked;
    for (const Sent& s : owner.sent)
        for (const auto& kv : s.seqs) asked.insert(kv.first);
    EXPECT_EQ(asked, (std::set<uint32_t>{102, 300}));
    EXPECT_EQ(resender.pendingSize(), 0u);
}

// Each pass drops the queued requests below the floor that are not pulled,
// whether they were queued before the last pass or since, and judges those
// kept before again once the floor or the pulled numbers change; the same
// with an owner that cannot tell its rule (every request judged each pass).
TEST_F(DownlinkResenderTest, EachPassDropsWhatFellBelowTheFloorSinceOrBefore) {
    struct Step {
        std::vector<uint32_t> push;
        uint32_t received;  // a packet arriving before the pass, 0: none
        uint32_t floor;
        std::set<uint32_t> pulled;
        std::set<uint32_t> queued;  // afterwards
        size_t entries;             // of the queue
    };
    const Step steps[] = {
        {{100, 102, 104, 300}, 0, 0, {}, {100, 102, 104, 300}, 4},
        {{}, 0, 104, {102}, {102, 300}, 2},
        {{96, 98, 400}, 0, 104, {102}, {102, 300, 400}, 3},
        {{98, 102}, 0, 104, {98, 102}, {98, 102, 300, 400}, 5},  // 102 queued twice
        {{}, 0, 104, {}, {300, 400}, 2},
        {{500, 90}, 400, 104, {}, {300, 500}, 2},
        {{90}, 300, 104, {}, {500}, 1},
        {{600, 502}, 0, 500, {}, {502, 600}, 2},
    };
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "rule told" : "rule not told");
        TestOwner o;
        o.ruleKnown = known;
        DownlinkResender r{&o};
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(n++);
            for (uint32_t s : step.push) r.pushToResendQueue(s, 1);
            if (step.received != 0) r.onRecvVideo(step.received);
            o.floor = step.floor;
            o.fastPull = step.pulled;
            r.clearOutdateResendInfo();
            std::set<uint32_t> queued;
            for (uint32_t s = 80; s <= 700; s += 2)
                if (r.isQueued(s)) queued.insert(s);
            EXPECT_EQ(queued, step.queued);
            EXPECT_EQ(r.queueSize(), step.entries);
        }
    }
}

TEST_F(DownlinkResenderTest, QueueBoundsArrivalsAndRefusals) {
    for (uint32_t i = 0; i < DownlinkResender::kMaxQueue; ++i) resender.pushToResendQueue(2 * i, 1);
    EXPECT_EQ(resender.queueSize(), DownlinkResender::kMaxQueue - 1);
    resender.onRecvVideo(2);  // the first went with the 2200th append; 2 goes on arrival
    std::set<uint32_t> merged;
    resender.getResendSeqs(merged, 1000);
    EXPECT_EQ(merged, (std::set<uint32_t>{4, 6, 8, 10, 12, 14}));  // six by default

    resender.reset();
    owner.refused = {20, 22};
    resender.pushToResendQueue(20, 1);
    resender.pushToResendQueue(22, 1);
    owner.sent.clear();
    resender.onCheckResend(5000);
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_EQ(owner.limited, (std::vector<uint32_t>{20, 22}));
}

// A packet received takes every queued request of its number off the
// queue, and none of another number, also one 8192 or 16384 apart, however
// the requests before went (sent, dropped at the bound, merged, below the
// floor, emptied).
TEST_F(DownlinkResenderTest, ARecvTakesEveryQueuedRequestOfItsNumberAndNoOther) {
    for (uint32_t seq : {100u, 100u, 100u + 8192, 100u + 16384, 102u}) resender.pushToResendQueue(seq, 1);
    resender.onRecvVideo(100);  // both of its requests go
    EXPECT_EQ(resender.queueSize(), 3u);
    resender.onRecvVideo(100 + 8192);
    EXPECT_EQ(resender.queueSize(), 2u);
    resender.onCheckResend(1000);  // both sent
    EXPECT_EQ(resender.queueSize(), 0u);
    resender.pushToResendQueue(100 + 16384, 2);
    resender.onRecvVideo(100 + 16384);
    EXPECT_EQ(resender.queueSize(), 0u);

    for (uint32_t i = 0; i < DownlinkResender::kMaxQueue; ++i) resender.pushToResendQueue(2 * i, 1);
    resender.onRecvVideo(0);  // dropped at the bound already
    EXPECT_EQ(resender.queueSize(), DownlinkResender::kMaxQueue - 1);
    resender.onRecvVideo(200);  // queued too
    EXPECT_EQ(resender.queueSize(), DownlinkResender::kMaxQueue - 2);
    std::set<uint32_t> merged;
    resender.getResendSeqs(merged, 2000);  // 2 to 12 taken
    resender.onRecvVideo(4);
    EXPECT_EQ(resender.queueSize(), DownlinkResender::kMaxQueue - 8);
    resender.onRecvVideo(14);
    EXPECT_EQ(resender.queueSize(), DownlinkResender::kMaxQueue - 9);
    owner.floor = 100;  // 16 to 100 go
    resender.onCheckResend(3000);
    const size_t left = resender.queueSize();
    resender.onRecvVideo(16);
    EXPECT_EQ(resender.queueSize(), left);
    resender.onRecvVideo(4000);
    EXPECT_EQ(resender.queueSize(), left - 1);
    resender.reset();
    resender.pushToResendQueue(4002, 1);
    resender.onRecvVideo(4002);
    EXPECT_EQ(resender.queueSize(), 0u);
}

// A packet received takes all its queued requests along but lowers its
// number's request count by one only: asked for twice, one count is left;
// asked for once, none. A later request sent for the number clears it.
TEST_F(DownlinkResenderTest, ARecvTakesTheQueuedRequestsAndLowersTheCountOnce) {
    const struct {
        uint32_t asks;
        bool countLeft;
    } cases[] = {{1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asks);
        resender.reset();
        for (uint32_t i = 0; i < c.asks; ++i) EXPECT_TRUE(resender.pushToResendQueue(300, i + 1));
        resender.onRecvVideo(300);
        EXPECT_EQ(resender.queueSize(), 0u);
        EXPECT_EQ(resender.isQueued(300), c.countLeft);
    }
    resender.onRecvVideo(300);  // the count of three, lowered twice
    EXPECT_TRUE(resender.isQueued(300));
    EXPECT_TRUE(resender.pushToResendQueue(300, 1));
    owner.sent.clear();
    resender.onCheckResend(5000);
    EXPECT_EQ(owner.sent.size(), 1u);
    EXPECT_FALSE(resender.isQueued(300));
}

// Every request of a check names the stream as it is at the check: a key
// or an index changed between checks shows in every request of the next,
// as does the acknowledgement-carried mode's 30 ms hold.
TEST_F(DownlinkResenderTest, EveryRequestOfACheckNamesTheStreamAsItIsThen) {
    for (uint32_t i = 0; i < 40; ++i) resender.pushToResendQueue(100 + 2 * i, 1);
    struct Check {
        std::string key;
        uint32_t index;
        bool ackIncid;
        uint32_t at;
        size_t sent;  // requests
    };
    const Check checks[] = {
        {"key-5", 0, false, 1000, 11},  //
        {"key-6", 0, false, 1010, 11},  //
        {"key-6", 9, false, 1020, 11},  //
        {"key-7", 0, true, 1029, 0},    // queued at 1000, within 30 ms: held back
        {"key-7", 0, false, 1040, 7},   //
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.at);
        owner.key = c.key;
        owner.index = c.index;
        owner.setConfig({{94, c.ackIncid ? 1u << 16 : 0u}});
        owner.sent.clear();
        resender.onCheckResend(c.at);
        EXPECT_EQ(owner.sent.size(), c.sent);
        for (const Sent& s : owner.sent) {
            EXPECT_EQ(s.uri,
                      c.index != 0 ? mediaUri::PLiveSimpReSendStreamData : mediaUri::PLiveReSendStreamDataExtend);
            EXPECT_EQ(s.key, c.index != 0 ? "" : c.key);
            EXPECT_EQ(s.stampc, c.at);
        }
    }
}

TEST_F(DownlinkResenderTest, IndexedStreamsUseTheCompactRequest) {
    owner.index = 9;
    resender.pushToResendQueue(70, 2);
    resender.onCheckResend(1000);
    ASSERT_EQ(owner.sent.size(), 1u);
    EXPECT_EQ(owner.sent[0].uri, mediaUri::PLiveSimpReSendStreamData);
    EXPECT_EQ(owner.sent[0].stampc, 1000u);
    EXPECT_EQ(owner.sent[0].seqs, (std::map<uint32_t, uint32_t>{{70, 2}}));
}

// The request wire forms byte by byte, after a link's header of its own:
// the fields in their order, little-endian, the key with a 16-bit length,
// the numbers with a 32-bit count (empty, one, a request's six, and far
// more than any request carries).
struct Wire {
    std::string bytes;
    Wire& u16(uint32_t v) { return put(v, 2); }
    Wire& u32(uint32_t v) { return put(v, 4); }
    Wire& u64(uint64_t v) { return put(v, 8); }
    Wire& str(const std::string& s) {
        u16(static_cast<uint32_t>(s.size()));
        bytes += s;
        return *this;
    }
    Wire& seqs(const std::map<uint32_t, uint32_t>& m) {
        u32(static_cast<uint32_t>(m.size()));
        for (const auto& [seq, times] : m) u32(seq).u32(times);
        return *this;
    }
    Wire& set(const std::set<uint32_t>& m) {
        u32(static_cast<uint32_t>(m.size()));
        for (uint32_t seq : m) u32(seq);
        return *this;
    }
    Wire& put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes += static_cast<char>(v >> (8 * i));
        return *this;
    }
};

std::string packedAfterHeader(const mediaSox::Marshallable& msg, bool* error = nullptr) {
    mediaSox::Buffer buffer;
    buffer.append("HDR", 3);
    mediaSox::Pack p(buffer, 3);
    msg.marshal(p);
    if (error != nullptr) *error = p.hasError();
    EXPECT_EQ(std::string(buffer.data(), 3), "HDR");
    return std::string(p.data(), p.size());
}

TEST(ResendRequestWireTest, EachRequestIsItsFieldsInOrder) {
    std::map<uint32_t, uint32_t> six{{104, 1}, {110, 2}, {0x7FFFFFFEu, 3}, {0x80000000u, 4}, {0xFFFFFFFEu, 5}, {2, 6}};
    std::map<uint32_t, uint32_t> many;
    for (uint32_t i = 0; i < 300; ++i) many[1000 + 2 * i] = i % 7;
    const std::map<uint32_t, uint32_t> seqCases[] = {{}, {{300, 1}}, six, many};
    for (const auto& seqs : seqCases) {
        SCOPED_TRACE(seqs.size());
        PLiveReSendStreamDataExtend extend;
        extend.streamKeyOrGroupKey = "77_video-key";
        extend.streamid = 0x0123456789ABCDEFull;
        extend.uid = 0xA1B2C3D4u;
        extend.appId = 77;
        extend.stampc = 0xFFFFFFF0u;
        extend.seqs = seqs;
        EXPECT_EQ(packedAfterHeader(extend), Wire()
                                                 .str("77_video-key")
                                                 .u64(0x0123456789ABCDEFull)
                                                 .u32(0xA1B2C3D4u)
                                                 .u32(77)
                                                 .u32(0xFFFFFFF0u)
                                                 .seqs(seqs)
                                                 .bytes);

        PLiveSimpReSendStreamData simp;
        simp.streamIndex = 9;
        simp.stampc = 1000;
        simp.seqs = seqs;
        EXPECT_EQ(
            packedAfterHeader(simp),
            (seqs.empty() ? Wire().u16(0x21).u32(9).u32(1000) : Wire().u16(0x61).u32(9).u32(1000).seqs(seqs)).bytes);
        // Without an index the stream is named in full; a stamp of 0 is left out.
        simp.streamIndex = 0;
        simp.stampc = 0;
        simp.streamKeyOrGroupKey = "k";
        simp.streamid = 5;
        simp.uid = 6;
        simp.appId = 7;
        Wire full;
        full.u16(seqs.empty() ? 0x1E : 0x5E).str("k").u64(5).u32(6).u32(7);
        if (!seqs.empty()) full.seqs(seqs);
        EXPECT_EQ(packedAfterHeader(simp), full.bytes);

        PLiveMergeReSendStreamData merge;
        merge.speakerUid = 9001;
        merge.uid = 42;
        merge.stamp = 123;
        for (const auto& [seq, times] : seqs) merge.seqs.insert(seq);
        merge.streamid = 8;
        merge.streamKeyOrGroupKey = "merge-key";
        merge.appId = 3;
        EXPECT_EQ(packedAfterHeader(merge),
                  Wire().u32(9001).u32(42).u32(123).set(merge.seqs).u32(0).u64(8).str("merge-key").u32(3).bytes);
    }
}

TEST(ResendRequestWireTest, AKeyTooLongForItsLengthIsWrittenEmptyAndMarksTheMessage) {
    PLiveReSendStreamDataExtend extend;
    extend.streamKeyOrGroupKey.assign(0x10000, 'k');
    extend.stampc = 4;
    extend.seqs = {{300, 1}};
    bool error = false;
    EXPECT_EQ(packedAfterHeader(extend, &error), Wire().u16(0).u64(0).u32(0).u32(0).u32(4).seqs(extend.seqs).bytes);
    EXPECT_TRUE(error);
}

}  // namespace
