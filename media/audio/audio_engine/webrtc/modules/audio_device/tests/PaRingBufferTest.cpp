#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/PaRingBuffer.h"

namespace {

TEST(PaRingBuffer, CapacityMustBeAPowerOfTwo) {
    std::vector<int16_t> store(65536);
    PaUtilRingBuffer r;
    EXPECT_EQ(PaUtil_InitializeRingBuffer(&r, 2, 8192, store.data()), 0);
    EXPECT_EQ(PaUtil_InitializeRingBuffer(&r, 2, 65536, store.data()), 0);
    EXPECT_EQ(PaUtil_InitializeRingBuffer(&r, 2, 7680, store.data()), -1);
}

// A count of 0 passes the power-of-two test: the ring is made and holds
// nothing, and every copy moves nothing.
TEST(PaRingBuffer, AnEmptyRingHoldsNothing) {
    PaUtilRingBuffer r;
    ASSERT_EQ(PaUtil_InitializeRingBuffer(&r, 2, 0, nullptr), 0);
    int16_t in[4] = {1, 2, 3, 4}, out[4] = {};
    EXPECT_EQ(PaUtil_GetRingBufferWriteAvailable(&r), 0);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r), 0);
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r, in, 4), 0);
    EXPECT_EQ(PaUtil_ReadRingBuffer(&r, out, 4), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(PaRingBuffer, WrappedWriteComesBackAsTwoRegions) {
    int16_t store[8];
    PaUtilRingBuffer r;
    ASSERT_EQ(PaUtil_InitializeRingBuffer(&r, 2, 8, store), 0);
    int16_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8];
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r, in, 6), 6);
    EXPECT_EQ(PaUtil_ReadRingBuffer(&r, out, 6), 6);
    void *p1, *p2;
    int32_t s1, s2;
    EXPECT_EQ(PaUtil_GetRingBufferWriteRegions(&r, 5, &p1, &s1, &p2, &s2), 5);
    EXPECT_EQ(p1, &store[6]);
    EXPECT_EQ(s1, 2);
    EXPECT_EQ(p2, &store[0]);
    EXPECT_EQ(s2, 3);
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r, in, 5), 5);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r), 5);
    EXPECT_EQ(PaUtil_ReadRingBuffer(&r, out, 8), 5);  // only what is there
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], i + 1);
}

TEST(PaRingBuffer, FullRingTakesNothingMore) {
    int16_t store[8];
    PaUtilRingBuffer r;
    PaUtil_InitializeRingBuffer(&r, 2, 8, store);
    int16_t in[9] = {};
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r, in, 9), 8);
    EXPECT_EQ(PaUtil_GetRingBufferWriteAvailable(&r), 0);
    EXPECT_EQ(PaUtil_GetRingBufferReadAvailable(&r), 8);
    EXPECT_EQ(PaUtil_WriteRingBuffer(&r, in, 1), 0);
}

TEST(PaRingBuffer, OneWriterOneReaderKeepTheSequence) {
    std::vector<int32_t> store(64);
    PaUtilRingBuffer r;
    PaUtil_InitializeRingBuffer(&r, 4, 64, store.data());
    constexpr int32_t kCount = 200000;
    std::thread writer([&] {
        int32_t next = 0;
        while (next < kCount) {
            int32_t chunk[7];
            int32_t n = std::min<int32_t>(7, kCount - next);
            for (int32_t i = 0; i < n; ++i) chunk[i] = next + i;
            next += PaUtil_WriteRingBuffer(&r, chunk, n);
        }
    });
    int32_t expect = 0;
    bool inOrder = true;
    while (expect < kCount) {
        int32_t chunk[5];
        int32_t got = PaUtil_ReadRingBuffer(&r, chunk, 5);
        for (int32_t i = 0; i < got; ++i) inOrder = inOrder && chunk[i] == expect++;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
}

}  // namespace
