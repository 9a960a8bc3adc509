// The frame a missing packet most likely belonged to and the time left
// before that frame plays; the decode-require check's pacing, switch and
// range.
#include <gtest/gtest.h>

#include <vector>

#include "media/transport/downlink/video/PlayTimeEstimator.h"

namespace {

constexpr uint32_t kUnknown = PlayTimeEstimator::kUnknown;

TEST(PlayTimeEstimatorTest, EstimatedFrameOfAMissingPacket) {
    PlayTimeEstimator e(nullptr, nullptr);
    EXPECT_EQ(e.getEstimateFrameId(10), kUnknown);
    // Frame 5: 100, 102; frame 6: 106; frame 8: 120; frame 9: 130; frame 20: 150.
    for (auto [seq, frame] :
         std::vector<std::pair<uint32_t, uint32_t>>{{100, 5}, {102, 5}, {106, 6}, {120, 8}, {130, 9}, {150, 20}})
        e.recvVideo(seq, frame);
    e.recvVideo(100, 7);  // an existing entry is not changed
    struct Case {
        uint32_t seq, frame;
    };
    const Case cases[] = {
        {100, 5},         // known
        {98, 4},          // just before the first
        {96, kUnknown},   // further before the first
        {104, 5},         // between frames 5 and 6: next ones
        {108, 6},         // just after 106 (frame 6 and 8 apart by 2: also 6)
        {114, 6},         // one whole frame lies between: the earlier one
        {126, 8},         // between consecutive frames 8 and 9: the earlier
        {132, 9},         // just after 130
        {140, kUnknown},  // in a long gap, frames apart
        {148, 19},        // just before 150: 20 - 1
        {152, 20},        // just after the last
        {154, kUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(e.getEstimateFrameId(c.seq), c.frame) << c.seq;
    e.deleteTimeoutInfo(102);
    EXPECT_EQ(e.getEstimateFrameId(100), kUnknown);  // 106 is now the first, more than one packet away
    EXPECT_EQ(e.getEstimateFrameId(104), 5u);
}

TEST(PlayTimeEstimatorTest, EntriesTrimmedAndReusedStayExact) {
    PlayTimeEstimator e(nullptr, nullptr);
    for (uint32_t s = 2; s <= 400; s += 2) e.recvVideo(s, s / 10);
    e.deleteTimeoutInfo(300);  // their nodes are kept for the next packets
    EXPECT_EQ(e.getEstimateFrameId(296), kUnknown);
    EXPECT_EQ(e.getEstimateFrameId(302), 30u);
    for (uint32_t s = 402; s <= 600; s += 2) e.recvVideo(s, s / 10);
    e.recvVideo(500, 1);  // an existing entry is not changed, and no node is lost
    for (uint32_t s : {302u, 400u, 402u, 500u, 600u}) EXPECT_EQ(e.getEstimateFrameId(s), s / 10) << s;
    e.reset();
    EXPECT_EQ(e.getEstimateFrameId(600), kUnknown);
    e.recvVideo(700, 70);
    EXPECT_EQ(e.getEstimateFrameId(700), 70u);
    // Never more than the bound, whether nodes are new or reused.
    for (uint32_t s = 1000; s < 1000 + 2 * 3000; s += 2) e.recvVideo(s, s / 10);
    EXPECT_EQ(e.getEstimateFrameId(1000), kUnknown);
    EXPECT_EQ(e.getEstimateFrameId(1000 + 2 * 2999), (1000 + 2 * 2999) / 10);
}

TEST(PlayTimeEstimatorTest, PlayDelayFromCaptureStampAndDecodeDelay) {
    uint32_t delta = 300;
    PlayTimeEstimator e([](uint32_t frame) { return frame == 5 ? 1000u : kUnknown; }, [&] { return delta; });
    e.recvVideo(100, 5);
    e.recvVideo(200, 9);
    EXPECT_EQ(e.getEstimatePlayDelay(100, 1100), 200u);
    EXPECT_EQ(e.getEstimatePlayDelay(100, 1300), 0u);        // due now
    EXPECT_EQ(e.getEstimatePlayDelay(100, 1301), kUnknown);  // already passed
    EXPECT_EQ(e.getEstimatePlayDelay(200, 1100), kUnknown);  // no capture stamp
    delta = 0;
    EXPECT_EQ(e.getEstimatePlayDelay(100, 1100), kUnknown);
}

TEST(DecodeRequireResenderTest, PacedSwitchedAndRanged) {
    bool enabled = false;
    uint32_t required = 0, decoded = 0;
    std::vector<std::vector<uint32_t>> calls;
    DecodeRequireResender d({[&] { return enabled; }, [&](uint32_t) { return required; }, [&] { return decoded; },
                             [&](uint32_t from, uint32_t to, uint32_t last, uint32_t) {
                                 calls.push_back({from, to, last});
                                 return 1u;
                             }});
    required = 200;
    d.checkDecodeRequirePacket(1000);  // first call: only the stamp
    d.checkDecodeRequirePacket(1040);  // switched off
    EXPECT_TRUE(calls.empty());
    enabled = true;
    d.checkDecodeRequirePacket(1050);  // within 30 ms of the last check
    EXPECT_TRUE(calls.empty());
    d.checkDecodeRequirePacket(1070);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<uint32_t>{190, 200, 0}));  // nothing decoded: from seq - 10
    d.checkDecodeRequirePacket(1100);                           // same required packet: nothing new
    EXPECT_EQ(calls.size(), 1u);
    required = 260;
    decoded = 230;
    d.checkDecodeRequirePacket(1130);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::vector<uint32_t>{230, 260, 200}));  // from the later of decoded and last
    EXPECT_EQ(d.lastDecodeRequireSeq(), 260u);
}

}  // namespace
