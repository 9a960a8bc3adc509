// The video sender with its fixed-time policy, resend map, acknowledgement
// bitmaps, active resends and flow-control deletion, on a recording link.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/ActiveResendHelper.h"
#include "media/transport/uplink/video/VideoDropFrameHelper.h"
#include "media/transport/uplink/video/VideoFixedTimeSendPolicy.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/VideoUploadSmoother.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct SenderTest : public ::testing::Test {
    uplink_test::World world;
    Host host;
    VideoSender sender{&host};
    uint32_t now = 100000;

    SenderTest() {
        host.info.getLiveStream().setStreamId(0x1122334455ull);
        world.videoKeys({{94, 0}});  // fixed-time policy, plain resend limits, single speed
        sender.createVideoSendPolicy();
        sender.reset();
        sender.onCodeRateChanged(false);
    }
    void push(uint32_t frameId, uint32_t firstSeq, uint32_t n, uint32_t spacing = 0) {
        VideoPacketList l = makeFrame(frameId, firstSeq, n, now, spacing);
        sender.pushVideoToSendQueue(l, now);
    }
    // Stores n packets of sequences 1000, 1002, ... in a sender's resend map.
    static void storeResendPackets(VideoSender& s, uint32_t n, uint32_t now) {
        std::lock_guard<std::recursive_mutex> g(s.mutex());
        for (uint32_t i = 0; i < n; ++i) {
            VideoUpPacket* p = video_uplink::takePacket();
            p->seqNum = 1000 + 2 * i;
            s.addPacketToResendMap(p, now);
        }
    }
    VideoFixedTimeSendPolicy* policy() { return static_cast<VideoFixedTimeSendPolicy*>(sender.getVideoSendPolicy()); }
    // Sends a 40-packet frame, asks for every second packet again and counts
    // the resends each of six 10 ms policy steps lets out.
    std::vector<size_t> pacedResendsPerStep() {
        push(1, 2, 40);
        sender.onTaskRun(now);
        world.links.clear();
        {
            std::lock_guard<std::recursive_mutex> g(sender.mutex());
            for (uint32_t s = 2; s < 82; s += 2) sender.doActiveUplinkResend(s, 1, now);
        }
        std::vector<size_t> perStep;
        for (uint32_t step = 1; step <= 6; ++step) {
            size_t before = sentVideo(world.links).size();
            policy()->doSendResendAndFecPacket(now + 10 * step);
            perStep.push_back(sentVideo(world.links).size() - before);
        }
        return perStep;
    }
};

TEST_F(SenderTest, PlannedStampsHoldTheQueueAndEverySentPacketIsStored) {
    push(1, 2, 3, 20);  // planned now, now+20, now+40
    push(2, 8, 1);      // due at once, but behind the frame above
    sender.onTaskRun(now);
    ASSERT_EQ(sentVideo(world.links).size(), 1u);
    sender.onTaskRun(now + 19);
    EXPECT_EQ(sentVideo(world.links).size(), 1u);
    sender.onTaskRun(now + 40);
    auto sent = sentVideo(world.links);
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].seq, 2 + 2 * i);
        EXPECT_EQ(sent[i].streamId, 0x1122334455ull);
        EXPECT_EQ(sent[i].data.size(), 500u);
    }
    EXPECT_EQ(sent[3].stampc, now + 40);  // the send time replaces the packetising time
    EXPECT_EQ(sender.resendMapSize(), 4u);
    EXPECT_EQ(sender.getLastSendNormalPacketSeq(), 8u);
    EXPECT_EQ(sender.getCurFrameLastPacketSeq(), 8u);
}

TEST_F(SenderTest, AckBitmapsReachBackOverBothFieldsAndPkgStepZeroDropsOnce) {
    push(1, 2, 80);
    sender.onTaskRun(now);
    ASSERT_EQ(sender.resendMapSize(), 80u);
    // seq 160 with step 1: bit k of recvStats is 160 - 2(k+1), bit j of the
    // extension 160 - 2(9+j).
    sender.onLiveRecvVideoAck(160, 0x81, (1ull << 0) | (1ull << 63), 1, now + 50);
    EXPECT_FALSE(sender.isUnackPacket(160));
    EXPECT_FALSE(sender.isUnackPacket(158));  // k = 0
    EXPECT_FALSE(sender.isUnackPacket(144));  // k = 7
    EXPECT_FALSE(sender.isUnackPacket(142));  // extension bit 0 follows recvStats bit 7 directly
    EXPECT_TRUE(sender.isUnackPacket(140));
    EXPECT_EQ(sender.resendMapSize(), 80u - 5u);
    EXPECT_FALSE(sender.isUnackPacket(160 - 2 * 72));  // j = 63 -> 16
    EXPECT_TRUE(sender.isUnackPacket(18));
    // pkgStep 0 names the acked sequence for every set bit.
    sender.onLiveRecvVideoAck(100, 0xFF, ~0ull, 0, now + 60);
    EXPECT_FALSE(sender.isUnackPacket(100));
    EXPECT_EQ(sender.resendMapSize(), 80u - 6u);  // 100 once
}

