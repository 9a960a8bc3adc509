// The verdicts of the sequence checker on a stream's packets: first packet,
// in-range, new maxima with their gap bins, far below the minimum, jumps
// beyond the gap limit (re-anchoring), the floor, the status window and the
// wrap of 32-bit sequence numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/downlink/video/PacketSeqChecker.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"

namespace {

struct Step {
    uint32_t seq;
    uint32_t floor;
    bool verdict;
    uint32_t maxAfter;
};

void run(PacketSeqChecker& c, std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seq);
        EXPECT_EQ(c.checkCurrentSeq(s.seq, s.floor, 5000), s.verdict);
        EXPECT_EQ(c.getMaxPushSeq(), s.maxAfter);
    }
}

TEST(PacketSeqCheckerTest, VerdictsAlongAStream) {
    PacketSeqChecker c(7);
    c.setSeqGapLimit(100);
    run(c, {
               {1000, 0, false, 1000},     // first packet anchors
               {1002, 0, true, 1002},      // next
               {1010, 0, true, 1010},      // new maximum after a gap of 3 packets
               {1004, 0, true, 1010},      // late, in range
               {990, 0, true, 1010},       // below the minimum within the limit: new minimum
               {880, 0, false, 1010},      // far below: rejected
               {1006, 1006, false, 1010},  // at or before the floor
               {1200, 0, false, 1200},     // jump beyond the limit: re-anchors
               {1100, 0, false, 1200},     // before the re-anchoring point: the old range, refused
               {1202, 0, true, 1202},
           });
    EXPECT_EQ(c.getFirstRecvSeq(), 1000u);
    EXPECT_TRUE(c.isSeqInvalidRecently(5000 + 19999));
    EXPECT_FALSE(c.isSeqInvalidRecently(5000 + 20000));
    EXPECT_EQ(c.gapCount(0), 2u);   // 1002 and 1202: no packet missing
    EXPECT_EQ(c.gapCount(2), 1u);   // 1010: 3 missing (6 seq units)
    EXPECT_EQ(c.gapCount(13), 1u);  // 1200: 188 seq units
}

// Each of the checker's lines goes out at the normal level: the stream's
// anchoring, a new minimum, a packet far below and a jump far ahead.
TEST(PacketSeqCheckerTest, ItsLinesAreAtTheNormalLevel) {
    LogCapture log;
    PacketSeqChecker c(7);
    c.setSeqGapLimit(100);
    run(c, {{1000, 0, false, 1000}, {990, 0, true, 1000}, {880, 0, false, 1000}, {1200, 0, false, 1200}});
    for (const char* text : {"init min max seq 1000", "update video minSeq 1000 990",
                             "cur video seq too smaller than minRecvSeq curSeq 880",
                             "cur video seq too larger than maxRecvSeq lastMax 1000 curSeq 1200"}) {
        auto lines = log.lines();
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const auto& l) { return l.second.find(text) != std::string::npos; });
        ASSERT_NE(it, lines.end()) << text;
        EXPECT_EQ(it->first, 2u) << text;
    }
}

// A number far ahead re-anchors the checker for good: the stream's packets
// of the old range are refused from then on, and the checker goes on from
// the new number (a later gap there is a new maximum again).
TEST(PacketSeqCheckerTest, AJumpFarAheadReanchorsAndTheOldRangeIsRefused) {
    PacketSeqChecker c(7);
    const uint32_t far = 1002 + 2 * 81903;
    run(c, {
               {1000, 0, false, 1000},
               {1002, 0, true, 1002},
               {far, 0, false, far},   // the jump
               {1004, 0, false, far},  // the old range
               {far + 2, 0, true, far + 2},
               {far + 8, 0, true, far + 8},  // a gap of two packets before a new maximum
               {far + 6, 0, true, far + 8},
           });
    EXPECT_EQ(c.getMinSeq(), far);
    EXPECT_TRUE(c.isSeqInvalidRecently(5000));
}

