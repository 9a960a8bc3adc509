#include <gtest/gtest.h>

#include "media/transport/jitter/CaptureStampCorrector.h"
#include "media/transport/jitter/SerialOrder.h"

namespace {

FrameBufferSet makeSet(uint32_t count, uint32_t jumpFrom, uint32_t jump) {
    serial::Unwrapper unwrap;
    FrameBufferSet set;
    for (uint32_t id = 1; id <= count; ++id) {
        FrameBufferInfo f;
        f.frameId = id;
        f.captureStamp = 5000 + (id - 1) * 40 + (id >= jumpFrom ? jump : 0);
        f.orderKey = unwrap.unwrap(f.captureStamp);
        set.insert(f);
    }
    return set;
}

TEST(CaptureStampCorrectorTest, ForwardRunRepairsALaterJump) {
    FrameBufferSet set = makeSet(30, 21, 100000);
    EXPECT_EQ(CaptureStampCorrector::getBackwardValidBufferSize(set), 10u);
    EXPECT_EQ(CaptureStampCorrector::getForwardValidBufferSize(set), 20u);
    EXPECT_TRUE(CaptureStampCorrector::modifyStamp(1, set));
    ASSERT_EQ(set.size(), 30u);
    uint32_t id = 1;
    for (const FrameBufferInfo& f : set) {
        EXPECT_EQ(f.frameId, id);
        EXPECT_EQ(f.captureStamp, 5000 + (id - 1) * 40);
        ++id;
    }
}

TEST(CaptureStampCorrectorTest, BackwardRunRepairsAnEarlierJump) {
    // The newest 20 frames are consistent; the oldest 10 carry stamps from before a jump.
    FrameBufferSet set = makeSet(30, 11, 100000);
    EXPECT_EQ(CaptureStampCorrector::getBackwardValidBufferSize(set), 20u);
    EXPECT_TRUE(CaptureStampCorrector::modifyStamp(1, set));
    uint32_t id = 1;
    for (const FrameBufferInfo& f : set) {
        EXPECT_EQ(f.frameId, id);
        EXPECT_EQ(f.captureStamp, 105000 + (id - 1) * 40);
        ++id;
    }
}

TEST(CaptureStampCorrectorTest, ShortHalvesAreLeftAlone) {
    FrameBufferSet set = makeSet(16, 9, 100000);
    FrameBufferSet before = set;
    EXPECT_FALSE(CaptureStampCorrector::modifyStamp(1, set));
    ASSERT_EQ(set.size(), before.size());
    auto it = before.begin();
    for (const FrameBufferInfo& f : set) EXPECT_EQ(f.captureStamp, (it++)->captureStamp);
}

TEST(CaptureStampCorrectorTest, ConsistentSetIsUnchanged) {
    FrameBufferSet set = makeSet(12, 100, 0);
    CaptureStampCorrector::List corrected, stale;
    EXPECT_TRUE(CaptureStampCorrector::checkFrameStamp(1, set, corrected, stale));
    EXPECT_TRUE(corrected.empty());
    EXPECT_TRUE(stale.empty());
}

TEST(CaptureStampCorrectorTest, EqualIdsOneMillisecondApartAreBroken) {
    FrameBufferInfo e, l;
    e.frameId = l.frameId = 4;
    e.captureStamp = 100;
    l.captureStamp = 101;
    EXPECT_TRUE(CaptureStampCorrector::isBroken(e, l));
    l.frameId = 5;
    EXPECT_FALSE(CaptureStampCorrector::isBroken(e, l));
    // A wide id distance never wraps into a small allowance.
    l.frameId = 4 + 500000;
    l.captureStamp = 100 + 900000000;
    EXPECT_FALSE(CaptureStampCorrector::isBroken(e, l));
    // Ids that run back one step across 20 ms of capture time just before the
    // stamps wrap are one run: the 10000 ms allowance is added on the wrapping
    // line, not compared as plain numbers that have wrapped to a small value.
    e.frameId = 9;
    l.frameId = 8;
    e.captureStamp = 0xFFFFF000u;
    l.captureStamp = 0xFFFFF014u;
    EXPECT_FALSE(CaptureStampCorrector::isBroken(e, l));
    l.captureStamp = e.captureStamp + 10001;
    EXPECT_TRUE(CaptureStampCorrector::isBroken(e, l));
}

}  // namespace
