// The flow-control send policy on a recording link: the per-cycle budget,
// packets that do not fit waiting in the up-flow queue and leaving it in
// order ahead of newer ones, padding only when nothing waits, and key frames
// paced at each cycle's limit like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/uplink/video/VideoDropFrameHelper.h"
#include "media/transport/uplink/video/VideoFlowCtrlSendPolicy.h"
#include "media/transport/uplink/video/VideoUpFlowQueue.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct FlowCtrlPolicyTest : public ::testing::Test {
    uplink_test::World world;
    Host host;
    VideoSender sender{&host};
    uint32_t now = 100000;
    void SetUp() override {
        host.info.getLiveStream().setStreamId(0x1122334455ull);
        host.bitRate = 800000;  // no monitor figure: 1.15 × 800000 / 8 = 115000 B/s
        world.videoKeys({{94, 1}});
        sender.createVideoSendPolicy();
        sender.reset();
    }
    VideoFlowCtrlSendPolicy* policy() { return dynamic_cast<VideoFlowCtrlSendPolicy*>(sender.getVideoSendPolicy()); }
    void push(uint32_t frameId, uint32_t firstSeq, uint32_t n, uint8_t frameType = 0, uint32_t bytes = 500) {
        VideoPacketList l = makeFrame(frameId, firstSeq, n, now, 0, bytes);
        for (VideoUpPacket* p : l) p->frameType = frameType;
        sender.pushVideoToSendQueue(l, now);
    }
    // Runs cycles 10 ms apart: the bytes sent in them and the sum of their limits.
    struct Spent {
        uint64_t bytes = 0, limits = 0;
    };
    Spent runCycles(int cycles) {
        Spent out;
        const size_t before = sentVideo(world.links).size();
        for (int i = 0; i < cycles; ++i, now += 10) {
            sender.onTaskRun(now);
            out.limits += policy()->lastLimit();
        }
        auto sent = sentVideo(world.links);
        for (size_t i = before; i < sent.size(); ++i) out.bytes += sent[i].data.size();
        return out;
    }
};

constexpr uint8_t kTypeI = 0, kTypeP = 1;
constexpr uint32_t kBandWidth = static_cast<uint32_t>(1.15 * 800000 / 8);  // 115000 B/s, 1150 B a cycle

TEST_F(FlowCtrlPolicyTest, AKeyFrameIsPacedAtEachCyclesLimitLikeAnyOtherFrame) {
    // After a second in which nothing waited, or as the stream starts, a
    // frame of 90 packets of 900 bytes (81 KB, about 70 cycles of budget)
    // leaves at no more than each cycle's limit, key frame or not: what a
    // cycle leaves unused is not saved for later ones.
    struct Case {
        int idleCycles;
        uint8_t type;
    };
    for (Case c : {Case{100, kTypeI}, Case{100, kTypeP}, Case{0, kTypeI}, Case{0, kTypeP}}) {
        sender.reset();
        world.links.clear();
        runCycles(c.idleCycles);
        push(1, 2, 90, c.type, 900);
        const Spent five = runCycles(5);
        EXPECT_LE(five.bytes, five.limits) << c.idleCycles << " " << int{c.type};
        EXPECT_GT(five.bytes, 0u) << c.idleCycles << " " << int{c.type};
        EXPECT_LE(five.limits, 5u * std::max(kBandWidth / 20, 932u + 2)) << "no cycle above 5 % of a second";
    }
}

TEST_F(FlowCtrlPolicyTest, TheLimitIsTenMillisecondsFirstAndNeverAboveFivePercent) {
    ASSERT_NE(policy(), nullptr) << "type 4 is configured";
    EXPECT_EQ(sender.getVideoUpFlowQueue(), policy()->upFlowQueue());
    struct Case {
        double lastStamp;
        uint32_t now;
        uint32_t expect;
    };
    // 932-byte payloads: half a payload of credit is 466.
    const uint32_t bw = static_cast<uint32_t>(1.15 * 800000 / 8);
    const uint32_t tenMs = static_cast<uint32_t>(10 / 1000.0 * bw) + 466;
    const uint32_t cap = static_cast<uint32_t>(0.05 * bw);
    for (Case c : {Case{0, 5000, tenMs}, Case{4990, 5000, tenMs}, Case{1000, 5000, cap}}) {
        policy()->setLastSendPacketStamp(c.lastStamp);
        EXPECT_EQ(policy()->getSendFlowLimit(c.now, 932), c.expect) << c.lastStamp;
    }
}

TEST_F(FlowCtrlPolicyTest, EachCycleSpendsAtMostItsBudgetAndTheBacklogLeavesInOrder) {
    push(1, 2, 40, kTypeP);  // 40 × 500 bytes, far more than one cycle
    size_t sentBefore = 0;
    for (int cycle = 0; cycle < 80; ++cycle, now += 10) {
        sender.onTaskRun(now);
        auto sent = sentVideo(world.links);
        uint64_t bytes = 0;
        for (size_t i = sentBefore; i < sent.size(); ++i) bytes += sent[i].data.size();
        EXPECT_LE(bytes, policy()->lastLimit()) << "cycle " << cycle;
        sentBefore = sent.size();
        if (cycle == 1) {
            EXPECT_GT(policy()->upFlowQueue()->getQueueSize(), 0u);
            push(2, 82, 2, kTypeP);  // a newer frame waits behind the queued packets
        }
    }
    // First sends in sequence order (resends of unacknowledged packets mix in).
    std::vector<uint32_t> firstSends;
    for (const auto& p : sentVideo(world.links))
        if (std::find(firstSends.begin(), firstSends.end(), p.seq) == firstSends.end()) firstSends.push_back(p.seq);
    ASSERT_EQ(firstSends.size(), 42u);
    for (size_t i = 0; i < firstSends.size(); ++i) EXPECT_EQ(firstSends[i], 2 + 2 * i) << i;
    EXPECT_EQ(policy()->upFlowQueue()->getQueueSize(), 0u);
    EXPECT_EQ(policy()->normalCount(), 42u);
}

