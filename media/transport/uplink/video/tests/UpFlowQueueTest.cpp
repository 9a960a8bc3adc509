// The up-flow queue of the flow-control policy: sequence order across the
// frame-type maps, the frame deletion order when the backlog reaches its
// threshold, range deletion, the key-frame index, the split into lists and
// the bit-rate gate.
#include <gtest/gtest.h>

#include <vector>

#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpFlowQueue.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct UpFlowQueueTest : public ::testing::Test {
    uplink_test::World world;
    Host host;
    VideoSender sender{&host};
    VideoUpFlowQueue queue{&sender};

    // One packet of a frame: type 0 I, 1 P, 2 B; tid is the temporal layer.
    VideoUpPacket* packet(uint32_t seq, uint32_t frameId, uint32_t type, uint32_t firstSeq, uint32_t frameNum,
                          uint32_t lastI = 0, uint8_t tid = 0) {
        VideoUpPacket* p = video_uplink::takePacket();
        p->seqNum = seq;
        p->frameId = frameId;
        p->frameType = static_cast<uint8_t>(type);
        p->frameFirstSeq = firstSeq;
        p->frameNum = static_cast<uint16_t>(frameNum);
        p->lastIFrameIndex = lastI;
        p->svcInfo = tid;
        p->frameStamp = 1000;
        return p;
    }
    void add(VideoUpPacket* p, bool chatting = false) { queue.addStreamData(p, chatting, 2000); }
};

TEST_F(UpFlowQueueTest, TakesTheLowestSequenceFirstAndTheIMapOnATie) {
    add(packet(10, 1, 0, 10, 1));
    add(packet(10, 2, 1, 10, 1));
    add(packet(4, 3, 1, 4, 1));
    add(packet(6, 4, 2, 6, 1));
    std::vector<std::pair<uint32_t, uint32_t>> order;
    while (VideoUpPacket* p = queue.getFirstStreamData(2010, true)) {
        order.emplace_back(p->seqNum, p->frameId);
        EXPECT_EQ(p->flowQueueEnterStamp, 2000u);
        video_uplink::givePacket(p);
    }
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 3}, {6, 4}, {10, 1}, {10, 2}}));
    EXPECT_EQ(queue.inCount(), 4u);
    EXPECT_EQ(queue.outCount(), 4u);
}

TEST_F(UpFlowQueueTest, OverloadDeletesEnhancementLayersThenBThenOldGroupPThenNewestPThenI) {
    queue.updateIFrameSeq(5);
    const uint32_t t = uplink::videoProxyConfig()->getUpFlowQueueDropPacketThreshold(false);
    const uint32_t threshold = std::max(100u, t * sender.getRawSendNum() / 1000);
    // Single-packet frames; the key frame (index 5) fills the queue to one
    // below the threshold.
    add(packet(500, 3, 1, 500, 1, 1));       // P of the group before key frame 5
    add(packet(2000, 6, 1, 2000, 1, 5));     // P of the current group
    add(packet(2100, 7, 2, 2100, 1, 5));     // B
    add(packet(2200, 8, 1, 2200, 1, 5, 2));  // P on layer 2
    add(packet(2300, 9, 1, 2300, 1, 5, 1));  // P on layer 1
    const uint32_t iCount = threshold - 1 - 5;
    for (uint32_t i = 0; i < iCount; ++i) add(packet(1000 + 2 * i, 5, 0, 1000, iCount + 20, 5));
    ASSERT_EQ(queue.getQueueSize(), threshold - 1);
    // Each further key-frame packet reaches the threshold and costs one frame.
    const std::vector<uint32_t> goneInOrder{2200, 2300, 2100, 500, 2000};
    for (size_t k = 0; k < goneInOrder.size(); ++k) {
        add(packet(1000 + 2 * (iCount + k), 5, 0, 1000, iCount + 20, 5));
        for (size_t j = 0; j < goneInOrder.size(); ++j)
            EXPECT_EQ(queue.hasStreamData(goneInOrder[j]), j > k) << "after add " << k << " seq " << goneInOrder[j];
    }
    EXPECT_EQ(queue.svcRecordCount(), 0u);
    // Only the key frame is left: the next overload drops all of it.
    add(packet(1000 + 2 * (iCount + 5), 5, 0, 1000, iCount + 20, 5));
    EXPECT_EQ(queue.getQueueSize(), 0u);
}

