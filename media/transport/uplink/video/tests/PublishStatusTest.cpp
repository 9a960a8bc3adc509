// The publish status statistics: packet lives in the slot table, the
// acknowledged flow, the too-late acknowledgement, and the status and
// unacknowledged-packet analyses with their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoPublishStatusStatics.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

// Heap allocations of this thread while counting is on.
namespace {
thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct StatusHost : public Host {
    VideoUploadStatics upload{this};
    bool expectFirst = false;
    uint8_t auth = 0;
    VideoUploadStatics* getUploadStatics() override { return &upload; }
    bool isExpectFirstIFrame() override { return expectFirst; }
    uint8_t getPublishAuthResult() override { return auth; }
};

struct StatusTest : public ::testing::Test {
    uplink_test::World world;
    StatusHost host;
    VideoPublishStatusStatics s{&host};
    const uint32_t t0 = 100000;
    StatusTest() {
        s.onStartPublish(t0);
        host.upload.setEncodeStamp(1, t0 + 11000, 1);  // the encoder keeps giving frames
        host.upload.onRecvAck(1, uplink::localTickCount());
    }
    void packet(uint32_t seq, uint32_t normalBytes, uint32_t resendBytes = 0) {
        s.onVideoPacketIn(seq, t0 + 100, 0);
        s.onSendPacket(seq, normalBytes, false, t0 + 200);
        if (resendBytes != 0) s.onSendPacket(seq, resendBytes, true, t0 + 300);
    }
};

// The table comes with the statistics: preparing, sending and resending
// packets in every part of it takes no memory.
TEST_F(StatusTest, PacketEventsTakeNoMemoryOfTheirOwn) {
    t_allocations = 0;
    t_counting = true;
    for (uint32_t seq = 2; seq < 2 * VideoPublishStatusStatics::kSlots; seq += 2 * 64) {
        s.onVideoPacketIn(seq, t0 + 100, 0);
        s.onSendPacket(seq, 100, false, t0 + 200);
        s.onSendPacket(seq, 100, true, t0 + 300);
    }
    t_counting = false;
    EXPECT_EQ(t_allocations, 0u);
}

TEST_F(StatusTest, NothingIsDecidedInTheFirstTenSeconds) {
    host.expectFirst = true;
    s.analyzeVideoPublishStatus(t0 + 10000);
    EXPECT_EQ(s.statusCode(), 0u);
    s.analyzeVideoPublishStatus(t0 + 10001);
    EXPECT_EQ(s.statusCode(), 0u);  // a status decision needs a due unacknowledged packet to stay
    packet(2, 100);
    s.onDeletePacket(2, 2, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 400);
    s.analyzeVideoPublishStatus(t0 + 10001);
    EXPECT_EQ(s.statusCode(), 2u);  // still waiting for the first key frame
    EXPECT_TRUE(world.logs.has("PUBLISH_DECODER_NOT_OUTPUT_IFRAME(2)"));
}

TEST_F(StatusTest, TheAckedFlowAndALateAcknowledgement) {
    packet(2, 125);
    s.onRecvAck(2, t0 + 250);
    EXPECT_EQ(s.getDurationAckFlow(), 1000u);
    EXPECT_EQ(s.getDurationAckFlow(), 0u);
    VideoPublishStatusStatics::Snapshot snap;
    snap.rto = 100;
    s.setSnapshot(snap);
    packet(4, 100);
    s.onDeletePacket(4, 4, VideoPublishStatusStatics::kDelScheduleFull, t0 + 250);
    s.onRecvAck(4, t0 + 301);  // send 200 + RTO 100: late
    EXPECT_EQ(s.statusCode(), 14u);
    packet(6, 100);  // held: nothing recorded
    s.onRecvAck(6, t0 + 301);
    EXPECT_EQ(s.getDurationAckFlow(), 800u);  // only packet 4 counted
    s.resetVideoPublishStatusStaticsCycle(t0 + 500);
    EXPECT_EQ(s.statusCode(), 0u);
}

TEST_F(StatusTest, UnacknowledgedPacketsAreExplainedInOrder) {
    struct Case {
        uint32_t normal, resend, resends;
        uint32_t noResend;  // 255 none
        VideoPublishStatusStatics::Snapshot snap;
        uint32_t code;
    };
    VideoPublishStatusStatics::Snapshot calm, rtt, loss;
    rtt.rtt = 700;
    loss.uploss = 31;
    for (Case c : {Case{1000, 0, 0, 255, rtt, 10}, Case{1000, 0, 0, 255, loss, 12}, Case{1000, 600, 1, 255, calm, 18},
                   Case{1000, 1100, 1, 255, calm, 22}, Case{1000, 0, 0, 255, calm, 15}, Case{1000, 100, 1, 1, calm, 17},
                   Case{1000, 100, 1, 0, calm, 16}}) {
        VideoPublishStatusStatics st(&host);
        st.onStartPublish(t0);
        st.setSnapshot(c.snap);
        st.onVideoPacketIn(2, t0 + 100, 0);
        st.onSendPacket(2, c.normal / 8, false, t0 + 200);
        for (uint32_t i = 0; i < c.resends; ++i) st.onSendPacket(2, c.resend / 8 / c.resends, true, t0 + 300);
        if (c.noResend != 255) st.onNoResendThisTime(2, c.noResend);
        st.onDeletePacket(2, 2, VideoPublishStatusStatics::kDelScheduleFull, t0 + 400);
        st.analyzeVideoPublishStatus(t0 + 10001);
        EXPECT_EQ(st.statusCode(), c.code) << c.normal << "/" << c.resend << " " << c.resends;
    }
    // A packet deleted before it was ever sent: code 7 when nothing before matches.
    VideoPublishStatusStatics st(&host);
    st.onStartPublish(t0);
    st.onVideoPacketIn(2, t0 + 100, 0);
    st.onSendPacket(4, 10, false, t0 + 9000);  // other sends keep the send time fresh
    st.onDeletePacket(2, 2, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 400);
    st.analyzeVideoPublishStatus(t0 + 10001);
    EXPECT_EQ(st.statusCode(), 7u);
    // Invalid deletions change nothing.
    VideoPublishStatusStatics none(&host);
    none.onStartPublish(t0);
    none.onVideoPacketIn(2, t0, 0);
    none.onDeletePacket(4, 2, VideoPublishStatusStatics::kDelFlowCtrl, t0);
    none.onDeletePacket(2, 2, 3, t0);
    none.analyzeVideoPublishStatus(t0 + 10001);
    EXPECT_EQ(none.statusCode(), 0u);
}

// A deletion range that ends at the highest even sequence comes to its end:
// stepping by 2 past 0xFFFFFFFE wraps to 0, which is not past the range's
// last sequence, and would walk the table for ever.
TEST_F(StatusTest, ADeletionUpToTheTopSequenceEnds) {
    packet(0xFFFFFFFCu, 100);
    packet(0xFFFFFFFEu, 100);
    s.onDeletePacket(0xFFFFFFFCu, 0xFFFFFFFEu, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 400);
    s.onRecvAck(0xFFFFFFFEu, t0 + 500);  // after its deadline (send + an RTO of 0)
    EXPECT_EQ(s.statusCode(), 14u);
}

// A deletion range longer than the table marks every packet it holds, also
// those more than 8192 packets after the range's start.
TEST_F(StatusTest, AWideDeletionRangeMarksEveryPacketInIt) {
    packet(2, 100);
    packet(20002, 100);
    s.onDeletePacket(2, 20002, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 400);
    s.onRecvAck(20002, t0 + 500);  // after its deadline (send + an RTO of 0)
    EXPECT_EQ(s.statusCode(), 14u);
}

// A new publication starts with an empty network snapshot, the largest
// alive time of a packet included: the last publication's does not decide
// how long this one's packets may wait before their first send.
TEST_F(StatusTest, ANewPublicationForgetsTheLastMaximumAliveTime) {
    s.setMaxAliveTime(30000);
    s.onStartPublish(t0);
    s.analyzeVideoPublishStatus(t0 + 10001);
    EXPECT_TRUE(world.logs.has("maxalive=0,")) << "the snapshot of the new publication";
    EXPECT_FALSE(world.logs.has("maxalive=30000"));
}

TEST_F(StatusTest, SequencesSixteenThousandApartShareASlot) {
    packet(2, 100);
    s.onVideoPacketIn(2 + 16384, t0, 0);
    s.onRecvAck(2, t0 + 300);
    EXPECT_EQ(s.getDurationAckFlow(), 0u);  // the slot now holds the newer packet
}

}  // namespace