TEST(PacketSeqCheckerTest, SequenceNumbersWrap) {
    PacketSeqChecker c(7);
    run(c, {{0xFFFFFFFCu, 0, false, 0xFFFFFFFCu}, {0xFFFFFFFEu, 0, true, 0xFFFFFFFEu}, {2, 0, true, 2}});
    EXPECT_TRUE(c.isSeqLargeEnough(4, 0xFFFFFFFEu));
    EXPECT_FALSE(c.isSeqLargeEnough(0xFFFFFFFEu, 0xFFFFFFFEu));
    EXPECT_FALSE(c.isSeqLargeEnough(0xFFFFFFF0u, 0));  // below the minimum
}

TEST(PacketSeqCheckerTest, StatusWindowIsSixtyFourPacketsBehindTheMaximum) {
    PacketSeqChecker c(7);
    EXPECT_FALSE(c.isSeqOutofStatus(1));
    c.checkCurrentSeq(1000, 0, 0);
    c.checkCurrentSeq(1300, 0, 0);
    c.setPacketStepSize(2);  // the window is 64 x step behind the maximum
    EXPECT_FALSE(c.isSeqOutofStatus(1300 - 128));
    EXPECT_TRUE(c.isSeqOutofStatus(1300 - 130));

    StrStream s;
    c.toStr(s);
    EXPECT_EQ(std::string(s.str()).rfind("maxGapLimit 400 seqGapDist 1:0", 0), 0u);
    c.reset();
    EXPECT_EQ(c.getMaxPushSeq(), 0u);
    EXPECT_EQ(c.getFirstRecvSeq(), PacketSeqChecker::kNone);
    EXPECT_EQ(c.getSeqGapLimit(), 400u);
}

// Every new maximum tells the process-wide video statistics how many packets
// were skipped before it, a jump beyond the limit included; the viewer
// report keeps the largest.
TEST(PacketSeqCheckerTest, NewMaximaReportTheirGapToTheVideoStatistics) {
    struct Row {
        uint32_t jump;
        uint32_t reported;
    };
    for (const Row& r : {Row{2, 0}, Row{10, 4}, Row{400, 199}, Row{402, 200}, Row{1, 0x7FFFFFFFu}}) {
        SCOPED_TRACE(r.jump);
        VideoGlobalStaticsImp stats;
        VideoGlobalStatics::setInstance(&stats);
        PacketSeqChecker c(7);
        c.checkCurrentSeq(1000, 0, 5000);
        c.checkCurrentSeq(1002, 0, 5000);
        c.checkCurrentSeq(1000, 0, 5000);  // in range: no new maximum
        c.checkCurrentSeq(1002 + r.jump, 0, 5000);
        std::map<uint32_t, uint32_t> m;
        stats.assembleViewerStatics(m, 300, false, 9000);
        VideoGlobalStatics::setInstance(nullptr);
        EXPECT_EQ(m.at(539), r.reported);
    }
}

// The receiver takes packets on the transport thread (step size, then the
// verdict) while the resenders ask on the media task thread whether a lost
// number is still within the status window and above the lowest one.
TEST(PacketSeqCheckerTest, PacketsTakenOnOneThreadWhileAnotherAsksForTheWindow) {
    PacketSeqChecker c(7);
    constexpr uint32_t kLast = 1000 + 2 * 20000;
    std::atomic<bool> done{false};
    std::thread task([&] {
        while (!done.load()) {
            c.isSeqOutofStatus(1000);
            c.isSeqLargeEnough(1002, 0);
            c.getMinSeq();
        }
    });
    for (uint32_t s = 1000; s <= kLast; s += 2) {
        c.setPacketStepSize(1 + (s / 2) % 3);
        c.checkCurrentSeq(s, 0, 5000);
    }
    done = true;
    task.join();
    // The last packet's step, 2: its window reaches 128 behind it.
    EXPECT_FALSE(c.isSeqOutofStatus(kLast - 128));
    EXPECT_TRUE(c.isSeqOutofStatus(kLast - 130));
    EXPECT_EQ(c.getMaxPushSeq(), kLast);
    EXPECT_EQ(c.getMinSeq(), 1000u);
}

}  // namespace
