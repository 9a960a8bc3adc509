// When lost packets are asked for again: deadlines, the decoded floor,
// packets the proxy does not hold yet, too-early requests, double resends,
// round-trip updates, decode-require shortening and the 2200 cap.
#include <gtest/gtest.h>

#include "media/transport/downlink/video/ResendReqHelper.h"
#include "media/transport/downlink/video/tests/VideoDownlinkTestOwner.h"

using vdltest::TestOwner;

namespace {

constexpr uint32_t kHolds = 0x20;

class ResendReqHelperTest : public ::testing::Test {
protected:
    void SetUp() override { owner.resender = &resender; }
    // Every added loss is held by the proxy unless a test says otherwise.
    void lose(uint32_t seq, uint32_t rto, uint32_t now, bool fast = false) {
        owner.status[seq] |= kHolds;
        helper.addResendReqInfo(seq, rto, 0, now, fast, now);
    }

    TestOwner owner;
    DownlinkResender resender{&owner};
    ResendReqHelper helper{&owner, 1, 4242};
};

TEST_F(ResendReqHelperTest, HandedOverAtTheDeadlineAndWaitsAFreshRtoAfter) {
    lose(100, 80, 1000);
    helper.checkDownlinkResend(1079);
    EXPECT_EQ(resender.queueSize(), 0u);
    helper.checkDownlinkResend(1080);
    EXPECT_EQ(resender.queueSize(), 1u);
    const ResendItem* item = helper.find(100);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->resendCount, 1);
    EXPECT_EQ(item->deadline(), 1080u + owner.rto);
}

TEST_F(ResendReqHelperTest, DecodedPacketsAreDroppedBeforeTheirDeadline) {
    lose(100, 80, 1000);
    lose(104, 80, 1000);
    owner.floor = 102;
    helper.checkDownlinkResend(1001);
    EXPECT_EQ(owner.exceeded, std::vector<uint32_t>{100});
    EXPECT_EQ(helper.size(), 1u);
    EXPECT_EQ(resender.queueSize(), 0u);
}

TEST_F(ResendReqHelperTest, UnreportedPacketsAreParkedThenQueuedOnTheProxysReport) {
    helper.addResendReqInfo(60, 80, 0, 1000, false, 1000);  // the proxy has not reported it
    helper.checkDownlinkResend(1080);
    EXPECT_EQ(resender.queueSize(), 0u);
    EXPECT_EQ(resender.pendingSize(), 1u);
    uint32_t count = resender.onServerRecvSeq(60, 1100);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(helper.updateNextRto(60, 90, count, 1100));
    const ResendItem* item = helper.find(60);
    EXPECT_EQ(item->resendCount, 1);
    EXPECT_EQ(item->deadline(), 1190u);
    EXPECT_EQ(resender.queueSize(), 1u);
    EXPECT_FALSE(helper.updateNextRto(62, 90, 1, 1100));
}

TEST_F(ResendReqHelperTest, TooEarlyOnlyWhenLimitedAndPlayedMuchLater) {
    struct Case {
        bool limited;
        uint32_t playDelay;  // 0xFFFFFFFF: no estimate
        bool queued;
    };
    // rto 80 x factor 6 + 600 = 1080 ms.
    const Case cases[] = {{false, 5000, true}, {true, 5000, false}, {true, 1080, true}, {true, 0xFFFFFFFFu, true}};
    uint32_t seq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(seq);
        owner.setConfig(c.limited ? ConfigKeyMap{{65, 1u << 22}} : ConfigKeyMap{});
        if (c.playDelay != 0xFFFFFFFFu) owner.playDelay[seq] = c.playDelay;
        resender.reset();
        lose(seq, 10, 1000);
        helper.checkDownlinkResend(1010);
        EXPECT_EQ(resender.queueSize(), c.queued ? 1u : 0u);
        helper.removeResendReqInfo(seq);
        seq += 2;
    }
    EXPECT_EQ(owner.tooEarly, std::vector<uint32_t>{12});
}

