// Round-trip time-outs, resend budgets and per-stream sequence status.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"

#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/DownlinkResendLimit.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/downlink/SeqStatus.h"
#include "media/transport/common/protocol/PStreamData2.h"

TEST(RTOCalculator, FirstSampleSetsTheEstimates) {
    RTOCalculator r;
    EXPECT_EQ(r.getDownlinkRTO(), 80u);
    EXPECT_TRUE(r.checkInvalidDownlinkRtt(100, 0, 1000));
    EXPECT_EQ(r.getSmoothRtt(), 100u);
    EXPECT_EQ(r.getSmoothRttVar(), 50u);
    EXPECT_EQ(r.getDevRttVar(), 200u);
    EXPECT_EQ(r.getDownlinkRTO(), 300u);
    EXPECT_EQ(r.getMaxAliveTime(), 4875u);
}

TEST(RTOCalculator, LooksAtOneSamplePer400Ms) {
    RTOCalculator r;
    EXPECT_TRUE(r.checkInvalidDownlinkRtt(100, 0, 1000));
    EXPECT_FALSE(r.checkInvalidDownlinkRtt(100, 0, 1399));
    EXPECT_TRUE(r.checkInvalidDownlinkRtt(100, 0, 1799));
}

TEST(RTOCalculator, PlausibilityAgainstTheLargestRecentSample) {
    struct Case {
        uint32_t max, sample;
        bool valid;
    };
    for (const Case& c : {Case{40, 540, true}, Case{40, 541, false}, Case{100, 500, true}, Case{100, 501, false}}) {
        RTOCalculator r;
        uint32_t t = 1000;
        ASSERT_TRUE(r.checkInvalidDownlinkRtt(c.max, 0, t));
        EXPECT_EQ(r.checkInvalidDownlinkRtt(c.sample, 0, t + 400), c.valid) << c.max << " " << c.sample;
    }
}

TEST(RTOCalculator, DeviationHasAFloorAndACeiling) {
    RTOCalculator a;
    a.onRecvRtt(10, 0);  // variation 5
    EXPECT_EQ(a.getDevRttVar(), 25u);
    RTOCalculator b;
    b.onRecvRtt(600, 0);  // variation 300
    EXPECT_EQ(b.getDevRttVar(), 900u);
}

TEST(RTOCalculator, ElevenImplausibleSamplesWithinFiveSecondsAreAcceptedInOrder) {
    RTOCalculator r;
    ASSERT_TRUE(r.checkInvalidDownlinkRtt(50, 0, 1000));
    uint32_t t = 1400;
    for (int i = 0; i < 10; ++i, t += 400) EXPECT_FALSE(r.checkInvalidDownlinkRtt(2000 + i, 0, t)) << i;
    // The eleventh, 4000 ms after the first of the burst: all count.
    EXPECT_TRUE(r.checkInvalidDownlinkRtt(2010, 0, t));
    EXPECT_GT(r.getSmoothRtt(), 1000u);
}

TEST(RTOCalculator, ABurstOlderThanFiveSecondsIsDiscardedAndStartsAgain) {
    // A jump seen only every 3 s never gathers eleven samples within the
    // 5 s of one burst: each sample past the burst's span drops it.
    RTOCalculator r;
    uint32_t t = 1000;
    for (int i = 0; i < 5; ++i, t += 3000) ASSERT_TRUE(r.checkInvalidDownlinkRtt(60, 0, t));
    const uint32_t before = r.getDownlinkRTO();
    for (int i = 0; i < 8; ++i, t += 3000) {
        EXPECT_FALSE(r.checkInvalidDownlinkRtt(900 + i, 0, t)) << i;
        EXPECT_EQ(r.getDownlinkRTO(), before) << i;
    }
    // Ten held back within 4 s, then one 5001 ms after the burst began: the
    // burst goes, that sample with it, and the next ten start a new one.
    RTOCalculator b;
    ASSERT_TRUE(b.checkInvalidDownlinkRtt(50, 0, 1000));
    uint32_t u = 10000;
    for (int i = 0; i < 10; ++i, u += 400) ASSERT_FALSE(b.checkInvalidDownlinkRtt(2000, 0, u)) << i;
    EXPECT_FALSE(b.checkInvalidDownlinkRtt(2000, 0, 15001));
    u = 15401;
    for (int i = 0; i < 10; ++i, u += 400) EXPECT_FALSE(b.checkInvalidDownlinkRtt(2000, 0, u)) << i;
    EXPECT_EQ(b.getSmoothRtt(), 50u);
    EXPECT_TRUE(b.checkInvalidDownlinkRtt(2000, 0, u));  // the eleventh of the new burst
    EXPECT_GT(b.getSmoothRtt(), 1000u);
}