TEST_F(SenderTest, RefusedAfterAckAndQueuedResendsLeaveWithTheAck) {
    push(1, 2, 2);
    sender.onTaskRun(now);
    std::lock_guard<std::recursive_mutex> g(sender.mutex());
    EXPECT_TRUE(sender.doActiveUplinkResend(2, 1, now));
    EXPECT_TRUE(sender.doActiveUplinkResend(2, 2, now));
    EXPECT_EQ(policy()->resendListSize(), 2u);
    sender.onLiveRecvVideoAck(2, 0, 0, 1, now);
    EXPECT_EQ(policy()->resendListSize(), 0u);
    EXPECT_FALSE(sender.doActiveUplinkResend(2, 3, now));
}

TEST_F(SenderTest, TheResendMapEvictsItsSmallestSequenceAndAStoredSequencePointsToTheNewerPacket) {
    uplink_pools::create<VideoUpPacket>(0, 3000);
    {
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        storeResendPackets(sender, 2201, now);
        EXPECT_EQ(sender.resendMapSize(), 2200u);
        EXPECT_EQ(sender.getResendPacketBySeq(1000), nullptr);
        EXPECT_EQ(sender.evictionCount(), 1u);
        EXPECT_EQ(sender.getResendPacketByIndex(0)->seqNum, 1002u);
        EXPECT_EQ(sender.getResendPacketByIndex(99999)->seqNum, 1000u + 2 * 2200);
        // A smaller sequence than all stored is evicted at once and gets no
        // active resend entry.
        size_t scheduled = sender.getActiveResendHelper()->scheduleSize();
        VideoUpPacket* early = video_uplink::takePacket();
        early->seqNum = 10;
        sender.addPacketToResendMap(early, now);
        EXPECT_EQ(sender.getResendPacketBySeq(10), nullptr);
        EXPECT_EQ(sender.getActiveResendHelper()->scheduleSize(), scheduled);
        // Storing a second packet under a stored sequence makes the entry
        // point to it and touches nothing else: a resend queued for the
        // first stays queued.
        VideoUpPacket* first = sender.getResendPacketBySeq(2000);
        ASSERT_TRUE(sender.doActiveUplinkResend(2000, 1, now));
        const size_t queued = policy()->resendListSize();
        VideoUpPacket* again = video_uplink::takePacket();
        again->seqNum = 2000;
        sender.addPacketToResendMap(again, now);
        EXPECT_EQ(sender.getResendPacketBySeq(2000), again);
        EXPECT_EQ(sender.resendMapSize(), 2200u);
        EXPECT_EQ(policy()->resendListSize(), queued);
        policy()->removePacketFromResendList(2000);
        video_uplink::givePacket(first);
    }
    sender.reset();
    uplink_pools::destroy<VideoUpPacket>();
}

// The send and acknowledgement trace writes its line word for word while a
// logger takes the lines; the eviction count it reports starts again with
// every line due, also while the log is silent and nothing is written.
TEST_F(SenderTest, TheTraceLineStartsTheEvictionCountAgainWrittenOrNot) {
    uplink_pools::create<VideoUpPacket>(0, 3000);
    for (const bool loud : {true, false}) {
        VideoSender s{&host};
        s.createVideoSendPolicy();
        s.reset();
        storeResendPackets(s, 2201, now);
        ASSERT_EQ(s.evictionCount(), 1u);
        world.logs.lines.clear();
        if (!loud) Logger::m_instance.setLoggerCallback(nullptr);
        s.onLiveRecvVideoAck(1002, 0, 0, 1, now);  // the first acknowledgement: a line is due
        Logger::m_instance.setLoggerCallback(&world.logs);
        EXPECT_EQ(s.evictionCount(), 0u) << loud;
        EXPECT_EQ(world.logs.has("VideoSender delReQueCnt 1 (in->ack out->send) first in 1002 now 100000"), loud);
        s.reset();
    }
    uplink_pools::destroy<VideoUpPacket>();
}

