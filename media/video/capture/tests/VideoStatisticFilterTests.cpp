#include "media/video/capture/VideoStatisticFilter.h"

#include <gtest/gtest.h>

#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/foundation/Clock.h"

#include <cmath>

using namespace platform;

namespace {
ZQMediaSample::Ref codedSample(std::uint64_t pts, std::size_t bytes) {
    ZQVideoFrameDescription d;
    d.iPts = pts;
    d.iWidth = 640;
    d.iHeight = 360;
    return ZQMediaSample::initWithData(std::make_shared<std::vector<std::uint8_t>>(bytes), d);
}
}  // namespace

TEST(VideoStatisticFilter, RateAndBitrateFormulas) {
    VideoStatisticFilter f;
    // 30 samples 33 ms apart, 125000 bytes in total.
    for (int i = 0; i < 30; ++i)
        f.processMediaSample(codedSample(std::uint64_t(i) * 33, i < 29 ? 4167 : 125000 - 29 * 4167), nullptr);
    EXPECT_EQ(f.actualInterval(), 957u);
    EXPECT_EQ(f.frameRate(), 30u);
    EXPECT_EQ(f.bitrate(), 1012144u);
    EXPECT_EQ(f.videoSize(), std::make_pair(640, 360));
}

TEST(VideoStatisticFilter, PicturesGiveRateButNoBitrateAndOverwriteCaptureRate) {
    VideoStatisticFilter f;
    CVPixelBufferRef pb;
    ASSERT_EQ(CVPixelBuffer::create(64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
    ZQMediaSample src;
    (*src.filterParams())[kVLVideo_CaptureFrameRate] = 24;
    ZQMediaSample::Ref last;
    for (int i = 0; i < 20; ++i) {
        src.setPts(std::uint64_t(i) * 66);
        last = ZQMediaSample::initWithPixelBuffer(pb, src);
        f.processMediaSample(last, nullptr);
    }
    EXPECT_EQ(f.bitrate(), 0u);
    EXPECT_EQ(f.frameRate(), 15u);
    EXPECT_EQ(f.videoSize(), std::make_pair(64, 32));
    EXPECT_EQ((*last->filterParams())[kVLVideo_CaptureFrameRate], 15);
}

TEST(VideoStatisticFilter, WindowBoundsAndRestart) {
    VideoStatisticFilter f;
    EXPECT_EQ(f.maxFrameNumber(), 600u);
    for (int i = 0; i < 601; ++i) f.processMediaSample(codedSample(std::uint64_t(i) * 10, 1), nullptr);
    EXPECT_EQ(f.actualInterval(), 5990u);  // oldest dropped: entries 1..600
    // A pause longer than the interval: one old entry leaves per new sample.
    f.reset();
    f.processMediaSample(codedSample(100, 1), nullptr);
    f.processMediaSample(codedSample(20100, 1), nullptr);  // evicts the single entry, restarts
    EXPECT_EQ(f.actualInterval(), 0u);
    EXPECT_EQ(f.frameRate(), 0u);
    f.setStatisticInterval(120000);
    EXPECT_EQ(f.statisticInterval(), 60000u);
    EXPECT_EQ(f.maxFrameNumber(), 3600u);
}

TEST(VideoStatisticFilter, JitterMeasureCycles) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    VideoStatisticFilter f(true);
    // Arrival intervals alternate 30 and 50 ms: mean 39 (integer), deviations -9 and 11.
    for (int i = 0; i < 250; ++i) {
        f.processMediaSample(codedSample(std::uint64_t(i), 1), nullptr);
        clock->advance(i % 2 ? 50 : 30);
    }
    EXPECT_EQ(f.coefVariation(), 0.0f);  // not computed before the 251st sample
    f.processMediaSample(codedSample(251, 1), nullptr);
    EXPECT_NEAR(f.coefVariation(), std::sqrt(125.0 * 81 + 124.0 * 121) / 249 / 39, 1e-5);
    VideoStatisticFilter off;
    EXPECT_EQ(off.coefVariation(), 0.0f);
}

// An empty window (before the first sample and after reset) has no newest
// entry: its span is 0 rather than a read at slot first index + count - 1,
// which lies before the window then.
TEST(VideoStatisticFilter, AnEmptyWindowSpansNothing) {
    VideoStatisticFilter f;
    EXPECT_EQ(f.actualInterval(), 0u);
    EXPECT_EQ(f.frameRate(), 0u);
    EXPECT_EQ(f.bitrate(), 0u);
    for (int i = 0; i < 20; ++i) f.processMediaSample(codedSample(std::uint64_t(i) * 40, 100), nullptr);
    EXPECT_EQ(f.actualInterval(), 760u);
    f.reset();
    EXPECT_EQ(f.actualInterval(), 0u);
    EXPECT_EQ(f.frameRate(), 0u);
}