TEST(DownlinkResendLimit, TwentySecondTotalStaysBelowItsLimitOneSecondMayReachIt) {
    DownlinkResendLimit l;
    l.setResendLimit(500, 50);
    uint32_t now = 1000;
    l.updateMonitorInfo(now);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(l.canSendDownlinkResend(now));
        l.addResendCount();
    }
    EXPECT_TRUE(l.canSendDownlinkResend(now));  // 50 in the window: still allowed
    l.addResendCount();
    EXPECT_FALSE(l.canSendDownlinkResend(now));
    EXPECT_FALSE(l.canSendDownlinkResend(now));  // one refusal per distinct time
    EXPECT_EQ(l.exceedCount(), 1u);
    EXPECT_EQ(l.exceed1sCount(), 1u);
    // After twenty 50-ms cycles the one-second window is empty again.
    for (int i = 1; i <= 20; ++i) l.updateMonitorInfo(now + 50u * i);
    EXPECT_TRUE(l.canSendDownlinkResend(now + 1000));
}

namespace {
// A video packet as the receiver hands it over: captured at `capture` on the
// sender's clock.
protocol::media::PStreamData2 videoPacket(uint32_t capture, uint16_t flags = 0, bool fastAccess = false,
                                          bool resend = false) {
    protocol::media::PStreamData2 p;
    p.captureStamp = capture;
    p.flags = flags;
    p.isFastAccess = fastAccess;
    p.isResend = resend;
    return p;
}
}  // namespace

TEST(FirstDLRTOCalculator, TwentyPacketsOf150ThenFromTheSpread) {
    FirstDLRTOCalculator c;
    const protocol::media::PStreamData2 normal = videoPacket(1000);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(c.calculateFirstRto(&normal, 1100 + i), 150u);
    // Fast-access data, a resend answer and a packet the publisher sent
    // again keep no sample.
    for (const auto& p : {videoPacket(1000, 0, true), videoPacket(1000, 0, false, true), videoPacket(1000, 0x8000)})
        EXPECT_EQ(c.calculateFirstRto(&p, 1100), 0u);
    EXPECT_EQ(c.calculateFirstRto(&normal, 1200 + 800), 30u);  // 800 later than the worst: not kept
    EXPECT_EQ(c.historySize(), 20u);
    EXPECT_EQ(c.calculateFirstRto(&normal, 1101), 30u);  // clamped up
}