TEST_F(SenderTest, PacketsNotQueuedForWantOfStreamInformationGoBackToThePool) {
    uplink_pools::create<VideoUpPacket>(0, 100);
    host.hasInfo = false;
    push(1, 2, 5);
    EXPECT_EQ(policy()->uploadListSize(), 0u);
    EXPECT_EQ(MemPacketPool<VideoUpPacket>::m_pInstance->freeCount(), 5u);
    uplink_pools::destroy<VideoUpPacket>();
}

TEST_F(SenderTest, TheUploadListDropsItsOldestBeyond2200AndLogsTheCount) {
    for (uint32_t f = 0; f < 23; ++f) push(f + 1, 2 + 200 * f, 100, 1000000);  // planned far ahead
    EXPECT_EQ(policy()->uploadListSize(), 2200u);
    EXPECT_EQ(policy()->dropCounter(), 100u);
    sender.onTimeout(6, now);
    EXPECT_TRUE(world.logs.has("upListSize 2200 reListSize 0 delQueCnt 100"));
    EXPECT_EQ(policy()->dropCounter(), 0u);
}

TEST_F(SenderTest, PacedResendsFollowTheCarriedBudget) {
    host.bitRate = 220 * 7456;  // raw send number 30 + 220 = 250 per second
    host.frameRate = 30;
    sender.onCodeRateChanged(false);
    double interval = 0, count = 0;
    policy()->getVideoUploadSmoother()->getVideoSendPara(interval, count);
    ASSERT_DOUBLE_EQ(interval, 10.0);
    ASSERT_DOUBLE_EQ(count, 2.5);
    EXPECT_EQ(pacedResendsPerStep(), (std::vector<size_t>{2, 3, 2, 3, 2, 3}));
    for (const auto& s : sentVideo(world.links)) EXPECT_TRUE(s.flags & video_flags::kResent);
}

TEST_F(SenderTest, PacedResendsGoOnAcrossTheTickWrap) {
    now = 0xFFFFFFFFu - 25;  // the 32-bit millisecond tick wraps between the second and third step
    host.bitRate = 220 * 7456;
    host.frameRate = 30;
    sender.onCodeRateChanged(false);
    EXPECT_EQ(pacedResendsPerStep(), (std::vector<size_t>{2, 3, 2, 3, 2, 3}));
}

TEST_F(SenderTest, FlowControlDeletionReachesToTheNextKeyFrame) {
    VideoDropFrameHelper* h = sender.getVideoDropFrameHelper();
    h->updateFrameInfo(10, true, 100, 110);
    h->updateFrameInfo(11, false, 112, 120);
    h->updateFrameInfo(12, true, 122, 130);
    EXPECT_EQ(sender.getEndPacketSeqOnFlowCtrl(11, 120, 1, false, 0), 120u);  // next key frame 122 - 2
    EXPECT_EQ(sender.getEndPacketSeqOnFlowCtrl(13, 140, 1, false, 0), 140u);  // none after: as given
    EXPECT_EQ(sender.getEndPacketSeqOnFlowCtrl(11, 112, 1, true, 0), 130u);   // to the highest prepared
    EXPECT_EQ(sender.getEndPacketSeqOnFlowCtrl(11, 112, 2, true, 0), 112u);   // B frames keep the range
    EXPECT_EQ(sender.getEndPacketSeqOnFlowCtrl(11, 112, 1, true, 1), 112u);
    EXPECT_EQ(h->getNextIFrameFirstPacketSeq(10), 100u);
    for (uint32_t i = 0; i < 101; ++i) h->updateFrameInfo(100 + i, true, 1000 + i, 1000 + i);
    EXPECT_EQ(h->getNextIFrameFirstPacketSeq(0), 1001u);  // the smallest index went

    push(1, 2, 4);
    sender.onTaskRun(now);
    push(2, 10, 4, 1000000);
    {
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        sender.doActiveUplinkResend(4, 1, now);
        sender.doActiveUplinkResend(8, 1, now);
    }
    sender.onDeleFrameByFlowCtrl(1, 2, 4, 14, 0, false, now, 1);
    EXPECT_TRUE(sender.isUnackPacket(2));
    EXPECT_FALSE(sender.isUnackPacket(4));
    EXPECT_FALSE(sender.isUnackPacket(8));
    EXPECT_EQ(policy()->uploadListSize(), 1u);  // 16 stays
    EXPECT_EQ(policy()->resendListSize(), 0u);
    EXPECT_TRUE(
        world.logs.has("onDeleFrameByFlowCtrl frameSeq 1 frameType 2 bWaitNexstI 0 curMaxISeq 0 "
                       "deltePackets[4 14]"));
}

