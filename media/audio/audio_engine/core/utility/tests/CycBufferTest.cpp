#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "media/audio/audio_engine/core/utility/CycBuffer.h"

namespace {

std::vector<uint8_t> seq(int n, int start = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), static_cast<uint8_t>(start));
    return v;
}

TEST(CycBuffer, WritesAreAllOrNothing) {
    CCycBuffer b(10);
    auto d = seq(11);
    EXPECT_EQ(b.Write(d.data(), 0), 0u);
    EXPECT_EQ(b.Write(d.data(), 11), 0u);
    EXPECT_EQ(b.GetUsedSize(), 0u);
    EXPECT_EQ(b.Write(d.data(), 10), 10u);
    EXPECT_TRUE(b.IsFull());
    EXPECT_EQ(b.GetFreeSize(), 0u);
    EXPECT_EQ(b.GetUsedSize(), 10u);
    EXPECT_EQ(b.Write(d.data(), 1), 0u);
    std::vector<uint8_t> out(10);
    EXPECT_TRUE(b.Read(out.data(), 10));
    EXPECT_EQ(out, seq(10));
    EXPECT_EQ(b.GetFreeSize(), 10u);
    EXPECT_FALSE(b.IsFull());
}

TEST(CycBuffer, ShortReadsAndDiscards) {
    CCycBuffer b(10, false);
    auto d = seq(4);
    b.Write(d.data(), 4);
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_FALSE(b.Read(out.data(), 5));  // exact form refuses
    EXPECT_EQ(b.GetUsedSize(), 4u);
    uint32_t count = 0;
    EXPECT_TRUE(b.Read(nullptr, 2, count));  // discard advances like a read
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(b.Read(out.data(), 8, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
}

TEST(CycBuffer, WrappingWriteAndResizeKeepTheSequence) {
    CCycBuffer b(10);
    auto eight = seq(8);
    b.Write(eight.data(), 8);
    b.Read(nullptr, 8);  // read = write = 8
    auto seven = seq(7, 100);
    EXPECT_EQ(b.Write(seven.data(), 7), 7u);  // 2 at the end, 5 at the start
    EXPECT_EQ(b.GetUsedSize(), 7u);
    b.Resize(7);  // not above the used size: nothing changes
    EXPECT_EQ(b.GetBufferSize(), 10u);
    b.Resize(16);
    EXPECT_EQ(b.GetBufferSize(), 16u);
    std::vector<uint8_t> out(7);
    EXPECT_TRUE(b.Read(out.data(), 7));
    EXPECT_EQ(out, seven);
}

TEST(CycBuffer, LockClosesForWriting) {
    CCycBuffer b(8);
    b.Lock();
    uint8_t x = 1;
    EXPECT_EQ(b.Write(&x, 1), 0u);
    EXPECT_EQ(b.GetUsedSize(), 8u);  // closed reads as full
    b.UnLock();
    EXPECT_EQ(b.Write(&x, 1), 1u);
}

// A full ring that gave away bytes has room again, and says so.
TEST(CycBuffer, FullnessEndsWithTheFirstByteRead) {
    CCycBuffer b(10);
    auto d = seq(10);
    b.Write(d.data(), 10);
    ASSERT_TRUE(b.IsFull());
    EXPECT_TRUE(b.Read(nullptr, 3));
    EXPECT_FALSE(b.IsFull());
    EXPECT_EQ(b.GetFreeSize(), 3u);
    EXPECT_EQ(b.Write(d.data(), 3), 3u);
    EXPECT_TRUE(b.IsFull());
}

// A ring closed for writing reads as full, and a resize keeps what it reads
// as held: the whole old storage moves, the written bytes first.
TEST(CycBuffer, ResizeOfAClosedRingKeepsWhatItReadsAsHeld) {
    CCycBuffer b(8);
    auto d = seq(4, 50);
    b.Write(d.data(), 4);
    b.Lock();
    b.Resize(8);  // not above the used size of a closed ring
    EXPECT_EQ(b.GetBufferSize(), 8u);
    b.Resize(16);
    EXPECT_EQ(b.GetBufferSize(), 16u);
    EXPECT_EQ(b.GetUsedSize(), 16u);  // still closed
    b.UnLock();
    EXPECT_EQ(b.GetUsedSize(), 8u);
    EXPECT_EQ(b.GetFreeSize(), 8u);
    std::vector<uint8_t> out(4);
    EXPECT_TRUE(b.Read(out.data(), 4));
    EXPECT_EQ(out, d);
}

}  // namespace