namespace {

// The cycle reset empties the slots of packets deleted before its time and
// no other: an acknowledgement then finds nothing in an emptied slot and
// counts the flow of the others.
TEST_F(StatusTest, ACycleResetEmptiesOnlyTheSlotsDeletedBeforeIt) {
    packet(2, 100);
    packet(4 + 128, 100);  // another word of the table
    packet(6, 100);        // never deleted
    s.onDeletePacket(2, 2, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 400);
    s.onDeletePacket(4 + 128, 4 + 128, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 500);
    s.resetVideoPublishStatusStaticsCycle(t0 + 500);
    struct Case {
        uint32_t seq, flow;
    };
    for (Case c : {Case{2, 0}, Case{4 + 128, 800}, Case{6, 800}, Case{2, 0}}) {
        s.onRecvAck(c.seq, t0 + 600);
        EXPECT_EQ(s.getDurationAckFlow(), c.flow) << c.seq;
    }
}

// A new publication starts with every slot empty; an empty slot holds
// sequence 0, so a packet 0 sent in it is followed.
TEST_F(StatusTest, ANewPublicationEmptiesEverySlot) {
    packet(2, 100);
    s.onDeletePacket(2, 2, VideoPublishStatusStatics::kDelFlowCtrl, t0 + 400);
    s.onStartPublish(t0);
    s.onRecvAck(2, t0 + 500);
    EXPECT_EQ(s.getDurationAckFlow(), 0u);
    s.onSendPacket(0, 125, false, t0 + 200);
    s.onRecvAck(0, t0 + 300);
    EXPECT_EQ(s.getDurationAckFlow(), 1000u);
}

// Of two packets that waited too long for their first send, the decision
// names the one in the lower slot, whatever came first.
TEST_F(StatusTest, TheFirstPacketThatWaitedTooLongIsTakenInSlotOrder) {
    for (uint32_t seq : {4000u, 700u, 6u + 16384u}) {
        s.onVideoPacketIn(seq, t0 + 100, 0);
        s.onSendPacket(seq, 100, false, t0 + 2200);
    }
    s.analyzeVideoPublishStatus(t0 + 10001);  // logged; not held without a due unacknowledged packet
    EXPECT_TRUE(world.logs.has("PUBLISH_PREPARE_TO_SEND_TOO_LONG(8)"));
    EXPECT_TRUE(world.logs.has("[seq=16390,"));
    EXPECT_FALSE(world.logs.has("[seq=700,"));
}

}  // namespace