TEST_F(ResendReqHelperTest, DoubleResendAfterHalfTheAliveTimeOnceResentTwice) {
    lose(100, 80, 1000);
    helper.checkDownlinkResend(1080);  // first
    resender.reset();
    helper.checkDownlinkResend(1160);  // second
    resender.reset();
    // Two sent, half the alive time (200 of 400) gone: queued twice from now on.
    helper.checkDownlinkResend(1240);
    EXPECT_EQ(resender.queueSize(), 2u);
    EXPECT_EQ(helper.find(100)->resendCount, 4);
    EXPECT_TRUE(helper.find(100)->doubleSent);

    owner.bandwidthShort = true;
    EXPECT_FALSE(helper.canSendResendTwice(0, 1000, 5, 1300));
}

TEST_F(ResendReqHelperTest, RoundTripSamplesPullInResentDeadlinesOnce) {
    owner.rto = 250;  // below the configured next-RTO limit
    lose(100, 80, 1000);
    helper.checkDownlinkResend(1080);  // resent, next deadline 1330
    ASSERT_EQ(helper.find(100)->deadline(), 1330u);
    owner.dev = 20;
    helper.onRecvResendReq(1050, 1100);              // sample of a request sent before this wait began
    EXPECT_EQ(helper.find(100)->deadline(), 1330u);  // rtoBase after the sample's request: rto = nextRto
    helper.onRecvResendReq(1200, 1300);              // the wait began before this request
    EXPECT_EQ(helper.find(100)->deadline(), 1320u);
    EXPECT_TRUE(helper.find(100)->rtoAdjusted);
    helper.onRecvResendReq(1250, 1301);
    EXPECT_EQ(helper.find(100)->deadline(), 1320u);
    EXPECT_FALSE(helper.find(100)->rtoAdjusted);
    helper.onRecvResendReq(1240, 1302);  // older: nothing
    EXPECT_EQ(helper.find(100)->deadline(), 1320u);
}

TEST_F(ResendReqHelperTest, DecodeRequireShortensFirstWaitsInSixMillisecondSteps) {
    for (uint32_t s : {102u, 104u, 106u, 108u}) lose(s, 500, 1000);
    owner.status[104] |= 0x01;  // already received: skipped without using a step
    EXPECT_EQ(helper.updateFirstRtoByDecodeRequire(100, 110, 105, 1000), 3u);
    EXPECT_EQ(helper.find(102)->deadline(), 1010u);
    EXPECT_EQ(helper.find(104)->deadline(), 1500u);
    EXPECT_EQ(helper.find(106)->deadline(), 1016u);
    EXPECT_EQ(helper.find(108)->deadline(), 1022u);
    EXPECT_EQ(helper.updateFirstRtoByDecodeRequire(100, 102, 101, 1000), 0u);
}

TEST_F(ResendReqHelperTest, FactorCapAndFastAccess) {
    helper.updateResendTimes(3);
    EXPECT_EQ(helper.resendTimesFactor(), 6u);
    helper.updateResendTimes(7);
    EXPECT_EQ(helper.resendTimesFactor(), 9u);

    for (uint32_t i = 0; i <= ResendReqHelper::kMaxItems; ++i) lose(1000 + 2 * i, 100 + i, 0);
    EXPECT_EQ(helper.size(), ResendReqHelper::kMaxItems);
    EXPECT_EQ(owner.exceeded, std::vector<uint32_t>{1000});

    helper.reset();
    owner.setConfig({{90, 1u << 13}});
    lose(7, 10, 0, true);
    helper.checkDownlinkResend(10);
    EXPECT_EQ(owner.fastQueued, std::vector<uint32_t>{7});
    EXPECT_EQ(resender.queueSize(), 0u);
}

