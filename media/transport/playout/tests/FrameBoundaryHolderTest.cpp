#include <gtest/gtest.h>

#include <deque>

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/playout/FrameBoundaryWrapper.h"
#include "media/transport/playout/FrameHolder.h"

namespace {

TEST(FrameBoundaryWrapperTest, SpansAndTimeouts) {
    FrameBoundaryWrapper w;
    w.addPacketBoundaryInfo(7, 1004, 3, 500);
    EXPECT_EQ(w.getFrameFirstPacketSeq(7), 1000u);
    EXPECT_EQ(w.getFrameLastPacketSeq(7), 1004u);
    EXPECT_EQ(w.getFrameFirstPacketSeq(8), 0u);
    w.addPacketBoundaryInfo(8, 1006, 1, 540);
    w.deleteTimeoutInfo(1010);  // 1004 + 2 x 3 = 1010: gone; 1006 + 2 = 1008 ... also gone
    EXPECT_EQ(w.getFrameLastPacketSeq(7), 0u);
    FrameBoundaryWrapper k;
    k.addPacketBoundaryInfo(7, 1004, 3, 500);
    k.addPacketBoundaryInfo(8, 1006, 3, 540);
    k.deleteTimeoutInfo(1010);
    EXPECT_EQ(k.getFrameLastPacketSeq(7), 0u);
    EXPECT_EQ(k.getFrameLastPacketSeq(8), 1006u);  // 1006 + 6 > 1010
}

// A frame at the top of the sequence range ends past 2^32: its end is not
// taken as the small number it would wrap to, so it stays while the
// receiver's floor is still below it.
TEST(FrameBoundaryWrapperTest, AFrameEndingPastTheTopOfTheRangeIsKept) {
    FrameBoundaryWrapper w;
    w.addPacketBoundaryInfo(7, 0xFFFFFFFCu, 3, 500);  // 0xFFFFFFFC + 6 wraps to 2 in 32 bits
    w.deleteTimeoutInfo(0xFFFFFFF0u);
    EXPECT_EQ(w.getFrameLastPacketSeq(7), 0xFFFFFFFCu);
    EXPECT_EQ(w.getFrameFirstPacketSeq(7), 0xFFFFFFF8u);
    EXPECT_TRUE(w.hasAssembleFrames(7, 7));
}

TEST(FrameBoundaryWrapperTest, KeepsTheNewest1400) {
    FrameBoundaryWrapper w;
    for (uint32_t id = 1; id <= 1401; ++id) w.addPacketBoundaryInfo(id, id * 2, 1, 0);
    EXPECT_EQ(w.size(), 1400u);
    EXPECT_EQ(w.getFrameLastPacketSeq(1), 0u);
    EXPECT_EQ(w.getFrameLastPacketSeq(2), 4u);
}

TEST(FrameBoundaryWrapperTest, AssembledRanges) {
    FrameBoundaryWrapper w;
    for (uint32_t id = 1; id <= 10; ++id)
        if (id != 6) w.addPacketBoundaryInfo(id, id * 2, 1, 0);
    EXPECT_TRUE(w.hasAssembleFrames(5, 4));
    EXPECT_TRUE(w.hasAssembleFrames(1, 5));
    EXPECT_FALSE(w.hasAssembleFrames(1, 10));
    // A range wider than the map can hold is answered without a walk.
    EXPECT_FALSE(w.hasAssembleFrames(0, 0xFFFFFFFEu));
}

AVframe videoFrame(uint32_t id, uint32_t cap, uint32_t type, uint32_t playStamp = 0) {
    AVframe f;
    f.mediaKind = 2;
    f.frameId = id;
    f.captureStamp = cap;
    f.frameType = type;
    f.playStamp = playStamp;
    f.data = AVUtils::allocBuffer(16);
    f.dataSize = 16;
    return f;
}

TEST(FrameHolderTest, PlayTimeTrustsStampsWithinASecondOfTheIds) {
    const struct { uint32_t lastCap, expected; } cases[] = {{1200, 200}, {3000, 160}, {1000, 160}};
    for (auto c : cases) {
        FrameHolder h(1, 7);
        h.addFrame(videoFrame(10, 1000, 0));
        h.addFrame(videoFrame(14, c.lastCap, 1));
        EXPECT_EQ(h.getPlayTime(40), c.expected) << c.lastCap;
    }
    FrameHolder empty(1, 7);
    EXPECT_EQ(empty.getPlayTime(40), 0u);
    // The id span times the interval is taken in 32 bits: 2^26 ids of 64 ms
    // give 0, and equal stamps give no span of their own.
    FrameHolder wide(1, 7);
    wide.addFrame(videoFrame(10, 1000, 0));
    wide.addFrame(videoFrame(10 + (1u << 26), 1000, 1));
    EXPECT_EQ(wide.getPlayTime(64), 0u);
}

TEST(FrameHolderTest, AddTakeAndKeyFrames) {
    FrameHolder h(1, 7);
    AVframe first = videoFrame(5, 100, 1);
    ASSERT_TRUE(h.addFrame(first));
    AVframe dup = videoFrame(5, 999, 0);
    EXPECT_FALSE(h.addFrame(dup));  // the held frame stays
    AVUtils::freeBuffer(dup.data);
    AVframe look;
    ASSERT_TRUE(h.getFirstFrame(look));
    EXPECT_EQ(look.captureStamp, 100u);
    EXPECT_EQ(look.data, nullptr);
    h.addFrame(videoFrame(6, 140, 1));
    h.addFrame(videoFrame(7, 180, 0));
    h.addFrame(videoFrame(8, 220, 1));
    h.addFrame(videoFrame(9, 260, 0));
    EXPECT_EQ(h.getSecondGopIFrameId(), 7u);
    AVframe key;
    ASSERT_TRUE(h.getAndEraseFirstIFrame(key));
    EXPECT_EQ(key.frameId, 7u);
    EXPECT_TRUE(h.hasFrame(5));
    AVUtils::freeBuffer(key.data);
    std::deque<AVframe> taken;
    h.getAndEraseFrameInRange(5, 9, taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].frameId, 6u);
    EXPECT_EQ(taken[1].frameId, 8u);
    for (AVframe& f : taken) AVUtils::freeBuffer(f.data);
    EXPECT_EQ(h.getFrameSize(), 2u);
    AVframe over;
    EXPECT_FALSE(h.checkFrameSize(1, over));
    EXPECT_EQ(over.frameId, 5u);
    EXPECT_TRUE(h.eraseAndClearFrame(5));
    EXPECT_TRUE(h.checkFrameSize(1, over));
}