TEST_F(FlowCtrlPolicyTest, PaddingWalksTheResendMapOnlyWhenNothingWaits) {
    world.videoKeys({{94, 1 | 4}});  // flow control with padding (bit 2)
    push(1, 2, 2);
    sender.onTaskRun(now);  // first cycle: 10 ms of budget, both packets fit
    auto sent = sentVideo(world.links);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].seq, 2u);
    EXPECT_EQ(sent[1].seq, 4u);
    // Padding from the oldest stored packet, then the newest one repeated.
    EXPECT_EQ(sent[2].seq, 2u);
    EXPECT_EQ(policy()->paddingCount(), sent.size() - 2);
    for (size_t i = 3; i < sent.size(); ++i) EXPECT_EQ(sent[i].seq, 4u);
    EXPECT_LE(policy()->paddingCount(), 20u);
    uint64_t bytes = 0;
    for (const auto& p : sent) bytes += p.data.size();
    EXPECT_LE(bytes, policy()->lastLimit());
    // With a backlog in the queue no padding goes out.
    push(2, 6, 40, kTypeP);  // far more than one cycle: a backlog waits
    size_t before = sentVideo(world.links).size();
    uint32_t paddingBefore = policy()->paddingCount();
    sender.onTaskRun(now + 10);
    EXPECT_GT(policy()->upFlowQueue()->getQueueSize(), 0u);
    EXPECT_EQ(policy()->paddingCount(), paddingBefore);
    EXPECT_GT(sentVideo(world.links).size(), before);
}

// A flow-control deletion that reaches over resends waiting in the up-flow
// queue takes them out of the queue with their packets: the queue never
// keeps a packet the resend map has let go. Here the newest P frame queued
// is older than a key frame whose packets wait to be resent (a fresh queue
// knows no key frame yet, as after a switch of policy), so dropping it
// reaches over the key frame.
TEST_F(FlowCtrlPolicyTest, ResendsADeletionReachesOverLeaveTheQueueWithTheirPackets) {
    uplink_pools::create<VideoUpPacket>(0, 3000);
    VideoUpFlowQueue* q = policy()->upFlowQueue();
    auto packet = [&](uint32_t seq, uint32_t frameId, uint8_t type, uint32_t firstSeq, uint32_t frameNum) {
        VideoUpPacket* p = makeFrame(frameId, seq, 1, now).front();
        p->frameType = type;
        p->frameFirstSeq = firstSeq;
        p->frameNum = static_cast<uint16_t>(frameNum);
        return p;
    };
    const uint32_t t = uplink::videoProxyConfig()->getUpFlowQueueDropPacketThreshold(false);
    const uint32_t threshold = std::max(100u, t * sender.getRawSendNum() / 1000);
    const uint32_t keyPackets = threshold - 1;
    sender.getVideoDropFrameHelper()->updateFrameInfo(5, true, 1000, 1000 + 2 * (keyPackets - 1));
    std::unique_lock<std::recursive_mutex> lock(sender.mutex());   // as every caller of the queue holds it
    q->addStreamData(packet(500, 3, kTypeP, 500, 1), false, now);  // never sent
    for (uint32_t i = 0; i < keyPackets; ++i) {
        VideoUpPacket* p = packet(1000 + 2 * i, 5, kTypeI, 1000, keyPackets);
        sender.addPacketToResendMap(p, now);  // sent, and waiting to be resent
        q->addStreamData(p, false, now);
    }
    // The last one reached the threshold: the P frame went, waiting for the
    // next key frame, and the deletion reached to the highest sequence.
    EXPECT_FALSE(q->hasStreamData(500));
    EXPECT_EQ(sender.resendMapSize(), 0u);
    EXPECT_EQ(q->getQueueSize(), 0u);
    // Whatever a faulty queue still held is the pool's already.
    while (q->getFirstStreamData(now, true) != nullptr) {}
    lock.unlock();
    sender.reset();
    uplink_pools::destroy<VideoUpPacket>();
}

// With the flow-control debug log on (key 10002 bit 2) each packet sent from
// a list or from the queue, queued, or sent as padding has its line; off,
// none is written.
TEST_F(FlowCtrlPolicyTest, TheDebugLogNamesEachPacketSentQueuedOrPadded) {
    const char* lines[] = {
        "[upFlowCtrl] [debug] sendStream seq 2 size ",
        "[upFlowCtrl] [debug] send padding packet, seq 2 size ",
        "[upFlowCtrl] [debug] addQueue seq ",
        "[upFlowCtrl] [debug] sendStream from flowQueue seq ",
    };
    for (bool debug : {true, false}) {
        {
            std::lock_guard<std::mutex> g(world.logs.mu);
            world.logs.lines.clear();
        }
        world.videoKeys({{94, 1 | 4}, {10002, debug ? 4u : 0u}});
        sender.reset();
        push(1, 2, 2);
        sender.onTaskRun(now);  // both fit, then padding
        push(2, 6, 40, kTypeP);
        for (int i = 0; i < 20; ++i) sender.onTaskRun(now += 10);
        for (const char* l : lines) EXPECT_EQ(world.logs.has(l), debug) << l;
    }
}

}  // namespace