// The set orders by deadline then sequence number, both in serial order:
// losses either side of the sequence wrap near the tick wrap come out at
// their deadline, and so does a loss with a wait of more than a quarter of
// the tick range, which keeps the wait it was given.
TEST_F(ResendReqHelperTest, LossesAcrossBothWrapsComeOutAtTheirDeadlineAndLongWaitsAreKept) {
    const uint32_t now = 0xFFFFFFF0u;
    const uint32_t longWait = (1u << 30) + 100;
    for (uint32_t seq : {0xFFFFFFFCu, 0xFFFFFFFEu, 0u, 2u}) lose(seq, 40, now);
    lose(4, longWait, now);
    lose(2, 40, now);  // the same loss again: still one record
    EXPECT_EQ(helper.size(), 5u);

    helper.checkDownlinkResend(now + 39);
    EXPECT_EQ(resender.queueSize(), 0u);
    helper.checkDownlinkResend(now + 40);  // past the tick wrap
    EXPECT_EQ(resender.queueSize(), 4u);
    ASSERT_NE(helper.find(4), nullptr);
    EXPECT_EQ(helper.find(4)->resendCount, 0);
    EXPECT_EQ(helper.find(4)->deadline(), now + longWait);
    for (uint32_t seq : {0xFFFFFFFCu, 0xFFFFFFFEu, 0u, 2u}) {
        ASSERT_NE(helper.find(seq), nullptr) << seq;
        EXPECT_EQ(helper.find(seq)->resendCount, 1) << seq;
        helper.removeResendReqInfo(seq);
    }
    EXPECT_EQ(helper.size(), 1u);
    helper.checkDownlinkResend(now + longWait - 1);
    EXPECT_EQ(resender.queueSize(), 4u);
    helper.checkDownlinkResend(now + longWait);  // queued (twice, so long after its loss)
    EXPECT_GT(resender.queueSize(), 4u);
    EXPECT_GE(helper.find(4)->resendCount, 1);
}

// A received packet takes every record of its number away, whatever their
// deadlines, and none of another number, also one 8192 or 16384 apart; the
// records that are left are found after the set is re-timed, trimmed at its
// cap and emptied.
TEST_F(ResendReqHelperTest, ARemovalTakesEveryRecordOfItsNumberAndNoOther) {
    lose(100, 80, 1000);
    lose(100, 300, 1000);  // a second record of 100, due later
    lose(100 + 8192, 80, 1000);
    lose(100 + 16384, 90, 1000);
    lose(102, 80, 1000);
    ASSERT_EQ(helper.size(), 5u);
    helper.removeResendReqInfo(100);
    EXPECT_EQ(helper.size(), 3u);
    EXPECT_EQ(helper.find(100), nullptr);
    for (uint32_t seq : {100u + 8192, 100u + 16384, 102u}) EXPECT_NE(helper.find(seq), nullptr) << seq;
    helper.removeResendReqInfo(100);  // nothing left of it
    EXPECT_EQ(helper.size(), 3u);

    helper.onRecvResendReq(900, 1001);  // every record re-timed
    for (uint32_t seq : {100u + 8192, 100u + 16384, 102u}) EXPECT_NE(helper.find(seq), nullptr) << seq;
    // Past the cap the earliest due go; a number dropped so is not found, a
    // number added again is.
    for (uint32_t i = 0; i < ResendReqHelper::kMaxItems; ++i) lose(200000 + 2 * i, 5000, 1002);
    EXPECT_EQ(helper.size(), ResendReqHelper::kMaxItems);
    EXPECT_EQ(helper.find(102), nullptr);
    EXPECT_NE(helper.find(200000), nullptr);
    lose(102, 6000, 1003);
    EXPECT_NE(helper.find(102), nullptr);
    helper.removeResendReqInfo(102);
    EXPECT_EQ(helper.find(102), nullptr);
    helper.reset();
    EXPECT_EQ(helper.size(), 0u);
    lose(200000, 80, 1004);
    ASSERT_NE(helper.find(200000), nullptr);
    helper.removeResendReqInfo(200000);
    EXPECT_EQ(helper.size(), 0u);
}