TEST_F(UpFlowQueueTest, RangeDeletionAndRemovalByNumber) {
    for (uint32_t s = 0; s < 10; s += 2) add(packet(s, s / 2 + 1, s == 0 ? 0 : 1, s, 1));
    EXPECT_EQ(queue.deleteRangeFrames(6, 2), 0u);
    EXPECT_EQ(queue.deleteRangeFrames(2, 6), 3u);
    queue.removeStreamData(8);
    EXPECT_EQ(queue.getQueueSize(), 1u);
    EXPECT_TRUE(queue.hasStreamData(0));
    EXPECT_EQ(queue.deleteCount(), 3u);
}

TEST_F(UpFlowQueueTest, KeyFrameDelayCheckWithNoBandwidthJudgesNothing) {
    // No bit rate and no send samples: the key frame's send time cannot be
    // worked out, so the check leaves the queue alone instead of dividing by 0.
    host.bitRate = 0;
    add(packet(100, 1, 1, 100, 1), true);
    add(packet(102, 2, 0, 102, 1), true);
    EXPECT_EQ(queue.getQueueSize(), 2u);
}

TEST_F(UpFlowQueueTest, KeyFrameIndexOnlyMovesForward) {
    struct Step {
        uint32_t index;
        uint32_t expect;
    };
    for (Step s : {Step{10, 10}, Step{5, 10}, Step{11, 11}, Step{0xFFFFFFF0u, 11}}) {
        queue.updateIFrameSeq(s.index);
        EXPECT_EQ(queue.latestIFrameIndex(), s.expect) << s.index;
    }
    queue.reset();
    queue.updateIFrameSeq(0xFFFFFFF0u);
    queue.updateIFrameSeq(5);
    EXPECT_EQ(queue.latestIFrameIndex(), 5u) << "a small index after a large one is newer across the wrap";
}

TEST_F(UpFlowQueueTest, EmptyingSplitsNewPacketsFromResends) {
    VideoUpPacket* resent = packet(4, 2, 1, 4, 1);
    resent->firstSendStamp = 900;
    add(packet(2, 1, 0, 2, 1));
    add(resent);
    add(packet(6, 3, 2, 6, 1));
    std::vector<VideoUpPacket*> upload, resend;
    queue.getUploadAndResendList(upload, resend);
    ASSERT_EQ(upload.size(), 2u);
    ASSERT_EQ(resend.size(), 1u);
    EXPECT_EQ(resend[0], resent);
    EXPECT_EQ(queue.getQueueSize(), 0u);
    for (VideoUpPacket* p : upload) video_uplink::givePacket(p);
    video_uplink::givePacket(resent);
}

TEST_F(UpFlowQueueTest, ALateKeyFrameInAVideoChatDropsEverythingQueuedBeforeIt) {
    // The sender is on frame 1 (sequences 2 to 6); frame 2 waits in the
    // queue and key frame 3 was packetised a second ago: it could not leave
    // within the configured maximum delay, so frame 2 goes.
    host.info.getLiveStream().setStreamId(7);
    sender.createVideoSendPolicy();
    sender.reset();
    VideoPacketList frame = makeFrame(1, 2, 3, 1000);
    sender.pushVideoToSendQueue(frame, 1000);
    sender.onTaskRun(1000);
    ASSERT_EQ(sender.getCurFrameLastPacketSeq(), 6u);
    for (uint32_t s = 8; s <= 20; s += 2) add(packet(s, 2, 1, 8, 7), true);
    add(packet(22, 3, 0, 22, 1), true);
    EXPECT_EQ(queue.getQueueSize(), 1u);
    EXPECT_TRUE(queue.hasStreamData(22));
    // Outside a video chat nothing is judged.
    for (uint32_t s = 24; s <= 28; s += 2) add(packet(s, 4, 1, 24, 3));
    add(packet(30, 5, 0, 30, 1));
    EXPECT_EQ(queue.getQueueSize(), 5u);
}