// Frame 1 leaves, one acknowledgement comes, then none for `gap` ms; the
// next names packet 4, as a resend of it would, and the other packets of
// frame 1, received meanwhile but never acknowledged, stay open. Frame 2 is
// sent after that, half of it acknowledged. The loss figure counts every
// packet sent in its window, before a pause in the acknowledgements or
// after it, whether the pause was short or an outage of more than 1.5 s.
TEST_F(SenderTest, TheLossFigureCountsWhatWasSentBeforeAPauseInTheAcknowledgementsToo) {
    // Frame 1: 20 packets, 18 open; frame 2: 10 packets, 5 open.
    for (uint32_t gap : {1400u, 1600u}) {
        sender.reset();
        const uint32_t start = now;
        push(1, 2, 20);
        sender.onTaskRun(start);
        sender.onLiveRecvVideoAck(2, 0, 0, 1, start + 10);
        const uint32_t back = start + 10 + gap;
        sender.onLiveRecvVideoAck(4, 0, 0, 1, back);
        now = back + 10;
        push(2, 42, 10);
        sender.onTaskRun(now);
        for (uint32_t s = 42; s < 62; s += 4) sender.onLiveRecvVideoAck(s, 0, 0, 1, now + 20);
        // Both frames lie inside the judged window (RTO 150: from 300 to
        // 3300 ms old).
        VideoUpLossRateCalctor* calc = sender.getVideoUpLossRateCalctor();
        calc->calcUpLossRateWithRto(150, now + 1000);
        EXPECT_EQ(calc->getUpLossRate(), 23u * 10000 / 30) << gap;
        now = start + 10000;
    }
}

TEST_F(SenderTest, SwitchingThePolicyKeepsTheQueuedPacketsInOrder) {
    push(1, 2, 3);
    sender.onTaskRun(now);
    push(2, 8, 3, 1000000);
    {
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        sender.doActiveUplinkResend(4, 1, now);
        sender.doActiveUplinkResend(2, 1, now);
    }
    VideoSendPolicy* before = sender.getVideoSendPolicy();
    sender.onVideoSendPolicyChanged();
    EXPECT_NE(sender.getVideoSendPolicy(), before);
    VideoPacketList up, re;
    sender.getVideoSendPolicy()->getUploadAndResendList(up, re);
    std::vector<uint32_t> u, r;
    for (auto* p : up) u.push_back(p->seqNum);
    for (auto* p : re) r.push_back(p->seqNum);
    EXPECT_EQ(u, (std::vector<uint32_t>{8, 10, 12}));
    EXPECT_EQ(r, (std::vector<uint32_t>{4, 2}));
    EXPECT_TRUE(world.logs.has("sendPolcyType changed from 3 to 3 uploadSize 3 resendListSize 2"));
    EXPECT_EQ(sender.getVideoUpFlowQueue(), nullptr);  // only the flow-control policy has one
}

// ---- Active resends ----

TEST_F(SenderTest, BeforeAnyRttPacketsAreCheckedEvery150MsAndGivenUpAfterFiveChecksPastTheirAliveTime) {
    host.bitRate = 2000000;  // limits far away
    sender.onCodeRateChanged(false);
    push(1, 2, 1);
    sender.onTaskRun(now);
    world.links.clear();
    uint32_t t = now;
    std::vector<uint32_t> resendTimes;
    for (uint32_t step = 1; step <= 700; ++step) {  // 7 s in 10-ms runs
        t = now + step * 10;
        size_t before = sentVideo(world.links).size();
        sender.onTaskRun(t);
        if (sentVideo(world.links).size() > before) resendTimes.push_back(t - now);
    }
    ASSERT_GE(resendTimes.size(), 5u);
    EXPECT_EQ(resendTimes[0], 150u);
    EXPECT_EQ(resendTimes[1], 300u);
    EXPECT_EQ(resendTimes[2], 450u);
    // Max alive time 3000: the check after it that has counted five or more
    // resends gives the packet up; it is gone from the map and no more resends follow.
    EXPECT_FALSE(sender.isUnackPacket(2));
    EXPECT_LE(resendTimes.back(), 3150u);
    EXPECT_EQ(sender.getActiveResendHelper()->scheduleSize(), 0u);
}