// The order losses are handed over in, pass after pass, as the re-timed
// ones take their new deadline: losses due together come out in rising
// numbers after their first pass; one due with others it does not follow in
// number, a wait that takes them past one not due, and a shorter one that
// keeps them before it all leave the order as a fresh sort would.
TEST_F(ResendReqHelperTest, LossesComeOutInDeadlineThenNumberOrderPassAfterPass) {
    owner.setConfig({{90, 1u << 13}});  // fast-access losses go to the merged queue, in order
    for (uint32_t seq : {10u, 12u, 14u}) lose(seq, 20, 0, true);
    for (uint32_t seq : {11u, 13u}) lose(seq, 30, 0, true);
    lose(50, 150, 0, true);
    lose(5, 300, 0, true);
    struct Pass {
        uint32_t now;
        uint32_t rto;  // the round-trip time-out the pass re-times with
        std::vector<uint32_t> handed;
    };
    const Pass passes[] = {
        {30, 80, {10, 12, 14, 11, 13}},       // two waits: not in number order
        {110, 80, {10, 11, 12, 13, 14}},      // re-timed past 50's deadline
        {150, 80, {50}},                      // past the others'
        {190, 80, {10, 11, 12, 13, 14}},      //
        {230, 10, {50}},                      // a short wait: stays first
        {240, 10, {50}},                      //
        {270, 10, {50, 10, 11, 12, 13, 14}},  // 50 ahead of smaller numbers
        {280, 10, {10, 11, 12, 13, 14, 50}},  // before 5's deadline
        {300, 10, {10, 11, 12, 13, 14, 50, 5}},
        {310, 10, {5, 10, 11, 12, 13, 14, 50}},
    };
    for (const Pass& p : passes) {
        owner.rto = p.rto;
        owner.fastQueued.clear();
        helper.checkDownlinkResend(p.now);
        EXPECT_EQ(owner.fastQueued, p.handed) << "at " << p.now;
    }
    EXPECT_EQ(helper.size(), 7u);
    ASSERT_NE(helper.find(5), nullptr);
    EXPECT_EQ(helper.find(5)->deadline(), 320u);
}

// What a pass queues of a loss resent again and again while its requests
// are still queued, under each double-resend setting: the plain rule (twice
// once resent twice and half the save-alive time gone), the enhanced one
// (twice from half the time, or from a count), and the one-request limit (a
// packet still queued is not queued again, nor twice), with the uplink
// short of bandwidth too.
TEST_F(ResendReqHelperTest, EachPassQueuesAsTheDoubleResendSettingsSay) {
    struct Case {
        const char* name;
        ConfigKeyMap keys;
        bool bandwidthShort;
        std::vector<size_t> queued;   // the queue's length after each pass
        std::vector<uint8_t> counts;  // the loss's request count after each pass
    };
    const Case cases[] = {
        {"plain", {}, false, {1, 2, 4, 6}, {1, 2, 4, 6}},
        {"enhanced from 1", {{65, 1u << 20}, {89, 1}}, false, {1, 3, 5, 7}, {1, 3, 5, 7}},
        {"one request", {{65, 1u << 21}}, false, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"bandwidth short", {}, true, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        resender.reset();
        helper.reset();
        owner.setConfig(c.keys);
        owner.bandwidthShort = c.bandwidthShort;
        lose(100, 80, 1000);
        std::vector<size_t> queued;
        std::vector<uint8_t> counts;
        for (uint32_t now : {1080u, 1160u, 1240u, 1320u}) {
            helper.checkDownlinkResend(now);
            queued.push_back(resender.queueSize());
            counts.push_back(helper.find(100)->resendCount);
        }
        EXPECT_EQ(queued, c.queued) << c.name;
        EXPECT_EQ(counts, c.counts) << c.name;
    }
}

}  // namespace