// The spread is judged against the worst of the last 200 delays: the worst
// ages out after 200 newer ones, and the next worst takes its place.
TEST(FirstDLRTOCalculator, TheWorstDelayAgesOutAfterTwoHundredNewer) {
    FirstDLRTOCalculator c;
    const protocol::media::PStreamData2 normal = videoPacket(1000);
    const uint64_t base = (uint64_t{1} << 32);
    c.calculateFirstRto(&normal, 1500);  // delay 500: the worst
    c.calculateFirstRto(&normal, 1400);  // 400: the next worst
    for (int i = 0; i < 198; ++i) c.calculateFirstRto(&normal, 1100);
    EXPECT_EQ(c.historySize(), 200u);
    EXPECT_EQ(c.getMaxRecvJitter(), base + 500);
    EXPECT_EQ(c.calculateFirstRto(&normal, 1100), 400u);  // the 500 goes with this one
    EXPECT_EQ(c.getMaxRecvJitter(), base + 400);
    EXPECT_EQ(c.historySize(), 200u);
    EXPECT_EQ(c.calculateFirstRto(&normal, 1100), 300u);  // and now the 400
    EXPECT_EQ(c.getMaxRecvJitter(), base + 100);
    c.reset();
    EXPECT_EQ(c.historySize(), 0u);
    EXPECT_EQ(c.calculateFirstRto(&normal, 1100), 150u);
}

namespace {
AudioPacket* packetWithSeq(AudioPacket& p, uint32_t seq) {
    p.seqNum = seq;
    return &p;
}
}  // namespace

TEST(SeqStatus, WindowEdges) {
    SeqStatus s;
    AudioPacket p;
    s.onRecvPacket(packetWithSeq(p, 20000), 0, 1);
    EXPECT_TRUE(s.hasProperty(20000, SeqStatus::kReceived));
    s.onRecvPacket(packetWithSeq(p, 19999), 0, 1);  // 2k and 2k+1 share one entry
    EXPECT_EQ(s.getStatus(19999), SeqStatus::kReceipt);
    s.onRecvPacket(packetWithSeq(p, 3618), 0, 2);  // exactly 16382 older: recorded
    EXPECT_TRUE(s.hasProperty(3618, SeqStatus::kReceived));
    s.onRecvPacket(packetWithSeq(p, 3616), 0, 3);  // older: ignored
    EXPECT_FALSE(s.hasProperty(3616, SeqStatus::kReceived));
    EXPECT_FALSE(s.hasProperty(20000, SeqStatus::kReceived | SeqStatus::kExamined));
    s.onRecvPacket(packetWithSeq(p, 36382), 0, 4);  // shifts the window
    EXPECT_TRUE(s.hasProperty(20000, SeqStatus::kReceived));
    EXPECT_FALSE(s.hasProperty(3618, SeqStatus::kReceived));
    s.onRecvPacket(packetWithSeq(p, 36382 + 16384), 0, 5);  // too far: the table starts over
    EXPECT_FALSE(s.hasProperty(36382, SeqStatus::kReceived));
    EXPECT_EQ(s.getMaxSeq(), 36382u + 16384);
}

TEST(SeqStatus, LateMarkAndWrapWithoutReset) {
    SeqStatus s;
    AudioPacket p;
    s.onRecvPacket(packetWithSeq(p, 100), 200, 1);
    EXPECT_EQ(s.getStatus(100), SeqStatus::kReceipt | SeqStatus::kLate);
    s.onRecvPacket(packetWithSeq(p, 300), 0, 2);
    EXPECT_EQ(s.getStatus(300), SeqStatus::kReceipt);
    SeqStatus w;
    for (uint32_t seq = 0xFFFFFFF0u; seq != 0x10u; seq += 2) w.onRecvPacket(packetWithSeq(p, seq), 0, 1);
    EXPECT_TRUE(w.hasProperty(0xFFFFFFF0u, SeqStatus::kReceived));
    EXPECT_TRUE(w.hasProperty(0x0Eu, SeqStatus::kReceived));
    EXPECT_TRUE(w.addProperty(0xFFFFFFFEu, SeqStatus::kResendFailed));
    EXPECT_FALSE(w.addProperty(0xFFFFFFFEu, SeqStatus::kResendFailed));
    EXPECT_FALSE(w.addProperty(0xFFFFFFFEu, SeqStatus::kResendAsked));  // every receipt carries it
}