TEST(FrameHolderTest, SkipStopsAtTheFirstFrameNotYetDue) {
    FrameHolder h(1, 7);
    h.addFrame(videoFrame(1, 0, 1, 100));
    h.addFrame(videoFrame(2, 0, 1, 300));  // not due at 200
    h.addFrame(videoFrame(3, 0, 0, 150));
    AVframe out;
    EXPECT_FALSE(h.skipToNextKeyFrame(out, 0xFFFFFFFFu, 200));
    ASSERT_TRUE(h.skipToNextKeyFrame(out, 0xFFFFFFFFu, 400));
    EXPECT_EQ(out.frameId, 3u);
    EXPECT_EQ(h.getFrameSize(), 2u);  // the frames passed over stay
    AVUtils::freeBuffer(out.data);
    AVframe sei = videoFrame(4, 0, 3, 100);
    sei.keyFrameIdx = 40;
    h.addFrame(sei);
    FrameHolder s(1, 7);
    AVframe seiOnly = videoFrame(4, 0, 3, 100);
    seiOnly.keyFrameIdx = 40;
    s.addFrame(seiOnly);
    EXPECT_FALSE(s.skipToNextKeyFrame(out, 41, 400));
    ASSERT_TRUE(s.skipToNextKeyFrame(out, 40, 400));
    AVUtils::freeBuffer(out.data);
}

// The list is in plain unsigned order of the frame ids: of ids on both
// sides of 2^32, frame 0 comes first and the ids just below 2^32 last.
TEST(FrameHolderTest, FrameIdsAreInPlainUnsignedOrder) {
    FrameHolder h(1, 7);
    for (uint32_t id : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u, 2u}) ASSERT_TRUE(h.addFrame(videoFrame(id, 0, 1)));
    EXPECT_TRUE(h.hasFrame(0xFFFFFFFFu));
    AVframe first;
    ASSERT_TRUE(h.getAndEraseFirstFrame(first));
    EXPECT_EQ(first.frameId, 0u);
    AVUtils::freeBuffer(first.data);
    std::deque<AVframe> taken;
    h.getAndEraseFrameLessThanId(1, taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].frameId, 1u);
    AVUtils::freeBuffer(taken[0].data);
    taken.clear();
    h.getAndEraseFrameInRange(1, 0xFFFFFFFFu, taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].frameId, 2u);
    EXPECT_EQ(taken[1].frameId, 0xFFFFFFFEu);
    for (AVframe& f : taken) AVUtils::freeBuffer(f.data);
    taken.clear();
    h.getAndEraseAllFrames(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].frameId, 0xFFFFFFFFu);
    AVUtils::freeBuffer(taken[0].data);
}

}  // namespace
