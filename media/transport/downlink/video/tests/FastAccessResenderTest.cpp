// Merged requests of the fast-access phase: ten packets a request by
// default, every queued packet at most once, refusals drop packets without
// a message, and the time gate of the periodic check.
#include <gtest/gtest.h>

#include "media/transport/downlink/video/FastAccessResender.h"
#include "media/transport/downlink/video/tests/VideoDownlinkTestOwner.h"

using vdltest::TestOwner;

namespace {

TEST(FastAccessResenderTest, TwentyFivePacketsGoOutAsTenTenAndFiveInOneCheck) {
    TestOwner owner;
    owner.setConfig({{94, 0}});  // a pushed configuration without the merge limit
    FastAccessResender fa(&owner);
    for (uint32_t i = 0; i < 25; ++i) EXPECT_TRUE(fa.pushToResendQueue(100 + 2 * i, 1));
    EXPECT_FALSE(fa.pushToResendQueue(100, 1));  // already queued
    fa.onCheckResend(1000);
    ASSERT_EQ(owner.sent.size(), 3u);
    EXPECT_EQ(owner.sent[0].seqs.size(), 10u);
    EXPECT_EQ(owner.sent[1].seqs.size(), 10u);
    EXPECT_EQ(owner.sent[2].seqs.size(), 5u);
    EXPECT_EQ(owner.sent[0].uri, mediaUri::PLiveMergeReSendStreamData);
    EXPECT_EQ(owner.sent[0].stampc, 1000u);
    EXPECT_EQ(owner.mergedCounted, 3u);
    EXPECT_EQ(owner.counted.size(), 25u);

    // A configured limit replaces the ten.
    owner.setConfig({{91, 4}});
    for (uint32_t i = 0; i < 6; ++i) fa.pushToResendQueue(300 + 2 * i, 1);
    fa.onCheckResend(1005);  // within 10 ms of the last check
    EXPECT_EQ(owner.sent.size(), 3u);
    fa.onCheckResend(1010);
    ASSERT_EQ(owner.sent.size(), 5u);
    EXPECT_EQ(owner.sent[3].seqs.size(), 4u);
}

TEST(FastAccessResenderTest, RefusedPacketsLeaveTheQueueWithoutAMessage) {
    TestOwner owner;
    FastAccessResender fa(&owner);
    owner.refused = {10, 12};
    fa.pushToResendQueue(10, 1);
    fa.pushToResendQueue(12, 1);
    fa.sendMergeResendRequest(1000);
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_EQ(fa.queueSize(), 0u);
    EXPECT_EQ(owner.limited, (std::vector<uint32_t>{10, 12}));

    owner.udpTimeout = true;
    EXPECT_FALSE(fa.pushToResendQueue(14, 1));
}

}  // namespace
