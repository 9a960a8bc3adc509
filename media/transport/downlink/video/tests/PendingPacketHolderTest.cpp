// Packets of streams without a handler wait in arrival order, are handed
// over once, grow old after 2 s and are capped per stream.
#include <gtest/gtest.h>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/downlink/video/PendingPacketHolder.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/downlink/video/tests/AutoSubscribeStreams.h"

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
    AutoSubscribeStreams autoSubscribe;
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

// Without the automatic subscription of streams (its default) no handler is
// on its way for a stream that has none: its packets go back at once, are
// not held, and are not counted as invalid video.
TEST(PendingPacketHolderTest, WithoutAutoSubscriptionNothingIsHeld) {
    ConfigModule::create(nullptr);
    VideoGlobalStaticsImp stats;
    VideoGlobalStatics::setInstance(&stats);
    PendingPacketHolder holder;
    holder.onRecvPacket(packet(1, 10, 100));
    holder.onRecvPacket(packet(2, 50, 100));
    EXPECT_EQ(holder.size(), 0u);
    std::deque<PStreamData3*> out;
    EXPECT_FALSE(holder.getPacketsByStreamId(1, out));
    holder.onTimeout(1, 5000);
    EXPECT_EQ(stats.getInvalidVideoNum(), 0u);
    {
        // Turned on, the same packets wait for their handler.
        AutoSubscribeStreams autoSubscribe;
        holder.onRecvPacket(packet(1, 11, 100));
        EXPECT_EQ(holder.size(), 1u);
    }
    holder.reset();
    VideoGlobalStatics::setInstance(nullptr);
    ConfigModule::release();
}

// Every pending packet that goes without being taken in (too old, one too
// many, or still held at a reset) counts as invalid video; those handed
// over do not.
TEST(PendingPacketHolderTest, DroppedPacketsCountAsInvalidVideo) {
    AutoSubscribeStreams autoSubscribe;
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

// Streams come and go in any order, and a stream that went may come again:
// a time-out and a reset walk the streams in id order whatever their
// arrival, and no count of streams or of their bytes refuses one.
TEST(PendingPacketHolderTest, StreamsComeAndGoAndAreWalkedInIdOrder) {
    AutoSubscribeStreams autoSubscribe;
    LogCapture log;
    PendingPacketHolder holder(7);
    for (uint64_t s : {9u, 3u, 12u, 5u}) holder.onRecvPacket(packet(s, static_cast<uint32_t>(s), 100));
    holder.onRecvPacket(packet(3, 31, 1900));
    std::deque<PStreamData3*> out;
    ASSERT_TRUE(holder.getPacketsByStreamId(12, out));
    EXPECT_EQ(out.size(), 1u);
    for (PStreamData3* p : out) PendingPacketHolder::release(p);
    holder.onRecvPacket(packet(12, 120, 1900));  // back after its hand-over
    holder.onRecvPacket(packet(1, 10, 1900));
    log.clear();
    holder.onTimeout(1, 2100);  // 5 and 9 go whole, 3 keeps its later packet
    std::vector<std::string> lines;
    for (auto& [level, line] : log.lines()) lines.push_back(line.substr(line.find(']') + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[videoRecv] 7 remove 1 packet from nodeque streamId 3 now 2100",
                         "[videoRecv] 7 remove 1 packet from nodeque streamId 5 now 2100",
                         "[videoRecv] 7 remove nodeque on timeout streamId 5 now 2100",
                         "[videoRecv] 7 remove 1 packet from nodeque streamId 9 now 2100",
                         "[videoRecv] 7 remove nodeque on timeout streamId 9 now 2100",
                     }));
    EXPECT_EQ(holder.streams(), 3u);
    EXPECT_EQ(holder.size(), 3u);

    // However many streams are held at once, each keeps its packets (only
    // their age and the count of each bounds them).
    constexpr uint64_t kStreams = 40;
    for (uint64_t s = 100; s < 100 + kStreams; ++s)
        for (uint32_t i = 0; i < 300; ++i) {
            PStreamData3* p = packet(s, 2 * i, 1900);
            p->data.assign(1000, 'v');
            holder.onRecvPacket(p);
        }
    EXPECT_EQ(holder.streams(), 3u + kStreams);
    EXPECT_EQ(holder.size(), 3u + kStreams * 300);
    out.clear();
    ASSERT_TRUE(holder.getPacketsByStreamId(100 + kStreams - 1, out));
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(out.back()->seqNum, 598u);
    for (PStreamData3* p : out) PendingPacketHolder::release(p);
    out.clear();
    ASSERT_TRUE(holder.getPacketsByStreamId(3, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->seqNum, 31u);
    for (PStreamData3* p : out) PendingPacketHolder::release(p);
    holder.onRecvPacket(packet(2, 1, 1900));

    log.clear();
    holder.reset();
    std::vector<uint64_t> order;
    for (auto& [level, line] : log.lines()) {
        size_t at = line.find("streamId ");
        if (at != std::string::npos) order.push_back(std::stoull(line.substr(at + 9)));
    }
    std::vector<uint64_t> expected{1, 2, 12};
    for (uint64_t s = 100; s < 100 + kStreams - 1; ++s) expected.push_back(s);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(holder.size(), 0u);
    EXPECT_EQ(holder.streams(), 0u);
}

}  // namespace
