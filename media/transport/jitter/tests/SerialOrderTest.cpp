#include <gtest/gtest.h>

#include <vector>

#include "media/transport/jitter/JitterCalculator.h"
#include "media/transport/jitter/JitterTypes.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {

struct AfterCase {
    uint32_t a, b;
    bool after;
};

TEST(SerialOrderTest, AfterAcrossTheHalfRangeBoundary) {
    const AfterCase cases[] = {
        {1, 0, true},
        {0, 1, false},
        {5, 5, false},
        {0x7FFFFFFEu, 0, true},   // largest forward step
        {0x7FFFFFFFu, 0, false},  // one more: neither direction
        {0, 0x7FFFFFFFu, false},
        {0x80000000u, 0, false},  // exactly half the range
        {0, 0x80000000u, false},
        {0x80000000u, 0x7FFFFFFFu, true},  // across 2^31
        {0x80000001u, 0x7FFFFFFFu, true},
        {0x7FFFFFFFu, 0x80000000u, false},
        {0, 0xFFFFFFFFu, true},  // across the wrap to 0
        {0x10u, 0xFFFFFFF0u, true},
        {0xFFFFFFF0u, 0x10u, false},
    };
    for (const AfterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " vs " << c.b);
        EXPECT_EQ(serial::isAfter(c.a, c.b), c.after);
        EXPECT_EQ(serial::isBefore(c.b, c.a), c.after);
    }
}

// A run of stamps passing 2^31 and then the wrap to 0, fed out of order,
// lands in a set in strict capture order with nothing merged.
TEST(SerialOrderTest, FrameSetKeepsStrictOrderAcrossBoundaries) {
    for (uint32_t start : {0x7FFFFF00u, 0xFFFFFF00u}) {
        serial::Unwrapper unwrap;
        FrameBufferSet set;
        std::vector<uint32_t> stamps;
        for (uint32_t i = 0; i < 16; ++i) stamps.push_back(start + i * 40);
        std::vector<uint32_t> feed = stamps;
        std::swap(feed[3], feed[9]);
        std::swap(feed[0], feed[15]);
        uint32_t id = 0;
        for (uint32_t s : feed) {
            FrameBufferInfo f;
            f.captureStamp = s;
            f.frameId = id++;
            f.orderKey = unwrap.unwrap(s);
            EXPECT_TRUE(set.insert(f).second);
        }
        ASSERT_EQ(set.size(), stamps.size());
        size_t i = 0;
        for (const FrameBufferInfo& f : set) EXPECT_EQ(f.captureStamp, stamps[i++]);
    }
}

// Stamps spread over more than half the range (a sender clock jump) still
// form a strict order, where a wrap-aware comparison alone would call the far
// ones equal and drop them from the set.
TEST(SerialOrderTest, FarApartStampsAreAllKept) {
    serial::Unwrapper unwrap;
    FrameBufferSet set;
    const uint32_t stamps[] = {0, 0x40000000u, 0x80000000u, 0xC0000000u, 0x10u};
    uint32_t id = 0;
    for (uint32_t s : stamps) {
        FrameBufferInfo f;
        f.captureStamp = s;
        f.frameId = id++;
        f.orderKey = unwrap.unwrap(s);
        EXPECT_TRUE(set.insert(f).second);
    }
    EXPECT_EQ(set.size(), 5u);
    int64_t prev = INT64_MIN;
    for (const FrameBufferInfo& f : set) {
        EXPECT_GT(f.orderKey, prev);
        prev = f.orderKey;
    }
}

// Frames from before and after a sender clock jump of about half the range
// leave the set one by one: taking one frame out takes no other with it.
TEST(SerialOrderTest, AFrameTakenOutAfterAHalfRangeJumpTakesOnlyItself) {
    for (uint32_t jump : {0x7FFFFFFFu, 0x80000000u, 0x80000001u}) {
        SCOPED_TRACE(testing::Message() << std::hex << jump);
        serial::Unwrapper unwrap;
        FrameBufferSet set;
        std::vector<FrameBufferInfo> frames;
        for (uint32_t i = 0; i < 20; ++i) {
            FrameBufferInfo f;
            f.captureStamp = 1000 + i % 10 * 40 + (i < 10 ? 0 : jump);
            f.frameId = i;
            f.orderKey = unwrap.unwrap(f.captureStamp);
            ASSERT_TRUE(set.insert(f).second);
            frames.push_back(f);
        }
        for (const FrameBufferInfo& f : frames) {
            const size_t before = set.size();
            EXPECT_EQ(set.erase(f), 1u) << f.frameId;
            EXPECT_EQ(set.size(), before - 1) << f.frameId;
        }
    }
}

TEST(SerialOrderTest, EqualStampIdAndTypeAreOneElement) {
    FrameBufferSet set;
    FrameBufferInfo f;
    f.captureStamp = 100;
    f.orderKey = 100;
    f.frameId = 3;
    EXPECT_TRUE(set.insert(f).second);
    EXPECT_FALSE(set.insert(f).second);
    f.frameType = 1;
    EXPECT_TRUE(set.insert(f).second);
}

}  // namespace
