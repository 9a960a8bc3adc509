#include <gtest/gtest.h>

#include "media/transport/common/log/Logger.h"
#include "media/transport/playout/VideoFrameRateCalculator.h"

namespace {

TEST(VideoFrameRateCalculatorTest, IntervalSmoothsAndRejectsOutliers) {
    Logger::m_instance.setLoggerCallback(nullptr);
    VideoFrameRateCalculator c(0);
    EXPECT_EQ(c.getRealFrameRate(), 0.0);
    EXPECT_EQ(c.getEstimateCaptureStamp(5), 0xFFFFFFFFu);
    c.onRecvFrame(1, false, 1000);
    c.onRecvFrame(3, false, 1080);  // 40 ms per id
    EXPECT_DOUBLE_EQ(c.getFrameInterval(), 40.0);
    c.onRecvFrame(4, false, 1000);  // stamp runs backwards: a huge sample, rejected
    EXPECT_DOUBLE_EQ(c.getFrameInterval(), 40.0);
    EXPECT_EQ(c.getEstimateCaptureStamp(6), 1080u);  // 1000 + 2 x 40
}

// Frame id 0 stands for "no sample yet": a frame numbered 0 gives no point
// to measure the next frame's interval from.
TEST(VideoFrameRateCalculatorTest, AFrameNumberedZeroIsNoSampleToMeasureFrom) {
    VideoFrameRateCalculator c(0);
    c.onRecvFrame(0, false, 1000);
    c.onRecvFrame(1, false, 1040);
    EXPECT_EQ(c.getFrameInterval(), 0.0);
    EXPECT_EQ(c.getRealFrameRate(), 0.0);
    c.onRecvFrame(2, false, 1080);
    EXPECT_DOUBLE_EQ(c.getFrameInterval(), 40.0);
}

TEST(VideoFrameRateCalculatorTest, EstimateBeforeStampZeroWraps) {
    VideoFrameRateCalculator c(25);  // 40 ms seeded
    c.onRecvFrame(100, false, 20);
    // 100 frames earlier lies 3980 ms before stamp 0: wraps like the stamps do.
    EXPECT_EQ(c.getEstimateCaptureStamp(0), static_cast<uint32_t>(20 - 4000));
}

TEST(VideoFrameRateCalculatorTest, BFrameRatePerSecondWindow) {
    VideoFrameRateCalculator c(25);
    for (uint32_t t = 0; t <= 1000; t += 100) c.onRecvFrame(t / 10 + 1, true, 5000 + t);
    EXPECT_DOUBLE_EQ(c.getRealBFrameRate(), 11.0);
}

TEST(VideoFrameTraceTest, NextKeyOrSeiFrameInTail) {
    VideoFrameTrace t;
    AVframe key;
    key.mediaKind = 2;
    key.frameType = 0;
    key.frameId = 50;
    AVframe sei = key;
    sei.frameType = 3;
    sei.frameId = 40;
    t.onFramePending(key);
    t.onFramePending(sei);
    EXPECT_EQ(t.getIFrameCount(), 1u);
    EXPECT_EQ(t.getFirstSPIFrameInTail(30), 50u);
    t.onFrameDecoding(key);
    EXPECT_EQ(t.getFirstSPIFrameInTail(30), 40u);
    EXPECT_EQ(t.getFirstSPIFrameInTail(40), 0u);
    EXPECT_EQ(t.getIFrameCount(), 0u);
}

}  // namespace
