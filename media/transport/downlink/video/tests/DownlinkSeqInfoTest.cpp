// Matching of resend answers and fast-access pulls to the requests that
// asked for them: only exact (sequence, stamp) pairs give a round trip.
#include <gtest/gtest.h>

#include "media/transport/downlink/video/DownlinkSeqInfo.h"

namespace {

constexpr uint32_t kNo = DownlinkSeqInfo::kNoMatch;

TEST(DownlinkSeqInfoTest, OnlyARecordedPairAnswersAndEachRequestAnswersOnce) {
    DownlinkSeqInfo info;
    info.markSendResendReqStamp(100, 5000);
    info.markSendResendReqStamp(100, 5000);
    info.markSendResendReqStamp(100, 5040);
    EXPECT_EQ(info.checkPacketStamp(100, 4990, 5100), kNo);  // right seq, another stamp
    EXPECT_EQ(info.checkPacketStamp(102, 5000, 5100), kNo);  // right stamp, another seq
    EXPECT_EQ(info.checkPacketStamp(100, 5000, 5100), 100u);
    EXPECT_EQ(info.checkPacketStamp(100, 5000, 5130), 130u);
    EXPECT_EQ(info.checkPacketStamp(100, 5000, 5140), kNo);
    EXPECT_EQ(info.checkPacketStamp(100, 5040, 5100), 60u);
    EXPECT_EQ(info.requestKeys(), 0u);
}

TEST(DownlinkSeqInfoTest, FullMapsDropTheOldestAndTimeoutCleanUpStopsAtTheSeq) {
    DownlinkSeqInfo info;
    for (uint32_t i = 0; i <= DownlinkSeqInfo::kMaxEntries; ++i) info.markSendResendReqStamp(10 + 2 * i, 7);
    EXPECT_EQ(info.requestKeys(), DownlinkSeqInfo::kMaxEntries);
    EXPECT_EQ(info.checkPacketStamp(10, 7, 9), kNo);  // the smallest went
    EXPECT_EQ(info.checkPacketStamp(12, 7, 9), 2u);

    info.reset();
    info.markSendResendReqStamp(50, 1);
    info.markSendResendReqStamp(50, 9);
    info.markSendResendReqStamp(52, 3);
    info.deleteTimeoutInfo(50);
    EXPECT_EQ(info.checkPacketStamp(50, 1, 10), kNo);
    EXPECT_EQ(info.checkPacketStamp(50, 9, 10), kNo);
    EXPECT_EQ(info.checkPacketStamp(52, 3, 10), 7u);
}

TEST(DownlinkSeqInfoTest, FastAccessPullsMatchBySeqAndKeepTheFirstStamp) {
    DownlinkSeqInfo info;
    info.markFastAccessStamp(40, 100);
    info.markFastAccessStamp(40, 150);  // a second mark is ignored
    info.markSendResendReqStamp(40, 100);
    EXPECT_EQ(info.checkFastAccessStamp(40, 180), 80u);
    EXPECT_EQ(info.checkFastAccessStamp(40, 190), kNo);
    for (uint32_t i = 0; i <= DownlinkSeqInfo::kMaxEntries; ++i) info.markFastAccessStamp(2 * i, 1);
    EXPECT_EQ(info.fastAccessEntries(), DownlinkSeqInfo::kMaxEntries);
    EXPECT_EQ(info.checkFastAccessStamp(0, 2), kNo);
    info.clearFastAccessInfo();
    EXPECT_EQ(info.fastAccessEntries(), 0u);
    EXPECT_EQ(info.requestKeys(), 1u);  // the request stamps are not touched
}

}  // namespace