// The bit-rate gate holds an increase back while the queue was long within
// the last 5 s, however it drained since: the largest length of that time
// counts, also one a backlog left while no acknowledgement came.
TEST_F(UpFlowQueueTest, ALongQueueHoldsIncreasesBackForFiveSeconds) {
    const uint32_t t = uplink::videoProxyConfig()->getUpFlowQueueNoIncreaseThreshold(false);
    const uint32_t threshold = std::max(50u, t * sender.getRawSendNum() / 1000);
    uint32_t seq = 2;
    auto backlog = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, seq += 2)
            queue.addStreamData(packet(seq, seq, 1, seq, 1), false, uplink::localTickCount());
    };
    auto drain = [&](uint32_t left) {
        while (queue.getQueueSize() > left)
            video_uplink::givePacket(queue.getFirstStreamData(uplink::localTickCount(), true));
    };
    ASSERT_TRUE(queue.canIncreaseBitrate(false));
    backlog(threshold - 1);
    EXPECT_TRUE(queue.canIncreaseBitrate(false)) << "below the threshold";
    backlog(1);
    ASSERT_EQ(queue.getQueueSize(), threshold);
    EXPECT_FALSE(queue.canIncreaseBitrate(false));
    drain(threshold - 1);
    EXPECT_FALSE(queue.canIncreaseBitrate(false)) << "a congested queue's length holds for 5 s";
    drain(0);
    EXPECT_FALSE(queue.canIncreaseBitrate(false));
    backlog(1);
    drain(0);
    EXPECT_FALSE(queue.canIncreaseBitrate(false));
}

// A second packet under a sequence already queued is not queued; the layer
// records still take it in, from its own fields: the copy left out goes back
// to the pool only after that, so its frame index and sequence are not read
// from a packet the pool has emptied.
TEST_F(UpFlowQueueTest, ADuplicateSequenceOnALayerIsRecordedUnderItsOwnFrame) {
    uplink_pools::create<VideoUpPacket>(0, 100);
    add(packet(10, 2, 1, 10, 1, 0, 1));
    add(packet(10, 2, 1, 10, 1, 0, 1));
    EXPECT_TRUE(world.logs.has("bug FlowQueue::addStreamDataToPacketQueue packetSeq 10"));
    EXPECT_EQ(queue.getQueueSize(), 1u);
    EXPECT_EQ(queue.svcRecordCount(), 1u);
    queue.removeStreamData(10);
    EXPECT_EQ(queue.getQueueSize(), 0u);
    EXPECT_EQ(queue.svcRecordCount(), 0u);
    uplink_pools::destroy<VideoUpPacket>();
}

TEST_F(UpFlowQueueTest, LayerZeroOnlyModeDropsQueuedEnhancementFramesAndRefusesNewOnes) {
    add(packet(2, 1, 1, 2, 1, 0, 0));
    add(packet(4, 2, 1, 4, 2, 0, 1));
    add(packet(6, 2, 1, 4, 2, 0, 1));
    add(packet(8, 3, 1, 8, 1, 0, 2));
    queue.checkChangeToSendOnleyTZero();
    EXPECT_TRUE(queue.isOnlySendSvcTidZero());
    EXPECT_EQ(queue.getQueueSize(), 1u);
    EXPECT_EQ(queue.svcRecordCount(), 0u);
    add(packet(10, 4, 1, 10, 1, 0, 1));
    EXPECT_FALSE(queue.hasStreamData(10));
    add(packet(12, 5, 1, 12, 1, 0, 0));
    EXPECT_EQ(queue.getQueueSize(), 2u);
    queue.reset();
    EXPECT_FALSE(queue.isOnlySendSvcTidZero());
}

}  // namespace