// Send flow control is the configured switch: once it is on, each active
// resend ends its check, whichever policy happens to be running.
TEST_F(SenderTest, WithSendFlowControlOnAnActiveResendEndsItsCheck) {
    host.bitRate = 2000000;  // limits far away
    sender.onCodeRateChanged(false);
    push(1, 2, 1);
    sender.onTaskRun(now);
    world.videoKeys({{94, 1}});
    ASSERT_EQ(sender.getActiveResendHelper()->scheduleSize(), 1u);
    {
        std::lock_guard<std::recursive_mutex> g(sender.mutex());
        sender.getActiveResendHelper()->checkUplinkResend(now + 150);
    }
    EXPECT_TRUE(sender.isUnackPacket(2));  // still stored, resent once
    EXPECT_EQ(sender.getActiveResendHelper()->scheduleSize(), 0u);
}

TEST_F(SenderTest, TheOneSecondLimitSparesTheFirstTwoResendsOfAPacket) {
    ActiveResendHelper* h = sender.getActiveResendHelper();
    std::lock_guard<std::recursive_mutex> g(sender.mutex());
    h->resetResendInfo(40);  // 2 per second
    h->updateMonitorInfo(now);
    EXPECT_TRUE(h->canSendUplinkResend(0, 2));
    for (int i = 0; i < 2; ++i) {
        VideoUpPacket* p = video_uplink::takePacket();
        p->seqNum = 50 + 2 * i;
        sender.addPacketToResendMap(p, now);
        EXPECT_TRUE(h->sendUplinkResend(p->seqNum, 0, now));
    }
    EXPECT_TRUE(h->canSendUplinkResend(0, 50));
    EXPECT_TRUE(h->canSendUplinkResend(1, 50));
    EXPECT_FALSE(h->canSendUplinkResend(2, 50));
    EXPECT_TRUE(world.logs.has("reach uplink resend 1 sec limit 2 2"));
    h->resetResendInfo(2);  // total already 2 of 2
    EXPECT_FALSE(h->canSendUplinkResend(0, 50));
}

TEST_F(SenderTest, RtoVarianceTermsAndFactors) {
    ActiveResendHelper* h = sender.getActiveResendHelper();
    struct Case {
        uint32_t firstRtt;  // the first sample sets variation = rtt / 2
        uint32_t expectTerm;
    };
    for (Case c : {Case{20, 70}, Case{200, 400}, Case{500, 850}}) {
        ActiveResendHelper fresh(&sender);
        fresh.recvAck(now, c.firstRtt);
        EXPECT_EQ(fresh.calculateRttVariance(4.0), c.expectTerm) << c.firstRtt;
        EXPECT_EQ(fresh.getFirstUplinkRto(), c.firstRtt + c.expectTerm);
    }
    world.videoKeys({{66, 0x00070002u}});
    VideoProxyConfig* cfg = uplink::videoProxyConfig();
    EXPECT_DOUBLE_EQ(cfg->getFirstUplinkRtoPara(), 3.0);
    EXPECT_EQ(h->calculateUplinkRTO(4.0), 150u);  // no sample yet
}

TEST_F(SenderTest, ANewerAckPullsEarlierChecksInOnceAndAnOlderAckDoesNot) {
    ActiveResendHelper* h = sender.getActiveResendHelper();
    std::lock_guard<std::recursive_mutex> g(sender.mutex());
    h->recvAck(now - 500, 100);  // srtt 100, var 50: first RTO 100 + max(200, 110) = 300
    ASSERT_EQ(h->getFirstUplinkRto(), 300u);
    h->addActiveResendInfo(2, now, 0, now);
    EXPECT_EQ(h->firstDeadline(), now + 300);
    // A packet sent after the one at hand is acked 100 ms later: the check
    // moves to that ack plus the variation term.
    h->recvAck(now + 10, 90);
    uint32_t term = h->calculateRttVariance(4.0);
    EXPECT_EQ(h->firstDeadline(), now + 10 + 90 + term);
    uint32_t moved = h->firstDeadline();
    h->recvAck(now + 5, 90);  // older than the latest acked send: no re-timing
    EXPECT_EQ(h->firstDeadline(), moved);
}