TEST(SeqStatus, PlausibleSequenceNumbers) {
    SeqStatus s;
    AudioPacket p;
    EXPECT_TRUE(s.isSeqValid(123, 1, 400));
    s.onRecvPacket(packetWithSeq(p, 200000), 0, 1000);
    EXPECT_TRUE(s.isSeqValid(200400, 2000, 400));  // within the stream's gap limit ahead
    EXPECT_FALSE(s.isSeqValid(200402, 2000, 400));
    EXPECT_TRUE(s.isSeqValid(201000, 2000, 1000));
    EXPECT_TRUE(s.isSeqValid(200000 - 16382, 2000, 400));
    EXPECT_FALSE(s.isSeqValid(200000 - 16383, 2000, 400));
    EXPECT_TRUE(s.isSeqValid(200000 - 16383, 1000 + 10001, 400));  // after 10 s of silence anything goes
}

// One datagram far ahead of a live stream is refused however often it
// comes between the stream's own packets; the stream goes on being valid.
TEST(SeqStatus, AStrayNumberNeverMovesTheWindow) {
    SeqStatus s;
    uint32_t seq = 200000, now = 1000;
    s.onRecvVideoPacket(seq, 0, false, 0, now);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(s.isSeqValid(seq + 81903 * 2, now, 400)) << i;
        seq += 2;
        ASSERT_TRUE(s.isSeqValid(seq, now, 400)) << i;
        s.onRecvVideoPacket(seq, 0, false, 0, ++now);
    }
    EXPECT_EQ(s.getMaxSeq(), seq);
}

// A stream that really went on from elsewhere (a run of packets that agree
// with one another) is followed after the run, ahead or behind.
TEST(SeqStatus, AStreamThatMovedIsFollowedAfterARun) {
    struct Case {
        const char* name;
        uint32_t from;
    } cases[] = {{"ahead", 200000 + 163806}, {"behind", 200000 - 50000}, {"across the wrap", 0xFFFFFF00u}};
    for (const Case& c : cases) {
        SeqStatus s;
        s.onRecvVideoPacket(200000, 0, false, 0, 1000);
        uint32_t seq = c.from;
        for (uint32_t i = 1; i < SeqStatus::kReanchorPackets; ++i, seq += 2)
            EXPECT_FALSE(s.isSeqValid(seq, 1000 + i, 400)) << c.name << " " << i;
        ASSERT_TRUE(s.isSeqValid(seq, 1100, 400)) << c.name;
        s.onRecvVideoPacket(seq, 0, false, 0, 1100);
        EXPECT_EQ(s.getMaxSeq(), seq) << c.name;
        EXPECT_TRUE(s.isSeqValid(seq + 2, 1101, 400)) << c.name;
        EXPECT_FALSE(s.hasProperty(200000, SeqStatus::kReceived)) << c.name;
    }
}

