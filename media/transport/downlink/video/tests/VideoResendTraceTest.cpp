// The resend history of lost packets: first registration wins, the cap
// evicts the smallest, only 20 intervals are listed while every event is
// counted, the resend-count histogram and its report.
#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/type/StrStream.h"
#include "media/transport/downlink/video/VideoResendTrace.h"

namespace {

TEST(VideoResendTraceTest, EventsIntervalsAndText) {
    VideoResendTrace t;
    t.onAddResendInfo(100, 80, 1000);
    t.onAddResendInfo(100, 50, 1005);  // the first item stays
    bool first = false;
    EXPECT_EQ(t.onSendResend(100, 1080, first), 80u);
    EXPECT_TRUE(first);
    t.onResendLimit(100, 1100);
    EXPECT_EQ(t.onSendResend(100, 1130, first), 30u);
    EXPECT_FALSE(first);
    t.onServerRecvSeq(100, 1040);
    t.addTooEarlyResendLimit(100, 7);
    EXPECT_EQ(t.onSendResend(102, 1130, first), VideoResendTrace::kAbsent);
    EXPECT_EQ(t.getResendPendingInterval(100, 1200), 200u);

    ResendTraceItem item;
    item.addStamp = 1000;
    item.firstRto = 80;
    StrStream s;
    item.toStr(s, 1010);
    EXPECT_EQ(
        std::string(s.str()),
        " resend trace, add but no resend, recvStatusPending 0 tooEarlyResendLimit 0 firstRto 80 totalPending 10");

    for (uint32_t i = 0; i < 33; ++i) t.onSendResend(100, 1200 + i, first);
    EXPECT_EQ(t.getResendTimes(100), 36u);
    EXPECT_EQ(t.regetResendPendingInterval(100, 1300), 300u);
    EXPECT_EQ(t.resendTimesCount(29), 1u);  // 36 events count in the last bin
    EXPECT_EQ(t.getResendTimes(100), 0u);
}

// A packet lost again after its trace ended is traced anew from its new
// loss, whichever way the first trace ended.
TEST(VideoResendTraceTest, ALossTracedAgainStartsAfresh) {
    VideoResendTrace t;
    bool first = false;
    for (uint32_t s : {100u, 102u, 104u}) {
        t.onAddResendInfo(s, 80, 1000);
        t.onSendResend(s, 1080, first);
    }
    EXPECT_EQ(t.regetResendPendingInterval(100, 1100), 100u);
    t.deleteResendTrace(102);
    ASSERT_EQ(t.size(), 1u);
    for (uint32_t s : {100u, 102u}) t.onAddResendInfo(s, 50, 2000);
    for (uint32_t s : {100u, 102u}) {
        ResendTraceItem copy;
        ASSERT_TRUE(t.copyItem(s, copy));
        EXPECT_EQ(copy.firstRto, 50u) << s;
        EXPECT_EQ(copy.addStamp, 2000u) << s;
        EXPECT_EQ(copy.times, 0u) << s;
    }
    EXPECT_EQ(t.getResendTimes(104), 1u);
    EXPECT_EQ(t.getResendPendingInterval(102, 2030), 30u);
    EXPECT_EQ(t.size(), 3u);
}

TEST(VideoResendTraceTest, ListedIntervalsStopAtTwentyAndTheCapEvictsTheSmallest) {
    VideoResendTrace t;
    t.onAddResendInfo(10, 40, 0);
    bool first = false;
    for (uint32_t i = 1; i <= 22; ++i) {
        if (i == 2)
            t.onResendLimit(10, 10 * i);
        else
            t.onSendResend(10, 10 * i, first);
    }
    ResendTraceItem copy;
    ASSERT_TRUE(t.copyItem(10, copy));
    EXPECT_EQ(copy.intervals[19], 10u);
    EXPECT_EQ(copy.lastStamp, 220u);
    // The text lists 20 intervals, the count says 22.
    StrStream text;
    copy.toStr(text, 300);
    EXPECT_EQ(std::string(text.str()),
              " resend trace, resend rtos 10 10L 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 times 22 "
              "limitTimes 1 sum 220 recvStatusPending 0 tooEarlyResendLimit 0 firstRto 40 totalPending 300");
    EXPECT_EQ(t.getResendTimes(10), 22u);

    for (uint32_t s = 12; s < 12 + 2 * VideoResendTrace::kMaxItems; s += 2) t.onAddResendInfo(s, 40, 0);
    EXPECT_EQ(t.size(), VideoResendTrace::kMaxItems);
    EXPECT_EQ(t.getResendTimes(10), 0u);  // evicted
    t.deleteResendTrace(14);
    EXPECT_EQ(t.getResendPendingInterval(14, 0), VideoResendTrace::kAbsent);
    EXPECT_NE(t.getResendPendingInterval(16, 0), VideoResendTrace::kAbsent);

    t.addResendTimes(2);
    t.addExceedResendAliveNum();
    StrStream r1, r2;
    t.toStr(r1);
    t.toStr(r2);
    EXPECT_EQ(std::string(r1.str()).rfind("exceedResendAlive 1 resendTimes 0:0 1:0 2:1", 0), 0u);
    EXPECT_EQ(std::string(r2.str()).rfind("exceedResendAlive 0 resendTimes 0:0 1:0 2:0", 0), 0u);
}

}  // namespace
