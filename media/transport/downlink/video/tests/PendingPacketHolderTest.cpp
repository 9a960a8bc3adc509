// Packets of streams without a handler wait in arrival order, are handed
// over once, grow old after 2 s and are capped per stream.
#include <gtest/gtest.h>

#include "media/transport/downlink/video/PendingPacketHolder.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"

using protocol::media::PStreamData3;

namespace {

PStreamData3* packet(uint64_t stream, uint32_t seq, uint32_t tick) {
    auto* p = new PStreamData3();
    p->streamId = stream;
    p->seqNum = seq;
    p->recv.localRecvTick = tick;
    return p;
}

TEST(PendingPacketHolderTest, HandsOverInOrderAndDropsOldAndSurplusPackets) {
    PendingPacketHolder holder;
    holder.onRecvPacket(packet(1, 10, 100));
    holder.onRecvPacket(packet(1, 12, 1500));
    holder.onRecvPacket(packet(2, 50, 100));
    holder.onTimeout(1, 2100);  // stream 1's first and all of stream 2 are 2 s old
    EXPECT_EQ(holder.size(), 1u);

    std::deque<PStreamData3*> out;
    EXPECT_FALSE(holder.getPacketsByStreamId(2, out));
    ASSERT_TRUE(holder.getPacketsByStreamId(1, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->seqNum, 12u);
    for (PStreamData3* p : out) PendingPacketHolder::release(p);
    EXPECT_FALSE(holder.getPacketsByStreamId(1, out));

    for (uint32_t i = 0; i <= PendingPacketHolder::kMaxPerStream; ++i) holder.onRecvPacket(packet(3, 2 * i, 0));
    EXPECT_EQ(holder.size(), PendingPacketHolder::kMaxPerStream);
    out.clear();
    ASSERT_TRUE(holder.getPacketsByStreamId(3, out));
    EXPECT_EQ(out.front()->seqNum, 2u);  // the oldest went
    for (PStreamData3* p : out) PendingPacketHolder::release(p);
    holder.onRecvPacket(packet(4, 1, 0));
    holder.reset();
    EXPECT_EQ(holder.size(), 0u);
}

// Every pending packet that goes without being taken in (too old, one too
// many, or still held at a reset) counts as invalid video; those handed
// over do not.
TEST(PendingPacketHolderTest, DroppedPacketsCountAsInvalidVideo) {
    VideoGlobalStaticsImp stats;
    VideoGlobalStatics::setInstance(&stats);
    PendingPacketHolder holder;
    holder.onRecvPacket(packet(1, 10, 100));
    holder.onRecvPacket(packet(1, 12, 1500));
    holder.onRecvPacket(packet(2, 50, 100));
    holder.onTimeout(1, 2100);
    EXPECT_EQ(stats.getInvalidVideoNum(), 2u);
    std::deque<PStreamData3*> out;
    ASSERT_TRUE(holder.getPacketsByStreamId(1, out));
    for (PStreamData3* p : out) PendingPacketHolder::release(p);
    EXPECT_EQ(stats.getInvalidVideoNum(), 2u);
    for (uint32_t i = 0; i <= PendingPacketHolder::kMaxPerStream; ++i) holder.onRecvPacket(packet(3, 2 * i, 0));
    EXPECT_EQ(stats.getInvalidVideoNum(), 3u);
    holder.reset();
    EXPECT_EQ(stats.getInvalidVideoNum(), 3u + PendingPacketHolder::kMaxPerStream);
    VideoGlobalStatics::setInstance(nullptr);
}

}  // namespace