// A packet's report of the packets before it marks each as the same
// properties one by one would: the same entries, the same lowest number and
// the same answer on which held marks were new, at the window's edges, across
// the wrap, with a stride of 0 and with more than 64 named.
TEST(SeqStatus, AReportMarksAsOnePropertyAtATime) {
    struct Case {
        const char* name;
        uint32_t maxSeq;  // the newest packet received; kNone for none
        uint32_t newest, stride, count;
        uint64_t held;
    } cases[] = {
        {"none received", SeqStatus::kNone, 1000, 2, 40, 0xFF00FF00FFull},
        {"inside", 200000, 200002, 2, 40, 0x5555555555ull},
        {"ahead of the newest", 200000, 200000 + 2 * 20, 2, 40, 0xFFFFFFFFFFull},
        {"at the window's back edge", 20000, 20000 - SeqStatus::kWindow + 40, 2, 40, 0xF0F0F0F0F0ull},
        {"across the wrap", 0x10u, 0x20u, 2, 40, 0x0123456789ull},
        {"stride 0", 5000, 5000, 0, 40, 0x3ull},
        {"more than 64", 300000, 300002, 4, 90, ~0ull},
        {"odd stride", 77777, 77779, 3, 33, 0xAAAAAAAAull},
        {"above the lowest", 200000, 200000, 2, 6, 0x2Dull},
        {"over the ring's end", 81940, 81940, 2, 40, 0x0F0F0F0F0Full},
        {"a wide stride to the back edge", 50000, 50000, 408, 40, 0x9999999999ull},
        {"past the back edge", 50000, 50000, 410, 40, 0x9999999999ull},
    };
    for (const Case& c : cases) {
        SeqStatus report, single;
        for (SeqStatus* s : {&report, &single}) {
            if (c.maxSeq == SeqStatus::kNone) continue;
            s->onRecvVideoPacket(c.maxSeq - 16, 0, false, 0, 1);
            s->onRecvVideoPacket(c.maxSeq, 0, false, 0, 2);
            // A packet already held and known, so that some marks are not new.
            s->addProperty(c.newest - 3 * c.stride, SeqStatus::kSeen20 | SeqStatus::kSeen40);
        }
        const uint16_t heldBits = SeqStatus::kSeen20 | SeqStatus::kSeen40, otherBits = SeqStatus::kSeen40;
        uint64_t expected = 0;
        for (uint32_t k = 1; k <= c.count && k <= 64; ++k) {
            const bool isHeld = (c.held >> (k - 1) & 1) != 0;
            if (single.addProperty(c.newest - k * c.stride, isHeld ? heldBits : otherBits) && isHeld)
                expected |= uint64_t{1} << (k - 1);
        }
        EXPECT_EQ(report.addReportedProperties(c.newest, c.stride, c.count, c.held, heldBits, otherBits), expected)
            << c.name;
        EXPECT_EQ(report.getMinSeq(), single.getMinSeq()) << c.name;
        EXPECT_EQ(report.getMaxSeq(), single.getMaxSeq()) << c.name;
        for (uint32_t k = 0; k <= 70; ++k) {
            const uint32_t seq = c.newest - k * c.stride;
            EXPECT_EQ(report.getStatus(seq), single.getStatus(seq)) << c.name << " " << k;
        }
    }
}

// Marking a packet unless it carries the bits answers and marks as asking
// first and marking then: at the window's back edge, below the lowest
// number, ahead of the newest, outside the window, with nothing received.
TEST(SeqStatus, AMarkUnlessSetAsksThenMarks) {
    struct Case {
        const char* name;
        bool received;
        uint32_t seq;
        uint16_t bits;
    } cases[] = {
        {"new", true, 99990, SeqStatus::kResendAsked},
        {"already set", true, 99992, SeqStatus::kResendAsked},
        {"partly set", true, 99992, SeqStatus::kResendAsked | SeqStatus::kResendFailed},
        {"no bits", true, 99994, 0},
        {"below the lowest", true, 99000, SeqStatus::kResendAsked},
        {"at the back edge", true, 100000 - SeqStatus::kWindow, SeqStatus::kResendAsked},
        {"past the back edge", true, 100000 - SeqStatus::kWindow - 2, SeqStatus::kResendAsked},
        {"ahead of the newest", true, 100004, SeqStatus::kResendAsked},
        {"nothing received", false, 99990, SeqStatus::kResendAsked},
    };
    for (const Case& c : cases) {
        SeqStatus once, twice;
        for (SeqStatus* s : {&once, &twice}) {
            if (!c.received) continue;
            s->onRecvVideoPacket(99980, 0, false, 0, 1);
            s->onRecvVideoPacket(100000, 0, false, 0, 2);
            s->addProperty(99992, SeqStatus::kResendAsked);
        }
        const bool expected = !twice.hasProperty(c.seq, c.bits);
        if (expected) twice.addProperty(c.seq, c.bits);
        EXPECT_EQ(once.addPropertyIfAbsent(c.seq, c.bits), expected) << c.name;
        EXPECT_EQ(once.getMinSeq(), twice.getMinSeq()) << c.name;
        EXPECT_EQ(once.getStatus(c.seq), twice.getStatus(c.seq)) << c.name;
        EXPECT_EQ(once.addPropertyIfAbsent(c.seq, c.bits), !twice.hasProperty(c.seq, c.bits)) << c.name;
    }
}