// Queued resends leave by sequence (acknowledged, replaced, given up), by
// flow control's range and by their own send, in any order: what stays
// keeps its order, a packet queued twice leaves with both copies, and each
// send carries the packet at the front.
TEST_F(SenderTest, ResendListRemovalsInEveryOrderKeepTheRestInOrder) {
    push(1, 2, 6);  // 2, 4, ..., 12
    sender.onTaskRun(now);
    ASSERT_EQ(sender.resendMapSize(), 6u);
    const std::vector<uint32_t> queued = {6, 2, 8, 2, 12, 4, 6, 10};
    struct Step {
        char op;  // 'r' one sequence out, 'f' flow control's range out, 's' the front sent
        uint32_t first, last;
    };
    std::vector<Step> steps = {{'r', 2, 2}, {'r', 6, 6}, {'f', 8, 10}, {'s', 0, 0}, {'r', 7, 7}, {'r', 12, 12}};
    std::vector<size_t> order(steps.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::lock_guard<std::recursive_mutex> g(sender.mutex());
    size_t orders = 0;
    do {
        ASSERT_EQ(policy()->resendListSize(), 0u);
        world.links.clear();
        for (uint32_t s : queued) ASSERT_TRUE(sender.doActiveUplinkResend(s, 1, now));
        std::vector<uint32_t> expectList = queued, expectSent;
        for (size_t i : order) {
            const Step& st = steps[i];
            if (st.op == 's') {
                expectSent.push_back(expectList.front());
                expectList.erase(expectList.begin());
                ASSERT_TRUE(policy()->sendActiveResend(now));
            } else {
                std::erase_if(expectList, [&](uint32_t s) { return s >= st.first && s <= st.last; });
                if (st.op == 'r')
                    policy()->removePacketFromResendList(st.first);
                else
                    policy()->deletePacketsByFlowCtrl(st.first, st.last);
            }
            ASSERT_EQ(policy()->resendListSize(), expectList.size());
        }
        VideoPacketList up, re;
        policy()->getUploadAndResendList(up, re);
        std::vector<uint32_t> listed;
        for (VideoUpPacket* p : re) listed.push_back(p->seqNum);
        EXPECT_EQ(listed, expectList);
        expectSent.insert(expectSent.end(), expectList.begin(), expectList.end());
        while (policy()->sendActiveResend(now)) {}
        std::vector<uint32_t> sent;
        for (const auto& v : sentVideo(world.links)) sent.push_back(v.seq);
        ASSERT_EQ(sent, expectSent);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 720u);
    EXPECT_EQ(sender.resendMapSize(), 6u);  // taken out of the list, still stored
}

// One pass re-arms every check it resends: in the order the checks fell
// due, the first of two for one packet at one new deadline stays (with its
// count), the rest keep theirs, and the next pass finds them all.
TEST_F(SenderTest, ChecksReArmedInOnePassKeepTheFirstOfEachPacket) {
    host.bitRate = 2000000;  // limits far away
    sender.onCodeRateChanged(false);
    push(1, 2, 3);  // 2, 4, 6: first checks at now + 150
    sender.onTaskRun(now);
    ActiveResendHelper* h = sender.getActiveResendHelper();
    std::lock_guard<std::recursive_mutex> g(sender.mutex());
    h->resetResendInfo(1000);
    h->addActiveResendInfo(4, now, 0, now + 10);  // due at now + 160, count 0
    h->addActiveResendInfo(6, now, 1, now + 20);  // due at now + 170, count 1
    ASSERT_EQ(h->scheduleSize(), 5u);
    h->checkUplinkResend(now + 200);
    VideoPacketList up, re;
    policy()->getUploadAndResendList(up, re);
    std::vector<uint32_t> queued;
    for (VideoUpPacket* p : re) queued.push_back(p->seqNum);
    EXPECT_EQ(queued, (std::vector<uint32_t>{2, 4, 6, 4, 6}));
    EXPECT_EQ(h->scheduleSize(), 3u);
    EXPECT_EQ(h->firstDeadline(), now + 200 + h->getUplinkRto());
    while (policy()->sendActiveResend(now + 200)) {}
    h->checkUplinkResend(now + 200 + h->getUplinkRto());
    EXPECT_EQ(policy()->resendListSize(), 3u);
    EXPECT_EQ(sender.getResendPacketBySeq(6)->resendTimes, 1u);  // the copy counted from 0
    EXPECT_EQ(h->scheduleSize(), 3u);
}

}  // namespace