// A video packet's receipt answers with the packet's status as read after
// it: a packet asked for, one behind the window, one far ahead (the window
// starts anew), a late one.
TEST(SeqStatus, AReceiptAnswersWithThePacketsStatus) {
    struct Case {
        const char* name;
        uint32_t seq, floor;
    } cases[] = {
        {"asked for", 99990, 0},
        {"behind the window", 100000 - SeqStatus::kWindow - 2, 0},
        {"far ahead", 100000 + SeqStatus::kWindow + 2, 0},
        {"late", 99994, 99996},
    };
    for (const Case& c : cases) {
        SeqStatus s;
        s.onRecvVideoPacket(99980, 0, false, 0, 1);
        s.onRecvVideoPacket(100000, 0, false, 0, 2);
        s.addProperty(99990, SeqStatus::kResendAsked);
        const uint16_t answer = s.onRecvVideoPacket(c.seq, 0x8000, true, c.floor, 3);
        EXPECT_EQ(answer, s.getStatus(c.seq)) << c.name;
    }
    SeqStatus s;
    EXPECT_EQ(s.onRecvVideoPacket(500, 0, false, 0, 1), SeqStatus::kReceipt) << "the first";
}

// The counters name themselves in their lines by their two tags, each cut
// to its first 100 bytes; a missing tag is empty.
TEST(SeqStatics, TagsAreCutToOneHundredBytes) {
    const std::string longTag(150, 'x');
    struct Case {
        const char* tag1;
        const char* tag2;
        std::string expected;
    } cases[] = {
        {"[audioRecv]", "4242 audio packet", "[audioRecv] 4242 audio packet recv first seq 1000"},
        {longTag.c_str(), "b", std::string(100, 'x') + " b recv first seq 1000"},
        {"a", longTag.c_str(), "a " + std::string(100, 'x') + " recv first seq 1000"},
        {nullptr, nullptr, "  recv first seq 1000"},
    };
    for (const Case& c : cases) {
        LogCapture kept;
        SeqStatics s(1000, c.tag1, c.tag2);
        s.add(1000, 5);
        const auto lines = kept.lines();
        ASSERT_EQ(lines.size(), 1u) << c.expected;
        const std::string& line = lines[0].second;
        ASSERT_GE(line.size(), c.expected.size());
        EXPECT_EQ(line.substr(line.size() - c.expected.size()), c.expected);
        EXPECT_EQ(line.find(std::string(101, 'x')), std::string::npos);
    }
}

// The sampled log lines: with a seed set every thread draws the same lines
// again, also one whose engine drew before the seed was set.
TEST(LogSample, ASetSeedReplaysTheDrawsOnEveryThread) {
    auto draws = [] {
        std::vector<bool> d;
        for (int i = 0; i < 400; ++i) d.push_back(downlink::logSampleOneIn(10));
        return d;
    };
    draws();  // this thread's engine drew at random before
    downlink::setLogSampleSeedForTesting(7);
    std::vector<bool> first = draws();
    downlink::setLogSampleSeedForTesting(7);
    EXPECT_EQ(draws(), first);
    std::vector<bool> onThread;
    downlink::setLogSampleSeedForTesting(7);
    std::thread([&] { onThread = draws(); }).join();
    EXPECT_EQ(onThread, first);
    size_t hits = std::count(first.begin(), first.end(), true);
    EXPECT_GT(hits, 10u);  // about one in ten
    EXPECT_LT(hits, 80u);
    downlink::setLogSampleSeedForTesting(8);
    EXPECT_NE(draws(), first);
    downlink::setLogSampleSeedForTesting(0);
}
